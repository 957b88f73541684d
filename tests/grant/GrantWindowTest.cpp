// Dunmoral's window without a server: layout, "Database.ini", the selection boxes, the
// input checks, the mode, the picture for the documentation.
#include <QApplication>
#include <QWidget>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "GrantTestSupport.h"
#include "shared/Global_Settings.h"
#include "tests/support/CapturedStreams.h"
#include "tests/support/MalformedSettings.h"
#include "winhost/winhost.h"

namespace {

// Gives the plain window tests their suite name; the prefix, the scripted operator and the window
// all come from GrantWindowFixture.
class GrantWindow : public GrantWindowFixture {};

TEST_F(GrantWindow, WithoutTheSitePasswordTheRunStopsWithTheSettingsError) {
  // Neither the environment nor the machine's settings file gives the password.
  const char* fromEnvironment = std::getenv(settings::kSiteAdminPassword);
  // The value is copied into a string before unsetenv, because the pointer that getenv returns may
  // no longer be valid once the variable is removed.
  const std::string saved = fromEnvironment ? fromEnvironment : "";
  unsetenv(settings::kSiteAdminPassword);
  // An empty system setting, together with the unset variable, leaves the run no source for the
  // password.
  winhost::SetSystemSetting(settings::kSiteAdminPassword, "");
  auto& f = Open();
  f.EditDatabase.SetText("127.0.0.1:C:\\Data\\Base.fdb");
  Click(f.ToolButtonDemarrer);
  // The variable is put back right after the click and before any ASSERT can return early, so a
  // failed check cannot leave later tests without the password.
  if (!saved.empty()) setenv(settings::kSiteAdminPassword, saved.c_str(), 1);
  // The operator gets two texts: the error box, whose two lines are joined by "\r", and then the
  // count of handled cases.
  ASSERT_EQ(op->Texts().size(), 2u);
  EXPECT_EQ(op->Texts()[0], "Une erreur est survenue! Recommencez svp!\rLe réglage KIT_SITE_ADMIN_PASSWORD "
                            "(le mot de passe SYSDBA du site) n'est pas donné : inscrivez-le dans la variable "
                            "d'environnement KIT_SITE_ADMIN_PASSWORD ou sur une ligne KIT_SITE_ADMIN_PASSWORD=... "
                            "du fichier des réglages du système " + winhost::SystemSettingsFile() + ".");
  // A count of 0: the run stopped before it handled any user.
  EXPECT_EQ(op->Texts()[1], "Nb. cas traités : 0");
  EXPECT_TRUE(ListLines().empty());
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  EXPECT_FALSE(f.pFIBDatabase1.Connected());
}

TEST_F(GrantWindow, ASettingsFileThatCannotBeReadIsShownAsSuchNotAsAMissingSetting) {
  const SettingFromTheFile fromFile(settings::kSiteAdminPassword);
  const std::string file = winhost::SystemSettingsFile();
  std::filesystem::remove(file);
  // A folder where the file should be makes the read fail with the system's own "Is a directory"
  // wording, which the expected error quotes.
  std::filesystem::create_directory(file);  // a folder in its place
  const std::string error = "Le fichier des réglages du système " + file + " ne peut pas être lu : Is a directory.";
  auto& f = Open();
  // The error already shows once while Open builds the window, so Clear is needed before the run's
  // texts can be compared on their own.
  ASSERT_EQ(op->Texts(), std::vector<std::string>{error});  // the initial text cannot be read
  op->Clear();
  f.EditDatabase.SetText("127.0.0.1:C:\\Data\\Base.fdb");
  Click(f.ToolButtonDemarrer);
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Une erreur est survenue! Recommencez svp!\r" + error,
                                                   "Nb. cas traités : 0"}));
  EXPECT_FALSE(f.pFIBDatabase1.Connected());
  // The failed run leaves the folder where it was.
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

// The password written on each malformed line; the checks below prove that it never reaches the
// streams.
const char* const kLinePassword = "Vx9-lisible";

class GrantMalformedSettings : public GrantWindowFixture,
                               public ::testing::WithParamInterface<MalformedSettingsLine> {};

TEST_P(GrantMalformedSettings, TheErrorBoxTellsTheLineAndNoPasswordAnywhere) {
  const MalformedSettingsLine& c = GetParam();
  const SettingFromTheFile fromFile(settings::kSiteAdminPassword);
  // AppendSettingsLine returns the number of the line it added, and the expected error names that
  // number.
  const std::size_t lineNo = AppendSettingsLine(c.line);
  const std::string error = SettingsLineErrorText(lineNo, c.setting);

  CapturedStreams streams;
  auto& f = Open({"AUTO"});  // the window is made; the initial text cannot be read
  ASSERT_EQ(op->Texts(), std::vector<std::string>{error});
  EXPECT_EQ(f.EditDatabase.Text(), "");
  f.EditDatabase.SetText("127.0.0.1:C:\\Data\\Base.fdb");
  op->Clear();
  f.Show();  // the automatic run starts at the first activation
  // Events are processed at most 20 times, until FirstActivation clears, so a run that never
  // starts cannot hang the test.
  for (int i = 0; i < 20 && f.FirstActivation; ++i) QApplication::processEvents();
  const std::string written = streams.Text();

  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Une erreur est survenue! Recommencez svp!\r" + error,
                                                   "Nb. cas traités : 0"}));
  EXPECT_EQ(written.find(kLinePassword), std::string::npos) << written;
  EXPECT_TRUE(f.Handle()->isVisible());
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  f.Close();
}

TEST_P(GrantMalformedSettings, TheProgramShowsItsBoxInsteadOfAborting) {
  // The real program in automatic mode, as the driver starts it: it stays open on its
  // error box (nobody closes it here) and writes nothing to its standard streams.
  AppendSettingsLine(GetParam().line);
  // The child's standard output and error both go to this host file, which is read back after the
  // child has ended.
  const std::string output = prefix->host("dunmoral-output.txt");
  // Its environment: this one's (the prefix included), offscreen, no password given.
  std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"};
  // The child gets this process's environment, with three exceptions: QT_QPA_PLATFORM is replaced
  // by the offscreen entry at the front, WINHOST_PROGRAM is dropped, and the password variable is
  // dropped so that the program has to read the malformed file.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("WINHOST_PROGRAM=", 0) != 0 &&
        entry.rfind(std::string(settings::kSiteAdminPassword) + "=", 0) != 0)
      environment.push_back(entry);
  }
  // envp points into the strings of environment, which therefore have to live until execve; the
  // trailing nullptr ends the list.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // execve takes char* const[], so the literal paths are cast; execve does not write through them.
  char* const argv[] = {const_cast<char*>(DUNMORAL_EXE), const_cast<char*>("AUTO"), nullptr};
  // O_CLOEXEC closes this descriptor at exec, but the copies that dup2 makes on 1 and 2 do not
  // carry the flag, so the program's output still reaches the file.
  const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    execve(DUNMORAL_EXE, argv, envp.data());
    // This is reached only when execve fails; _exit leaves at once, without running the test
    // process's exit handlers in the child.
    _exit(127);
  }
  // The parent closes its own copy; the child keeps the file open through its descriptors 1 and 2.
  close(fd);
  int status = 0;
  pid_t ended = 0;
  // Polls every 100 ms, 30 times, so about 3 s in all; with WNOHANG, waitpid returns 0 while the
  // child still runs.
  for (int i = 0; i < 30 && ended == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ended = waitpid(pid, &status, WNOHANG);
  }
  // A child that is still running is killed and then reaped, so that no zombie is left behind.
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Passes only when ended is still 0, that is, when the program was still open on its box after
  // about 3 s.
  EXPECT_EQ(ended, 0) << "ended by itself, status " << status;
  std::ifstream in(output, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.find(kLinePassword), std::string::npos) << written;
}

// Each instance takes its case's name, so a failure names the malformed line that caused it.
INSTANTIATE_TEST_SUITE_P(Lines, GrantMalformedSettings, ::testing::ValuesIn(MalformedSettingsLines(kLinePassword)),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(GrantWindow, AtRestShowsItsControlsAndTabOrder) {
  auto& f = Open();
  EXPECT_EQ(f.Caption(), "Grant ROLE_ADMINISTRATEUR aux usagers");
  EXPECT_EQ(f.ClientWidth(), 522);
  EXPECT_EQ(f.ClientHeight(), 532);
  EXPECT_EQ(f.Position(), poScreenCenter);
  EXPECT_EQ(f.EditDatabase.Text(), settings::InitialDatabaseText());
  EXPECT_TRUE(f.CheckBoxTous.Checked());
  EXPECT_FALSE(f.CheckBoxUn.Checked());
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  EXPECT_TRUE(f.ToolButtonFermer.Enabled());
  EXPECT_FALSE(f.ToolButtonArreter.Enabled());
  ASSERT_EQ(f.ToolBar1.ButtonCount(), 4);
  EXPECT_EQ(f.ToolBar1.Buttons(0)->Caption(), "Démarrer");
  EXPECT_EQ(f.ToolBar1.Buttons(1)->Caption(), "Arrêter");
  EXPECT_EQ(f.ToolBar1.Buttons(2)->Style(), tbsSeparator);
  EXPECT_EQ(f.ToolBar1.Buttons(3)->Caption(), "Fermer");
  EXPECT_EQ(f.ToolButtonDemarrer.Width(), 50);
  EXPECT_EQ(f.ToolButtonDemarrer.Height(), 52);
  // The progress bar's bottom edge equals the client height of 532, so the bar sits flush with the
  // bottom of the window.
  EXPECT_EQ(f.ProgressBar1.Top() + f.ProgressBar1.Height(), 532);
  // Position i in this array is the expected TabOrder, from 0 for EditDatabase to 9 for
  // ProgressBar1.
  const TControl* order[] = {&f.EditDatabase, &f.CheckBoxUn, &f.CheckBoxIntervalle, &f.eUsager,
                             &f.eUsagerDebut, &f.eUsagerFin, &f.CheckBoxTous,       &f.ToolBar1,
                             &f.ListBoxID_Securite, &f.ProgressBar1};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(order[i]->TabOrder(), i) << order[i]->Name();
  EXPECT_FALSE(f.AutoMode);
  EXPECT_TRUE(f.FirstActivation);
  EXPECT_TRUE(op->Boxes().empty());

  // The picture for the documentation.
  f.Show();
  // Lets the shown window lay itself out and paint before its picture is taken.
  QApplication::processEvents();
  std::filesystem::create_directories(DOCS_DIR);
  EXPECT_TRUE(SaveControlPicture(f, std::string(DOCS_DIR) + "/dunmoral.png"));
  f.Close();
}

struct IniCase {
  const char* name;
  // Without a file, the field shows settings::InitialDatabaseText(); see the "<initial>" marker
  // below.
  std::optional<std::string> bytes;  // nullopt: no file
  std::string expected;              // "<initial>": the setting
};

class GrantDatabaseIni : public GrantWindowFixture, public ::testing::WithParamInterface<IniCase> {};

TEST_P(GrantDatabaseIni, GivesTheDatabaseField) {
  const IniCase& c = GetParam();
  // For the NoFile case nothing is written, so the window reads no Database.ini at all.
  if (c.bytes) winhost::WriteFile("C:\\Kit\\Database.ini", *c.bytes);
  auto& f = Open();
  EXPECT_EQ(f.EditDatabase.Text(),
            c.expected == "<initial>" ? settings::InitialDatabaseText() : c.expected);
  EXPECT_TRUE(op->Boxes().empty());
}

// Name matching ignores case and the first matching line wins; a lone "\r" ends a line; blanks
// stay part of the name or the value, so "DatabaseName " never matches; a file without the line
// gives empty text rather than the initial one.
INSTANTIATE_TEST_SUITE_P(
    Files, GrantDatabaseIni,
    ::testing::Values(
        IniCase{"NoFile", std::nullopt, "<initial>"},
        IniCase{"OneLine", std::string("DatabaseName=SRV1:D:\\Data\\base1.fdb\r\n"), "SRV1:D:\\Data\\base1.fdb"},
        IniCase{"FirstOfTwoSmallLetters",
                std::string("x\ndatabasename=srv/3051:E:\\a.fdb\rDatabaseName=other\r\n"), "srv/3051:E:\\a.fdb"},
        IniCase{"BlanksBelongToNameOrValue", std::string("DatabaseName = x\r\nDatabaseName= y \r\n"), " y "},
        IniCase{"AnsiText", std::string("DatabaseName=S:C:\\Donn\xE9" "es\\b.fdb"), "S:C:\\Données\\b.fdb"},
        IniCase{"NoSuchLine", std::string("Other=1\r\n"), ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Ticking one box unticks the others.
TEST_F(GrantWindow, AtMostOneSelectionBoxIsTicked) {
  auto& f = Open();
  Click(f.CheckBoxUn);
  EXPECT_TRUE(f.CheckBoxUn.Checked());
  EXPECT_FALSE(f.CheckBoxTous.Checked());
  Click(f.CheckBoxIntervalle);
  EXPECT_TRUE(f.CheckBoxIntervalle.Checked());
  EXPECT_FALSE(f.CheckBoxUn.Checked());
  // Clicking the box that is already ticked unticks it, so no box is left ticked.
  Click(f.CheckBoxIntervalle);  // the ticked box: none is left
  EXPECT_FALSE(f.CheckBoxTous.Checked() || f.CheckBoxUn.Checked() || f.CheckBoxIntervalle.Checked());
}

struct InputCase {
  const char* name;
  std::string database;
  // An index into the boxes array of the test; 0 is already ticked when the window opens, so it is
  // not clicked.
  int box;  // 0 Tous, 1 Un, 2 Intervalle
  std::string usager, debut, fin;
  const char* message;
  const char* focus;
};

class GrantInputCheck : public GrantWindowFixture, public ::testing::WithParamInterface<InputCase> {};

TEST_P(GrantInputCheck, StopsTheRunWithItsMessageAndFocus) {
  const InputCase& c = GetParam();
  auto& f = Open();
  f.Show();
  QApplication::processEvents();
  // An old entry shows that a run clears the list even when a check then stops it, as the count of
  // 0 below expects.
  f.ListBoxID_Securite.Items().Add("old");
  f.EditDatabase.SetText(c.database);
  TCheckBox* boxes[] = {&f.CheckBoxTous, &f.CheckBoxUn, &f.CheckBoxIntervalle};
  if (c.box != 0) Click(*boxes[c.box]);
  f.eUsager.SetText(c.usager);
  f.eUsagerDebut.SetText(c.debut);
  f.eUsagerFin.SetText(c.fin);
  Click(f.ToolButtonDemarrer);
  ASSERT_EQ(op->Texts(), std::vector<std::string>{c.message});
  // Each message is a single box with one OK button.
  EXPECT_EQ(op->Boxes()[0].buttons, std::vector<std::string>{"OK"});
  ASSERT_NE(f.ActiveControl(), nullptr);
  // Focus goes to the field that the message is about, named as in the InputCase.
  EXPECT_EQ(f.ActiveControl()->Name(), c.focus);
  EXPECT_EQ(f.ListBoxID_Securite.Items().Count(), 0);
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  EXPECT_FALSE(f.ToolButtonArreter.Enabled());
  f.Close();
}

// NoUser fills in the start and the end, so only eUsager is missing; NoEnd fills in the user and
// the start, so only eUsagerFin is missing.
INSTANTIATE_TEST_SUITE_P(
    Checks, GrantInputCheck,
    ::testing::Values(
        InputCase{"NoDatabase", "", 1, "", "", "", "Vous devez inscrire le nom du Database.", "EditDatabase"},
        InputCase{"NoUser", "s:db", 1, "", "1", "2", "Vous devez inscrire le ID_SECURITE.", "eUsager"},
        InputCase{"NoStart", "s:db", 2, "1", "", "", "Vous devez inscrire le ID_SECURITE début.", "eUsagerDebut"},
        InputCase{"NoEnd", "s:db", 2, "1", "3", "", "Vous devez inscrire le ID_SECURITE fin.", "eUsagerFin"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GrantWindow, AutomaticModeWithoutADatabaseNameStopsAtTheCheckAndStaysOpen) {
  // A Database.ini without the line leaves the field empty, so the automatic run stops at the very
  // first check.
  winhost::WriteFile("C:\\Kit\\Database.ini", "Other=1\r\n");
  auto& f = Open({"AUTO"});
  EXPECT_EQ(f.EditDatabase.Text(), "");
  f.Show();
  for (int i = 0; i < 20 && f.FirstActivation; ++i) QApplication::processEvents();
  EXPECT_FALSE(f.FirstActivation);
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Vous devez inscrire le nom du Database."});
  // After the failed check the window stays open and can be used again.
  EXPECT_TRUE(f.Handle()->isVisible());
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  EXPECT_FALSE(f.ToolButtonArreter.Enabled());
  f.Close();
}

// The first argument alone decides, and only an exact "AUTO" in capitals counts; any further
// arguments are ignored.
TEST_F(GrantWindow, OnlyAnExactFirstAutoArgumentGivesAutomaticMode) {
  struct Case { std::vector<std::string> args; bool automatic; };
  for (const Case& c : {Case{{"AUTO"}, true}, Case{{"AUTO", "x"}, true}, Case{{"auto"}, false},
                        Case{{"x", "AUTO"}, false}, Case{{}, false}}) {
    auto& f = Open(c.args);
    EXPECT_EQ(f.AutoMode, c.automatic) << (c.args.empty() ? "" : c.args[0]);
    // Each case's window is destroyed before the next Open builds another one.
    f.DoDestroy();
  }
}

}  // namespace
