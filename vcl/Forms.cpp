/*
 * Backs forms with top-level Qt widgets and runs the application's event loop. A FormWidget
 * forwards its close, show and activation events to its TForm, and a close request runs
 * OnCloseQuery then OnClose; letting the main form go terminates the application. TApplication
 * owns the forms it creates, takes the first as main form, shows it and enters the Qt loop in Run
 * until Terminate. DestroyForms runs every OnDestroy, newest form first, before deleting any form;
 * Halt does the same and then exits the process.
 */
#include "vcl/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

#include "rtl/Messages.h"
#include "vcl/Dialogs.h"
#include "vcl/Internal.h"
#include "winhost/winhost.h"

using namespace vcl_detail;

namespace {

// The window of a form: its closing, showing and activation reach the form.
class FormWidget : public ContainerWidget {
 public:
  FormWidget() : ContainerWidget(nullptr) {}
  TForm* form = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Ignoring the event keeps the window open, as OnCloseQuery or OnClose decided.
    if (form && !form->HandleCloseRequest()) e->ignore();
    else e->accept();
  }
  void showEvent(QShowEvent* e) override {
    ContainerWidget::showEvent(e);
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, so OnShow follows only the shows the program makes.
    if (form && !e->spontaneous()) form->HandleShown();
  }
  bool event(QEvent* e) override {
    // The base class handles the event first, so the window is already active when OnActivate
    // runs.
    const bool r = ContainerWidget::event(e);
    if (e->type() == QEvent::WindowActivate && form) form->HandleActivated();
    return r;
  }
};

// QApplication keeps references to argc and argv, so they live in static storage for the whole
// program.
int g_argc = 1;
char g_arg0[] = "kit";
char* g_argv[] = {g_arg0, nullptr};
// Null when a QApplication already existed before Initialize.
QApplication* g_ownApp = nullptr;

}  // namespace

// ---------------------------------------------------------------- TForm

TForm::TForm() : TWinControl(nullptr, new FormWidget) {
  auto* w = static_cast<FormWidget*>(widget_);
  w->form = this;
  w->owner = this;
  // Closing only hides the widget, so the same form can be shown again.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  RememberClientSize();
}

TForm::~TForm() {
  // Clearing the back-pointers means window events arriving while the widget is torn down find no
  // form to call.
  static_cast<FormWidget*>(widget_)->form = nullptr;
  static_cast<FormWidget*>(widget_)->owner = nullptr;
  if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  widget_->setWindowTitle(Q(caption));
}

// Only the size changes; the position stays as it is.
void TForm::SetClientWidth(int v) { TWinControl::SetBounds(Left(), Top(), v, Height()); }
void TForm::SetClientHeight(int v) { TWinControl::SetBounds(Left(), Top(), Width(), v); }

void TForm::SetBorderStyle(TFormBorderStyle s) {
  borderStyle_ = s;
  ApplyWindowFlags();
}
void TForm::SetBorderIcons(TBorderIcons icons) {
  borderIcons_ = icons;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  // bsNone replaces the base flags entirely instead of adding to them.
  if (borderStyle_ == bsNone) f = Qt::Window | Qt::FramelessWindowHint;
  if (borderStyle_ == bsDialog) f |= Qt::Dialog;
  if (borderIcons_.Contains(biSystemMenu)) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  // Example: bsDialog with all three icons gets the system menu and close button, but no minimise
  // and no maximise button.
  if (borderIcons_.Contains(biMinimize) && borderStyle_ != bsDialog) f |= Qt::WindowMinimizeButtonHint;
  if (borderIcons_.Contains(biMaximize) && borderStyle_ == bsSizeable) f |= Qt::WindowMaximizeButtonHint;
  // Setting window flags hides a visible Qt widget, so its visibility is noted and restored
  // afterwards.
  const bool shown = widget_->isVisible();
  widget_->setWindowFlags(f);
  // Every style but bsSizeable freezes the window at its current size.
  if (borderStyle_ != bsSizeable) widget_->setFixedSize(widget_->size());
  if (shown) widget_->show();
}

void TForm::Show() {
  // Centring happens on the first Show only, so a form moved afterwards keeps its place when shown
  // again.
  if (position_ == poScreenCenter && !centred_) {
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Example: an available area of 1920x1080 has centre (959, 539), so a 400x300 form moves to
      // (759, 389).
      widget_->move(area.center() - QPoint(widget_->width() / 2, widget_->height() / 2));
    }
  }
  widget_->show();
  if (QGuiApplication::platformName() != "offscreen") widget_->raise();
  widget_->activateWindow();
}

void TForm::Close() {
  // Hiding does not send a close event, so the close events run only once here.
  if (HandleCloseRequest()) widget_->hide();
}

bool TForm::HandleCloseRequest() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return false;
  // With no OnClose, or one that leaves the action alone, the window hides; caFree lets it go just
  // as caHide does.
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return false;
  if (action == caMinimize) {
    widget_->showMinimized();
    return false;
  }
  if (Application && Application->MainForm() == this) Application->Terminate();
  return true;
}

void TForm::HandleShown() {
  if (OnShow) RunHandler([this] { OnShow(this); });
}

void TForm::HandleActivated() {
  if (OnActivate) RunHandler([this] { OnActivate(this); });
}

bool TForm::Active() const { return widget_->isActiveWindow(); }

TControl* TForm::ActiveControl() const {
  QWidget* f = widget_->focusWidget();
  return f ? TControl::FromHandle(f) : nullptr;
}

void TForm::DoCreate() {
  if (OnCreate) RunHandler([this] { OnCreate(this); });
}

void TForm::DoDestroy() {
  // The flag keeps OnDestroy to one run even when both DestroyForms and the destructor of the
  // application reach the form.
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) RunHandler([this] { OnDestroy(this); });
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication() = default;
TApplication::~TApplication() { DestroyForms(); }

void TApplication::Initialize() {
  // Hiding the last window must not end the loop; Run's loop ends through Terminate, which closing
  // the main form calls.
  if (!QApplication::instance()) g_ownApp = new QApplication(g_argc, g_argv);
  QApplication::setQuitOnLastWindowClosed(false);
  SetMessagesHook([] { QCoreApplication::processEvents(); });
}

bool TApplication::Initialized() const { return QApplication::instance() != nullptr; }

std::string TApplication::Title() const { return winhost::ApplicationTitle(); }
void TApplication::SetTitle(const std::string& title) { winhost::SetApplicationTitle(title); }

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  // Only the first adopted form becomes main; later ones leave it unchanged.
  if (!mainForm_) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (!mainForm_) return;
  // Terminate called before Run, for example from an OnCreate, skips both showing the main form
  // and the loop.
  if (!terminated_ && ShowMainForm) mainForm_->Show();
  if (!terminated_) QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::Terminate() {
  terminated_ = true;
  if (QCoreApplication::instance()) QCoreApplication::exit(exitCode_);
}

void TApplication::ShowException(const std::exception& error) {
  MessageDlg(error.what(), mtCustom, {mbOK});
}

void TApplication::HandleException(std::exception_ptr error) {
  // Rethrowing lets the catch clauses tell a standard exception, whose message is shown, from any
  // other thrown value.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    MessageDlg("Exception inconnue", mtCustom, {mbOK});
  }
}

void TApplication::DestroyForms() {
  // Every OnDestroy runs before any form is deleted, so a handler can still reach the other forms.
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) (*it)->DoDestroy();
  while (!forms_.empty()) forms_.pop_back();
  mainForm_ = nullptr;
}

namespace {
TApplication g_application;
}
TApplication* Application = &g_application;

void Halt(int exitCode) {
  Application->SetExitCode(exitCode);
  Application->DestroyForms();
  // Flushes every C stream before std::exit, so buffered output is not lost.
  std::fflush(nullptr);
  std::exit(exitCode);
}

bool SaveControlPicture(const TControl& control, const std::string& hostPngPath) {
  QWidget* w = control.Handle();
  // Polishing applies the style before the grab, so a never-shown control is pictured as it would
  // appear.
  w->ensurePolished();
  const QPixmap picture = w->grab();
  return picture.save(Q(hostPngPath), "PNG");
}
