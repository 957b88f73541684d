// The controls in real (offscreen) windows: what the kit's windows rely on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <climits>
#include <filesystem>

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "tests/support/TempPrefix.h"
#include "vcl/Vcl.h"

namespace {

// Client area 300 by 200: the picture test expects a PNG of that size, and the align test measures
// growth from it.
class TTestForm : public TForm {
 public:
  TTestForm() {
    SetCaption("Essai");
    SetClientWidth(300);
    SetClientHeight(200);
  }
};

class ControlsTest : public TempPrefixTest {
 protected:
  // The Run test leaves Application terminated; resetting it here keeps the next test from
  // starting in that state.
  void TearDown() override {
    form.DoDestroy();
    Application->ResetTerminated();
  }
  TTestForm form;
  TScriptedOperator op;
};

TEST_F(ControlsTest, CheckListFiresOnClickCheckOnlyForTheOperator) {
  TCheckListBox list(&form);
  int fired = 0;
  list.OnClickCheck = [&](TObject*) { ++fired; };
  list.Items().Add("Étape 1");
  list.Items().Add("Étape 2");
  list.SetChecked(0, true);
  list.Items().Put(1, "Étape deux");
  // SetChecked and Put are changes made by the program, so they leave fired at 0.
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(list.Checked(0));
  EXPECT_FALSE(list.Checked(1));
  EXPECT_EQ(list.Items().Get(1), "Étape deux");

  // The operator ticks the second item in the widget itself.
  auto* w = static_cast<QListWidget*>(list.Handle());
  w->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(list.Checked(1));
  EXPECT_THROW(list.Checked(2), EListError);
}

TEST_F(ControlsTest, CheckBoxClickFiresOnEveryChangeOfTheTick) {
  TCheckBox box(&form);
  int fired = 0;
  box.OnClick = [&](TObject*) { ++fired; };
  box.SetChecked(true);
  box.SetChecked(true);  // no change, no event
  EXPECT_EQ(fired, 1);
  static_cast<QCheckBox*>(box.Handle())->click();  // the operator
  EXPECT_EQ(fired, 2);
  // The widget click unticked the box checked at 584 and counted as the second change.
  EXPECT_FALSE(box.Checked());
}

TEST_F(ControlsTest, ErrorLeavingAnOperatorsHandlerIsShownAndTheProgramsClickPropagates) {
  TButton button(&form);
  button.SetCaption("&Go");
  int calls = 0;
  button.OnClick = [&](TObject*) {
    ++calls;
    throw Exception("Rien ne va");
  };
  // Widget clicks stand for the operator: the handler's exception is caught and shown as a box
  // each time, so calls reaches 2 with no throw reaching the test.
  static_cast<QPushButton*>(button.Handle())->click();
  static_cast<QPushButton*>(button.Handle())->click();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{"Rien ne va", "Rien ne va"}));
  // Click called by the program lets the exception through and shows no third box.
  EXPECT_THROW(button.Click(), Exception);
  EXPECT_EQ(op.Boxes().size(), 2u);
}

TEST_F(ControlsTest, SpinEditHasNoBoundsAndReportsEveryChange) {
  TSpinEdit spin(&form);
  int changes = 0;
  spin.OnChange = [&](TObject*) { ++changes; };
  struct Case { const char* text; int value; };
  // Text that is not a number, empty text and 99999999999, which is above 2147483647, all read as
  // 0; each text differs from the one before, so all six count as changes.
  for (const Case& c : {Case{"12", 12}, Case{"-7", -7}, Case{"abc", 0}, Case{"", 0},
                        Case{"2147483647", INT_MAX}, Case{"99999999999", 0}}) {
    spin.SetText(c.text);
    EXPECT_EQ(spin.Value(), c.value) << c.text;
  }
  EXPECT_EQ(changes, 6);
  spin.SetValue(-3);
  spin.StepUp();
  spin.StepUp();
  EXPECT_EQ(spin.Value(), -1);
  spin.SetValue(-1);  // the same text: no change
  // SetValue(-3) and two StepUp calls add three changes, giving 6 + 3 = 9, and the value goes -3 +
  // 1 + 1 = -1; setting -1 again adds none.
  EXPECT_EQ(changes, 9);
}

TEST_F(ControlsTest, MemoLinesAreTheWidgetsLines) {
  TMemo memo(&form);
  TStrings& lines = memo.Lines();
  EXPECT_EQ(lines.Count(), 0);
  lines.Add("");
  EXPECT_EQ(lines.Count(), 1);
  lines.Add("première");
  lines.Add("troisième");
  lines.Insert(2, "deuxième");
  ASSERT_EQ(lines.Count(), 4);
  EXPECT_EQ(lines.Get(0), "");
  EXPECT_EQ(lines.Get(2), "deuxième");
  lines.Delete(0);
  lines.Put(2, "fin");
  // After Delete(0) the lines are première, deuxième, troisième; Put(2) replaces the last one, and
  // Text ends every line, the last included, with CR LF.
  EXPECT_EQ(memo.Text(), "première\r\ndeuxième\r\nfin\r\n");
  lines.Delete(2);
  lines.Delete(1);
  lines.Put(0, "");
  EXPECT_EQ(lines.Count(), 1);
  lines.Delete(0);
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_THROW(lines.Get(0), EListError);
}

TEST_F(ControlsTest, ComboKeepsItsFreeTextAndReportsLeavingTheFocus) {
  TComboBox combo(&form);
  TEdit other(&form);
  combo.SetText("D:\\Backup");
  combo.Items().Add("mail1.example.com");
  combo.Items().Add("mail2.example.com");
  // Free text set before the items stays in place when items are added.
  EXPECT_EQ(combo.Text(), "D:\\Backup");
  EXPECT_EQ(combo.Items().Count(), 2);
  int exits = 0;
  combo.OnExit = [&](TObject*) { ++exits; };
  form.Show();
  // Showing and focus changes take effect only once events are processed, so processEvents follows
  // each step.
  QApplication::processEvents();
  combo.SetFocus();
  QApplication::processEvents();
  EXPECT_TRUE(combo.Focused());
  other.SetFocus();
  QApplication::processEvents();
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(other.Focused());
  EXPECT_EQ(form.ActiveControl(), &other);
  form.Close();
}

TEST_F(ControlsTest, TabOrderRenumbersSiblingsAndSkipsLabels) {
  TLabel label(&form);
  TEdit a(&form), b(&form);
  TButton c(&form);
  // Putting c first moves a and b to 1 and 2; the label takes no tab stop, reports -1 and is left
  // out of the list.
  c.SetTabOrder(0);
  EXPECT_EQ(c.TabOrder(), 0);
  EXPECT_EQ(a.TabOrder(), 1);
  EXPECT_EQ(b.TabOrder(), 2);
  EXPECT_EQ(label.TabOrder(), -1);
  EXPECT_EQ(form.TabOrderList(), (std::vector<TControl*>{&c, &a, &b}));
}

TEST_F(ControlsTest, AlignAndAnchorsFollowTheClientArea) {
  TPanel bottom(&form);
  bottom.SetHeight(40);
  bottom.SetAlign(alBottom);
  TButton corner(&form);
  corner.SetBounds(200, 120, 80, 25);
  corner.SetAnchors({akRight, akBottom});
  TMemo wide(&form);
  wide.SetBounds(10, 10, 280, 100);
  wide.SetAnchors({akLeft, akTop, akRight});
  // The client area grows by 100 each way from 300 by 200. The bottom panel moves to 300 - 40 =
  // 260 and widens to 400. The button anchored right and bottom moves from 200,120 to 300,220. The
  // memo anchored left and right widens from 280 to 380.
  form.SetClientWidth(400);
  form.SetClientHeight(300);
  EXPECT_EQ(bottom.Top(), 260);
  EXPECT_EQ(bottom.Width(), 400);
  EXPECT_EQ(corner.Left(), 300);
  EXPECT_EQ(corner.Top(), 220);
  EXPECT_EQ(wide.Width(), 380);
}

TEST_F(ControlsTest, ProgressBarStaysInItsRange) {
  TProgressBar bar(&form);
  bar.SetMax(3);
  bar.SetStep(1);
  for (int i = 0; i < 3; ++i) bar.StepIt();
  EXPECT_EQ(bar.Position(), 3);
  // A position above Max is clamped to it, and lowering Max to 0 pulls the position down.
  bar.SetPosition(10);
  EXPECT_EQ(bar.Position(), 3);
  bar.SetMax(0);
  EXPECT_EQ(bar.Position(), 0);
}

TEST_F(ControlsTest, ShowActivatesAndCloseAsksTheForm) {
  int shown = 0, activated = 0;
  TCloseAction next = caNone;
  form.OnShow = [&](TObject*) { ++shown; };
  form.OnActivate = [&](TObject*) { ++activated; };
  form.OnClose = [&](TObject*, TCloseAction& a) { a = next; };
  form.Show();
  // Activation comes through the event loop, so up to five passes are tried.
  for (int i = 0; i < 5 && activated == 0; ++i) QApplication::processEvents();
  EXPECT_EQ(shown, 1);
  EXPECT_GE(activated, 1);
  // The OnClose handler returns caNone, so the form stays visible; with caHide the second Close
  // hides it.
  form.Close();
  EXPECT_TRUE(form.Handle()->isVisible());
  next = caHide;
  form.Close();
  EXPECT_FALSE(form.Handle()->isVisible());
}

TEST_F(ControlsTest, BitBtnOfTheCloseKindClosesItsForm) {
  TBitBtn close(&form);
  close.SetCaption("&Fermer");
  close.SetKind(bkClose);
  bool clicked = false;
  close.OnClick = [&](TObject*) { clicked = true; };
  form.Show();
  static_cast<QPushButton*>(close.Handle())->click();
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(form.Handle()->isVisible());
}

class TClosingForm : public TForm {
 public:
  TClosingForm() {
    timer.SetInterval(1);
    timer.OnTimer = [this](TObject*) {
      // The timer is disabled first so it fires only once; Close on the main form then ends
      // Application->Run.
      timer.SetEnabled(false);
      ++ticks;
      Close();
    };
    OnCreate = [this](TObject*) { created = true; };
    OnDestroy = [this](TObject*) { ++destroyed; };
  }
  TTimer timer;
  int ticks = 0;
  bool created = false;
  int destroyed = 0;
};

TEST_F(ControlsTest, RunEndsWhenTheMainFormCloses) {
  auto* main = Application->CreateForm<TClosingForm>();
  // created is already true here, so CreateForm has run OnCreate before returning.
  EXPECT_TRUE(main->created);
  EXPECT_EQ(Application->MainForm(), main);
  // Returns only after the timer has closed the main form.
  Application->Run();
  EXPECT_EQ(main->ticks, 1);
  EXPECT_TRUE(Application->Terminated());
  Application->DestroyForms();
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(ControlsTest, LettingMessagesThroughRunsWaitingEvents) {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  // The zero-delay timer fires only when queued events are processed, which LetMessagesThrough
  // does.
  LetMessagesThrough();
  EXPECT_TRUE(ran);
}

TEST_F(ControlsTest, PictureOfAWindowIsAPngOfItsSize) {
  TToolBar bar(&form);
  TImageList images(32, 32);
  images.AddStock(siStart);
  bar.SetImages(&images);
  bar.SetShowCaptions(true);
  bar.SetButtonWidth(50);
  bar.SetButtonHeight(52);
  TToolButton go(&bar);
  go.SetCaption("Démarrer");
  go.SetImageIndex(0);
  int clicks = 0;
  go.OnClick = [&](TObject*) { ++clicks; };
  go.Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(bar.Height(), 56);
  // The picture is written inside the prefix, so it is removed with it; its expected size matches
  // the form's 300 by 200 client area.
  const std::string png = prefix.host("form.png");
  ASSERT_TRUE(SaveControlPicture(form, png));
  QImage image(QString::fromStdString(png));
  EXPECT_EQ(image.width(), 300);
  EXPECT_EQ(image.height(), 200);
}

}  // namespace
