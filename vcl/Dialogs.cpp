/*
 * Turns a message request into a TMessageBox (caption by type, text, button texts and their
 * results, in the order given) and passes it to the one installed hook, or shows a real Qt modal
 * box when no hook is set. The hook lives in a single function-local static that SetMessageBoxHook
 * swaps, returning the former one. TScriptedOperator installs its own Answer as the hook when
 * constructed and puts the former hook back when destroyed, so operators nest in stack order.
 * Answer picks a queued, default or first-button answer, forces it onto a button the box offers,
 * and records the box with that answer.
 */
#include "vcl/Dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "vcl/Forms.h"
#include "vcl/Internal.h"

using namespace vcl_detail;

namespace {
// Constructed on the first call, so the hook exists whenever a box is asked for, whatever the
// order of static initialisation.
TMessageBoxHook& Hook() {
  static TMessageBoxHook hook;
  return hook;
}

// mtCustom has no case and so shows no icon.
QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// A real modal box, with the platform's captions and buttons.
int ShowRealBox(const TMessageBox& box, TMsgDlgType type) {
  // A carriage return alone breaks the line on the platform; Qt wants a line feed.
  QString text = Q(box.text);
  // The pairs go first: replacing a lone '\r' first would turn "a\r\nb" into "a\n\nb" instead of
  // "a\nb".
  text.replace("\r\n", "\n").replace('\r', '\n');
  QMessageBox m(IconOf(type), Q(box.caption), text);
  // Each added button is paired with its result by index; the answer is found by comparing the
  // clicked button, so the Qt role given to the buttons does not decide it.
  std::vector<std::pair<QAbstractButton*, int>> buttons;
  for (size_t i = 0; i < box.buttons.size(); ++i)
    buttons.emplace_back(m.addButton(Q(box.buttons[i]), QMessageBox::AcceptRole), box.results[i]);
  // Escape, or closing the box, gives the last button, the same rule the scripted operator applies
  // to an answer the box does not offer.
  if (!buttons.empty()) m.setEscapeButton(buttons.back().first);
  m.exec();
  for (const auto& [b, result] : buttons)
    if (m.clickedButton() == b) return result;
  // Reached when no listed button was clicked.
  return box.results.empty() ? mrCancel : box.results.back();
}
}  // namespace

bool TMsgDlgButtons::Contains(TMsgDlgBtn b) const {
  return std::find(buttons_.begin(), buttons_.end(), b) != buttons_.end();
}

std::string MsgDlgCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Avertissement";
    case mtError: return "Erreur";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirmation";
    default: return Application->Title();
  }
}

std::string MsgDlgButtonText(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return "&Oui";
    case mbNo: return "&Non";
    case mbCancel: return "&Annuler";
    default: return "OK";
  }
}

int MsgDlgButtonResult(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbCancel: return mrCancel;
    default: return mrOk;
  }
}

int MessageDlg(const std::string& text, TMsgDlgType type, const TMsgDlgButtons& buttons,
               int /*helpContext*/) {
  TMessageBox box;
  box.caption = MsgDlgCaption(type);
  box.text = text;
  box.type = type;
  // Texts and results are pushed together, so results[i] is always the answer of buttons[i].
  for (TMsgDlgBtn b : buttons.Buttons()) {
    box.buttons.push_back(MsgDlgButtonText(b));
    box.results.push_back(MsgDlgButtonResult(b));
  }
  // An empty button set still gets an OK button, so every box that reaches a hook has at least one
  // result, which TScriptedOperator::Answer relies on for front() and back().
  if (box.buttons.empty()) {
    box.buttons.push_back("OK");
    box.results.push_back(mrOk);
  }
  // An empty std::function tests false, so an unset hook falls through to the real box.
  if (Hook()) return Hook()(box);
  return ShowRealBox(box, type);
}

void ShowMessage(const std::string& text) { MessageDlg(text, mtCustom, {mbOK}); }

bool AskYesNo(const std::string& text) {
  // With Yes then No, Escape or closing the box gives mrNo, the last button.
  return MessageDlg(text, mtConfirmation, {mbYes, mbNo}) == mrYes;
}

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) {
  // The old hook is moved out before the new one is stored, so the caller receives it intact.
  TMessageBoxHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

// ---------------------------------------------------------------- scripted operator

TScriptedOperator::TScriptedOperator() {
  // The lambda captures this, which is why the operator cannot be copied: a copy would leave the
  // hook pointing at the original.
  previous_ = SetMessageBoxHook([this](const TMessageBox& box) { return Answer(box); });
}

TScriptedOperator::~TScriptedOperator() { SetMessageBoxHook(std::move(previous_)); }

int TScriptedOperator::Answer(const TMessageBox& box) {
  if (OnBox) OnBox(box);
  // Example: a box offering {mrYes, mrNo} with no default and no queued answer gets mrYes.
  int answer = defaultAnswer_ != mrNone ? defaultAnswer_ : box.results.front();
  // Queued answers are used first, one per box, in the order queued.
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // Example: mrOk queued for a box offering {mrYes, mrNo} becomes mrNo.
  if (std::find(box.results.begin(), box.results.end(), answer) == box.results.end())
    answer = box.results.back();
  // The stored copy carries the final answer, after the coercion above.
  TMessageBox recorded = box;
  recorded.answer = answer;
  boxes_.push_back(std::move(recorded));
  return answer;
}

std::vector<std::string> TScriptedOperator::Texts() const {
  std::vector<std::string> out;
  for (const auto& b : boxes_) out.push_back(b.text);
  return out;
}
