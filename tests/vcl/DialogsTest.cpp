// Message boxes through the one function, answered by the scripted operator.
#include <gtest/gtest.h>

#include "rtl/SysUtils.h"
#include "tests/support/TempPrefix.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "winhost/winhost.h"

namespace {

// One message type and the caption its box must carry; mtCustom takes the application title set in
// the test.
struct CaptionCase {
  TMsgDlgType type;
  const char* caption;
};

// One TempPrefix per parameter, so each type runs against a fresh prefix.
class MessageBoxCaption : public ::testing::TestWithParam<CaptionCase> {
 protected:
  TempPrefix prefix;
};

TEST_P(MessageBoxCaption, CarriesThePlatformCaption) {
  winhost::SetApplicationTitle("Essai");
  TScriptedOperator op;
  MessageDlg("Texte", GetParam().type, {mbOK});
  ASSERT_EQ(op.Boxes().size(), 1u);
  EXPECT_EQ(op.Boxes()[0].caption, GetParam().caption);
  EXPECT_EQ(op.Boxes()[0].text, "Texte");
  EXPECT_EQ(op.Boxes()[0].buttons, std::vector<std::string>{"OK"});
}

INSTANTIATE_TEST_SUITE_P(Types, MessageBoxCaption,
                         ::testing::Values(CaptionCase{mtError, "Erreur"},
                                           CaptionCase{mtWarning, "Avertissement"},
                                           CaptionCase{mtInformation, "Information"},
                                           CaptionCase{mtConfirmation, "Confirmation"},
                                           CaptionCase{mtCustom, "Essai"}));

class ScriptedOperatorTest : public TempPrefixTest {};

TEST_F(ScriptedOperatorTest, QuestionCountsEveryAnswerButYesAsNo) {
  TScriptedOperator op;
  // Answers are used in queue order. mrCancel is not among Yes and No, so the box takes its last
  // button, No, and records mrNo.
  op.QueueAnswer(mrYes);
  op.QueueAnswer(mrNo);
  op.QueueAnswer(mrCancel);  // not offered: the box's last button
  EXPECT_TRUE(AskYesNo("Q1"));
  EXPECT_FALSE(AskYesNo("Q2"));
  EXPECT_FALSE(AskYesNo("Q3"));
  ASSERT_EQ(op.Boxes().size(), 3u);
  EXPECT_EQ(op.Boxes()[0].caption, "Confirmation");
  EXPECT_EQ(op.Boxes()[0].buttons, (std::vector<std::string>{"&Oui", "&Non"}));
  EXPECT_EQ(op.Boxes()[2].answer, mrNo);
}

TEST_F(ScriptedOperatorTest, DefaultAnswerIsTheFirstButtonAndHooksNest) {
  TScriptedOperator outer;
  {
    // While inner exists it takes the boxes; once it ends, outer gets them again and answers with
    // the first button, Yes.
    TScriptedOperator inner;
    inner.SetDefaultAnswer(mrNo);
    EXPECT_EQ(MessageDlg("x", mtConfirmation, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(inner.Boxes().size(), 1u);
  }
  EXPECT_EQ(MessageDlg("y", mtConfirmation, {mbYes, mbNo}), mrYes);
  ShowMessage("plain");
  EXPECT_EQ(outer.Texts(), (std::vector<std::string>{"y", "plain"}));
  EXPECT_EQ(outer.Boxes()[1].buttons, std::vector<std::string>{"OK"});
}

TEST_F(ScriptedOperatorTest, OnBoxSeesTheBoxBeforeItIsAnswered) {
  TScriptedOperator op;
  std::string seen;
  // OnBox runs before the box is recorded, so the count it reads is 0.
  op.OnBox = [&](const TMessageBox& b) { seen = b.text + "/" + std::to_string(op.Boxes().size()); };
  ShowMessage("a");
  EXPECT_EQ(seen, "a/0");
}

TEST_F(ScriptedOperatorTest, ExceptionBoxShowsTheMessageWithOk) {
  TScriptedOperator op;
  RunHandler([] { throw Exception("Le fichier manque"); });
  // A thrown value that is not an Exception, here an int, still gets a box with some text.
  RunHandler([] { throw 42; });
  ASSERT_EQ(op.Boxes().size(), 2u);
  EXPECT_EQ(op.Boxes()[0].text, "Le fichier manque");
  EXPECT_EQ(op.Boxes()[0].buttons, std::vector<std::string>{"OK"});
  // The exception box uses the application's title as its caption.
  EXPECT_EQ(op.Boxes()[0].caption, Application->Title());
  EXPECT_FALSE(op.Boxes()[1].text.empty());
}

}  // namespace
