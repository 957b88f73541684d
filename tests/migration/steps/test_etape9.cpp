// Step 9 of the driver: the client library found by name against the kit's, the older
// one in the system folder set aside, the client installer run as a real child process,
// the check button, and the closing question answered by the scripted operator.
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "shared/FileInfo.h"
#include "sim/Site.h"
#include "tests/migration/VelkarinTestSupport.h"
#include "tests/support/SmtpServer.h"
#include "tests/site/OffscreenQt.h"
#include "vcl/Forms.h"

namespace velkarintest {
namespace {

namespace fs = std::filesystem;

const char kKitVersion[] = "2.5.9.27139";
const char kOldVersion[] = "1.5.6.5026";
const char kApp[] = "C:\\Site\\PACS.win";
const char kQuestion[] = "Avez-vous reconfiguré le path du gbak dans Ferrosk et redémarré tous les services ?";
const char kInstallFailed[] =
    "Librairie fbclient n'a pas pu être installée.  Il faudra manuellement placer fbclient.dll "
    "dans SysWOW64 ou System32";

// The full path of a file in the simulated system folder.
std::string System(const std::string& name) { return winhost::SystemDir() + "\\" + name; }

class Etape9Test : public VelkarinTest {
 protected:
  void SetUp() override {
    VelkarinTest::SetUp();
    // The kit's reference library sets the expected version, 2.5.9.27139.
    PutDll(std::string(kKit) + "\\WinUtil\\firebird\\fbclient.dll", kKitVersion);
    // The application folder's client package and the installer, as step 5 leaves them.
    const std::string util = std::string(kApp) + "\\util";
    PutDll(util + "\\Firebird\\fbclient.dll", kKitVersion);
    WriteAnsi(util + "\\Firebird\\firebird.msg", "messages");
    WriteAnsi(util + "\\Firebird\\vccrt8_Win32.msi", "package");
    // The installer is a real host build, copied in. The msiexec script exits with 0, so the
    // installer's call to it succeeds without doing anything.
    PutHost(util + "\\Orsabel.exe", ORSABEL_EXE);
    PutScript(System("msiexec.exe"), "#!/bin/sh\nexit 0\n");
    Open();
    // The site lists exactly one application folder. Ticking it gives the installer a path to run
    // from.
    ASSERT_EQ(Items(form->CheckListBoxRepWin->Items()), std::vector<std::string>{kApp});
    form->CheckListBoxRepWin->SetChecked(0, true);
    // Every confirmation is answered Yes unless a test queues another answer.
    op.SetDefaultAnswer(mrYes);
  }

  static void PutDll(const std::string& winPath, const std::string& version) {
    ForceDirectories(ExtractFileDir(winPath));
    // Writes a 32-bit PE library whose version record holds the given version text.
    kitsim::MakePeDll(winhost::ToHostPath(winPath), version, "i686");
  }
  static void PutHost(const std::string& winPath, const std::string& hostSource) {
    ForceDirectories(ExtractFileDir(winPath));
    const std::string target = winhost::ToHostPath(winPath);
    fs::copy_file(hostSource, target, fs::copy_options::overwrite_existing);
    // The permission is added to the copied file's existing ones, so the host can execute it.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  }
  static void PutScript(const std::string& winPath, const std::string& text) {
    WriteAnsi(winPath, text);
    fs::permissions(winhost::ToHostPath(winPath), fs::perms::owner_all, fs::perm_options::add);
  }
  static std::string Version(const std::string& winPath) {
    std::uint32_t ms = 0, ls = 0;
    // "none" when the file has no readable version record.
    if (!GetFileVersion(winPath, ms, ls)) return "none";
    return FormatFileVersion(ms, ls, false);
  }

  // Runs the step as the run does; the failure's text, or empty when it went through.
  std::string Step() {
    try {
      // The step reports failure by throwing, and the message text is returned.
      form->RepartirServices();
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  int CountOnScreen(const std::string& text) const {
    int n = 0;
    for (const std::string& l : Screen()) n += l == text;
    return n;
  }
  // The check looks in the application folder itself, not in util\Firebird where SetUp puts
  // firebird.msg. Only a run of the installer makes it true.
  bool InstallerRan() const { return fs::exists(winhost::ToHostPath(std::string(kApp) + "\\Firebird.msg")); }
};

// The library is already at the kit's version, so the step only confirms it, skips the installer
// and asks its one question.
TEST_F(Etape9Test, SameVersionIsUpToDateAndOnlyAsks) {
  PutDll(System("fbclient.dll"), kKitVersion);
  EXPECT_EQ(Step(), "");
  const std::string path = System("fbclient.dll");
  EXPECT_EQ(Screen(), (std::vector<std::string>{"Version OK (2.5.9.27139)",
                                                "fbclient.dll était déjà à jour (" + path + ")",
                                                ">>> Redémarrage (manuel) des services"}));
  // These level 250 lines trace how the library was loaded and where the module was found.
  EXPECT_TRUE(log->Has(250, "Avant Loadlibrary(fbclient.dll)"));
  EXPECT_TRUE(log->Has(250, "Avant getmodulefilename(fbclient.dll)"));
  EXPECT_TRUE(log->Has(250, "ModuleFileName(fbclient.dll)=" + path));
  EXPECT_EQ(op.Texts(), std::vector<std::string>{kQuestion});
  ASSERT_EQ(op.Boxes().size(), 1u);
  EXPECT_EQ(op.Boxes()[0].type, mtConfirmation);
  EXPECT_FALSE(InstallerRan());
}

TEST_F(Etape9Test, NoLibraryFoundRunsTheInstallerAndChecksAgain) {
  EXPECT_EQ(Step(), "");
  // The missing library is reported once. The check after the install finds the new copy, so the
  // message does not repeat.
  EXPECT_EQ(CountOnScreen("fbclient.dll inexistant localement"), 1);
  EXPECT_FALSE(OnScreen("fbclient.dll est déjà dans le répertoire système mais pas de la bonne version"));
  EXPECT_TRUE(OnScreen("Appel de Orsabel pour installer les librairies client (system32)"));
  EXPECT_TRUE(OnScreen("Version OK (2.5.9.27139)"));
  EXPECT_TRUE(InstallerRan());
  EXPECT_EQ(Version(System("fbclient.dll")), kKitVersion);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{kQuestion});
}

TEST_F(Etape9Test, OlderLibraryInTheSystemFolderIsSetAside) {
  // The older library is renamed to .del before the installer runs, so the installed copy can take
  // its name.
  PutDll(System("fbclient.dll"), kOldVersion);
  const std::string path = System("fbclient.dll");
  EXPECT_EQ(Step(), "");
  EXPECT_EQ(Screen(), (std::vector<std::string>{
                          " >>>>>>>>>>>>>>>>>> ERREUR :",
                          ">> Version client inférieure (1.5.6.5026<2.5.9.27139)",
                          "fbclient.dll est déjà dans le répertoire système mais pas de la bonne version",
                          path + " a été renommé à *.del",
                          "Appel de Orsabel pour installer les librairies client (system32)",
                          "Version OK (2.5.9.27139)",
                          ">>> Redémarrage (manuel) des services"}));
  EXPECT_EQ(Version(path + ".del"), kOldVersion);
  EXPECT_EQ(Version(path), kKitVersion);
}

// A library of the system folder whose version record is damaged: read as the system
// reads it when only its signature is wrong, taken for older when it is cut short; set
// aside either way, and the kit's library installed.
struct DamagedLibraryCase {
  const char* name;
  const char* made;  // the version argument of the fixture script
  const char* line;  // what the check says of it
  int level;         // 0: on screen, else the log level of a line off screen
};

// Runs the same test once for each damaged-record case listed below.
class Etape9Damaged : public Etape9Test, public ::testing::WithParamInterface<DamagedLibraryCase> {};

TEST_P(Etape9Damaged, IsSetAsideAndReplaced) {
  const DamagedLibraryCase& c = GetParam();
  const std::string path = System("fbclient.dll");
  PutDll(path, c.made);
  EXPECT_EQ(Step(), "");
  // Level 0: the damaged record was read as version 1.5.6.5026, so the comparison line shows once
  // and no load failure is logged. Otherwise the load failure appears only in the log, at the
  // case's level.
  if (c.level == 0) {
    EXPECT_EQ(CountOnScreen(c.line), 1);
    EXPECT_FALSE(log->Has(50, "LoadLibrary(fbclient.dll) a échoué : Exception:Fixed file info not available"));
  } else {
    EXPECT_TRUE(log->Has(c.level, c.line));
  }
  EXPECT_TRUE(OnScreen("fbclient.dll est déjà dans le répertoire système mais pas de la bonne version"));
  EXPECT_TRUE(OnScreen(path + " a été renommé à *.del"));
  EXPECT_TRUE(InstallerRan());
  EXPECT_TRUE(OnScreen("Version OK (2.5.9.27139)"));
  EXPECT_EQ(Version(path), kKitVersion);
  // The damaged file is kept aside, not deleted.
  EXPECT_TRUE(fs::exists(winhost::ToHostPath(path + ".del")));
  EXPECT_EQ(op.Texts(), std::vector<std::string>{kQuestion});
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Records, Etape9Damaged,
    ::testing::Values(DamagedLibraryCase{"DamagedSignature", "badsig:1.5.6.5026",
                                         ">> Version client inférieure (1.5.6.5026<2.5.9.27139)", 0},
                      DamagedLibraryCase{"RecordCutShort", "cut:1.5.6.5026",
                                         "LoadLibrary(fbclient.dll) a échoué : Exception:Fixed file info not available",
                                         50}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Etape9Test, LeftoverDelFileStopsTheStepBeforeTheInstaller) {
  const std::string path = System("fbclient.dll");
  PutDll(path, kOldVersion);
  // The .del name is already taken, so the rename fails. The step stops before the installer,
  // leaves both files as they were, and never asks its question.
  WriteAnsi(path + ".del", "earlier run");
  EXPECT_EQ(Step(), "Le fichier fbclient.dll dans \"" + path +
                        "\" n'a pas pu être renommé.  Il ne sert à rien d'exécuter Orsabel");
  EXPECT_FALSE(InstallerRan());
  EXPECT_EQ(Version(path), kOldVersion);
  EXPECT_EQ(winhost::ReadFile(path + ".del"), "earlier run");
  EXPECT_TRUE(op.Texts().empty());
}

TEST_F(Etape9Test, OlderLibraryFoundBeforeTheSystemFolderIsKeptAndFails) {
  // The driver's own folder comes first in the search.
  const std::string own = std::string(kKit) + "\\fbclient.dll";
  // The copy in the driver's folder is found by name before the system folder, so the step never
  // renames it.
  PutDll(own, kOldVersion);
  // The installer still puts the kit's version in the system folder. The check runs again, still
  // finds the old copy first, and the step fails.
  EXPECT_EQ(Step(), kInstallFailed);
  EXPECT_FALSE(OnScreen("fbclient.dll est déjà dans le répertoire système mais pas de la bonne version"));
  EXPECT_EQ(Version(own), kOldVersion);
  EXPECT_TRUE(InstallerRan());
  EXPECT_EQ(Version(System("fbclient.dll")), kKitVersion);
  // The comparison line appears twice, once before the install and once after it.
  EXPECT_EQ(CountOnScreen(">> Version client inférieure (1.5.6.5026<2.5.9.27139)"), 2);
  EXPECT_TRUE(op.Texts().empty());
}

// A kit in a folder whose name holds "system" is no system folder: its older library,
// found first by name, is not moved aside, and the step fails as for any library found
// before the system folder.
TEST_F(Etape9Test, KitInAFolderNamedSystemIsNoSystemFolder) {
  // Drive D is mapped to a host folder, so the kit can live under a path whose name holds
  // "System".
  winhost::Drive d;
  d.letter = 'D';
  d.hostRoot = winhost::PrefixDir() + "/drive_d";
  fs::create_directories(d.hostRoot);
  winhost::SetDrive(d);
  const std::string kit = "D:\\SystemTools\\Kit";
  PutDll(kit + "\\WinUtil\\firebird\\fbclient.dll", kKitVersion);
  PutDll(kit + "\\fbclient.dll", kOldVersion);
  PutDll(System("fbclient.dll"), kOldVersion);
  // The program's file and current folder both point at the kit, so the search reaches the kit's
  // old library first.
  winhost::SetProgramFile(kit + "\\Velkarin.exe");
  ASSERT_TRUE(winhost::SetCurrentDir(kit));
  EXPECT_EQ(Step(), kInstallFailed);
  EXPECT_TRUE(log->Has(250, "ModuleFileName(fbclient.dll)=" + kit + "\\fbclient.dll"));
  EXPECT_FALSE(OnScreen("fbclient.dll est déjà dans le répertoire système mais pas de la bonne version"));
  EXPECT_EQ(Version(kit + "\\fbclient.dll"), kOldVersion);
  // No .del was made: the kit's library was not treated as a system one.
  EXPECT_FALSE(fs::exists(winhost::ToHostPath(kit + "\\fbclient.dll.del")));
  EXPECT_TRUE(InstallerRan());
  EXPECT_TRUE(op.Texts().empty());
}

TEST_F(Etape9Test, MissingKitLibraryFailsAfterTheInstaller) {
  const std::string path = System("fbclient.dll");
  // The system library is at the right version, but the kit's reference copy is gone, so the check
  // has nothing to compare with.
  PutDll(path, kKitVersion);
  fs::remove(winhost::ToHostPath(std::string(kKit) + "\\WinUtil\\firebird\\fbclient.dll"));
  EXPECT_EQ(Step(), kInstallFailed);
  // The check says nothing after the module path: no version line on screen.
  for (const std::string& l : Screen()) EXPECT_EQ(l.find("Version"), std::string::npos) << l;
  // The system library is still set aside and the installer runs. Only after that does the step
  // fail.
  EXPECT_TRUE(OnScreen(path + " a été renommé à *.del"));
  EXPECT_TRUE(OnScreen("Appel de Orsabel pour installer les librairies client (system32)"));
  EXPECT_TRUE(op.Texts().empty());
}

TEST_F(Etape9Test, InstallerFailures) {
  struct Case {
    const char* what;
    std::function<void(TFormVelkarin&)> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"package without its client library (exit code 2)",
       [](TFormVelkarin&) { fs::remove(winhost::ToHostPath(std::string(kApp) + "\\util\\Firebird\\fbclient.dll")); },
       kInstallFailed},
      {"no ticked application folder",
       [](TFormVelkarin& f) { f.CheckListBoxRepWin->SetChecked(0, false); },
       "Impossible d'exécuter le programme suivant :\r\\util\\Orsabel.exe Client\rProgramme non trouvé !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*form);
    EXPECT_EQ(Step(), c.expected);
    // Neither failure leaves a library in the system folder.
    EXPECT_FALSE(fs::exists(winhost::ToHostPath(System("fbclient.dll"))));
    EXPECT_TRUE(op.Texts().empty());
  }
}

TEST_F(Etape9Test, CheckButtonOnlyLogs) {
  struct Case {
    const char* version;
    std::vector<std::string> screen;
  };
  const Case cases[] = {
      {kKitVersion, {"Version OK (2.5.9.27139)", "Version_FBClient_OK=True"}},
      {kOldVersion,
       {" >>>>>>>>>>>>>>>>>> ERREUR :", ">> Version client inférieure (1.5.6.5026<2.5.9.27139)",
        "Version_FBClient_OK=False"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Each case starts from an empty screen, so Screen() holds only that click's lines.
    form->MemoEnCours->Lines().Clear();
    PutDll(System("fbclient.dll"), c.version);
    RunHandler([this] { form->bVerifierDLL->Click(); });
    EXPECT_EQ(Screen(), c.screen);
    EXPECT_EQ(Version(System("fbclient.dll")), c.version);
    // The button only reports: it renames nothing, runs no installer and asks nothing.
    EXPECT_FALSE(fs::exists(winhost::ToHostPath(System("fbclient.dll.del"))));
    EXPECT_FALSE(InstallerRan());
    EXPECT_TRUE(op.Texts().empty());
  }
}

// The closing question in a run of step 9 alone: No keeps the tick, Yes ends the run.
TEST_F(Etape9Test, ClosingQuestionInARun) {
  PutDll(System("fbclient.dll"), kKitVersion);
  // Every step but the last is unticked, so a run does step 9 alone; index 8 is its tick.
  for (int i = 0; i < TFormVelkarin::kStepCount - 1; ++i) form->CheckListBoxToDo->SetChecked(i, false);
  // The run needs a ticked database and a mail server setting to reach its end. The mail is sent
  // to a port from UnusedPort.
  form->CheckListBoxDatabases->Items().Add("127.0.0.1:C:\\Data\\Base.fdb");
  form->CheckListBoxDatabases->SetChecked(0, true);
  form->cboSMTP->SetText("127.0.0.1");
  form->FReportMailPort = kittest::SmtpServer::UnusedPort();

  // No stops the run before the mail and leaves step 9 ticked, so a later press does it again.
  op.QueueAnswer(mrNo);
  Press();
  EXPECT_EQ(op.Texts(), std::vector<std::string>{kQuestion});
  EXPECT_TRUE(OnScreen("Interruption ... utilisateur n'a pas redémarré tous les services"));
  EXPECT_TRUE(form->CheckListBoxToDo->Checked(8));
  EXPECT_FALSE(OnScreen("Fin - Envoi Email"));

  // The second press gets Yes: the tick is cleared and the run goes on to its mail.
  op.Clear();
  Press();
  EXPECT_EQ(op.Texts(), std::vector<std::string>{kQuestion});
  EXPECT_FALSE(form->CheckListBoxToDo->Checked(8));
  EXPECT_TRUE(OnScreen("Fin - Envoi Email"));
}

}  // namespace
}  // namespace velkarintest
