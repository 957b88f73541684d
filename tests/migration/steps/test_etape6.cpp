// Step 6 of the driver: the backup of every ticked database from its ".bkp15" file,
// against the simulated site as steps 1 to 4 leave it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "rtl/SysUtils.h"
#include "tests/migration/steps/EtapesBDFixture.h"
#include "tests/support/Children.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PrivateMounts.h"

namespace {

namespace fs = std::filesystem;
using etapes14::ScopedEnv;

const char kPacs[] = "D:\\Données\\PACS été.fdb";
const char kRis[] = "D:\\Données\\RIS.fdb";
const char kRadio[] = "D:\\Données\\Radiologie générale.fdb";

class BackupBDTest : public etapesbd::SiteBDTest {
 protected:
  static void SetUpTestSuite() {
    kitsim::SiteOptions o;
    o.databases = {{kPacs}, {kRis}, {kRadio}};
    SiteAfterStep4(o);
  }
  void TearDown() override {
    // Each test starts without the backups and output files of the one before.
    for (int n = 0; n < 3; ++n) {
      winhost::DeleteFile(BackupFile(n));
      winhost::DeleteFile(Record(n));
    }
    DeleteAll(ProgramFolder(), "output*.txt");
    SiteBDTest::TearDown();
  }
  std::string Output(int n) { return ProgramFolder() + "output" + std::to_string(n) + ".txt"; }
  std::string Record(int n) { return site().options().backupFolder + "\\Database" + std::to_string(n) + ".origine"; }
};

TEST_F(BackupBDTest, OnlyTheTickedThirdDatabaseNumberedTwo) {
  OpenWith({Ticked({2})});
  const std::string failure = Failure([&] { form->BackupBD(); });
  const std::optional<winhost::FileInformation> source = winhost::GetFileInformation(std::string(kRadio) + ".bkp15");
  ASSERT_TRUE(source);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"=> Backup de " + std::string(kRadio), "backup terminé",
                                                "=> Backup terminés"}));
  EXPECT_TRUE(winhost::FileExists(BackupFile(2)));
  EXPECT_FALSE(winhost::FileExists(BackupFile(0)));
  EXPECT_FALSE(winhost::FileExists(BackupFile(1)));
  EXPECT_TRUE(TFormVelkarin::HasPhrase(ReadAnsi(Output(2)), "closing file, committing, and finishing"));
  EXPECT_TRUE(winhost::FileExists(std::string(kRadio) + ".bkp15"));

  // The tool's arguments in their order, each path one argument whatever it holds.
  // The password is on no command line: the tool reads it from its environment.
  EXPECT_EQ(ToolArguments(),
            (std::vector<std::string>{"-b", std::string(kRadio) + ".bkp15", BackupFile(2), "-V", "-Y", Output(2)}));
  // Beside the backup file, the record of the database it was made from and of what its
  // source held as the tool left it.
  EXPECT_EQ(ReadAnsi(Record(2)), "Base=" + std::string(kRadio) + "\r\nEmpreinteSource=" +
                                     winhost::DatabasePageDigest(std::string(kRadio) + ".bkp15") + "\r\n");
  EXPECT_FALSE(winhost::FileExists(Record(0)));
  // Its console output (empty: -Y sends it to the verbose file) went to the
  // application log as a detail, but never the command line.
  bool detail = false;
  for (const auto& [level, text] : log->lines) detail = detail || level == 250;
  EXPECT_TRUE(detail);
  ExpectNoPassword(failure);
}

// The driver stopped with kill -9 while gbak backs a database up: gbak goes on and keeps
// the site's lock until it has ended. A driver pressed meanwhile starts nothing, so no
// second gbak writes the same files; once gbak has ended, a press runs as usual.
TEST_F(BackupBDTest, DriverKilledDuringTheBackupLocksTheSiteUntilGbakEnds) {
  const std::string starts = winhost::PrefixDir() + "/sim/gbak-starts";
  const std::string release = winhost::PrefixDir() + "/sim/gbak-release";
  fs::remove(starts);
  fs::remove(release);
  // The tool notes each start. The first waits for the word of the test before its backup
  // (a backup that takes a while); one started before that word fails at once.
  const std::string kept = kitsim::Site::HostPath(kitsim::Site::OldRoot() + "bin") + "/gbak.exe.kept";
  ToolReplaced tool("echo $$ >> '" + starts + "'\nif [ ! -e '" + release + "' ]; then\n  [ \"$(wc -l < '" + starts +
                    "')\" -gt 1 ] && exit 1\n  while [ ! -e '" + release + "' ]; do sleep 0.05; done\nfi\nexec '" +
                    kept + "' \"$@\"\n");
  auto startsSeen = [&] {
    std::vector<std::string> pids;
    std::ifstream in(starts);
    for (std::string line; std::getline(in, line);) pids.push_back(line);
    return pids;
  };
  // Whatever happens, the waiting tool is let go by the end of the test.
  struct Release {
    std::string file;
    ~Release() { std::ofstream(file) << "go\n"; }
  } released{release};

  // The first driver: step 6 of the first database, as the settings file says.
  std::string ini = "[ÉtapesToDo]\r\n";
  for (int i = 0; i < TFormVelkarin::kStepCount; ++i)
    ini += std::string(TFormVelkarin::kStepCaptions[i]) + (i == 5 ? "=1\r\n" : "=0\r\n");
  ini += "[Databases]\r\n" + site().ConnectionName(0) + "=1\r\n[Autres config]\r\nBackupPath=" +
         site().options().backupFolder + "\r\n";
  WriteAnsi(".\\Velkarin.ini", ini);
  setenv("VELKARIN_REELLES", "6", 1);
  const pid_t driver = fork();
  if (driver == 0) {
    if (chdir(kitsim::Site::HostPath(site().KitFolder()).c_str()) == 0)
      execl(VELKARIN_STANDIN_EXE, VELKARIN_STANDIN_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  unsetenv("VELKARIN_REELLES");
  ASSERT_GT(driver, 0);
  const bool started = WaitUntil([&] { return !startsSeen().empty() || !Running(driver); });
  kill(driver, SIGKILL);
  waitpid(driver, nullptr, 0);
  ASSERT_TRUE(started && !startsSeen().empty()) << "gbak did not start";
  const int gbak = std::stoi(startsSeen().at(0));
  auto gbakRuns = [gbak] {
    int parent = 0;
    char state = '?';
    return ReadProcStat(gbak, parent, state) && state != 'Z';
  };
  ASSERT_TRUE(gbakRuns());

  // A second driver pressed at once: refused, nothing started, nothing saved.
  OpenWith(Ticked({0}));
  TickOnly({6});
  const std::string settings = winhost::ReadFile(".\\Velkarin.ini");
  Press();
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{
                            "Une autre migration est en cours sur ce site (un autre Velkarin, celui du dossier " +
                            winhost::FullPath(".") + ", tient le verrou " + TFormVelkarin::FichierVerrou() +
                            ", ou le gbak.exe qu'un Velkarin arrêté avait lancé n'a pas encore fini) : rien n'a été fait"}));
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(startsSeen().size(), 1u);
  EXPECT_EQ(winhost::ReadFile(".\\Velkarin.ini"), settings);
  EXPECT_TRUE(form->CheckListBoxToDo->Checked(5));

  // The first gbak, let go, finishes its backup on its own.
  std::ofstream(release) << "go\n";
  ASSERT_TRUE(WaitUntil([&] { return !gbakRuns(); }));
  EXPECT_TRUE(TFormVelkarin::HasPhrase(ReadAnsi(Output(0)), "closing file, committing, and finishing"));
  EXPECT_TRUE(winhost::FileExists(BackupFile(0)));

  // Now a press runs the step.
  op.Clear();
  Press();
  EXPECT_TRUE(op.Texts().empty());
  EXPECT_EQ(startsSeen().size(), 2u);
  EXPECT_TRUE(WasLogged("backup terminé"));
  EXPECT_TRUE(winhost::FileExists(Record(0)));
  EXPECT_FALSE(form->CheckListBoxToDo->Checked(5));
  form.reset();
  winhost::DeleteFile(".\\Velkarin.ini");
}

TEST_F(BackupBDTest, SecondRunArchivesTheEarlierOutput) {
  OpenWith({Ticked({2})});
  form->BackupBD();
  const std::string first = ReadAnsi(Output(2));
  form->BackupBD();
  const std::vector<std::string> archived = Archived("output");
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(ReadAnsi(ProgramFolder() + archived[0]), first);
  EXPECT_TRUE(winhost::FileExists(Output(2)));
  EXPECT_TRUE(winhost::FileExists(BackupFile(2)));
}

TEST_F(BackupBDTest, FailedBackupEndsTheStep) {
  const char kAbsent[] = "D:\\Données\\Absente.fdb";
  struct Case {
    const char* name;
    std::vector<int> databases;  // ticked, in list order; -1: a database without ".bkp15"
    std::string password;        // of the backup tool's command line
    std::string backupFolder;    // "" for the site's
    std::string failedPath;
  };
  const Case cases[] = {
      // The first ticked database fails: the later one is not backed up.
      {"no source file", {-1, 2}, settings::SiteAdminPassword(), "", kAbsent},
      {"wrong password", {1, 2}, "mauvais mot", "", kRis},
      {"no backup folder", {1, 2}, settings::SiteAdminPassword(), "D:\\Pas de dossier", kRis},
      // The tool's error line repeats the path that holds its closing phrase.
      {"backup folder named like the closing phrase", {1, 2}, settings::SiteAdminPassword(),
       "D:\\closing file, committing, and finishing", kRis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, bool>> databases;
    for (int i : c.databases)
      databases.push_back(i < 0 ? std::make_pair("127.0.0.1:" + std::string(kAbsent), true) : Db(i, true));
    OpenWith(databases);
    if (!c.backupFolder.empty()) form->cboDBBackup->SetText(c.backupFolder);
    std::string failure;
    {
      ScopedEnv password("KIT_SITE_ADMIN_PASSWORD", c.password);
      failure = Failure([&] { form->BackupBD(); });
    }
    EXPECT_EQ(failure, "Backup de " + c.failedPath + " n'a pas réussi");
    EXPECT_FALSE(winhost::FileExists(BackupFile(2)));
    EXPECT_TRUE(winhost::FileExists(std::string(kRis) + ".bkp15"));
    EXPECT_NE(Logged().back(), "=> Backup terminés");
    ExpectNoPassword(failure);
    {
      ScopedEnv password("KIT_SITE_ADMIN_PASSWORD", c.password);
      ExpectNoPassword(failure);
    }
  }
}

// The backup folder on a disk that is full: gbak fails, and its own error lines are
// logged with the step's error, not only as a detail.
TEST_F(BackupBDTest, GbaksOwnErrorLinesComeWithTheStepsError) {
  KIT_IN_PRIVATE_MOUNTS();
  kittest::FullDisk disk(kitsim::Site::HostPath(site().options().backupFolder), 1u << 20, true);
  disk.Fill();
  OpenWith(Ticked({1}));
  EXPECT_EQ(Failure([&] { form->BackupBD(); }), "Backup de " + std::string(kRis) + " n'a pas réussi");
  const std::string line = Logged().back();
  EXPECT_EQ(line.rfind("!>>> gbak s'est terminé avec le code 1 ; ", 0), 0u) << line;
  EXPECT_NE(line.find(" ; gbak a écrit : \"ERROR:"), std::string::npos) << line;
  EXPECT_NE(line.find("\"ERROR: Backup incomplete\""), std::string::npos) << line;
}

// The site password reaches the tool through its environment, never its command line: a
// password that the command interpreter would act on migrates like any other.
TEST_F(BackupBDTest, PasswordReachesTheToolThroughItsEnvironment) {
  const std::string good = settings::SiteAdminPassword();
  // SYSDBA's password on the site's server, put back whatever the test does.
  class ServerPassword {
   public:
    ServerPassword(kitsim::Site& site, const std::string& good) : site_(site), good_(good), now_(good) {}
    ~ServerPassword() { Set(good_); }
    void Set(const std::string& to) {
      std::string literal;
      for (char c : to) literal += c == '\'' ? std::string("''") : std::string(1, c);
      kitsim::Connection db(site_.server(), kitsim::Site::HostPath(std::string(kRis) + ".bkp15"), site_.Admin(now_));
      db.Execute("alter user SYSDBA password '" + literal + "' using plugin Srp");
      now_ = to;
    }

   private:
    kitsim::Site& site_;
    const std::string good_;
    std::string now_;
  } server(site(), good);
  const std::optional<std::string> before = winhost::GetEnvironmentVariable("ISC_PASSWORD");
  for (const std::string password : {"Pacs%2014", "mot\"de %PATH% passe", "a\tb&c"}) {
    SCOPED_TRACE(password);
    server.Set(password);
    fs::remove(ArgumentsFile());
    std::string failure;
    {
      ScopedEnv env("KIT_SITE_ADMIN_PASSWORD", password);
      OpenWith({Ticked({1})});
      failure = Failure([&] { form->BackupBD(); });
      ExpectNoPassword(failure);
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Logged().back(), "=> Backup terminés");
    EXPECT_EQ(ToolArguments(),
              (std::vector<std::string>{"-b", std::string(kRis) + ".bkp15", BackupFile(1), "-V", "-Y", Output(1)}));
    // The driver's own environment is as it was.
    EXPECT_EQ(winhost::GetEnvironmentVariable("ISC_PASSWORD"), before);
    winhost::DeleteFile(BackupFile(1));
    DeleteAll(ProgramFolder(), "output*.txt");
  }
}

// Only the closing phrase in this run's verbose file counts, in any letter case.
TEST_F(BackupBDTest, SuccessJudgedByTheClosingPhraseOfThisRun) {
  struct Case {
    const char* name;
    std::string writes;  // what the tool writes into the verbose file; "-" for nothing
    bool staleSuccess;   // a verbose file of an earlier success is there and cannot be archived
    bool succeeds;
  };
  const Case cases[] = {
      {"phrase in capitals", "gbak: WRITING DATA\nGBAK:CLOSING FILE, COMMITTING, AND FINISHING. 4096 BYTES\n", false, true},
      {"no phrase", "gbak: ERROR: unavailable database\n", false, false},
      {"no verbose file", "-", false, false},
      {"earlier success left behind", "-", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outputHost = kitsim::Site::HostPath(Output(2));
    ToolReplaced tool(c.writes == "-" ? "echo 'gbak: cannot start'\n"
                                      : "printf '" + c.writes + "' > '" + outputHost + "'\n");
    if (c.staleSuccess) {
      WriteAnsi(Output(2), "gbak:closing file, committing, and finishing.\n");
      // Every archive name of the coming minute is taken, so the rename fails.
      const TDateTime now = Now();
      for (int s = 0; s < 60; ++s)
        WriteAnsi(ProgramFolder() + "output" + FormatDateTime("yyyymmddhhnnss", now + s / 86400.0) + ".txt", "");
    }
    OpenWith({Ticked({2})});
    log->lines.clear();
    const std::string failure = Failure([&] { form->BackupBD(); });
    if (c.succeeds) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(Logged().back(), "=> Backup terminés");
    } else {
      EXPECT_NE(failure, "");
      const std::vector<std::string> logged = Logged();
      EXPECT_EQ(std::find(logged.begin(), logged.end(), "backup terminé"), logged.end());
    }
    if (c.writes == "gbak: ERROR: unavailable database\n") {
      EXPECT_EQ(failure, "Backup de " + std::string(kRadio) + " n'a pas réussi");
    }
    DeleteAll(ProgramFolder(), "output*.txt");
  }
}

// A database item or a backup folder that the command interpreter would act on inside
// quotes is refused before the tool runs; one that it acts on outside quotes only
// reaches the tool as one argument. Items come from the settings file and the site's
// files, not only from the operator. The password is never on the line, whatever it holds.
TEST_F(BackupBDTest, CommandLineValuesCannotAddArgumentsOrCommands) {
  const std::string injected = "D:\\Data\\PACS.fdb\" -z -Y \"" + ProgramFolder() + "injected";
  const std::string special = "D:\\Données\\A & B (1) ^ x.fdb";
  const std::string good = settings::SiteAdminPassword();
  struct Case {
    std::string path, backupFolder, password;
    std::string refusal;  // the error line; "" when the tool runs
  };
  auto refused = [](const std::string& what, const std::string& value, const std::string& c, int position) {
    return "!>>> " + what + " " + value + " : le caractère " + c + " (position " + std::to_string(position) +
           ") ne peut pas être passé à gbak";
  };
  const std::string folder = site().options().backupFolder;
  const Case cases[] = {
      {injected, folder, good, refused("Fichier source", injected + ".bkp15", "'\"'", 17)},
      {"D:\\x\" & calc.exe & \"x", folder, good, refused("Fichier source", "D:\\x\" & calc.exe & \"x.bkp15", "'\"'", 5)},
      {"D:\\%COMSPEC%.fdb", folder, good, refused("Fichier source", "D:\\%COMSPEC%.fdb.bkp15", "'%'", 4)},
      {"D:\\a\rb.fdb", folder, good, refused("Fichier source", "D:\\a#13b.fdb.bkp15", "#13", 5)},
      {kRis, "D:\\Sauvegardes %TEMP%", good,
       refused("Fichier de sauvegarde", "D:\\Sauvegardes %TEMP%\\Database0.fbk", "'%'", 16)},
      // The tool runs with its six arguments (and fails: neither the file nor the
      // password is right).
      {kRis, folder, "mot\"passe", ""},
      {kRis, folder, "mot%PATH%", ""},
      {special, folder, good, ""},
      {kRis, folder, "mot & passe", ""},
      {kRis, folder, "mot passe", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.backupFolder);
    fs::remove(ArgumentsFile());
    OpenWith({{"127.0.0.1/P:" + c.path, true}});
    form->cboDBBackup->SetText(c.backupFolder);
    log->lines.clear();
    std::string failure;
    {
      ScopedEnv password("KIT_SITE_ADMIN_PASSWORD", c.password);
      failure = Failure([&] { form->BackupBD(); });
      ExpectNoPassword(failure);
    }
    EXPECT_EQ(failure, "Backup de " + c.path + " n'a pas réussi");
    const std::vector<std::string> logged = Logged();
    if (c.refusal.empty()) {
      EXPECT_EQ(ToolArguments(), (std::vector<std::string>{"-b", c.path + ".bkp15", BackupFile(0), "-V", "-Y", Output(0)}));
    } else {
      EXPECT_EQ(logged.back(), c.refusal);
      EXPECT_TRUE(ToolArguments().empty());  // the tool never ran
    }
    EXPECT_FALSE(winhost::FileExists(ProgramFolder() + "injected"));
    DeleteAll(ProgramFolder(), "output*.txt");
  }
}

// An earlier verbose file holding the closing phrase that cannot be moved away (every
// name it could take is taken) fails the database before the tool runs, whatever the
// tool would have done; nothing is deleted.
TEST_F(BackupBDTest, EarlierVerboseFileThatCannotBeArchivedFailsTheBackup) {
  const std::string absent = "D:\\Données\\Absente.fdb";
  WriteAnsi(Output(0), "gbak:closing file, committing, and finishing.\n");
  const TDateTime now = Now();
  for (int s = 0; s < 120; ++s)
    WriteAnsi(ProgramFolder() + "output" + FormatDateTime("yyyymmddhhnnss", now + s / 86400.0) + ".txt", "pris");
  fs::remove(ArgumentsFile());
  OpenWith({{"127.0.0.1:" + absent, true}});
  const std::string failure = Failure([&] { form->BackupBD(); });
  EXPECT_EQ(failure, "Backup de " + absent + " n'a pas réussi");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"!>>> Fichier " + Output(0) + " n'a pas pu être archivé"}));
  EXPECT_TRUE(ToolArguments().empty());
  EXPECT_EQ(ReadAnsi(Output(0)), "gbak:closing file, committing, and finishing.\n");
  EXPECT_EQ(Archived("output").size(), 120u);
}

// Two earlier verbose files archived in the same second, their time-stamped name taken:
// each takes the next free name of the same form, and no file is lost or replaced.
TEST_F(BackupBDTest, EarlierVerboseFilesOfOneSecondAreBothArchived) {
  WriteAnsi(Output(0), "premier");
  WriteAnsi(Output(1), "second");
  const TDateTime now = Now();
  for (int s = 0; s < 5; ++s)
    WriteAnsi(ProgramFolder() + "output" + FormatDateTime("yyyymmddhhnnss", now + s / 86400.0) + ".txt", "pris");
  OpenWith(Ticked({0, 1}));
  EXPECT_EQ(Failure([&] { form->BackupBD(); }), "");
  std::vector<std::string> contents;
  for (const std::string& name : Archived("output")) contents.push_back(ReadAnsi(ProgramFolder() + name));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"premier", "pris", "pris", "pris", "pris", "pris", "second"}));
}

}  // namespace
