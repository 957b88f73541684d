// One press of the execute button: the refusal without a database or with a settings
// file that cannot be written, the steps in list order with the resume point, the
// report mail, a second press or a close during a run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "fib/pFIB.h"
#include "rtl/IniFiles.h"
#include "rtl/Messages.h"
#include "shared/Global_Settings.h"
#include "shared/uFileLogger.h"
#include "tests/migration/VelkarinTestSupport.h"
#include "tests/support/CapturedStreams.h"
#include "tests/support/Children.h"
#include "tests/support/FullDisk.h"
#include "tests/support/MalformedSettings.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/SmtpServer.h"
#include "vcl/Forms.h"

namespace velkarintest {
namespace {

// Stored settings: the given ticks of the nine steps, one folder list (or none), one
// ticked database.
std::string StoredIni(const std::vector<bool>& steps, const std::vector<std::string>& folders,
                      const std::string& database) {
  std::string text = "[ÉtapesToDo]\r\n";
  for (int i = 0; i < TFormVelkarin::kStepCount; ++i)
    text += std::string(TFormVelkarin::kStepCaptions[i]) + (steps.at(i) ? "=1\r\n" : "=0\r\n");
  if (!folders.empty()) {
    text += "[Répertoires]\r\n";
    for (const std::string& folder : folders) text += folder + "=0\r\n";
  }
  text += "[Databases]\r\n" + database + "=1\r\n";
  return text;
}

const std::string kMailFailed = "Envoi du email (pour vérification du gbak demain) a échoué :";
const std::vector<bool> kNoStep(9, false);

TEST_F(VelkarinTest, PressWithoutTickedDatabaseIsRefused) {
  MakeAppFolder("C:\\Site\\A.win", "srv:D:\\A.fdb", "srv:D:\\A2.fdb");
  TFormVelkarin& f = Open();
  Press();
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{"Aucune base de données configurée et sélectionnée"}));
  EXPECT_EQ(Screen(), (std::vector<std::string>{"Début"}));
  EXPECT_TRUE(winhost::FileExists(".\\Velkarin.ini"));  // saved before the refusal
  EXPECT_EQ(Ticks(*f.CheckListBoxToDo), std::vector<bool>(9, true));
  EXPECT_EQ(f.LabelEtapeEnCours->Caption(), "");
  EXPECT_FALSE(f.FRunning);
  EXPECT_TRUE(f.ButtonExecute->Enabled());
}

TEST_F(VelkarinTest, SettingsFileThatCannotBeWritten) {
  // A folder where the settings file should be: every write of it is refused.
  WriteAnsi(".\\Velkarin.ini", "[Databases]\r\nsrv:D:\\Base.fdb=1\r\n");
  TFormVelkarin& f = Open();
  ASSERT_TRUE(f.CheckListBoxDatabases->Checked(0));
  std::filesystem::remove(winhost::ToHostPath(".\\Velkarin.ini"));
  ForceDirectories(".\\Velkarin.ini");
  const std::string writeError = "Unable to write to " + winhost::FullPath(".\\Velkarin.ini") + ": Access is denied.";

  // At a press: the write error in the error box, and the run does not start.
  Press();
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{writeError}));
  EXPECT_TRUE(Screen().empty());
  EXPECT_EQ(f.LabelEtapeEnCours->Caption(), "");
  EXPECT_TRUE(f.ButtonExecute->Enabled());

  // At closing: the operator is told, and the window still closes.
  op.Clear();
  f.Show();
  f.Close();
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{writeError}));
  EXPECT_FALSE(f.Visible());
}

TEST_F(VelkarinTest, RunWithoutTheSitePasswordFailsWithTheSettingsError) {
  // Neither the environment nor the machine's settings file gives the password.
  const char* fromEnvironment = std::getenv(settings::kSiteAdminPassword);
  const std::string saved = fromEnvironment ? fromEnvironment : "";
  unsetenv(settings::kSiteAdminPassword);
  winhost::SetSystemSetting(settings::kSiteAdminPassword, "");
  std::vector<bool> steps = kNoStep;
  steps[0] = true;
  WriteAnsi(".\\Velkarin.ini", StoredIni(steps, {}, "127.0.0.1:D:\\Base.fdb"));
  TFormVelkarin& f = Open();
  f.FReportMailPort = kittest::SmtpServer::UnusedPort();
  Press();
  if (!saved.empty()) setenv(settings::kSiteAdminPassword, saved.c_str(), 1);

  const std::string error =
      "Le réglage KIT_SITE_ADMIN_PASSWORD (le mot de passe SYSDBA du site) n'est pas donné : inscrivez-le "
      "dans la variable d'environnement KIT_SITE_ADMIN_PASSWORD ou sur une ligne KIT_SITE_ADMIN_PASSWORD=... "
      "du fichier des réglages du système " + winhost::SystemSettingsFile() + ".";
  EXPECT_EQ(Screen(), (std::vector<std::string>{"Début", " >>>>>>>>>>>>>>>>>> ERREUR :", error}));
  EXPECT_TRUE(log->Has(5, error));
  EXPECT_TRUE(op.Texts().empty());
  EXPECT_TRUE(f.CheckListBoxToDo->Checked(0));  // the step is still to do
  EXPECT_TRUE(f.ButtonExecute->Enabled());
}

class VelkarinMalformedSettings : public VelkarinTest,
                                  public ::testing::WithParamInterface<MalformedSettingsLine> {};

TEST_P(VelkarinMalformedSettings, TheRunFailsWithTheLineNumberAndNoPasswordAnywhere) {
  const MalformedSettingsLine& c = GetParam();
  const SettingFromTheFile fromFile(settings::kSiteAdminPassword);
  const std::size_t lineNo = AppendSettingsLine(c.line);
  // The application log also goes to a real log file.
  TStringList options;
  options.Add("FileName=C:\\Site\\Kit\\Velkarin.log");
  AppLogger()->AddLogger(new TFileLogger(255, 0, &options, true, "hh:nn:ss", true));
  std::vector<bool> steps = kNoStep;
  steps[0] = true;
  WriteAnsi(".\\Velkarin.ini", StoredIni(steps, {}, "127.0.0.1:D:\\Base.fdb"));

  CapturedStreams streams;
  TFormVelkarin& f = Open();  // the preset mail hosts: the error box
  f.FReportMailPort = kittest::SmtpServer::UnusedPort();
  Press();
  const std::string written = streams.Text();

  const std::string error = SettingsLineErrorText(lineNo, c.setting);
  EXPECT_EQ(op.Texts(), std::vector<std::string>{error});
  EXPECT_EQ(Screen(), (std::vector<std::string>{"Début", " >>>>>>>>>>>>>>>>>> ERREUR :", error}));
  EXPECT_TRUE(log->Has(5, error));
  const std::string logFile = winhost::ReadFile("C:\\Site\\Kit\\Velkarin.log");
  EXPECT_NE(logFile.find(winhost::Utf8ToAnsi(error)), std::string::npos) << logFile;
  const std::string password = "Vx9-lisible";
  EXPECT_EQ(logFile.find(password), std::string::npos);
  EXPECT_EQ(written.find(password), std::string::npos) << written;
  EXPECT_TRUE(f.CheckListBoxToDo->Checked(0));
}

INSTANTIATE_TEST_SUITE_P(Lines, VelkarinMalformedSettings,
                         ::testing::ValuesIn(MalformedSettingsLines("Vx9-lisible")),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(VelkarinTest, PressWithoutStepSendsTheReportMail) {
  kittest::SmtpServer smtp;
  const std::string domain = settings::SenderMailDomain();
  struct Case {
    std::vector<std::string> folders;  // stored folder list; empty: none beside the kit
    const char* securite;              // text of the first folder's securite.ini; nullptr: none
    const char* database;
    std::string sender;  // empty: the server refuses the sender
    const char* serverName;
  };
  const Case cases[] = {
      {{}, nullptr, "127.0.0.1/3050:D:\\Base.fdb", "NewFB25@" + domain, "127.0.0.1/3050"},
      {{"C:\\Site\\A.win", "C:\\Site\\B.win"}, "[Client]\r\nnoclient=CL42\r\n", "srv:D:\\Base.fdb",
       "CL42@" + domain, "srv"},
      // No "NoClient" line: the sender is "@" and the domain alone, which a real server
      // refuses; the failure is logged and the run still ends normally.
      {{"C:\\Site\\A.win"}, "[Client]\r\nNom=Clinique\r\n", "D\\Base.fdb", "", ""},
  };
  std::size_t mails = 0;
  for (const Case& c : cases) {
    if (c.securite != nullptr) WriteAnsi(c.folders.at(0) + "\\exec\\securite.ini", c.securite);
    if (c.folders.size() > 1) WriteAnsi(c.folders[1] + "\\exec\\securite.ini", "NoClient=pas celui-ci\r\n");
    WriteAnsi(".\\Velkarin.ini", StoredIni(kNoStep, c.folders, c.database));
    log->lines.clear();
    TFormVelkarin& f = Open();
    f.cboSMTP->SetText("127.0.0.1");
    f.FReportMailPort = smtp.port();
    Press();

    EXPECT_TRUE(op.Texts().empty());
    for (int i = 0; i < TFormVelkarin::kStepCount; ++i) {
      const std::string line = "Étape " + std::string(TFormVelkarin::kStepCaptions[i]) + " non sélectionnée";
      EXPECT_TRUE(log->Has(250, line)) << line;
      EXPECT_FALSE(OnScreen(line));
    }
    const std::vector<std::string> screen = Screen();
    if (c.sender.empty()) {
      ASSERT_EQ(screen.size(), 4u);
      EXPECT_EQ(screen[3].rfind(kMailFailed, 0), 0u) << screen[3];
    } else {
      EXPECT_EQ(screen, (std::vector<std::string>{"Début", "Fin - Envoi Email"}));
    }
    EXPECT_TRUE(log->Has(200, "Début"));
    EXPECT_EQ(f.LabelEtapeEnCours->Caption().rfind("Terminé à ", 0), 0u);
    EXPECT_EQ(f.LabelEtapeEnCours->Caption().size(), std::string("Terminé à hh:nn:ss").size());
    EXPECT_EQ(f.IBServerProperties->ServerName, c.serverName);
    EXPECT_EQ(Items(f.IBServerProperties->Params),
              (std::vector<std::string>{"user_name=SYSDBA", "password=" + settings::SiteAdminPassword()}));
    for (const auto& l : log->lines) EXPECT_EQ(l.second.find(settings::SiteAdminPassword()), std::string::npos);

    const auto messages = smtp.Messages();
    if (c.sender.empty()) {
      EXPECT_EQ(messages.size(), mails);
      continue;
    }
    ASSERT_EQ(messages.size(), ++mails);
    const auto& m = messages.back();
    EXPECT_EQ(m.mailFrom, c.sender);
    EXPECT_EQ(m.rcptTos, (std::vector<std::string>{settings::ReportMailbox()}));
    EXPECT_EQ(m.Header("Subject"), "Nouveau client Firebird 2.5");
    EXPECT_EQ(m.Header("Cc"), "");
    std::string body;
    for (const std::string& line : m.BodyLines()) body += line;
    EXPECT_NE(body.find("(voir LOG).  V"), std::string::npos) << body;
  }
}

TEST_F(VelkarinTest, MailHostWhereNothingListensAndUnknownCaption) {
  std::vector<bool> steps = kNoStep;
  steps[0] = steps[1] = true;
  MapDriveD();
  WriteAnsi(".\\Velkarin.ini", StoredIni(steps, {}, "127.0.0.1:D:\\Base.fdb"));
  TFormVelkarin& f = Open();
  f.cboSMTP->SetText("127.0.0.1");
  f.FReportMailPort = kittest::SmtpServer::UnusedPort();
  f.CheckListBoxToDo->Items().Put(0, "Étape inventée");
  f.CheckListBoxToDo->SetChecked(0, true);
  Press();

  const std::vector<std::string> screen = Screen();
  ASSERT_EQ(screen.size(), 7u);
  EXPECT_EQ(screen[1], "Début Étape Étape inventée");
  EXPECT_EQ(screen[2], " >>>>>>>>>>>>>>>>>> ERREUR :");
  EXPECT_EQ(screen[3], "Étape non reconnue : Étape inventée");
  EXPECT_EQ(screen[4], "Fin - Envoi Email");  // the loop ended; the second step did not run
  EXPECT_EQ(screen[5], " >>>>>>>>>>>>>>>>>> ERREUR :");
  EXPECT_EQ(screen[6].rfind(kMailFailed, 0), 0u) << screen[6];
  EXPECT_GT(screen[6].size(), kMailFailed.size());
  EXPECT_NE(screen[6][kMailFailed.size()], ' ');
  EXPECT_TRUE(log->Has(5, screen[6]));
  EXPECT_EQ(f.LabelEtapeEnCours->Caption().rfind("Terminé à ", 0), 0u);
  EXPECT_TRUE(f.CheckListBoxToDo->Checked(1));
  EXPECT_TRUE(op.Texts().empty());
}

// Steps 1 to 3 stood in by routines that record the resume point they start from;
// step 2 fails after its first sub-step while failStep2 is set.
class ScriptedSteps : public TFormVelkarin {
 public:
  void DeconnexionUsers() override {
    starts.push_back({1, FSousEtape});
    if (onStep1) onStep1();
  }
  void DesinstallationFB15() override {
    starts.push_back({2, FSousEtape});
    if (failStep2) {
      FSousEtape = 1;
      throw Exception("Le service n'a pas pu être arrêté");
    }
  }
  void InstallationFB25() override { starts.push_back({3, FSousEtape}); }
  // Steps 6 and 7 note what they read of the window's settings.
  void BackupBD() override { Note(6); }
  void RestoreBD() override { Note(7); }
  void Note(int step) {
    starts.push_back({step, FSousEtape});
    std::string seen = BackupFolder();
    for (int i = 0; i < DatabaseCount(); ++i) seen += " | " + DatabaseItem(i) + (DatabaseChecked(i) ? " +" : " -");
    for (int i = 0; i < FolderCount(); ++i) seen += " | " + FolderItem(i) + (FolderChecked(i) ? " +" : " -");
    settingsSeen.push_back(seen);
  }
  std::vector<std::pair<int, int>> starts;  // step number, FSousEtape at its start
  std::vector<std::string> settingsSeen;    // by steps 6 and 7
  bool failStep2 = true;
  std::function<void()> onStep1;
};

std::int32_t StoredResumePoint() {
  return TIniFile(".\\Velkarin.ini").ReadInteger("Autres config", "SousEtapeTerminee", -99);
}

// The window with the scripted steps, the given steps ticked (numbers from 1), one
// ticked database and a mail host where nothing listens.
class ScriptedTest : public VelkarinTest {
 protected:
  // What the screen shows of a run refused before step 1: each refusal line, then the failure.
  static std::vector<std::string> RefusedBeforeStep1(const std::vector<std::string>& refusals,
                                                     const std::string& failure) {
    std::vector<std::string> expected = {"Début"};
    for (const std::string& line : refusals) {
      expected.push_back(" >>>>>>>>>>>>>>>>>> ERREUR :");
      expected.push_back(line);
    }
    expected.push_back(" >>>>>>>>>>>>>>>>>> ERREUR :");
    expected.push_back(failure);
    return expected;
  }
  ScriptedSteps& OpenScripted(std::initializer_list<int> ticked, const std::string& database = "127.0.0.1:D:\\Base.fdb") {
    MapDriveD();
    std::vector<bool> steps = kNoStep;
    for (int n : ticked) steps.at(n - 1) = true;
    WriteAnsi(".\\Velkarin.ini", StoredIni(steps, {}, database));
    auto owned = std::make_unique<ScriptedSteps>();
    ScriptedSteps& s = *owned;
    Open(std::move(owned));
    s.cboSMTP->SetText("127.0.0.1");
    s.FReportMailPort = kittest::SmtpServer::UnusedPort();
    return s;
  }
};

TEST_F(ScriptedTest, FailingStepKeepsItsTickAndShowsItsSubSteps) {
  ScriptedSteps& s = OpenScripted({1, 2, 3});
  std::vector<bool> steps = kNoStep;
  steps[0] = steps[1] = steps[2] = true;

  Press();
  EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
  EXPECT_EQ(s.seSousEtape->Value(), 1);
  EXPECT_EQ(s.FSousEtape, 1);
  std::vector<bool> ticks = steps;
  ticks[0] = false;
  EXPECT_EQ(Ticks(*s.CheckListBoxToDo), ticks);
  EXPECT_EQ(s.LabelEtapeEnCours->Caption(), TFormVelkarin::kStepCaptions[1]);
  const std::vector<std::string> screen = Screen();
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen[screen.size() - 2], " >>>>>>>>>>>>>>>>>> ERREUR :");
  EXPECT_EQ(screen.back(), "Le service n'a pas pu être arrêté");
  EXPECT_TRUE(log->Has(5, "Le service n'a pas pu être arrêté"));
  EXPECT_FALSE(OnScreen("Fin - Envoi Email"));
  EXPECT_EQ(StoredResumePoint(), 0);  // saved at the press, before the failure
  s.FormClose();
  EXPECT_EQ(StoredResumePoint(), 1);

  // The next press resumes step 2 after its first sub-step; step 3 starts from 0 while
  // the spin edit goes on showing the old resume point.
  s.failStep2 = false;
  s.starts.clear();
  Press();
  EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{2, 1}, {3, 0}}));
  EXPECT_EQ(Ticks(*s.CheckListBoxToDo), kNoStep);
  EXPECT_EQ(s.seSousEtape->Value(), 1);
  EXPECT_EQ(s.FSousEtape, 0);
  EXPECT_TRUE(OnScreen("Fin - Envoi Email"));
  s.FormClose();
  EXPECT_EQ(StoredResumePoint(), 0);
}

TEST_F(ScriptedTest, OperatorTickResetsTheResumePoint) {
  ScriptedSteps& s = OpenScripted({2});
  s.seSousEtape->SetText("2");  // typed by the operator
  EXPECT_EQ(s.FSousEtape, 2);
  s.seSousEtape->SetText("deux");
  EXPECT_EQ(s.FSousEtape, 0);
  s.seSousEtape->StepUp();
  EXPECT_EQ(s.FSousEtape, 1);
  Press();  // fails after sub-step 1
  ASSERT_EQ(s.seSousEtape->Value(), 1);

  // A tick set by the program leaves the resume point; one changed by the operator resets it.
  s.CheckListBoxToDo->SetChecked(5, true);
  EXPECT_EQ(s.FSousEtape, 1);
  s.CheckListBoxToDo->OperatorChangedCheck();
  EXPECT_EQ(s.seSousEtape->Value(), 0);
  EXPECT_EQ(s.FSousEtape, 0);
  s.starts.clear();
  s.CheckListBoxToDo->SetChecked(5, false);
  Press();
  EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{2, 0}}));
}

TEST_F(ScriptedTest, PressAndCloseDuringARun) {
  ScriptedSteps& s = OpenScripted({1});
  s.Show();
  bool closedDuringRun = true;
  s.onStep1 = [&] {
    // The operator acts while the step lets messages through.
    EXPECT_FALSE(s.ButtonExecute->Enabled());
    s.ButtonExecute->Click();
    s.Close();
    closedDuringRun = !s.Visible();
  };
  Press();
  EXPECT_FALSE(closedDuringRun);
  EXPECT_EQ(s.starts.size(), 1u);  // the second press started no run
  int debuts = 0;
  for (const std::string& l : Screen()) debuts += l == "Début";
  EXPECT_EQ(debuts, 1);
  // The close waited for the end of the run, then saved the settings.
  EXPECT_FALSE(s.Visible());
  EXPECT_TRUE(OnScreen("Fin - Envoi Email"));
  EXPECT_FALSE(TIniFile(".\\Velkarin.ini").ReadBool("ÉtapesToDo", TFormVelkarin::kStepCaptions[0], true));
  EXPECT_TRUE(s.ButtonExecute->Enabled());
}

// A run that will do step 6 or 7 checks, before step 1 does anything, every value that
// these steps would hand to the backup tool, and refuses the run with their error lines.
TEST_F(ScriptedTest, ValueThatTheBackupToolCannotTakeRefusesTheRunBeforeStep1) {
  auto refused = [](const std::string& what, const std::string& value, const std::string& c, int position) {
    return ">>> " + what + " " + value + " : le caractère " + c + " (position " + std::to_string(position) +
           ") ne peut pas être passé à gbak";
  };
  const std::string radio = "D:\\Données\\Radio 100%.fdb";
  struct Case {
    std::initializer_list<int> steps;
    std::string database, backupFolder;
    std::vector<std::string> refusals;  // empty: the run goes
    std::string kit = kKit;             // the program's folder, where gbak writes its verbose files
  };
  const Case cases[] = {
      {{1, 2, 6, 7}, "127.0.0.1:" + radio, "D:\\Sauvegardes",
       {refused("Fichier source", radio + ".bkp15", "'%'", 21),
        refused("Fichier restauré", radio + ".restoring", "'%'", 21)}},
      {{1, 7}, "127.0.0.1:D:\\Base.fdb", "D:\\Sauve\"gardes",
       {refused("Fichier de sauvegarde", "D:\\Sauve\"gardes\\Database0.fbk", "'\"'", 9)}},
      {{1, 6}, "127.0.0.1:D:\\Ba\tse.fdb", "D:\\Sauvegardes",
       {refused("Fichier source", "D:\\Ba#9se.fdb.bkp15", "#9", 6)}},
      {{1, 6, 7}, "127.0.0.1:D:\\Base.fdb", "D:\\Sauvegardes",
       {refused("Fichier de sortie", "C:\\Site\\Kit 100%\\output0.txt", "'%'", 16),
        refused("Fichier de sortie", "C:\\Site\\Kit 100%\\output_restore0.txt", "'%'", 16)},
       "C:\\Site\\Kit 100%"},
      // Steps 6 and 7 not ticked: nothing of theirs is checked.
      {{1, 2}, "127.0.0.1:" + radio, "D:\\Sauve\"gardes", {}, "C:\\Site\\Kit 100%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database + " / " + c.backupFolder + " / " + c.kit);
    winhost::SetProgramFile(c.kit + "\\Velkarin.exe");
    ScriptedSteps& s = OpenScripted(c.steps, c.database);
    s.cboDBBackup->SetText(c.backupFolder);
    s.failStep2 = false;
    Press();
    if (c.refusals.empty()) {
      EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
      continue;
    }
    EXPECT_TRUE(s.starts.empty());  // not even step 1 started
    EXPECT_EQ(Screen(), RefusedBeforeStep1(c.refusals, "Aucune étape n'a été faite : une valeur ne peut pas être passée à gbak"));
    for (int n : c.steps) EXPECT_TRUE(s.CheckListBoxToDo->Checked(n - 1)) << n;
    EXPECT_TRUE(s.ButtonExecute->Enabled());
  }
  winhost::SetProgramFile(std::string(kKit) + "\\Velkarin.exe");
}

// A backup folder that is the kit folder, however it is written, refuses a run that
// will do step 6 or 7 before step 1: step 7 parks the restored backups there.
TEST_F(ScriptedTest, BackupFolderThatIsTheKitFolderRefusesTheRunBeforeStep1) {
  ForceDirectories(std::string(kKit) + "\\Sauvegardes");
  struct Case {
    std::initializer_list<int> steps;
    std::string backupFolder;
    bool refused;
  };
  const Case cases[] = {
      {{1, 6}, kKit, true},
      {{1, 7}, "c:\\SITE\\kit\\", true},
      {{1, 6, 7}, ".", true},
      {{1, 7}, "C:/Site//Kit", true},
      {{1, 6, 7}, std::string(kKit) + "\\Sauvegardes", false},
      {{1, 2}, kKit, false},  // neither step 6 nor 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backupFolder);
    ScriptedSteps& s = OpenScripted(c.steps);
    s.cboDBBackup->SetText(c.backupFolder);
    s.failStep2 = false;
    Press();
    if (!c.refused) {
      EXPECT_FALSE(s.starts.empty());
      continue;
    }
    EXPECT_TRUE(s.starts.empty());  // not even step 1 started
    EXPECT_EQ(Screen(), (std::vector<std::string>{"Début", " >>>>>>>>>>>>>>>>>> ERREUR :",
                                                  "Aucune étape n'a été faite : le dossier des sauvegardes " +
                                                      c.backupFolder + " est le dossier du kit " + kKit +
                                                      ", où la restauration range les sauvegardes faites ; "
                                                      "choisissez un autre dossier"}));
    for (int n : c.steps) EXPECT_TRUE(s.CheckListBoxToDo->Checked(n - 1)) << n;
  }
}

// Before step 1, the run refuses every ticked database that is no absolute path on a local
// drive once its alias is resolved, that is the same file as another ticked one, or that
// the settings file cannot give back as it is, and every ticked folder that the settings
// file cannot give back: each named in an error line, and no step starts.
TEST_F(ScriptedTest, ListItemsThatNoStepCouldFinishRefuseTheRunBeforeStep1) {
  const std::string bad = "Velkarin.ini ne peut pas la garder telle quelle)";
  auto base = [](const std::string& item, const std::string& why) {
    return ">>> La base \"" + item + "\" est refusée (" + why;
  };
  struct Case {
    std::vector<std::pair<std::string, bool>> databases, folders;
    std::vector<std::string> refusals;  // empty: the run goes
  };
  const std::string pacs = "D:\\Données\\PACS principal.fdb";
  const Case cases[] = {
      {{{"127.0.0.1:D:\\Données\\RIS=été.fdb", true}}, {}, {base("127.0.0.1:D:\\Données\\RIS=été.fdb", bad)}},
      {{{"[127.0.0.1]:D:\\Base.fdb", true}}, {}, {base("[127.0.0.1]:D:\\Base.fdb", bad)}},
      {{{";127.0.0.1:D:\\Base.fdb", true}}, {}, {base(";127.0.0.1:D:\\Base.fdb", bad)}},
      {{{" 127.0.0.1:D:\\Base.fdb ", true}}, {}, {base(" 127.0.0.1:D:\\Base.fdb ", bad)}},
      {{{"127.0.0.1:D:\\Łódź.fdb", true}}, {}, {base("127.0.0.1:D:\\Łódź.fdb", bad)}},
      {{{"127.0.0.1:Données\\PACS principal.fdb", true}},
       {},
       {base("127.0.0.1:Données\\PACS principal.fdb", "Données\\PACS principal.fdb : ce n'est pas un chemin absolu)")}},
      {{{"127.0.0.1:\\\\serveur\\partage\\Base.fdb", true}},
       {},
       {base("127.0.0.1:\\\\serveur\\partage\\Base.fdb", "\\\\serveur\\partage\\Base.fdb : c'est un chemin réseau)")}},
      {{{"127.0.0.1:F:\\Base.fdb", true}}, {}, {base("127.0.0.1:F:\\Base.fdb", "F:\\Base.fdb : le disque F: n'est pas un disque local)")}},
      {{{"127.0.0.1/3050:INCONNU", true}},
       {},
       {base("127.0.0.1/3050:INCONNU", "l'alias INCONNU n'est pas dans .\\FB15_Aliases.conf)")}},
      // One database listed twice: another letter for its drive, or its alias.
      {{{"127.0.0.1:" + pacs, true}, {"127.0.0.1:E:\\Données\\PACS principal.fdb", true}},
       {},
       {base("127.0.0.1:E:\\Données\\PACS principal.fdb", "c'est le même fichier que la base \"127.0.0.1:" + pacs + "\")")}},
      {{{"127.0.0.1:ARCHIVE", true}, {"srv:d:/ARCHIVES//archive.FDB", true}},
       {},
       {base("srv:d:/ARCHIVES//archive.FDB", "c'est le même fichier que la base \"127.0.0.1:ARCHIVE\")")}},
      {{{"127.0.0.1:D:\\Base.fdb", true}},
       {{"D:\\Sites\\Lab=2.win", true}},
       {">>> Le répertoire \"D:\\Sites\\Lab=2.win\" est refusé (Velkarin.ini ne peut pas le garder tel quel)"}},
      // Unticked items are not the run's; an alias that the file gives is its database.
      {{{"127.0.0.1:D:\\Base.fdb", true}, {"127.0.0.1:ARCHIVE", true}, {"127.0.0.1:D:\\Données\\RIS=été.fdb", false},
        {"127.0.0.1:" + pacs, false}, {"127.0.0.1:E:\\Données\\PACS principal.fdb", false}},
       {{"D:\\Sites\\Lab=2.win", false}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.databases.front().first);
    ScriptedSteps& s = OpenScripted({1, 2});
    winhost::SetDrive({'E', winhost::kDriveFixed, 0, prefix.host("drive_d")});
    WriteAnsi(".\\FB15_Aliases.conf", "# les alias du 1.5\r\nARCHIVE = D:\\Archives\\Archive.fdb\r\n");
    s.failStep2 = false;
    for (auto [box, items] : {std::pair{s.CheckListBoxDatabases, &c.databases}, std::pair{s.CheckListBoxRepWin, &c.folders}}) {
      box->Items().Clear();
      for (const auto& [item, ticked] : *items) box->SetChecked(box->Items().Add(item), ticked);
    }
    Press();
    if (c.refusals.empty()) {
      EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
      continue;
    }
    EXPECT_TRUE(s.starts.empty());  // not even step 1 started
    EXPECT_EQ(Screen(), RefusedBeforeStep1(c.refusals, "Aucune étape n'a été faite : une base ou un répertoire de la liste est refusé"));
    EXPECT_TRUE(s.CheckListBoxToDo->Checked(0));
    EXPECT_TRUE(s.CheckListBoxToDo->Checked(1));
  }
}

// The run reads the window's settings once, when it starts: what the operator types or
// ticks while it lets messages through changes nothing that the later steps do.
TEST_F(ScriptedTest, SettingsChangedDuringTheRunDoNotReachTheLaterSteps) {
  ScriptedSteps& s = OpenScripted({1, 6, 7}, "127.0.0.1:D:\\Base.fdb");
  s.CheckListBoxRepWin->Items().Clear();
  s.CheckListBoxRepWin->SetChecked(s.CheckListBoxRepWin->Items().Add("C:\\Site\\A.win"), true);
  s.cboDBBackup->SetText("D:\\Sauvegardes");
  s.Show();
  QWidget* window = s.Handle()->window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  auto* combo = static_cast<QComboBox*>(s.cboDBBackup->Handle());
  s.onStep1 = [&] {
    // The operator types another folder into the box, unticks the database and the
    // folder, and adds a database, while step 1 lets messages through.
    s.cboDBBackup->SetFocus();
    QApplication::processEvents();
    QTest::keyClick(combo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(combo, "E:\\Ailleurs");
    QApplication::processEvents();
    ASSERT_EQ(s.cboDBBackup->Text(), "E:\\Ailleurs");
    s.CheckListBoxDatabases->SetChecked(0, false);
    s.CheckListBoxDatabases->OperatorChangedCheck();
    s.CheckListBoxRepWin->SetChecked(0, false);
    s.CheckListBoxRepWin->OperatorChangedCheck();
    s.CheckListBoxDatabases->Items().Add("127.0.0.1:D:\\Autre.fdb");
    s.seSousEtape->SetText("3");
    LetMessagesThrough();
  };
  Press();
  const std::string atStart = "D:\\Sauvegardes | 127.0.0.1:D:\\Base.fdb + | C:\\Site\\A.win +";
  EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{1, 0}, {6, 0}, {7, 0}}));
  EXPECT_EQ(s.settingsSeen, (std::vector<std::string>{atStart, atStart}));
  // Once the run is over, the window's own settings count again.
  EXPECT_EQ(s.BackupFolder(), "E:\\Ailleurs");
  EXPECT_EQ(s.DatabaseCount(), 2);
  EXPECT_FALSE(s.DatabaseChecked(0));
}

// Another driver on the same kit folder: the stand-in program (the real window, steps
// that end at once) started as a process of its own; it presses the execute button at
// once and stops in the step that arret names, after the sub-steps it names, until it is
// killed (kill -9). Always killed and reaped by the end of the test.
class OtherDriver {
 public:
  explicit OtherDriver(const std::string& arret) {
    setenv("VELKARIN_ARRET", arret.c_str(), 1);
    const std::string kit = winhost::ToHostPath(kKit);
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(kit.c_str()) == 0) execl(VELKARIN_STANDIN_EXE, VELKARIN_STANDIN_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    unsetenv("VELKARIN_ARRET");
  }
  ~OtherDriver() { Kill(); }
  // Whether it reached the place where it stops (".\arret.txt" is written there).
  bool Stopped() const {
    return WaitUntil([this] { return winhost::FileExists(".\\arret.txt") || !Running(pid_); }) &&
           winhost::FileExists(".\\arret.txt");
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  int pid_ = 0;
};

// A driver killed part-way (a power cut, a crash) starts again where its run stopped:
// the steps that ended unticked, the resume point the sub-steps done.
TEST_F(VelkarinTest, DriverKilledPartWayResumesWhereItStopped) {
  struct Case {
    const char* arret;  // the step it is killed in, and the sub-steps done there
    int stepsDone;
    int resumePoint;
  };
  const Case cases[] = {{"3:0", 2, 0}, {"2:1", 1, 1}, {"4:1", 3, 1}, {"2:2", 1, 2}, {"1:0", 0, 0}};
  MapDriveD();  // where the listed database lies
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arret);
    std::filesystem::remove(winhost::ToHostPath(".\\arret.txt"));
    WriteAnsi(".\\Velkarin.ini", StoredIni(std::vector<bool>(9, true), {}, "127.0.0.1:D:\\Base.fdb"));
    OtherDriver driver(c.arret);
    ASSERT_TRUE(driver.Stopped());
    driver.Kill();

    TFormVelkarin& f = Open();
    std::vector<bool> ticks(9, true);
    for (int i = 0; i < c.stepsDone; ++i) ticks[static_cast<std::size_t>(i)] = false;
    EXPECT_EQ(Ticks(*f.CheckListBoxToDo), ticks);
    EXPECT_EQ(f.FSousEtape, c.resumePoint);
    EXPECT_EQ(f.seSousEtape->Value(), c.resumePoint);
    EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()), (std::vector<std::string>{"127.0.0.1:D:\\Base.fdb"}));
    EXPECT_EQ(Ticks(*f.CheckListBoxDatabases), (std::vector<bool>{true}));
  }
}

// A resume point that cannot be saved during a run stops the run there, before the next
// step: a crash could not resume from it.
TEST_F(ScriptedTest, ResumePointThatCannotBeSavedStopsTheRun) {
  ScriptedSteps& s = OpenScripted({1, 3});
  s.onStep1 = [] {
    std::filesystem::remove(winhost::ToHostPath(".\\Velkarin.ini"));
    ForceDirectories(".\\Velkarin.ini");
  };
  Press();
  EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_EQ(Screen().back(), "Le point de reprise n'a pas pu être enregistré : Unable to write to " +
                                 winhost::FullPath(".\\Velkarin.ini") + ": Access is denied.");
  EXPECT_FALSE(OnScreen("Fin - Envoi Email"));
  EXPECT_FALSE(s.CheckListBoxToDo->Checked(0));
  EXPECT_TRUE(s.CheckListBoxToDo->Checked(2));
}

// The kit's log on a disk that fills during a run: the failing step's error still shows
// on screen and reaches the other loggers, and no box hides it; once the disk is freed the
// log goes on and says how many lines it lost.
TEST_F(ScriptedTest, StepWhoseLogFailsStillShowsItsError) {
  KIT_IN_PRIVATE_MOUNTS();
  kittest::FullDisk disk(winhost::ToHostPath(winhost::FullPath(".\\Logs")));
  ScriptedSteps& s = OpenScripted({1, 2});
  // The log file first in the hub, before the logger that keeps every line.
  TStringList options{"FileName=Logs\\Velkarin.log", "DoAppend=True"};
  AppLogger()->ClearLoggers();
  AppLogger()->AddLogger(new TFileLogger(255, 0, &options, false, "", false));
  log = new CaptureLogger;
  AppLogger()->AddLogger(log);
  const std::string file = winhost::ToHostPath(winhost::FullPath(".\\Logs\\Velkarin.log"));
  s.onStep1 = [&] {
    // A line that takes what is left of the file's last page; then the disk is full.
    const std::size_t used = static_cast<std::size_t>(std::filesystem::file_size(file)) % 4096;
    AppLogger()->Log(std::string((8192 - used - 2) % 4096, '.'), 200, 0);
    disk.Fill();
  };
  Press();
  EXPECT_EQ(Screen().back(), "Le service n'a pas pu être arrêté");
  EXPECT_TRUE(log->Has(5, "Le service n'a pas pu être arrêté"));
  EXPECT_TRUE(op.Texts().empty());

  disk.Free();
  s.failStep2 = false;
  Press();
  EXPECT_TRUE(OnScreen("Fin - Envoi Email"));
  TStringList logged;
  logged.LoadFromFile(".\\Logs\\Velkarin.log");
  const std::vector<std::string> lines = logged.Lines();
  const auto note = std::find(lines.begin(), lines.end(),
                              "2 ligne(s) du journal perdue(s) : le fichier " + winhost::FullPath(".\\Logs\\Velkarin.log") +
                                  " n'a pas pu être écrit (There is not enough space on the disk.)");
  ASSERT_NE(note, lines.end());
  ASSERT_NE(note + 1, lines.end());
  EXPECT_EQ(*(note + 1), "Début");
}

// A logger of the hub that fails on every line (a memory logger writing out to a full
// disk, say) breaks off no step: the run goes on to its mail, the loggers after it get
// every line, and the screen says that the log failed.
TEST_F(ScriptedTest, LoggerThatFailsOnEveryLineBreaksOffNoStep) {
  struct FailingLogger : TLogger {
    FailingLogger() : TLogger(255, 0, nullptr, false, "", false) {}
    void WriteLine(const std::string&) override { throw EInOutError("I/O error 112", 112); }
  };
  ScriptedSteps& s = OpenScripted({1, 2, 3});
  s.failStep2 = false;
  AppLogger()->ClearLoggers();
  AppLogger()->AddLogger(new FailingLogger);
  log = new CaptureLogger;
  AppLogger()->AddLogger(log);
  Press();
  EXPECT_EQ(s.starts, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_TRUE(OnScreen("Fin - Envoi Email"));
  EXPECT_TRUE(log->Has(200, "Fin - Envoi Email"));
  EXPECT_TRUE(OnScreen("Le journal n'a pas pu prendre une ligne : I/O error 112"));
  EXPECT_TRUE(op.Texts().empty());
}

// While a driver runs on the site, a second one (another window on the kit folder) runs
// nothing and saves nothing; once the first is gone, even killed, the second one runs.
TEST_F(VelkarinTest, SecondDriverOnTheSiteWaitsForTheFirst) {
  MapDriveD();  // where the listed database lies
  WriteAnsi(".\\Velkarin.ini", StoredIni(std::vector<bool>(9, true), {}, "127.0.0.1:D:\\Base.fdb"));
  OtherDriver first("6:0");
  ASSERT_TRUE(first.Stopped());
  const std::string savedByTheFirst = winhost::ReadFile(".\\Velkarin.ini");

  auto owned = std::make_unique<ScriptedSteps>();
  ScriptedSteps& s = *owned;
  Open(std::move(owned));
  s.failStep2 = false;
  Press();
  const std::string held = "Une autre migration est en cours sur ce site (un autre Velkarin, celui du dossier " +
                           std::string(kKit) + ", tient le verrou " + TFormVelkarin::FichierVerrou() +
                           ", ou le gbak.exe qu'un Velkarin arrêté avait lancé n'a pas encore fini) : ";
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{held + "rien n'a été fait"}));
  EXPECT_TRUE(s.starts.empty());
  EXPECT_TRUE(Screen().empty());
  EXPECT_TRUE(s.ButtonExecute->Enabled());
  EXPECT_EQ(winhost::ReadFile(".\\Velkarin.ini"), savedByTheFirst);
  // Its closing does not put its older settings over the first one's resume point.
  op.Clear();
  s.Show();
  s.Close();
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{held + "les réglages de cette fenêtre n'ont pas été enregistrés"}));
  EXPECT_EQ(winhost::ReadFile(".\\Velkarin.ini"), savedByTheFirst);

  // The first one killed: its hold is gone with it, and a press runs from its resume point.
  first.Kill();
  op.Clear();
  auto again = std::make_unique<ScriptedSteps>();
  ScriptedSteps& t = *again;
  Open(std::move(again));
  t.cboSMTP->SetText("127.0.0.1");
  t.FReportMailPort = kittest::SmtpServer::UnusedPort();
  t.CheckListBoxToDo->SetChecked(7, false);  // steps 8 and 9 are not stood in
  t.CheckListBoxToDo->SetChecked(8, false);
  Press();
  EXPECT_TRUE(op.Texts().empty());
  EXPECT_EQ(t.starts, (std::vector<std::pair<int, int>>{{6, 0}, {7, 0}}));
  EXPECT_TRUE(OnScreen("Fin - Envoi Email"));
}

// A driver of another kit folder while one runs: its press is refused, naming the
// running one's kit folder; its closing saves its own settings, which no run uses.
TEST_F(VelkarinTest, DriverOfAnotherKitFolderIsRefusedAndSavesItsOwnSettings) {
  MapDriveD();
  WriteAnsi(".\\Velkarin.ini", StoredIni(std::vector<bool>(9, true), {}, "127.0.0.1:D:\\Base.fdb"));
  OtherDriver first("6:0");
  ASSERT_TRUE(first.Stopped());
  const std::string kit2 = "C:\\Site\\Kit2";
  ForceDirectories(kit2);
  OpenKitFolder(kit2, log);
  WriteAnsi(".\\Velkarin.ini", StoredIni(std::vector<bool>(9, true), {}, "127.0.0.1:D:\\Base.fdb"));
  TFormVelkarin& f = Open();
  Press();
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{
                            "Une autre migration est en cours sur ce site (un autre Velkarin, celui du dossier " +
                            std::string(kKit) + ", tient le verrou " + TFormVelkarin::FichierVerrou() +
                            ", ou le gbak.exe qu'un Velkarin arrêté avait lancé n'a pas encore fini) : rien n'a été fait"}));
  EXPECT_TRUE(Screen().empty());
  op.Clear();
  f.CheckListBoxToDo->SetChecked(0, false);
  f.Show();
  f.Close();
  EXPECT_TRUE(op.Texts().empty());
  EXPECT_EQ(TIniFile(kit2 + "\\Velkarin.ini").ReadString("ÉtapesToDo", TFormVelkarin::kStepCaptions[0], "?"), "0");
}

}  // namespace
}  // namespace velkarintest
