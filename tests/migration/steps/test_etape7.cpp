// Step 7 of the driver: every backup file restored on the new server under a temporary
// name, renamed once the restore has succeeded, the backup file parked in the kit
// folder; against the simulated site after steps 1 to 6.
#include <algorithm>
#include <map>
#include <optional>

#include "migration/AjustementFIB_Migration_BD.h"
#include "rtl/SysUtils.h"
#include "tests/migration/steps/EtapesBDFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PrivateMounts.h"

namespace {

namespace fs = std::filesystem;

const char kPacs[] = "D:\\Données\\PACS été.fdb";
const char kRis[] = "D:\\Données\\RIS principal.fdb";
const char kInterface[] = "D:\\Données\\Interface RIS.fdb";
const char* const kPaths[] = {kPacs, kRis, kInterface};

class RestoreBDTest : public etapesbd::SiteBDTest {
 protected:
  static void SetUpTestSuite() {
    kitsim::SiteOptions o;
    o.databases = {{kPacs}, {kRis}, {kInterface, true}};
    SiteAfterStep4(o);
  }
  void SetUp() override {
    SiteBDTest::SetUp();
    if (HasFatalFailure()) return;
    if (pristine_.empty()) MakeBackups();
    for (int n = 0; n < 3; ++n) Reset(n);
    DeleteAll(ProgramFolder(), "output_restore*.txt");
    SetClusterSize(4096);
    log->lines.clear();
  }

  // The backups of step 6, made once and kept aside, and the data of each database as
  // the old file holds it.
  // The data is read first: the backups stand for the old files as they are once read.
  void MakeBackups() {
    for (int n = 0; n < 3; ++n)
      original_[n] = site().Summaries(std::string(kPaths[n]) + ".bkp15", settings::SiteAdminPassword());
    OpenWith(Ticked({0, 1, 2}));
    form->BackupBD();
    pristine_ = winhost::PrefixDir() + "/backups-of-step6";
    fs::create_directories(pristine_);
    for (int n = 0; n < 3; ++n) {
      fs::copy_file(kitsim::Site::HostPath(BackupFile(n)), Pristine(n));
      fs::copy_file(kitsim::Site::HostPath(Record(n)), Pristine(n) + ".origine");
    }
    form.reset();
  }
  // The backup tool as the site has it, while ToolReplaced stands in for it.
  static std::string SiteTool() { return kitsim::Site::HostPath(kitsim::Site::OldRoot() + "bin") + "/gbak.exe.kept"; }
  static std::string Pristine(int n) { return pristine_ + "/Database" + std::to_string(n) + ".fbk"; }
  // Database n as step 6 left it: no new file, its backup file and the record of its
  // database in the backup folder.
  void Reset(int n) {
    for (const std::string& f : {std::string(kPaths[n]), std::string(kPaths[n]) + ".restoring", Parked(n),
                                 ParkedRecord(n)})
      fs::remove(kitsim::Site::HostPath(f));
    fs::copy_file(Pristine(n), kitsim::Site::HostPath(BackupFile(n)), fs::copy_options::overwrite_existing);
    fs::copy_file(Pristine(n) + ".origine", kitsim::Site::HostPath(Record(n)), fs::copy_options::overwrite_existing);
  }
  static std::string Parked(int n) { return ".\\Database" + std::to_string(n) + ".fbk"; }
  static std::string ParkedRecord(int n) { return ".\\Database" + std::to_string(n) + ".origine"; }
  std::string Record(int n) { return site().options().backupFolder + "\\Database" + std::to_string(n) + ".origine"; }
  std::string Output(int n) { return ProgramFolder() + "output_restore" + std::to_string(n) + ".txt"; }
  // The step's failure when a restored backup could not be parked.
  static std::string NonRangee(const std::string& fbk) {
    return "Restore des BD : les bases sont restaurées, mais " + fbk +
           " n'a pas pu être rangé dans le dossier du kit (voir ci-dessus) ; relancez l'étape pour le ranger";
  }

  static void SetClusterSize(std::uint32_t bytes) {
    for (winhost::Drive d : winhost::Drives())
      if (d.letter == 'D') {
        d.clusterSize = bytes;
        winhost::SetDrive(d);
      }
  }
  // Page size and page buffers of a database, read through the server.
  std::pair<std::string, std::string> PageSettings(const std::string& winPath) {
    kitsim::Connection db(site().server(), kitsim::Site::HostPath(winPath), site().Admin(settings::SiteAdminPassword()));
    auto rows = db.Query("select MON$PAGE_SIZE, MON$PAGE_BUFFERS from MON$DATABASE");
    return {rows.at(0).at(0).value_or(""), rows.at(0).at(1).value_or("")};
  }
  std::string Argument(const std::string& name) {
    std::vector<std::string> args = ToolArguments();
    auto it = std::find(args.begin(), args.end(), name);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
  }

  static inline std::string pristine_;
  static inline std::map<int, std::map<std::string, kitsim::TableSummary>> original_;
};

TEST_F(RestoreBDTest, RestoresEveryTickedDatabaseWithItsData) {
  OpenWith(Ticked({0, 1, 2}));
  const std::string failure = Failure([&] { form->RestoreBD(); });
  EXPECT_EQ(failure, "");
  std::vector<std::string> expected;
  for (const char* path : kPaths) {
    expected.push_back("=> Restore de " + std::string(path));
    expected.push_back("restore terminé, renommage fdb et déplacement du fbk");
  }
  expected.push_back("=> Restore terminés");
  EXPECT_EQ(Logged(), expected);
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(kPaths[n]);
    EXPECT_TRUE(winhost::FileExists(kPaths[n]));
    EXPECT_FALSE(winhost::FileExists(std::string(kPaths[n]) + ".restoring"));
    EXPECT_TRUE(winhost::FileExists(std::string(kPaths[n]) + ".bkp15"));
    EXPECT_TRUE(TFormVelkarin::HasPhrase(ReadAnsi(Output(n)), "finishing, closing, and going home"));
    EXPECT_TRUE(winhost::FileExists(Parked(n)));
    EXPECT_FALSE(winhost::FileExists(BackupFile(n)));
    // The record of its database goes with the backup file.
    EXPECT_EQ(Lines(ParkedRecord(n)).at(0), "Base=" + std::string(kPaths[n]));
    EXPECT_FALSE(winhost::FileExists(Record(n)));
    // Row counts and a checksum of every table, through the server, as in the old file.
    EXPECT_EQ(site().Summaries(kPaths[n], settings::SiteAdminPassword()), original_[n]);
  }
  // The tool's arguments for the last one, in their order, each path one argument.
  EXPECT_EQ(ToolArguments(),
            (std::vector<std::string>{"-c", BackupFile(2), std::string(kInterface) + ".restoring", "-FIX_FSS_DATA",
                                      "ISO8859_1", "-FIX_FSS_METADATA", "ISO8859_1", "-page_size", "4096", "-BUFFERS",
                                      "8192", "-V", "-Y", Output(2)}));
  ExpectNoPassword(failure);
}

TEST_F(RestoreBDTest, PageSizeAndBuffersFromTheClusterSize) {
  struct Case {
    std::uint32_t cluster;
    std::size_t database;
    std::string pageSize, buffers;
    bool errorLine;
  };
  const Case cases[] = {
      {2048, 1, "4096", "81920", true},    {4096, 1, "4096", "81920", false},
      {8192, 1, "8192", "40960", false},   {16384, 1, "16384", "20480", false},
      {65536, 1, "16384", "20480", true},  {4096, 2, "4096", "8192", false},
      {16384, 2, "16384", "2048", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cluster) + " " + kPaths[c.database]);
    Reset(c.database);
    SetClusterSize(c.cluster);
    log->lines.clear();
    OpenWith(Ticked({c.database}));
    EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "");
    const std::vector<std::string> logged = Logged();
    const bool errorLine =
        std::find(logged.begin(), logged.end(), "!>> ClusterSize = " + std::to_string(c.cluster)) != logged.end();
    EXPECT_EQ(errorLine, c.errorLine);
    EXPECT_EQ(Argument("-page_size"), c.pageSize);
    EXPECT_EQ(Argument("-BUFFERS"), c.buffers);
    EXPECT_EQ(PageSettings(kPaths[c.database]).first, c.pageSize);
    EXPECT_EQ(logged.back(), "=> Restore terminés");
  }
}

// A backup file that cannot be parked (a file of an earlier run holds its name) fails
// the step, named with the system's reason; the database stays restored.
TEST_F(RestoreBDTest, BackupFileAlreadyParked) {
  WriteAnsi(Parked(1), "d'une exécution précédente");
  OpenWith(Ticked({1}));
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), NonRangee(BackupFile(1)));
  EXPECT_TRUE(winhost::FileExists(kRis));
  const std::vector<std::string> logged = Logged();
  EXPECT_EQ(logged.back(), "!>>> Fichier FBK n'a pas pu être déplacé : " + BackupFile(1) + " vers " + Parked(1) +
                               " (Cannot create a file when that file already exists.)");
  EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
  EXPECT_EQ(ReadAnsi(Parked(1)), "d'une exécution précédente");
}

// The kit folder, where the backups are parked, on a disk that fills as the last restore
// ends: that backup is named in the step's failure and stays with its record in the
// backup folder; once the disk is freed, the next run parks it and the step ends.
TEST_F(RestoreBDTest, BackupThatCouldNotBeParkedFailsTheStepAndIsParkedNextTime) {
  KIT_IN_PRIVATE_MOUNTS();
  kittest::FullDisk disk(kitsim::Site::HostPath(site().KitFolder()), 16u << 20, true);
  ASSERT_TRUE(winhost::SetCurrentDir(site().KitFolder()));  // the kit as the disk now holds it
  int restored = 0;
  AppLogger()->AddLogger(new etapesbd::AtEntry("restore terminé, renommage fdb et déplacement du fbk", [&] {
    if (++restored == 3) disk.Fill();
  }));
  OpenWith(Ticked({0, 1, 2}));
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), NonRangee(BackupFile(2)));
  EXPECT_FALSE(WasLogged("=> Restore terminés"));
  EXPECT_TRUE(WasLogged("!>>> Fichier FBK n'a pas pu être déplacé : " + BackupFile(2) + " vers " + Parked(2) +
                        " (There is not enough space on the disk.)"));
  EXPECT_TRUE(winhost::FileExists(kInterface));
  EXPECT_TRUE(winhost::FileExists(BackupFile(2)));
  EXPECT_TRUE(winhost::FileExists(Record(2)));
  EXPECT_FALSE(winhost::FileExists(Parked(2)));

  disk.Free();
  log->lines.clear();
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "");
  EXPECT_EQ(Logged().back(), "=> Restore terminés");
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(kPaths[n]);
    EXPECT_TRUE(winhost::FileExists(Parked(n)));
    EXPECT_EQ(Lines(ParkedRecord(n)).at(0), "Base=" + std::string(kPaths[n]));
    EXPECT_FALSE(winhost::FileExists(BackupFile(n)));
    EXPECT_FALSE(winhost::FileExists(Record(n)));
  }
  EXPECT_EQ(site().Summaries(kInterface, settings::SiteAdminPassword()), original_[2]);
}

// A file that holds the database's name, there before the restore or put there while
// the tool writes: the step fails, that file is never changed, the backup file stays
// in the backup folder, and a restore that the tool finished stays under the temporary
// name.
TEST_F(RestoreBDTest, TargetNameTakenFailsTheStep) {
  const std::string target = std::string(kRis) + ".restoring";
  const std::string renamed = "!>>> Fichier " + target + " n'a pas pu être renommé en " + kRis +
                              " : la base restaurée reste sous ce nom, le fichier FBK n'est pas déplacé";
  struct Case {
    const char* name;
    bool duringTheRestore;
    std::string errorLine;
  };
  for (const Case& c : {Case{"before the restore", false,
                             "!>>> Fichier " + std::string(kRis) +
                                 " existe déjà : la base n'y est pas restaurée, rien n'a été changé"},
                        Case{"while the tool writes", true, renamed}}) {
    SCOPED_TRACE(c.name);
    Reset(1);
    DeleteAll(ProgramFolder(), "output_restore*.txt");
    log->lines.clear();
    std::optional<ToolReplaced> tool;
    if (c.duringTheRestore)
      tool.emplace("'" + SiteTool() + "' \"$@\"; code=$?\nprintf '%s' 'autre base' > '" + kitsim::Site::HostPath(kRis) +
                   "'\nexit $code\n");
    else
      WriteAnsi(kRis, "autre base");
    OpenWith(Ticked({1}));
    const std::string failure = Failure([&] { form->RestoreBD(); });
    EXPECT_EQ(failure, "Restore de " + std::string(kRis) + " n'a pas réussi");
    EXPECT_EQ(Logged().back(), c.errorLine);
    EXPECT_EQ(ReadAnsi(kRis), "autre base");
    EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
    EXPECT_TRUE(winhost::FileExists(Record(1)));
    EXPECT_FALSE(winhost::FileExists(Parked(1)));
    EXPECT_TRUE(winhost::FileExists(std::string(kRis) + ".bkp15"));
    if (c.duringTheRestore)
      EXPECT_EQ(site().Summaries(target, settings::SiteAdminPassword()), original_[1]);
    else
      EXPECT_FALSE(winhost::FileExists(Output(1)));  // the tool never ran
    EXPECT_EQ(c.duringTheRestore, winhost::FileExists(target));
  }
}

// gbak stopped during the restore of the third database: a partial file under the
// temporary name, the ".bkp15" file and the backup file still there. The next press
// takes the two databases already restored for done, from their files and their
// parked backups, and restores the third again.
TEST_F(RestoreBDTest, RunResumedAfterARestoreThatStoppedHalfWay) {
  const std::string third = std::string(kInterface) + ".restoring";
  OpenWith(Ticked({0, 1, 2}));
  TickOnly({7});
  {
    ToolReplaced tool("case \"$*\" in *'" + third + "'*) printf partiel > '" + kitsim::Site::HostPath(third) +
                      "'; exit 1;; esac\nexec '" + SiteTool() + "' \"$@\"\n");
    Press();
  }
  ASSERT_TRUE(form->CheckListBoxToDo->Checked(6));
  ASSERT_TRUE(WasLogged("!Restore de " + std::string(kInterface) + " n'a pas réussi"));
  ASSERT_TRUE(winhost::FileExists(third));
  ASSERT_FALSE(winhost::FileExists(kInterface));
  for (int n : {0, 1}) ASSERT_TRUE(winhost::FileExists(Parked(n))) << n;

  log->lines.clear();
  Press();
  EXPECT_FALSE(form->CheckListBoxToDo->Checked(6));
  for (int n : {0, 1})
    EXPECT_TRUE(WasLogged("=> Restore de " + std::string(kPaths[n]) + " déjà fait (sauvegarde rangée sous " +
                          Parked(n) + ")"))
        << n;
  EXPECT_TRUE(WasLogged(">> Fichier " + third + " d'une restauration interrompue supprimé"));
  EXPECT_TRUE(WasLogged("Fin - Envoi Email"));
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(kPaths[n]);
    EXPECT_EQ(site().Summaries(kPaths[n], settings::SiteAdminPassword()), original_[n]);
    EXPECT_FALSE(winhost::FileExists(std::string(kPaths[n]) + ".restoring"));
    EXPECT_TRUE(winhost::FileExists(std::string(kPaths[n]) + ".bkp15"));
    EXPECT_TRUE(winhost::FileExists(Parked(n)));
    EXPECT_EQ(Lines(ParkedRecord(n)).at(0), "Base=" + std::string(kPaths[n]));
    EXPECT_FALSE(winhost::FileExists(BackupFile(n)));
  }
}

// A driver stopped after the restored file took the database's name, before its backup
// file and record were parked: the next run knows the file in place for the one it
// restored, parks what is left and goes on, without running gbak again. A file under the
// name that the step did not make (a copy of the restored database put in its place) is
// still refused, and nothing moves.
TEST_F(RestoreBDTest, RunResumedAfterAStopBetweenTheRenameAndTheParking) {
  enum Left { kNothingParked, kBackupParked, kCopyInPlace };
  struct Case {
    const char* name;
    Left left;
  };
  for (const Case& c : {Case{"nothing parked yet", kNothingParked}, Case{"backup file parked, not its record", kBackupParked},
                        Case{"a copy under the name", kCopyInPlace}}) {
    SCOPED_TRACE(c.name);
    Reset(1);
    OpenWith(Ticked({1}));
    ASSERT_EQ(Failure([&] { form->RestoreBD(); }), "");
    // The machine as the stop leaves it.
    if (c.left != kBackupParked) {
      ASSERT_TRUE(winhost::MoveFile(Parked(1), BackupFile(1)));
    }
    ASSERT_TRUE(winhost::MoveFile(ParkedRecord(1), Record(1)));
    if (c.left == kCopyInPlace) {
      const std::string host = kitsim::Site::HostPath(kRis);
      fs::copy_file(host, host + ".copie");
      fs::remove(host);
      fs::rename(host + ".copie", host);
    }
    DeleteAll(ProgramFolder(), "output_restore*.txt");
    log->lines.clear();
    const std::string failure = Failure([&] { form->RestoreBD(); });
    EXPECT_FALSE(winhost::FileExists(Output(1)));  // gbak did not run
    if (c.left == kCopyInPlace) {
      EXPECT_EQ(failure, "Restore de " + std::string(kRis) + " n'a pas réussi");
      EXPECT_EQ(Logged().back(), "!>>> Fichier " + std::string(kRis) +
                                     " existe déjà : la base n'y est pas restaurée, rien n'a été changé");
      EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
      EXPECT_TRUE(winhost::FileExists(Record(1)));
      EXPECT_FALSE(winhost::FileExists(Parked(1)));
      continue;
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(Logged(), (std::vector<std::string>{"=> Restore de " + std::string(kRis) + " déjà fait (sauvegarde rangée sous " +
                                                      Parked(1) + ")",
                                                  "=> Restore terminés"}));
    EXPECT_TRUE(winhost::FileExists(Parked(1)));
    EXPECT_EQ(Lines(ParkedRecord(1)).at(0), "Base=" + std::string(kRis));
    EXPECT_FALSE(winhost::FileExists(BackupFile(1)));
    EXPECT_FALSE(winhost::FileExists(Record(1)));
    EXPECT_EQ(site().Summaries(kRis, settings::SiteAdminPassword()), original_[1]);
  }
}

TEST_F(RestoreBDTest, SecondRunArchivesTheEarlierOutput) {
  OpenWith(Ticked({1}));
  form->RestoreBD();
  const std::string first = ReadAnsi(Output(1));
  Reset(1);
  form->RestoreBD();
  const std::vector<std::string> archived = Archived("output_restore");
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(ReadAnsi(ProgramFolder() + archived[0]), first);
  EXPECT_TRUE(winhost::FileExists(kRis));
}

TEST_F(RestoreBDTest, FailedRestoreLosesNothing) {
  Reset(0);
  Reset(1);
  winhost::DeleteFile(BackupFile(0));
  OpenWith(Ticked({0, 1}));
  const std::string failure = Failure([&] { form->RestoreBD(); });
  EXPECT_EQ(failure, "Restore de " + std::string(kPacs) + " n'a pas réussi");
  EXPECT_TRUE(winhost::FileExists(std::string(kPacs) + ".bkp15"));
  EXPECT_FALSE(winhost::FileExists(kPacs));
  EXPECT_FALSE(winhost::FileExists(BackupFile(0)));
  // The later database is not restored.
  EXPECT_FALSE(winhost::FileExists(kRis));
  EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
  ExpectNoPassword(failure);
}

// What an interrupted restore left under the temporary name is deleted before the tool
// runs, with a line that says so; what cannot go, or is the path of a database of the
// list, fails that database and stays. The ".bkp15" file and the backup file are never
// touched.
TEST_F(RestoreBDTest, LeftoverOfAnInterruptedRestore) {
  const std::string target = std::string(kRis) + ".restoring";
  enum Leftover { kFile, kFolder, kOtherDatabase };
  struct Case {
    const char* name;
    Leftover leftover;
    std::string other = "";  // how the list names that other database
  };
  // Other names of the same file: "/", a doubled "\\", other letters, a second drive
  // letter, a link inside the drive.
  winhost::Drive second = winhost::Drives().at(0);
  for (const winhost::Drive& d : winhost::Drives())
    if (d.letter == 'D') second = d;
  second.letter = 'K';
  winhost::SetDrive(second);
  const std::string link = kitsim::Site::HostPath("D:\\") + "/Lien";
  fs::create_directory_symlink(kitsim::Site::HostPath("D:\\Données"), link);
  for (const Case& c : {Case{"leftover file", kFile}, Case{"folder under the name", kFolder},
                        Case{"another database's path", kOtherDatabase, target},
                        Case{"written with / and \\\\", kOtherDatabase, "D:/Données\\\\rIS PRINCIPAL.fdb.RESTORING"},
                        Case{"through a second drive letter", kOtherDatabase, "K:\\Données\\RIS principal.fdb.restoring"},
                        Case{"through a link", kOtherDatabase, "D:\\Lien\\RIS principal.fdb.restoring"}}) {
    SCOPED_TRACE(c.name);
    Reset(1);
    DeleteAll(ProgramFolder(), "output_restore*.txt");
    log->lines.clear();
    std::vector<std::pair<std::string, bool>> items = Ticked({1});
    if (c.leftover == kFolder)
      ASSERT_TRUE(winhost::CreateDir(target));
    else
      WriteAnsi(target, "reste d'un essai");
    if (c.leftover == kOtherDatabase) items.push_back({"127.0.0.1:" + c.other, false});
    OpenWith(items);
    const std::string failure = Failure([&] { form->RestoreBD(); });
    EXPECT_TRUE(winhost::FileExists(std::string(kRis) + ".bkp15"));
    const std::vector<std::string> logged = Logged();
    if (c.leftover == kFile) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(logged.at(1), ">> Fichier " + target + " d'une restauration interrompue supprimé");
      const std::vector<std::string> screen = Screen();
      EXPECT_TRUE(std::any_of(screen.begin(), screen.end(), [&](const std::string& l) {
        return l.ends_with(" : " + logged.at(1));
      }));
      EXPECT_EQ(site().Summaries(kRis, settings::SiteAdminPassword()), original_[1]);
      EXPECT_TRUE(winhost::FileExists(Parked(1)));
      continue;
    }
    EXPECT_EQ(failure, "Restore de " + std::string(kRis) + " n'a pas réussi");
    EXPECT_EQ(logged.back(), "!>>> Fichier " + target + " n'a pas pu être supprimé");
    EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
    EXPECT_FALSE(winhost::FileExists(kRis));
    EXPECT_FALSE(winhost::FileExists(Output(1)));  // the tool never ran
    if (c.leftover == kFolder) {
      EXPECT_TRUE(winhost::DirectoryExists(target));
      fs::remove(kitsim::Site::HostPath(target));
    } else {
      EXPECT_EQ(ReadAnsi(target), "reste d'un essai");
    }
  }
  fs::remove(link);
  winhost::RemoveDrive('K');
}

// An earlier verbose file holding the closing phrase that cannot be archived fails the
// restore before the tool runs: the backup file stays where it is.
TEST_F(RestoreBDTest, EarlierVerboseFileThatCannotBeArchivedFailsTheRestore) {
  WriteAnsi(Output(1), "gbak:finishing, closing, and going home\n");
  const TDateTime now = Now();
  for (int s = 0; s < 120; ++s)
    WriteAnsi(ProgramFolder() + "output_restore" + FormatDateTime("yyyymmddhhnnss", now + s / 86400.0) + ".txt", "");
  OpenWith(Ticked({1}));
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "Restore de " + std::string(kRis) + " n'a pas réussi");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"!>>> Fichier " + Output(1) + " n'a pas pu être archivé"}));
  EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
  EXPECT_FALSE(winhost::FileExists(Parked(1)));
  EXPECT_EQ(ReadAnsi(Output(1)), "gbak:finishing, closing, and going home\n");
}

// A database item that would add arguments to the restore's command line is refused
// before anything is written.
TEST_F(RestoreBDTest, ItemThatWouldAddArgumentsIsRefused) {
  const std::string hostile = std::string(kRis) + "\" -z -Y \"" + ProgramFolder() + "injected";
  fs::remove(ArgumentsFile());
  OpenWith({{"127.0.0.1/P:" + hostile, true}});
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "Restore de " + hostile + " n'a pas réussi");
  // The quote comes right after the database's path, whose "é" is one character.
  EXPECT_EQ(Logged().back(), "!>>> Fichier restauré " + hostile + ".restoring : le caractère '\"' (position " +
                                 std::to_string(std::string("D:\\Donnees\\RIS principal.fdb").size() + 1) +
                                 ") ne peut pas être passé à gbak");
  EXPECT_TRUE(ToolArguments().empty());
  EXPECT_FALSE(winhost::FileExists(ProgramFolder() + "injected"));
}

// Which backup goes into which database, and when the tool has really restored one:
// against a site of its own, its backups made by step 6 in each test.
const char kExamens[] = "D:\\Données\\Examens.fdb";
const char kComptes[] = "D:\\Données\\Comptes.fdb";
// A unique index over a function that a later change made give one value for every row:
// the old server holds it as it was built, the restore cannot activate it again.
const char kIndexCasse[] = "D:\\Données\\Index cassé.fdb";

class RestoreJudgedTest : public etapesbd::SiteBDTest {
 protected:
  static void SetUpTestSuite() {
    kitsim::SiteOptions o;
    o.databases = {{kExamens}, {kComptes}, {kIndexCasse}};
    SiteAfterStep4(o);
  }
  void SetUp() override {
    SiteBDTest::SetUp();
    if (HasFatalFailure()) return;
    if (!brokenIndex_) {
      kitsim::Connection db(site().server(), kitsim::Site::HostPath(std::string(kIndexCasse) + ".bkp15"),
                            site().Admin(settings::SiteAdminPassword()));
      db.Execute("create function F(X integer) returns integer as begin return X; end");
      db.Execute("create table T(A integer)");
      db.Execute("create unique index UA on T computed by (F(A))");
      db.Execute("insert into T values (1)");
      db.Execute("insert into T values (2)");
      db.Execute("alter function F(X integer) returns integer as begin return 0; end");
      brokenIndex_ = true;
    }
  }
  void TearDown() override {
    for (int n = 0; n < 3; ++n) {
      for (const std::string& f : {BackupFile(n), Record(n), ".\\Database" + std::to_string(n) + ".fbk",
                                   ".\\Database" + std::to_string(n) + ".origine"})
        winhost::DeleteFile(f);
    }
    for (const char* path : {kExamens, kComptes, kIndexCasse}) {
      winhost::DeleteFile(path);
      winhost::DeleteFile(std::string(path) + ".restoring");
    }
    DeleteAll(ProgramFolder(), "output*.txt");
    SiteBDTest::TearDown();
  }
  std::string Record(int n) { return site().options().backupFolder + "\\Database" + std::to_string(n) + ".origine"; }
  std::string Output(int n) { return ProgramFolder() + "output_restore" + std::to_string(n) + ".txt"; }
  void Backup(std::initializer_list<std::size_t> ticked) {
    OpenWith(Ticked(ticked));
    ASSERT_EQ(Failure([&] { form->BackupBD(); }), "");
    log->lines.clear();
  }
  static inline bool brokenIndex_ = false;
};

// A restore that writes its closing phrase and then says that the database is not
// online (exit code 2) fails: nothing takes the database's name, its ".bkp15" file and
// its backup file stay where they are.
TEST_F(RestoreJudgedTest, RestoreThatFailsAfterItsClosingPhrase) {
  Backup({2});
  OpenWith(Ticked({2}));
  const std::string failure = Failure([&] { form->RestoreBD(); });
  EXPECT_EQ(failure, "Restore de " + std::string(kIndexCasse) + " n'a pas réussi");
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "=> Restore de " + std::string(kIndexCasse),
                          "!>>> gbak s'est terminé avec le code 2 ; gbak a écrit \"Database is not online due to "
                          "failure to activate one or more indices.\" ; gbak a écrit : \"ERROR:attempt to store "
                          "duplicate value (visible to active transactions) in unique index \"UA\"\" / \"ERROR:    "
                          "Problematic key value is (<expression> = 0)\""}));
  EXPECT_NE(ReadAnsi(Output(2)).find("gbak:finishing, closing, and going home"), std::string::npos);
  EXPECT_FALSE(winhost::FileExists(kIndexCasse));
  EXPECT_TRUE(winhost::FileExists(std::string(kIndexCasse) + ".bkp15"));
  EXPECT_TRUE(winhost::FileExists(BackupFile(2)));
  EXPECT_FALSE(winhost::FileExists(".\\Database2.fbk"));
  ExpectNoPassword(failure);
}

// A backup folder whose name holds the closing phrase: the tool's error line repeats it,
// and it is still a failure.
TEST_F(RestoreJudgedTest, ClosingPhraseInAPathIsNotTheToolsLine) {
  const std::string folder = "D:\\finishing, closing, and going home";
  ASSERT_TRUE(winhost::CreateDir(folder));
  // The record of a backup of this database, the backup file itself missing.
  ASSERT_EQ(sauvegardebd::NoteOrigine(folder + "\\Database0.fbk", kExamens,
                                      winhost::DatabasePageDigest(std::string(kExamens) + ".bkp15")),
            "");
  OpenWith(Ticked({0}));
  form->cboDBBackup->SetText(folder);
  const std::string failure = Failure([&] { form->RestoreBD(); });
  EXPECT_EQ(failure, "Restore de " + std::string(kExamens) + " n'a pas réussi");
  EXPECT_TRUE(TFormVelkarin::HasPhrase(ReadAnsi(Output(0)), "finishing, closing, and going home"));
  // The tool's own error line follows, with the host's name of the missing file.
  const std::string judged = "!>>> gbak s'est terminé avec le code 1 ; la ligne \"finishing, closing, and going home\" "
                             "manque dans " + Output(0) + " ; gbak a écrit : \"ERROR:cannot open backup file ";
  EXPECT_EQ(Logged().back().rfind(judged, 0), 0u) << Logged().back();
  EXPECT_FALSE(winhost::FileExists(kExamens));
  EXPECT_TRUE(winhost::FileExists(std::string(kExamens) + ".bkp15"));
  winhost::DeleteFile(folder + "\\Database0.origine");
  fs::remove(kitsim::Site::HostPath(folder));
}

// Backed up with the list (A, B), restored with (B, A): each backup file goes only into
// the database it was made from. Another spelling of the same path is the same database.
TEST_F(RestoreJudgedTest, BackupRestoredOnlyIntoItsOwnDatabase) {
  Backup({0, 1});
  const std::string examens = "127.0.0.1:" + std::string(kExamens);
  const std::string comptes = "127.0.0.1:" + std::string(kComptes);
  OpenWith({{comptes, true}, {examens, true}});
  const std::string failure = Failure([&] { form->RestoreBD(); });
  EXPECT_EQ(failure, "Restore de " + std::string(kComptes) + " n'a pas réussi");
  EXPECT_EQ(Logged().back(), "!>>> Fichier " + BackupFile(0) + " : sauvegarde de " + kExamens +
                                 ", il n'est pas restauré dans " + kComptes);
  for (const char* path : {kExamens, kComptes}) {
    EXPECT_FALSE(winhost::FileExists(path)) << path;
    EXPECT_FALSE(winhost::FileExists(std::string(path) + ".restoring")) << path;
  }
  EXPECT_TRUE(winhost::FileExists(BackupFile(0)));
  EXPECT_TRUE(winhost::FileExists(BackupFile(1)));
  EXPECT_FALSE(winhost::FileExists(Output(0)));  // the tool never ran

  // The first item written in other letters, the second in the order of the backup.
  log->lines.clear();
  OpenWith({{"127.0.0.1:d:\\DONNÉES\\examens.FDB", true}, {comptes, true}});
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "");
  EXPECT_EQ(Logged().back(), "=> Restore terminés");
  const std::map<std::string, kitsim::TableSummary> examensData =
      site().Summaries(std::string(kExamens) + ".bkp15", settings::SiteAdminPassword());
  EXPECT_EQ(site().Summaries(kExamens, settings::SiteAdminPassword()), examensData);
  EXPECT_EQ(site().Summaries(kComptes, settings::SiteAdminPassword()),
            site().Summaries(std::string(kComptes) + ".bkp15", settings::SiteAdminPassword()));
}

// A backup file without the record of its database is restored nowhere: one left by an
// earlier migration, or one whose backup failed in this run.
TEST_F(RestoreJudgedTest, BackupFileWithoutRecordIsNotRestored) {
  enum Stale { kEarlierMigration, kFailedBackup };
  for (Stale stale : {kEarlierMigration, kFailedBackup}) {
    SCOPED_TRACE(stale == kEarlierMigration ? "earlier migration" : "failed backup");
    Backup({0});
    if (stale == kEarlierMigration) {
      winhost::DeleteFile(Record(0));
    } else {
      // This run's backup of the database fails: its source is not there.
      const std::string source = std::string(kExamens) + ".bkp15";
      ASSERT_TRUE(winhost::MoveFile(source, source + ".ailleurs"));
      OpenWith(Ticked({0}));
      EXPECT_NE(Failure([&] { form->BackupBD(); }), "");
      ASSERT_TRUE(winhost::MoveFile(source + ".ailleurs", source));
      log->lines.clear();
    }
    ASSERT_TRUE(winhost::FileExists(BackupFile(0)));
    OpenWith(Ticked({0}));
    EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "Restore de " + std::string(kExamens) + " n'a pas réussi");
    EXPECT_EQ(Logged().back(), "!>>> Fichier " + BackupFile(0) + " : rien ne dit de quelle base il est la sauvegarde (" +
                                   Record(0) + " manque), il n'est pas restauré dans " + kExamens);
    EXPECT_FALSE(winhost::FileExists(kExamens));
    EXPECT_TRUE(winhost::FileExists(BackupFile(0)));
    winhost::DeleteFile(BackupFile(0));
    log->lines.clear();
  }
}

// A backup is restored only while its source holds what it held when step 6 backed it up:
// rows written since (however the file's size and time look), a source gone since, or a
// record that does not say what it held (an earlier kit's) refuse the database with a
// line that names it and what to do, and nothing is restored. A source changed by a
// client that the server still serves is named as held open. Once step 6 has run again,
// the restore goes through.
TEST_F(RestoreJudgedTest, BackupWhoseSourceChangedSinceIsNotRestored) {
  const std::string source = std::string(kExamens) + ".bkp15";
  const std::string refused =
      ", il n'est pas restauré dans " + std::string(kExamens) + " : refaites l'étape \"Backup des BD\"";
  const std::string recorded = "!>>> Fichier " + BackupFile(0) + " : sauvegarde de " + source;
  const std::string changed = recorded + " ; ce fichier a changé depuis (ses données ne sont plus celles de la "
                              "sauvegarde)" + refused;
  enum Change { kWritten, kRowsChangedSizeAndTimeKept, kHeldOpen, kGone, kOlderRecord, kPreviousKitsRecord };
  struct Case {
    const char* name;
    Change change;
    std::string expected;
  };
  const Case cases[] = {
      {"a table created since", kWritten, changed},
      {"rows changed since, the size the same and the time put back", kRowsChangedSizeAndTimeKept, changed},
      {"rows changed by a client still attached", kHeldOpen,
       recorded + " ; ce fichier a changé depuis et un client le tient encore ouvert sur le serveur, il n'est pas "
                  "restauré dans " + kExamens +
           " : refaites l'étape \"Déconnexion des utilisateurs Firebird\", puis l'étape \"Backup des BD\""},
      {"source gone since", kGone, recorded + " ; ce fichier n'est plus là" + refused},
      {"record of an earlier kit", kOlderRecord,
       "!>>> Fichier " + BackupFile(0) + " : " + Record(0) + " ne dit pas dans quel état était " + source +
           " lors de la sauvegarde" + refused},
      {"record of the kit before, with the size and the time", kPreviousKitsRecord,
       "!>>> Fichier " + BackupFile(0) + " : " + Record(0) + " ne dit pas dans quel état était " + source +
           " lors de la sauvegarde" + refused},
  };
  const kitsim::Credentials admin = site().Admin(settings::SiteAdminPassword());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Backup({0});
    const std::optional<winhost::FileInformation> before = winhost::GetFileInformation(source);
    ASSERT_TRUE(before);
    std::optional<kitsim::Connection> client;
    if (c.change == kWritten) {
      kitsim::Connection db(site().server(), kitsim::Site::HostPath(source), admin);
      db.Execute("create table APRES_LA_SAUVEGARDE (A integer)");
    } else if (c.change == kRowsChangedSizeAndTimeKept) {
      const fs::path host = kitsim::Site::HostPath(source);
      const fs::file_time_type time = fs::last_write_time(host);
      {
        kitsim::Connection db(site().server(), kitsim::Site::HostPath(source), admin);
        db.Execute("update SECURITE set ID_SECURITE = -ID_SECURITE");
      }
      // As a copy tool that keeps the times leaves it.
      ASSERT_EQ(fs::file_size(host), before->size);
      fs::last_write_time(host, time);
      ASSERT_EQ(winhost::GetFileInformation(source)->lastWriteTime, before->lastWriteTime);
    } else if (c.change == kHeldOpen) {
      client.emplace(site().server(), kitsim::Site::HostPath(source), admin);
      client->Execute("update SECURITE set ID_SECURITE = -ID_SECURITE");
    } else if (c.change == kGone) {
      ASSERT_TRUE(winhost::MoveFile(source, source + ".ailleurs"));
    } else if (c.change == kOlderRecord) {
      WriteAnsi(Record(0), "Base=" + std::string(kExamens) + "\r\n");
    } else {
      WriteAnsi(Record(0), "Base=" + std::string(kExamens) + "\r\nTailleSource=" + std::to_string(before->size) +
                               "\r\nEcritureSource=" + std::to_string(before->lastWriteTime) + "\r\n");
    }
    OpenWith(Ticked({0}));
    EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "Restore de " + std::string(kExamens) + " n'a pas réussi");
    EXPECT_EQ(Logged().back(), c.expected);
    EXPECT_FALSE(winhost::FileExists(kExamens));
    EXPECT_FALSE(winhost::FileExists(std::string(kExamens) + ".restoring"));
    EXPECT_FALSE(winhost::FileExists(Output(0)));  // gbak never ran
    EXPECT_TRUE(winhost::FileExists(BackupFile(0)));
    client.reset();
    if (c.change == kGone) {
      ASSERT_TRUE(winhost::MoveFile(source + ".ailleurs", source));
    }
    winhost::DeleteFile(BackupFile(0));
    winhost::DeleteFile(Record(0));
    log->lines.clear();
  }
  Backup({0});
  OpenWith(Ticked({0}));
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "");
  EXPECT_EQ(site().Summaries(kExamens, settings::SiteAdminPassword()),
            site().Summaries(source, settings::SiteAdminPassword()));
}

// A workstation left attached to the source through the server, polling in transactions
// of its own between steps 6 and 7, has the server rewrite the header and transaction
// pages (and the file's time) without changing what the source holds: the restore goes
// through, with the workstation still attached.
TEST_F(RestoreJudgedTest, AClientPollingTheSourceDoesNotRefuseTheRestore) {
  const std::string source = std::string(kExamens) + ".bkp15";
  Backup({0});
  const std::optional<winhost::FileInformation> before = winhost::GetFileInformation(source);
  ASSERT_TRUE(before);
  kitsim::Connection workstation(site().server(), kitsim::Site::HostPath(source),
                                 site().Admin(settings::SiteAdminPassword()));
  for (int i = 0; i < 20; ++i) {
    workstation.Query("select count(*) from SECURITE");
    workstation.Query("select current_timestamp from RDB$DATABASE");
  }
  const std::optional<winhost::FileInformation> after = winhost::GetFileInformation(source);
  ASSERT_TRUE(after);
  EXPECT_NE(after->lastWriteTime, before->lastWriteTime);  // the server wrote the file
  OpenWith(Ticked({0}));
  EXPECT_EQ(Failure([&] { form->RestoreBD(); }), "");
  EXPECT_EQ(Logged().back(), "=> Restore terminés");
  EXPECT_EQ(site().Summaries(kExamens, settings::SiteAdminPassword()),
            site().Summaries(source, settings::SiteAdminPassword()));
}

}  // namespace
