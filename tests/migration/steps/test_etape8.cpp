// Step 8 of the driver: the kit's role-grant tool copied into the ticked application
// folders, then run as a real child process, unattended, on every ticked database
// that is not an interface database.
#include <algorithm>
#include <functional>
#include <set>

#include "rtl/SysUtils.h"
#include "tests/migration/steps/EtapesBDFixture.h"

#ifndef DUNMORAL_EXE
#error "DUNMORAL_EXE names the built role-grant tool"
#endif

namespace {

namespace fs = std::filesystem;

const char kPacs[] = "D:\\Données\\PACS été.fdb";
const char kRis[] = "D:\\Données\\RIS.fdb";
const char kInterface[] = "D:\\Données\\INTERFACE RIS.fdb";
const char kPacsWin[] = "D:\\Sites\\PACS.win";
const char kRisWin[] = "D:\\Sites\\Ris.WIN";

class AppelDunmoralTest : public etapesbd::SiteBDTest {
 protected:
  static void SetUpTestSuite() {
    kitsim::SiteOptions o;
    o.databases = {{kPacs, false, 6}, {kRis, false, 4}, {kInterface, true, 2}};
    o.appFolders = {{kPacsWin, 0, -1}, {kRisWin, 1, -1}};
    o.dunmoralExe = DUNMORAL_EXE;
    SiteOnce(o);
  }
  // The site is shared by every test, so the ini file and the copied tools left by an earlier test
  // are removed first. Tests that expect them absent would pass or fail on leftovers otherwise.
  void SetUp() override {
    SiteBDTest::SetUp();
    winhost::DeleteFile(".\\Database.ini");
    for (const char* f : {kPacsWin, kRisWin}) winhost::DeleteFile(std::string(f) + "\\exec\\dunmoral.exe");
  }

  // The connection name the step writes into its log lines and into Database.ini for database n.
  std::string Connection(int n) { return site().ConnectionName(static_cast<std::size_t>(n)); }
  // Each call opens a fresh administrator attachment to the database's host-side file.
  kitsim::Connection Attach(const char* winPath) {
    return kitsim::Connection(site().server(), kitsim::Site::HostPath(winPath),
                              site().Admin(settings::SiteAdminPassword()));
  }
  // Each row's first column, trimmed on the right because the server pads CHAR system columns with
  // blanks. A null becomes an empty string, and the set drops duplicates.
  std::set<std::string> Column(const char* winPath, const std::string& sql) {
    std::set<std::string> out;
    for (const auto& row : Attach(winPath).Query(sql)) out.insert(TrimRight(row.at(0).value_or("")));
    return out;
  }
  // The application users of a database, as server user names ("user_" + ID).
  std::set<std::string> ApplicationUsers(const char* winPath) {
    std::set<std::string> out;
    // The prefix is upper case so these names compare equal to RDB$USER and SEC$USER_NAME as the
    // server returns them.
    for (const std::string& id : Column(winPath, "select ID_SECURITE from SECURITE")) out.insert("USER_" + id);
    return out;
  }
  // Who holds the role in a database.
  std::set<std::string> RoleHolders(const char* winPath) {
    // RDB$PRIVILEGE 'M' marks role membership. Only grantees named USER_ are kept, so other
    // holders of the role, such as its owner, do not count.
    return Column(winPath,
                  "select RDB$USER from RDB$USER_PRIVILEGES where RDB$RELATION_NAME = 'ROLE_ADMINISTRATEUR' "
                  "and RDB$PRIVILEGE = 'M' and RDB$USER starting with 'USER_'");
  }
  // The query goes through the PACS attachment, but SEC$USERS lists the server's users. One read
  // therefore serves the checks on both databases.
  std::set<std::string> ServerUsers() {
    std::set<std::string> out;
    for (const std::string& u : Column(kPacs, "select SEC$USER_NAME from SEC$USERS"))
      if (u.rfind("USER_", 0) == 0) out.insert(u);
    return out;
  }
  // The kit's tool replaced, for one test, by a script ending with this exit code.
  class KitToolReplaced {
   public:
    // The real tool is renamed to .kept and a shell script takes its name; owner_all makes the
    // script executable.
    explicit KitToolReplaced(int exitCode) : tool_(winhost::ToHostPath(".\\dunmoral.exe")) {
      fs::rename(tool_, tool_ + ".kept");
      std::ofstream(tool_) << "#!/bin/sh\nexit " << exitCode << "\n";
      fs::permissions(tool_, fs::perms::owner_all);
    }
    // The script must be removed before the rename back, or the kept tool could not return to its
    // name. The class is not copyable, so the restore runs exactly once.
    ~KitToolReplaced() {
      fs::remove(tool_);
      fs::rename(tool_ + ".kept", tool_);
    }
    KitToolReplaced(const KitToolReplaced&) = delete;
    KitToolReplaced& operator=(const KitToolReplaced&) = delete;

   private:
    std::string tool_;
  };
};

TEST_F(AppelDunmoralTest, GrantsTheRoleOnEveryTickedDatabaseButInterfaces) {
  // All three databases are ticked, but only the PACS folder is.
  OpenWith(Ticked({0, 1, 2}), {{kPacsWin, true}, {kRisWin, false}});
  const std::string failure = Failure([&] { form->AppelDunmoral(); });
  EXPECT_EQ(failure, "");
  // The tool is copied first, then each database gets its ini file and its call in turn. Database
  // 2, the interface one, never appears in the log.
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "=> Copie du nouveau Dunmoral dans " + std::string(kPacsWin), "Copie OK",
                          "=> Création .\\Database.ini pour DB " + Connection(0),
                          "=> Appel de Dunmoral pour DB " + Connection(0),
                          "=> Création .\\Database.ini pour DB " + Connection(1),
                          "=> Appel de Dunmoral pour DB " + Connection(1), "=> DUNMORAL exécutés"}));
  // Level 250 "DUNMORAL OK" appears once per database processed: two here.
  EXPECT_EQ(std::count(log->lines.begin(), log->lines.end(), std::make_pair(250, std::string("DUNMORAL OK"))), 2);

  // The copy in the ticked folder only; the file names the last database processed.
  EXPECT_EQ(winhost::ReadFile(std::string(kPacsWin) + "\\exec\\dunmoral.exe"), winhost::ReadFile(".\\dunmoral.exe"));
  EXPECT_FALSE(winhost::FileExists(std::string(kRisWin) + "\\exec\\dunmoral.exe"));
  // Database.ini is rewritten for each database, so it ends naming RIS. It is written in ANSI with
  // a CRLF line end.
  EXPECT_EQ(winhost::ReadFile(".\\Database.ini"), winhost::Utf8ToAnsi("DatabaseName=" + Connection(1) + "\r\n"));

  // Every application user has its server user and holds the role, on the databases
  // processed; the interface database was left alone.
  const std::set<std::string> users = ServerUsers();
  for (const char* db : {kPacs, kRis}) {
    SCOPED_TRACE(db);
    const std::set<std::string> expected = ApplicationUsers(db);
    // These counts are the 6 and 4 given to the site in SetUpTestSuite.
    EXPECT_EQ(expected.size(), std::string(db) == kPacs ? 6u : 4u);
    // std::includes needs both ranges sorted, which std::set guarantees. The server may hold more
    // users than these.
    EXPECT_TRUE(std::includes(users.begin(), users.end(), expected.begin(), expected.end()));
    EXPECT_EQ(RoleHolders(db), expected);
  }
  EXPECT_TRUE(RoleHolders(kInterface).empty());
  ExpectNoPassword(failure);
}

// With no folder ticked nothing is copied, yet the kit's own .\dunmoral.exe still runs on RIS.
TEST_F(AppelDunmoralTest, NoTickedFolderStillRunsTheKitsTool) {
  OpenWith(Ticked({1}), {{kPacsWin, false}, {kRisWin, false}});
  EXPECT_EQ(Failure([&] { form->AppelDunmoral(); }), "");
  EXPECT_FALSE(winhost::FileExists(std::string(kPacsWin) + "\\exec\\dunmoral.exe"));
  EXPECT_EQ(winhost::ReadFile(".\\Database.ini"), winhost::Utf8ToAnsi("DatabaseName=" + Connection(1) + "\r\n"));
  EXPECT_EQ(RoleHolders(kRis), ApplicationUsers(kRis));
}

TEST_F(AppelDunmoralTest, OnlyInterfaceDatabasesTickedRunsNothing) {
  // Only the interface database is ticked: the copy still happens, but no database gets an ini
  // file or a call.
  OpenWith(Ticked({2}), {{kPacsWin, true}});
  EXPECT_EQ(Failure([&] { form->AppelDunmoral(); }), "");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"=> Copie du nouveau Dunmoral dans " + std::string(kPacsWin),
                                                "Copie OK", "=> DUNMORAL exécutés"}));
  EXPECT_FALSE(winhost::FileExists(".\\Database.ini"));
}

TEST_F(AppelDunmoralTest, FailedCopyStopsBeforeAnyDatabase) {
  const std::string gone = "D:\\Sites\\Sans exec.win";
  // The middle folder has no exec subfolder, so its copy fails. The folder before it keeps its
  // copy, the folder after it is never reached, and no database is processed.
  OpenWith(Ticked({0}), {{kPacsWin, true}, {gone, true}, {kRisWin, true}});
  EXPECT_EQ(Failure([&] { form->AppelDunmoral(); }), "Copie du Dunmoral.exe dans \"" + gone + "\\exec\" a échoué");
  EXPECT_TRUE(winhost::FileExists(std::string(kPacsWin) + "\\exec\\dunmoral.exe"));
  EXPECT_FALSE(winhost::FileExists(std::string(kRisWin) + "\\exec\\dunmoral.exe"));
  EXPECT_FALSE(winhost::FileExists(".\\Database.ini"));
}

TEST_F(AppelDunmoralTest, ExitCodeOtherThanZeroFailsTheStep) {
  for (int code : {1, 3, 255}) {
    SCOPED_TRACE(code);
    KitToolReplaced tool(code);
    // The log is shared across iterations, so it is cleared before each run is counted.
    log->lines.clear();
    OpenWith(Ticked({0, 1}));
    EXPECT_EQ(Failure([&] { form->AppelDunmoral(); }),
              "Exécution de DUNMORAL ne s'est pas terminée correctement (" + std::to_string(code) + ")");
    // The first database was the last one tried.
    EXPECT_EQ(winhost::ReadFile(".\\Database.ini"), winhost::Utf8ToAnsi("DatabaseName=" + Connection(0) + "\r\n"));
    EXPECT_EQ(std::count(log->lines.begin(), log->lines.end(), std::make_pair(250, std::string("DUNMORAL OK"))), 0);
  }
}

// A tool that ends with 0 has not done the work for all that: the step looks at what
// the database holds afterwards, and fails naming the users that lack their server
// user or the role, or when it cannot look.
TEST_F(AppelDunmoralTest, ExitCodeZeroWithoutTheWorkFailsTheStep) {
  // The real tool runs first so that every user holds its server user and the role. Each case
  // below then breaks part of that.
  OpenWith(Ticked({1}));
  ASSERT_EQ(Failure([&] { form->AppelDunmoral(); }), "");  // the real tool: all done
  std::vector<std::string> users;
  // Lower case here, as the step's failure text spells the names. Ordering by ID fixes the order
  // in which allUsers lists them.
  for (const auto& row : Attach(kRis).Query("select ID_SECURITE from SECURITE order by ID_SECURITE"))
    users.push_back("user_" + row.at(0).value_or(""));
  ASSERT_EQ(users.size(), 4u);
  const std::string prefix = "DUNMORAL n'a pas fait tout son travail sur DB " + Connection(1) + " (";
  const std::string allUsers = users[0] + ", " + users[1] + ", " + users[2] + ", " + users[3];
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string failure;  // the whole text, or its beginning when it ends with ": "
  };
  const std::string moved = std::string(kRis) + ".ailleurs";
  // The arrangements add up, because none is undone. After the first case revokes users[0]'s role,
  // the second case drops all four server users. Its text therefore names all four as lacking a
  // server user, and still names users[0] as lacking the role.
  const Case cases[] = {
      {"one user without the role", [&] { Attach(kRis).Execute("revoke role_administrateur from " + users[0]); },
       prefix + "sans le rôle role_administrateur : " + users[0] + ")"},
      {"no server users",
       [&] {
         for (const std::string& u : users) Attach(kRis).Execute("drop user " + u);
       },
       prefix + "sans usager serveur : " + allUsers + " ; sans le rôle role_administrateur : " + users[0] + ")"},
      {"database that cannot be opened", [&] { ASSERT_TRUE(winhost::MoveFile(kRis, moved)); },
       "Le travail de DUNMORAL sur DB " + Connection(1) + " n'a pas pu être vérifié : "},
  };
  // A script exiting with 0 now stands in for the tool. Any failure must come from the step's own
  // check of the database.
  KitToolReplaced tool(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    log->lines.clear();
    OpenWith(Ticked({1}));
    const std::string failure = Failure([&] { form->AppelDunmoral(); });
    if (c.failure.ends_with(": "))
      EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    else
      EXPECT_EQ(failure, c.failure);
    // The step stops before its closing log line.
    EXPECT_FALSE(WasLogged("=> DUNMORAL exécutés"));
    EXPECT_EQ(std::count(log->lines.begin(), log->lines.end(), std::make_pair(250, std::string("DUNMORAL OK"))), 0);
    ExpectNoPassword(failure);
  }
  // The site is shared by the suite, so RIS is put back under its own name.
  ASSERT_TRUE(winhost::MoveFile(moved, kRis));
}

}  // namespace
