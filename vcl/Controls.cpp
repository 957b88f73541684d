/*
 * Binds the visual control classes to Qt widgets. Each TControl tags its widget with a property
 * holding the control's address, so FromHandle can map any widget, inner ones included, back to
 * the control. Each control also registers with its parent TWinControl, which keeps the children
 * in creation order for layout and in a second list for tab order. Size changes reach
 * ClientResized, which shifts or stretches anchored children by the change and then calls Realign
 * for aligned ones. Adding a child or setting a tab order rebuilds Qt's tab chain for the whole
 * form, and operator events run through RunHandler.
 */
#include "vcl/Controls.h"

#include <QApplication>
#include <QResizeEvent>
#include <QVariant>
#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/Internal.h"

using namespace vcl_detail;

namespace {
// Widget property under which the owning control's address is stored.
const char* const kControlProperty = "vclControl";
}

namespace vcl_detail {

// Passes each size change made by Qt or the window manager to the owning container, when there is
// one, so anchors and alignment follow.
void ContainerWidget::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  if (owner) owner->ClientResized(e->size().width(), e->size().height());
}

// A control is left when the focus moves on to another control of its window (Tab,
// Shift+Tab, a click). Qt also takes the focus away when the control's own drop-down
// list opens, when another window is activated and when the window closes; the
// control is not left then. Qt has made the new focus widget current before it sends
// the focus-out.
static bool FocusMovedOn(const QWidget* watched) {
  const QWidget* next = QApplication::focusWidget();
  // Only a focus on another widget of the same window that lies outside the watched one counts; a
  // null focus, another window or an inner widget means the control was not left.
  return next != nullptr && next->window() == watched->window() && next != watched &&
         !watched->isAncestorOf(next);
}

bool FocusWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && control_->OnEnter)
    RunHandler([this] { control_->OnEnter(control_); });
  else if (event->type() == QEvent::FocusOut && control_->OnExit &&
           FocusMovedOn(static_cast<QWidget*>(watched)))
    RunHandler([this] { control_->OnExit(control_); });
  // The base filter's result is returned, so the focus event is never swallowed here.
  return QObject::eventFilter(watched, event);
}

}  // namespace vcl_detail

// An exception of any type stops only this handler; Application decides how to report it.
void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
}

// ---------------------------------------------------------------- TControl

TControl::TControl(TWinControl* parent, QWidget* widget) : widget_(widget), parent_(parent) {
  // FromHandle reads this address back, so the widget must not outlive the control; the destructor
  // deletes it.
  widget_->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  if (parent_) parent_->AddChild(this);
}

TControl::~TControl() {
  // Leaves the parent's lists before the widget goes, so the parent never holds a pointer to a
  // destroyed control.
  if (parent_) parent_->RemoveChild(this);
  delete widget_;
}

TControl* TControl::FromHandle(const QWidget* widget) {
  // Walks up to the nearest tagged widget, so an inner widget reports the control around it.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kControlProperty);
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

TForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  // The root of the parent chain; nullptr when that root is not a form, for instance a control
  // whose parent link was cleared.
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

void TControl::SetName(const std::string& name) {
  name_ = name;
  widget_->setObjectName(Q(name));
}

int TControl::Left() const { return widget_->x(); }
int TControl::Top() const { return widget_->y(); }
int TControl::Width() const { return widget_->width(); }
int TControl::Height() const { return widget_->height(); }
// Each single setter goes through the virtual SetBounds, so a container's override also runs.
void TControl::SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
void TControl::SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
void TControl::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TControl::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void TControl::SetBounds(int left, int top, int width, int height) {
  // Negative sizes are clamped to 0; the parent then lays an aligned control out again, keeping
  // only its height for top and bottom or its width for left and right.
  widget_->setGeometry(left, top, std::max(0, width), std::max(0, height));
  if (parent_ && align_ != alNone) parent_->Realign();
}

bool TControl::Visible() const { return !widget_->isHidden(); }
void TControl::SetVisible(bool v) {
  widget_->setVisible(v);
  // Showing or hiding an aligned control takes or frees its strip, since Realign skips hidden
  // children.
  if (parent_ && align_ != alNone) parent_->Realign();
}
bool TControl::Enabled() const { return widget_->isEnabled(); }
void TControl::SetEnabled(bool v) { widget_->setEnabled(v); }

void TControl::SetHint(const std::string& hint) {
  hint_ = hint;
  widget_->setToolTip(Q(hint));
}

void TControl::SetAlign(TAlign align) {
  align_ = align;
  // Realigns even for alNone; such a control stays where the last layout put it.
  if (parent_) parent_->Realign();
}

// Counts only focusable siblings ahead in the tab list: with [label, edit1, edit2] and a label
// that cannot have focus, edit2 gets 1.
int TControl::TabOrder() const {
  if (!parent_ || !CanHaveFocus()) return -1;
  int n = 0;
  for (TControl* c : parent_->tabList_) {
    if (c == this) return n;
    if (c->CanHaveFocus()) ++n;
  }
  return -1;
}

void TControl::SetTabOrder(int order) {
  if (!parent_) return;
  auto& l = parent_->tabList_;
  // Takes the control out, then inserts it before the order-th focusable sibling; an order past
  // the last, or a negative one, puts it at the end, and non-focusable entries before that sibling
  // stay in front.
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  auto at = l.begin();
  for (int n = 0; at != l.end(); ++at) {
    if (!(*at)->CanHaveFocus()) continue;
    if (n == order) break;
    ++n;
  }
  l.insert(at, this);
  // The Qt tab chain spans the whole form, so it is rebuilt from the form, not from the parent.
  if (TForm* f = ParentForm()) f->TWinControl::ApplyTabOrder();
}

void TControl::SetTabStop(bool v) {
  tabStop_ = v;
  // Without TabStop, the control can still take the focus by a click, but Tab skips it, as it is
  // left out of TabOrderList.
  FocusWidget()->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus);
}

void TControl::SetFocus() { FocusWidget()->setFocus(Qt::OtherFocusReason); }

bool TControl::Focused() const {
  QWidget* target = FocusWidget();
  QWidget* focus = target->window()->focusWidget();
  // Asks the control's window, so the answer holds while another window is active; a focused inner
  // widget, or one using target as its focus proxy, counts too.
  return focus && (focus == target || target->isAncestorOf(focus) || focus->focusProxy() == target);
}

void TControl::WatchFocus() {
  QWidget* w = FocusWidget();
  // Each call adds another filter, so a second call would run OnEnter and OnExit twice.
  w->installEventFilter(new FocusWatcher(w, this));
}

// ---------------------------------------------------------------- TWinControl

TWinControl::TWinControl(TWinControl* parent, QWidget* widget) : TControl(parent, widget) {}

TWinControl::~TWinControl() {
  // Children that are still alive (members destroyed after us) lose their parent link.
  for (TControl* c : children_) c->parent_ = nullptr;
}

void TWinControl::AddChild(TControl* c) {
  children_.push_back(c);
  // A new child goes last in both creation order and tab order.
  tabList_.push_back(c);
  if (TForm* f = ParentForm()) f->TWinControl::ApplyTabOrder();
}

void TWinControl::RemoveChild(TControl* c) {
  children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), c), tabList_.end());
}

void TWinControl::CollectTabOrder(std::vector<TControl*>& out) const {
  for (TControl* c : tabList_) {
    if (c->CanHaveFocus() && c->TabStop()) out.push_back(c);
    // Depth first: a container comes before its own children, and they are collected even when the
    // container has no TabStop.
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->CollectTabOrder(out);
  }
}

std::vector<TControl*> TWinControl::TabOrderList() const {
  std::vector<TControl*> out;
  CollectTabOrder(out);
  return out;
}

void TWinControl::ApplyTabOrder() {
  const auto list = TabOrderList();
  for (size_t i = 1; i < list.size(); ++i)
    QWidget::setTabOrder(list[i - 1]->FocusWidget(), list[i]->FocusWidget());
}

int TWinControl::ClientWidth() const { return ClientWidget()->width(); }
int TWinControl::ClientHeight() const { return ClientWidget()->height(); }
// Sets the whole width, which equals the client width only while the client widget fills the
// control; subclasses may override.
void TWinControl::SetClientWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TWinControl::SetClientHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

void TWinControl::SetBounds(int left, int top, int width, int height) {
  TControl::SetBounds(left, top, width, height);
  // Changes of size made by the program move anchored children too, not only changes that come
  // from Qt.
  ClientResized(ClientWidget()->width(), ClientWidget()->height());
}

void TWinControl::RememberClientSize() {
  // Sets the baseline for the next ClientResized; without it, the first change would be measured
  // from 0 and shift anchored children by the whole size.
  lastClientWidth_ = ClientWidget()->width();
  lastClientHeight_ = ClientWidget()->height();
}

// Example: a client width going from 300 to 340 gives dw = 40. A child anchored right only moves
// from left 250 to 290, and one anchored left and right widens from 100 to 140. Aligned children
// are left to Realign.
void TWinControl::ClientResized(int newWidth, int newHeight) {
  const int dw = newWidth - lastClientWidth_;
  const int dh = newHeight - lastClientHeight_;
  lastClientWidth_ = newWidth;
  lastClientHeight_ = newHeight;
  if (dw != 0 || dh != 0) {
    for (TControl* c : children_) {
      if (c->align_ != alNone) continue;
      const TAnchors a = c->anchors_;
      QRect r = c->widget_->geometry();
      if (a.Contains(akRight)) {
        if (a.Contains(akLeft)) r.setWidth(std::max(0, r.width() + dw));
        else r.moveLeft(r.left() + dw);
      }
      if (a.Contains(akBottom)) {
        if (a.Contains(akTop)) r.setHeight(std::max(0, r.height() + dh));
        else r.moveTop(r.top() + dh);
      }
      c->widget_->setGeometry(r);
    }
  }
  // Alignment is redone even when the size did not change.
  Realign();
}

void TWinControl::Realign() {
  // rest is the free area still to share out, starting as the client's contents rectangle.
  QRect rest = ClientWidget()->contentsRect();
  auto place = [](TControl* c, const QRect& r) { c->widget_->setGeometry(r); };
  // Passes run top, bottom, left, right, then client, each in creation order, so top and bottom
  // strips take the whole width and left and right ones get only the height left between them.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : children_) {
      if (c->align_ != pass || c->widget_->isHidden()) continue;
      const int h = c->widget_->height(), w = c->widget_->width();
      switch (pass) {
        case alTop:
          place(c, QRect(rest.left(), rest.top(), rest.width(), h));
          rest.setTop(rest.top() + h);
          break;
        case alBottom:
          // QRect::bottom() is top + height - 1, hence the + 1: with rest running from y 30 to 299
          // and h 20, the child spans 280 to 299 and rest then ends at 279.
          place(c, QRect(rest.left(), rest.bottom() + 1 - h, rest.width(), h));
          rest.setBottom(rest.bottom() - h);
          break;
        case alLeft:
          place(c, QRect(rest.left(), rest.top(), w, rest.height()));
          rest.setLeft(rest.left() + w);
          break;
        case alRight:
          place(c, QRect(rest.right() + 1 - w, rest.top(), w, rest.height()));
          rest.setRight(rest.right() - w);
          break;
        default:
          // Every alClient child gets the same remaining rectangle.
          place(c, rest);
          break;
      }
    }
  }
}
