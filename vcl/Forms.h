// Forms and the application object.
//
// A program:
//   int main(int argc, char** argv) {
//     Application->Initialize();
//     FormMain = Application->CreateForm<TFormMain>();  // the first form is the main form
//     Application->Run();                                // until the main form closes
//     int code = Application->ExitCode();
//     Application->DestroyForms();
//     return code;
//   }
// A form class derives from TForm, sets its caption, size and controls in its
// constructor and assigns the events it handles (OnCreate = [this](TObject* s) {...}).
// OnCreate runs when the form is complete (CreateForm, or DoCreate for a form built by
// hand); OnDestroy runs in DoDestroy, before the form's members go (DestroyForms, or
// ~TApplication for the forms it holds).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/Controls.h"

enum TPosition { poDesigned, poScreenCenter };
enum TFormBorderStyle { bsSizeable, bsSingle, bsDialog, bsNone, bsToolWindow };
enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = TFlagSet<TBorderIcon>;
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  // The window's size is its client area here: the frame belongs to the window
  // manager, so SetWidth/SetHeight and SetClientWidth/SetClientHeight agree.
  void SetClientWidth(int v) override;
  void SetClientHeight(int v) override;

  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle s);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons icons);

  void Show();   // shows (centred the first time when poScreenCenter) and activates
  void Close();  // OnCloseQuery, OnClose, then hides; closing the main form ends Run
  bool Active() const;  // the window is the active one
  TControl* ActiveControl() const;  // the control with the window's focus

  // Events.
  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnActivate;
  TCloseQueryEvent OnCloseQuery;
  TCloseEvent OnClose;
  TNotifyEvent OnDestroy;

  void DoCreate();   // runs OnCreate under the error guard
  void DoDestroy();  // runs OnDestroy once (errors shown, never thrown)

  // Called by the window (operator actions, window system); not for the program.
  bool HandleCloseRequest();  // true when the window may go
  void HandleShown();
  void HandleActivated();

 private:
  void ApplyWindowFlags();
  std::string caption_;
  TPosition position_ = poDesigned;
  TFormBorderStyle borderStyle_ = bsSizeable;
  TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
  bool centred_ = false;
  bool destroyed_ = false;
};

class TApplication : public TObject {
 public:
  TApplication();
  ~TApplication() override;

  // Creates the window system's application when none exists yet (tests may make
  // their own QApplication first) and installs the "let messages through" hook.
  void Initialize();
  bool Initialized() const;

  // The application title (winhost keeps it, for the event-log logger and the boxes).
  std::string Title() const;
  void SetTitle(const std::string& title);

  // Creates a form held by the application; the first one becomes the main form.
  template <class F, class... Args>
  F* CreateForm(Args&&... args) {
    auto form = std::make_unique<F>(std::forward<Args>(args)...);
    F* raw = form.get();
    AdoptForm(std::move(form));
    raw->DoCreate();
    return raw;
  }
  TForm* MainForm() const { return mainForm_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }
  bool ShowMainForm = true;

  // Shows the main form and runs the message loop until it closes (or Terminate).
  void Run();
  // Lets the waiting window messages through once.
  void ProcessMessages();
  // Ends the message loop (at once when it runs, or before it starts).
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Makes Terminated() false again (a test that runs several loops in one process).
  void ResetTerminated() { terminated_ = false; }

  int ExitCode() const { return exitCode_; }
  void SetExitCode(int code) { exitCode_ = code; }

  // The standard error box for an exception that left an event handler: its message
  // text with an OK button, through MessageDlg (vcl/Dialogs.h).
  void HandleException(std::exception_ptr error);
  void ShowException(const std::exception& error);

  // Runs OnDestroy of the held forms (the last created first), then destroys them.
  void DestroyForms();

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  int exitCode_ = 0;
};

// The one application object of the program.
extern TApplication* Application;

// Ends the program at once with an exit code: OnDestroy of the held forms runs, the
// windows go, then the process exits (static finalisation included).
[[noreturn]] void Halt(int exitCode);

// Saves a picture of a window or a control as a PNG file (host path). False when the
// file cannot be written.
bool SaveControlPicture(const TControl& control, const std::string& hostPngPath);
