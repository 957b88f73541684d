// The installer in-process: its boxes in an interactive run (answered by the scripted
// operator), the main window and the button, the runs that open a window and wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "OrsabelSite.h"
#include "client-installer/Orsabel.h"
#include "client-installer/Orsabela.h"
#include "client-installer/Orsabelb.h"
#include "shared/uApplicationLogger.h"
#include "tests/support/TempPrefix.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

using namespace orsabel_test;

namespace {

// This is the package folder for the site's program path, and it is quoted in the start-up boxes.
const char kPackageFolder[] = "C:\\Sites\\Appli.win\\util\\Firebird";
const char kSuccessBox[] = "L'installation du Client InterBase s'est déroulée proprement.";

class OrsabelWindow : public TempPrefixTest {
 protected:
  void SetUp() override {
    // msiexec is put in place before every test so that any installation can run, and the program
    // file points at the site so the installer finds its package there.
    site.PutMsiexec();
    winhost::SetProgramFile(site.ProgramPath());
    // The logger is freed again in TearDown so no logger outlives this test's prefix.
    FreeAppLogger();  // the hub of this prefix's program folder
  }
  void TearDown() override {
    // The hook is cleared so a later run never calls a lambda that captures this finished fixture.
    SetFormShownHook(nullptr);
    FreeAppLogger();
  }

  // Runs the installer; once its main window is shown, act does what the operator
  // would, then the window is closed unless the run ended already.
  int Run(const std::vector<std::string>& args, std::function<void(TFormMain&)> act = {}) {
    // The timer lives in Run's frame and the hook captures it by reference, so it only exists
    // while RunOrsabel is running inside Run.
    std::unique_ptr<TTimer> later;
    SetFormShownHook([&](TFormMain& form) {
      // shown counts how many main windows appeared, so tests can assert 0 or 1.
      ++shown;
      later = std::make_unique<TTimer>();
      // A 1 ms timer defers act until the message loop runs after the window is shown, not inside
      // the show call itself.
      later->SetInterval(1);
      later->OnTimer = [&, f = &form](TObject*) {
        // The timer is disabled first so act runs only once, even when the boxes or presses it
        // causes pump messages.
        later->SetEnabled(false);
        if (act) act(*f);
        // If act already ended the run (an exit such as 3 or 4), the window is not closed a second
        // time.
        if (!Application->Terminated()) f->Close();
      };
      later->SetEnabled(true);
    });
    const int code = RunOrsabel(args);
    SetFormShownHook(nullptr);
    return code;
  }

  // Press clicks the install button, taking the same path an operator's click would.
  static void Press(TFormMain& form) { form.BitBtnInstallerClient.Click(); }

  // Types returns the box types in the order the boxes were shown.
  std::vector<TMsgDlgType> Types() const {
    std::vector<TMsgDlgType> types;
    for (const auto& box : op.Boxes()) types.push_back(box.type);
    return types;
  }

  Site site;
  // op answers the installer's boxes and records their texts, types and buttons for the
  // assertions.
  TScriptedOperator op;
  int shown = 0;
};

// --------------------------------------------------------------- start-up boxes

TEST_F(OrsabelWindow, MissingPackageIsShownThenEndsWithOne) {
  // With no package the run ends with 1 after one error box offering only OK, and the window never
  // appears.
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{std::string("Le répertoire ") + kPackageFolder +
                                                 " est absent."});
  EXPECT_EQ(Types(), std::vector<TMsgDlgType>{mtError});
  EXPECT_EQ(op.Boxes().front().buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(shown, 0);
}

TEST_F(OrsabelWindow, IncompletePackageListsTheThreeFiles) {
  // A client without a runtime ends with 2, and the box lists the three required files separated
  // by "\r".
  site.PutPackage(Dll::Client25, Runtime::None);
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(op.Texts(),
            std::vector<std::string>{std::string("Le répertoire ") + kPackageFolder +
                                     " ne contient pas les 3 fichiers nécessaires :\r"
                                     "- fbclient.dll\r- firebird.msg\r- msvcp60.dll/vccrt8_Win32.msi"});
}

// With any parameter a start-up failure shows no box; both runs still end with 1 because the
// package is missing.
TEST_F(OrsabelWindow, NoBoxWithAParameter) {
  EXPECT_EQ(Run({"Client"}), 1);
  EXPECT_EQ(Run({"autre"}), 1);
  EXPECT_TRUE(op.Boxes().empty());
}

// An empty registry file means the CurrentVersion key is missing, so the run ends with 6 before
// any window opens.
TEST_F(OrsabelWindow, RegistryKeyMissingIsShownThenEndsWithSix) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  WriteRegistryFile("");
  EXPECT_EQ(Run({}), 6);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{
                            "Erreur, car la clé n'est pas présente : "
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"});
  EXPECT_EQ(shown, 0);
}

// A "ProgramFilesDir" that is missing, or that holds a number instead of a folder.
class OrsabelWindowProgramFilesDir : public OrsabelWindow,
                                     public ::testing::WithParamInterface<const char*> {};

// A missing ProgramFilesDir and a DWORD one both end with 7 and give the same error text.
TEST_P(OrsabelWindowProgramFilesDir, NoTextValueSaysValeurInTheBox) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  WriteRegistryFile(GetParam());
  EXPECT_EQ(Run({}), 7);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{
                            "Erreur, car il manque une valeur (ProgramFilesDir) de la clé : "
                            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"});
  EXPECT_EQ(Types(), std::vector<TMsgDlgType>{mtError});
  EXPECT_EQ(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OrsabelWindowProgramFilesDir,
    ::testing::Values("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\n",
                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\tProgramFilesDir\tdword\t42\n"),
    [](const auto& p) { return std::string(std::strstr(p.param, "dword") ? "Number" : "Missing"); });

// --------------------------------------------------------------- the window waits

TEST_F(OrsabelWindow, InteractiveRunOpensTheWindowEvenWhenNothingIsNeeded) {
  // Everything is already in place: the client in the system folder, the message file, a bypass
  // file naming this computer, and the current folder set to the site. An interactive run still
  // shows the window, with Timer1 disarmed, no msiexec call and no box.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutDll(Dll::Client25, Site::System("fbclient.dll"));
  site.PutText(site.App() + "\\Firebird.msg", "messages");
  site.PutText(site.App() + "\\OrsabelBypass.txt", winhost::ComputerName() + "\r\n");
  winhost::SetCurrentDir(site.App());
  bool timerArmed = true;
  EXPECT_EQ(Run({}, [&](TFormMain& f) { timerArmed = f.Timer1.Enabled(); }), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(timerArmed);
  EXPECT_TRUE(site.MsiexecCalls().empty());
  EXPECT_TRUE(op.Boxes().empty());
}

TEST_F(OrsabelWindow, SilentRunWaitsForTheButton) {
  // In a silent run the window waits with Timer1 disarmed, and closing it without a press installs
  // nothing.
  site.PutPackage(Dll::Client25, Runtime::Msi);  // an installation is needed
  bool timerArmed = true;
  EXPECT_EQ(Run({"client"}, [&](TFormMain& f) { timerArmed = f.Timer1.Enabled(); }), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(timerArmed);
  EXPECT_FALSE(winhost::FileExists(Site::System("fbclient.dll")));
}

TEST_F(OrsabelWindow, UnattendedRunWithNothingToDoMakesNoWindow) {
  // With nothing needed, an unattended run ends with 0 without ever creating FormMain.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutDll(Dll::Client25, Site::System("fbclient.dll"));
  site.PutText(site.App() + "\\Firebird.msg", "messages");
  EXPECT_EQ(Run({"Client"}), 0);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(FormMain, nullptr);
}

TEST_F(OrsabelWindow, UnattendedRunInstallsByItselfAndCloses) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // No act: the installer's own timer starts the installation and closes the window.
  SetFormShownHook([&](TFormMain& f) {
    ++shown;
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ(f.Timer1.Interval(), 10);
  });
  EXPECT_EQ(RunOrsabel({"Client"}), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
  EXPECT_TRUE(op.Boxes().empty());
}

// --------------------------------------------------------------- installations by the button

TEST_F(OrsabelWindow, RuntimeFailingOnceIsShownAndTheDetailedRunIsNotQuiet) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // msiexec returns 87 on its first call and 0 on its second: the failure box quotes 87, the retry
  // has four arguments with "/l*v" at index 2 (no "/quiet" in an interactive run), and the client
  // is still copied.
  site.PutMsiexec({87, 0});
  EXPECT_EQ(Run({}, Press), 0);
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{
                            "Les Runtime VC80 n'ont pas pu se mettre à jour(87).", kSuccessBox}));
  EXPECT_EQ(Types(), (std::vector<TMsgDlgType>{mtError, mtInformation}));
  const auto calls = site.MsiexecArguments();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].size(), 4u);
  EXPECT_EQ(calls[1][2], "/l*v");
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
}

TEST_F(OrsabelWindow, SilentRunsDetailedCallIsQuiet) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // With "autre" (a silent run) the retry puts "/quiet" before "/l*v", and neither the failure nor
  // the success shows a box.
  site.PutMsiexec({87, 0});
  EXPECT_EQ(Run({"autre"}, Press), 0);
  EXPECT_TRUE(op.Boxes().empty());
  const auto calls = site.MsiexecArguments();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1][2], "/quiet");
  EXPECT_EQ(calls[1][3], "/l*v");
}

TEST_F(OrsabelWindow, EachPressIsAWholeInstallation) {
  // Two presses give two msiexec calls and two success boxes, because nothing from the first press
  // makes the second one skip work.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  EXPECT_EQ(Run({}, [](TFormMain& f) {
              Press(f);
              Press(f);
            }),
            0);
  EXPECT_EQ(site.MsiexecCalls().size(), 2u);
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{kSuccessBox, kSuccessBox}));
}

TEST_F(OrsabelWindow, OldMsvcrtIsShownAndEndsWithThreeAtOnce) {
  // A 1.5 client with an older msvcrt.dll in the system folder makes the press itself end the run
  // with 3, before act returns.
  site.PutPackage(Dll::Client15, Runtime::Msvcp60);
  site.PutDll(Dll::MsvcrtOld, Site::System("msvcrt.dll"));
  bool closedByTheProgram = false;
  EXPECT_EQ(Run({}, [&](TFormMain& f) {
              Press(f);
              closedByTheProgram = Application->Terminated();
            }),
            3);
  EXPECT_TRUE(closedByTheProgram);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{
                            "La version de msvcrt.dll doit être plus grande ou supérieure à 5.0.7303.0."});
}

TEST_F(OrsabelWindow, FailedCopyWarnsAndEndsWithFour) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // A folder standing where fbclient.dll must be copied makes the copy fail, so there is a warning
  // box and the run ends with 4.
  winhost::CreateDir(Site::System("fbclient.dll"));
  EXPECT_EQ(Run({}, Press), 4);
  EXPECT_EQ(op.Texts(),
            std::vector<std::string>{"Une erreur s'est produite lors de l'installation du Client "
                                     "InterBase.  Veuillez consulter le log d'erreurs."});
  EXPECT_EQ(Types(), std::vector<TMsgDlgType>{mtWarning});
}

TEST_F(OrsabelWindow, FailedMessageFileCopyStillEndsAsASuccess) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // A failed copy of the message file is not counted as an error, so the run still reports success
  // and ends with 0.
  winhost::CreateDir(site.App() + "\\firebird.msg");
  EXPECT_EQ(Run({}, Press), 0);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{kSuccessBox});
}

struct BarCase {
  const char* name;
  Dll client;
  Runtime runtime;
  bool msvcp60Present;
  int steps;
};

class OrsabelBar : public OrsabelWindow, public ::testing::WithParamInterface<BarCase> {};

TEST_P(OrsabelBar, OneStepPerHandledFileThenHidden) {
  // A newer msvcrt.dll is put in place so the msvcrt check passes and only the file count varies.
  site.PutPackage(GetParam().client, GetParam().runtime);
  site.PutDll(Dll::MsvcrtNew, Site::System("msvcrt.dll"));
  if (GetParam().msvcp60Present) site.PutText(Site::System("msvcp60.dll"), "present");
  int position = -1, maximum = -1;
  bool visible = true;
  // The bar's maximum is always 3 and its position counts handled files: 1 for the 2.5 client with
  // the MSI runtime, 2 for the 1.5 client plus msvcp60.dll, and 1 when msvcp60.dll is already
  // present. The bar is hidden afterwards.
  EXPECT_EQ(Run({}, [&](TFormMain& f) {
              Press(f);
              position = FormProgress->ProgressBar.Position();
              maximum = FormProgress->ProgressBar.Max();
              visible = FormProgress->Visible();
              EXPECT_EQ(f.GetErrorCount(), 0);
            }),
            0);
  EXPECT_EQ(position, GetParam().steps);
  EXPECT_EQ(maximum, 3);
  EXPECT_FALSE(visible);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OrsabelBar,
    ::testing::Values(BarCase{"Client25", Dll::Client25, Runtime::Msi, false, 1},
                      BarCase{"Client15", Dll::Client15, Runtime::Msvcp60, false, 2},
                      BarCase{"Client15Msvcp60Present", Dll::Client15, Runtime::Msvcp60, true, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// --------------------------------------------------------------- the window itself

TEST_F(OrsabelWindow, MainWindowLayout) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // The layout values are checked inside act because the window and FormProgress only exist while
  // the run is going on.
  EXPECT_EQ(Run({}, [](TFormMain& f) {
              EXPECT_EQ(f.Caption(), "Gestion Firebird");
              EXPECT_EQ(f.ClientWidth(), 323);
              EXPECT_EQ(f.ClientHeight(), 54);
              EXPECT_EQ(f.BitBtnInstallerClient.Caption(), "Installer &Client Firebird");
              EXPECT_EQ(f.BitBtnInstallerClient.Left(), 16);
              EXPECT_EQ(f.BitBtnInstallerClient.Width(), 153);
              EXPECT_EQ(f.BitBtnFermer.Caption(), "&Fermer");
              EXPECT_EQ(f.BitBtnFermer.Kind(), bkClose);
              EXPECT_EQ(f.BitBtnFermer.Left(), 192);
              EXPECT_EQ(FormProgress->Caption(), "Copie des fichiers");
              EXPECT_FALSE(FormProgress->Visible());
              EXPECT_EQ(Application->Title(), "Gestion Firebird");
              // ORSABEL_PICTURE names a PNG file to save the window to (the README's).
              if (const char* picture = std::getenv("ORSABEL_PICTURE")) {
                EXPECT_TRUE(SaveControlPicture(f, picture));
              }
            }),
            0);
}

TEST_F(OrsabelWindow, CloseButtonEndsTheRunWithZero) {
  // Fermer ends the run with 0 and copies no client.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  EXPECT_EQ(Run({}, [](TFormMain& f) { f.BitBtnFermer.Click(); }), 0);
  EXPECT_FALSE(winhost::FileExists(Site::System("fbclient.dll")));
}

}  // namespace
