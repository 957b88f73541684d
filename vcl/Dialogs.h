// Message boxes. Every box of the kit goes through MessageDlg: a test installs a scripted
// operator there (TScriptedOperator), which gives the answers and records each box, so
// that nothing ever waits on one.
//
// Captions by type: mtError "Erreur", mtWarning "Avertissement", mtInformation
// "Information", mtConfirmation "Confirmation", mtCustom the application title.
// Buttons: "OK", "&Oui", "&Non", "&Annuler".
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel };

// A set of buttons, in the order shown: TMsgDlgButtons{mbYes, mbNo}.
class TMsgDlgButtons {
 public:
  TMsgDlgButtons() = default;
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) : buttons_(buttons) {}
  const std::vector<TMsgDlgBtn>& Buttons() const { return buttons_; }
  bool Contains(TMsgDlgBtn b) const;

 private:
  std::vector<TMsgDlgBtn> buttons_;
};

// Answers (the modal results of the platform).
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

std::string MsgDlgCaption(TMsgDlgType type);
std::string MsgDlgButtonText(TMsgDlgBtn button);  // "OK", "&Oui", "&Non", "&Annuler"
int MsgDlgButtonResult(TMsgDlgBtn button);        // mrOk, mrYes, mrNo, mrCancel

// What one box asked.
struct TMessageBox {
  std::string caption;
  std::string text;
  TMsgDlgType type = mtCustom;
  std::vector<std::string> buttons;  // their texts, "&Oui" and "&Non"
  std::vector<int> results;          // the answer of each button
  int answer = mrNone;               // filled in by the recorder
};

// The one function through which every box goes; returns the answer (mrOk, mrYes, ...).
int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int helpContext = 0);
// A plain box: the application title as caption, the text and an OK button.
void ShowMessage(const std::string& text);
// A question: a confirmation box with Yes and No; every answer but Yes counts as No.
bool AskYesNo(const std::string& text);

// The hook a test installs: it gets each box and returns the answer. Without one the
// box is a real modal Qt message box. SetMessageBoxHook returns the former hook.
using TMessageBoxHook = std::function<int(const TMessageBox& box)>;
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// The scripted operator: installed for its lifetime; gives the queued answers in
// order, then the default answer (the box's first button, unless SetDefaultAnswer),
// and records every box. An answer that the box does not offer counts as that box's
// last button (the one that closing the box gives). OnBox, when set, is called with
// each box before it is answered (a test can act then, as the operator would).
class TScriptedOperator {
 public:
  TScriptedOperator();
  ~TScriptedOperator();
  TScriptedOperator(const TScriptedOperator&) = delete;
  TScriptedOperator& operator=(const TScriptedOperator&) = delete;

  void QueueAnswer(int modalResult) { answers_.push_back(modalResult); }
  void SetDefaultAnswer(int modalResult) { defaultAnswer_ = modalResult; }
  const std::vector<TMessageBox>& Boxes() const { return boxes_; }
  std::vector<std::string> Texts() const;  // the texts of the boxes, in order
  void Clear() { boxes_.clear(); }

  std::function<void(const TMessageBox&)> OnBox;

 private:
  int Answer(const TMessageBox& box);
  std::deque<int> answers_;
  int defaultAnswer_ = mrNone;
  std::vector<TMessageBox> boxes_;
  TMessageBoxHook previous_;
};
