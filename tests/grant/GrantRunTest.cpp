// Dunmoral's runs against a real Firebird server: users, grants, password codes, the
// list lines, the boxes; the automatic mode in-process and as a real child process.
#include <QApplication>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "GrantTestSupport.h"
#include "rtl/Messages.h"
#include "tests/support/FirebirdServer.h"
#include "winhost/winhost.h"

namespace {

// The SYSDBA password of the test servers; SetUpTestSuite also exports it as the site
// administrator password, which the new users receive.
const char* const kAdminPassword = "Tq7grant";  // the site administrator password setting

// The rows of the cases: a short password, a 16-character code, NULL, an empty text,
// the last ID below 90000 and the first one above.
const char* const kSchema =
    "create table securite (id_securite integer not null primary key, motdepasse varchar(16));"
    "create role role_administrateur;"
    "insert into securite values (57, 'abc');"
    "insert into securite values (58, '0123456789abcdef');"
    "insert into securite values (59, null);"
    "insert into securite values (60, '');"
    "insert into securite values (89999, 'x');"
    "insert into securite values (90000, 'y');"
    "commit;";
const int kIds[] = {57, 58, 59, 60, 89999, 90000};

// Fixture sharing one server across the suite, a scratch database that serves only to list and
// drop server users, and a fresh site database for each test from NewDatabase.
class GrantRun : public GrantWindowFixture {
 protected:
  static void SetUpTestSuite() {
    // Set before any window opens, so every run under test takes the administrator password from
    // this variable.
    setenv("KIT_SITE_ADMIN_PASSWORD", kAdminPassword, 1);
    server = new FirebirdServer(kAdminPassword);
    // scratch keeps only the file part that CreateDatabase returns; DropUsers adds the host to it
    // for QueryRows.
    scratch = new std::string(server->CreateDatabase("scratch"));
  }
  static void TearDownTestSuite() {
    delete scratch;
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    GrantWindowFixture::SetUp();
    // Clearing before each test rather than after also removes users left by a test that failed
    // halfway.
    DropUsers();
  }

  // Server users outlive a database: every test starts without the users of the cases.
  void DropUsers() {
    // Each row holds one trimmed user name; dropping it through the scratch database removes it
    // from the whole server.
    for (const auto& row : QueryRows(server->Host() + ":" + *scratch, kAdminPassword,
                                     "select trim(sec$user_name) from sec$users "
                                     "where sec$user_name starting with 'USER_'"))
      server->RunSql(*scratch, "drop user " + *row[0] + ";");
  }

  // A fresh site database for this test; its connection name.
  std::string NewDatabase(const std::string& script = kSchema) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The counter keeps names apart when one test makes several databases, as the character set
    // cases do: the first is ColumnCharacterSetsAsTheConnectionReadsThem1, the next ends in 2.
    std::string name = std::string(info->name()) + std::to_string(++databases_);
    // Parameterized tests have names such as ProcessesTheSelectedRows/OneUser; the slash becomes
    // an underscore so that it cannot act as a folder separator in the file name.
    std::replace(name.begin(), name.end(), '/', '_');
    return server->Host() + ":" + server->CreateDatabase(name, script);
  }

  // Keyed by ID; a NULL column stays std::nullopt, so ID 59 (NULL) and ID 60 (empty text) remain
  // distinguishable.
  std::map<int, std::optional<std::string>> Passwords(const std::string& db) const {
    std::map<int, std::optional<std::string>> out;
    for (const auto& row : QueryRows(db, kAdminPassword, "select id_securite, motdepasse from securite"))
      out[std::stoi(*row[0])] = row[1];
    return out;
  }
  std::set<std::string> Users(const std::string& db) const {
    std::set<std::string> out;
    for (const auto& row : QueryRows(db, kAdminPassword,
                                     "select trim(sec$user_name) from sec$users "
                                     "where sec$user_name starting with 'USER_'"))
      out.insert(*row[0]);
    return out;
  }
  // Counts only grants of the role whose grant option is above zero; a grant without it is left
  // out.
  std::set<std::string> Grantees(const std::string& db) const {
    std::set<std::string> out;
    for (const auto& row : QueryRows(db, kAdminPassword,
                                     "select trim(rdb$user) from rdb$user_privileges "
                                     "where rdb$relation_name = 'ROLE_ADMINISTRATEUR' "
                                     "and rdb$grant_option > 0"))
      out.insert(*row[0]);
    return out;
  }

  // The window on that database, shown; the operator presses "Démarrer".
  TFormGrantRoleToUser& RunOn(const std::string& db, std::vector<std::string> args = {}) {
    auto& f = Open(std::move(args));
    f.EditDatabase.SetText(db);
    return f;
  }

  // The window on that database with one user typed in, after the press of "Démarrer".
  TFormGrantRoleToUser& RunOneUser(const std::string& db, const std::string& typed) {
    auto& f = RunOn(db);
    Click(f.CheckBoxUn);
    f.eUsager.SetText(typed);
    Click(f.ToolButtonDemarrer);
    return f;
  }

  static FirebirdServer* server;
  static std::string* scratch;
  int databases_ = 0;
};
FirebirdServer* GrantRun::server = nullptr;
std::string* GrantRun::scratch = nullptr;

// The code that the program is expected to store for a password.
std::string Code(const std::string& p) { return TFormGrantRoleToUser::EncodePassword(p); }

TEST_F(GrantRun, AllUsersThenASecondRun) {
  const std::string db = NewDatabase();
  auto& f = RunOn(db);
  Click(f.ToolButtonDemarrer);
  // "***" after an ID marks a rewritten password: 58 already has 16 characters and 90000 is not
  // below 90000, so both keep their text, while NULL and the empty text both become the code of
  // "".
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"57*** ajouté", "58 ajouté", "59*** ajouté",
                                                   "60*** ajouté", "89999*** ajouté", "90000 ajouté"}));
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 6"});
  // The progress bar ends at its maximum, which equals the number of rows taken, here 6.
  EXPECT_EQ(f.ProgressBar1.Max(), 6);
  EXPECT_EQ(f.ProgressBar1.Position(), 6);
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  EXPECT_FALSE(f.ToolButtonArreter.Enabled());

  const auto passwords = Passwords(db);
  EXPECT_EQ(passwords.at(57), Code("abc"));
  EXPECT_EQ(passwords.at(58), "0123456789abcdef");
  EXPECT_EQ(passwords.at(59), Code(""));
  EXPECT_EQ(passwords.at(60), Code(""));
  EXPECT_EQ(passwords.at(89999), Code("x"));
  EXPECT_EQ(passwords.at(90000), "y");
  const std::set<std::string> all{"USER_57", "USER_58", "USER_59", "USER_60", "USER_89999", "USER_90000"};
  EXPECT_EQ(Users(db), all);
  EXPECT_EQ(Grantees(db), all);

  // Every user exists now: nothing shown, no mark, nothing changed.
  op->Clear();
  Click(f.ToolButtonDemarrer);
  // Lines without "ajouté" and without "***": users that already exist are neither made again nor
  // have their passwords rewritten.
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"57", "58", "59", "60", "89999", "90000"}));
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 6"});
  EXPECT_EQ(Passwords(db), passwords);
}

// The code of some bytes as a site program computes it, by the shell's own tools.
std::string ShellCode(const std::string& bytes) {
  std::string escaped;
  for (unsigned char b : bytes) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", b);
    escaped += octal;
  }
  const std::string command = "printf '" + escaped + "' | openssl dgst -sha256 -binary | head -c 12 | base64";
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result fails the size check in the calling test.
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[64];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(GrantRun, CodeIsComputedFromTheStoredBytesForEveryByteAbove127) {
  // One row for each byte 0x80-0xFF between two letters, stored as those very bytes
  // (0x80-0x9F included: the 27 letters of the site's code page and its 5 undefined bytes).
  std::string script =
      "create table securite (id_securite integer not null primary key, motdepasse varchar(16));"
      "create role role_administrateur;";
  std::map<int, std::string> stored;
  // For b = 0xE9 the row gets x'63E97572': "c", the byte, "ur"; the _ISO8859_1 introducer keeps
  // the bytes as written, and stored holds the same bytes for ShellCode.
  for (int b = 0x80; b <= 0xFF; ++b) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    stored[b] = std::string("c") + static_cast<char>(b) + "ur";
    script += "insert into securite values (" + std::to_string(b) + ", _ISO8859_1 x'63" + hex + "7572');";
  }
  script += "commit;";
  const std::string db = NewDatabase(script);
  auto& f = RunOn(db);
  Click(f.ToolButtonDemarrer);
  // 128 cases, one for each byte from 0x80 to 0xFF.
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 128"});
  const auto passwords = Passwords(db);
  for (const auto& [id, bytes] : stored) {
    const std::string expected = ShellCode(bytes);
    ASSERT_EQ(expected.size(), 16u);
    EXPECT_EQ(passwords.at(id), expected) << "byte " << id;
  }
  // The byte 0x9C must not have been replaced by "?" before the code was computed.
  EXPECT_NE(passwords.at(0x9C), ShellCode("c?ur"));
}

TEST_F(GrantRun, ColumnCharacterSetsAsTheConnectionReadsThem) {
  // The connection reads the column in ISO8859_1: a letter that it has comes through,
  // and the code is that of its Windows-1252 byte; a letter that it lacks stops the run
  // with one error and nothing changed.
  struct Case {
    const char* charset;
    const char* stored;  // the column's bytes, in hexadecimal
    bool read;
  };
  // The first three rows hold "é" in each set's own encoding, so each must give the code of the
  // single byte E9; the other three hold letters that an ISO8859_1 connection cannot read.
  const Case cases[] = {
      {"ISO8859_1", "63E97572", true}, {"WIN1252", "63E97572", true},  {"UTF8", "63C3A97572", true},
      {"WIN1252", "639C7572", false},  {"UTF8", "63C5937572", false}, {"UTF8", "63E282AC", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.stored);
    const std::string db = NewDatabase(
        std::string("create table securite (id_securite integer not null primary key, motdepasse varchar(16) "
                    "character set ") + c.charset + ");create role role_administrateur;"
        "insert into securite values (57, _" + c.charset + " x'" + c.stored + "');commit;");
    op->Clear();
    auto& f = RunOn(db);
    Click(f.ToolButtonDemarrer);
    if (c.read) {
      EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 1"});
      EXPECT_EQ(Passwords(db).at(57), ShellCode("c\xE9ur"));
    } else {
      // Two boxes: the error, then a count of zero.
      ASSERT_EQ(op->Texts().size(), 2u);
      EXPECT_EQ(op->Texts()[0].rfind("Une erreur est survenue! Recommencez svp!\r", 0), 0u) << op->Texts()[0];
      EXPECT_EQ(op->Texts()[1], "Nb. cas traités : 0");
      EXPECT_TRUE(Users(db).empty());
      // The stored value keeps its length in bytes: "63E282AC" has 8 hexadecimal digits, so 4
      // bytes stay in the column.
      EXPECT_EQ(QueryRows(db, kAdminPassword, "select octet_length(motdepasse) from securite")[0][0],
                std::to_string(std::string(c.stored).size() / 2));
    }
    // Each case opens a new window and makes a new database within the same test, so users are
    // dropped here because SetUp runs only once.
    f.Close();
    DropUsers();
  }
}

// Makes user 57 through the window, then logs in as that user with the administrator password.
TEST_F(GrantRun, TheNewUsersLogInWithTheSiteAdministratorPassword) {
  const std::string db = NewDatabase();
  RunOneUser(db, "57");
  TpFIBDatabase user;
  user.DBName = db;
  user.DBParams.Add("user_name=user_57");
  user.DBParams.Add(std::string("password=") + kAdminPassword);
  EXPECT_NO_THROW(user.SetConnected(true));
}

// One selection case: the box ticked, the texts typed in the three fields, the expected list lines
// in sorted order, and, for a refused entry, the text of the error.
struct SelectionCase {
  const char* name;
  int box;  // 1 Un, 2 Intervalle
  std::string usager, debut, fin;
  std::vector<std::string> lines;
  std::string refused = {};  // the error shown after "Une erreur est survenue! ..."; empty: none
};

// Gives gtest a short name to print for a case instead of the bytes of its fields.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class GrantSelection : public GrantRun, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(GrantSelection, ProcessesTheSelectedRows) {
  const SelectionCase& c = GetParam();
  const std::string db = NewDatabase();
  auto& f = RunOn(db);
  Click(c.box == 1 ? f.CheckBoxUn : f.CheckBoxIntervalle);
  f.eUsager.SetText(c.usager);
  f.eUsagerDebut.SetText(c.debut);
  f.eUsagerFin.SetText(c.fin);
  Click(f.ToolButtonDemarrer);
  auto lines = ListLines();
  std::sort(lines.begin(), lines.end());  // no order is requested
  EXPECT_EQ(lines, c.lines);
  // One server user is expected for each listed line.
  EXPECT_EQ(Users(db).size(), c.lines.size());
  if (c.refused.empty()) {
    EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : " + std::to_string(c.lines.size())});
    return;
  }
  // Nothing done: no user, no grant, no stored password changed.
  EXPECT_EQ(op->Texts(), (std::vector<std::string>{"Une erreur est survenue! Recommencez svp!\r" + c.refused,
                                                   "Nb. cas traités : 0"}));
  EXPECT_TRUE(Grantees(db).empty());
  // 57 still holding "abc" and 59 still being NULL show that no row was rewritten.
  EXPECT_EQ(Passwords(db).at(57), "abc");
  EXPECT_EQ(Passwords(db).at(59), std::nullopt);
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
}

// RangeWrongWayRound: a start above the end selects no row and shows no error.
INSTANTIATE_TEST_SUITE_P(
    Boxes, GrantSelection,
    ::testing::Values(SelectionCase{"OneUser", 1, "59", "", "", {"59*** ajouté"}},
                      SelectionCase{"Range", 2, "", "58", "60", {"58 ajouté", "59*** ajouté", "60*** ajouté"}},
                      SelectionCase{"RangeWrongWayRound", 2, "", "60", "58", {}}),
    [](const auto& p) { return std::string(p.param.name); });

// A typed ID counts only as a whole number: the server would round any other text to
// another user's ID.
std::string NoWholeNumber(const std::string& field, const std::string& typed) {
  // For example NoWholeNumber(" fin", "58.4") gives "Le ID_SECURITE fin '58.4' n'est pas un nombre
  // entier (de -2147483648 à 2147483647).", which is the text shown for the end field of the
  // range.
  return "Le ID_SECURITE" + field + " '" + typed + "' n'est pas un nombre entier (de -2147483648 à 2147483647).";
}

// Surrounding blanks, a plus sign and leading zeros are accepted; "-57" is a whole number that
// matches no row, so it gives no line and no error; every other form, including a value above
// 2147483647, is refused.
INSTANTIATE_TEST_SUITE_P(
    TypedIds, GrantSelection,
    ::testing::Values(SelectionCase{"Plain", 1, "57", "", "", {"57*** ajouté"}},
                      SelectionCase{"BlanksAround", 1, " 57 ", "", "", {"57*** ajouté"}},
                      SelectionCase{"PlusSign", 1, "+57", "", "", {"57*** ajouté"}},
                      SelectionCase{"LeadingZeros", 1, "0057", "", "", {"57*** ajouté"}},
                      SelectionCase{"MinusSign", 1, "-57", "", "", {}},
                      SelectionCase{"HalfRoundedUp", 1, "57.5", "", "", {}, NoWholeNumber("", "57.5")},
                      SelectionCase{"DecimalRoundedDown", 1, "57.4", "", "", {}, NoWholeNumber("", "57.4")},
                      SelectionCase{"Exponent", 1, "5.7e1", "", "", {}, NoWholeNumber("", "5.7e1")},
                      SelectionCase{"DecimalComma", 1, "57,0", "", "", {}, NoWholeNumber("", "57,0")},
                      SelectionCase{"TrailingLetters", 1, "57abc", "", "", {}, NoWholeNumber("", "57abc")},
                      SelectionCase{"Hexadecimal", 1, "$39", "", "", {}, NoWholeNumber("", "$39")},
                      SelectionCase{"BlankInside", 1, "5 7", "", "", {}, NoWholeNumber("", "5 7")},
                      SelectionCase{"SignAlone", 1, "+", "", "", {}, NoWholeNumber("", "+")},
                      SelectionCase{"BlanksOnly", 1, "  ", "", "", {}, NoWholeNumber("", "  ")},
                      SelectionCase{"AboveTheType", 1, "2147483648", "", "", {}, NoWholeNumber("", "2147483648")},
                      SelectionCase{"RangeOfWholeNumbers", 2, "", " 58", "+60 ", {"58 ajouté", "59*** ajouté",
                                                                                  "60*** ajouté"}},
                      SelectionCase{"RangeWithDecimals", 2, "", "56.5", "58.4", {}, NoWholeNumber(" début", "56.5")},
                      SelectionCase{"RangeEndWithDecimals", 2, "", "57", "58.4", {}, NoWholeNumber(" fin", "58.4")}),
    [](const auto& p) { return std::string(p.param.name); });

// A server whose SYSDBA password has accented letters, as its own tool logs in with it.
class GrantAccentedPassword : public GrantWindowFixture {
 protected:
  // GrantRun sets this variable for its whole suite; the value is saved here so that TearDown can
  // put it back.
  void SetUp() override {
    GrantWindowFixture::SetUp();
    if (const char* v = std::getenv("KIT_SITE_ADMIN_PASSWORD")) saved_ = v;
    setenv("KIT_SITE_ADMIN_PASSWORD", kPassword, 1);
  }
  void TearDown() override {
    if (saved_) setenv("KIT_SITE_ADMIN_PASSWORD", saved_->c_str(), 1);
    else unsetenv("KIT_SITE_ADMIN_PASSWORD");
    GrantWindowFixture::TearDown();
  }
  // Logs in to the server's service manager with fbsvcmgr; a status of 0 means the tool accepted
  // the user and password.
  static int ToolLogsIn(const FirebirdServer& server, const char* user, std::string* out) {
    return server.RunTool("fbsvcmgr", {server.Host() + ":service_mgr", "-user", user, "-password", kPassword,
                                       "info_server_version"}, out);
  }
  static constexpr const char* kPassword = "Pässwörd";
  std::optional<std::string> saved_;
};

TEST_F(GrantAccentedPassword, ConnectsAndGivesThePasswordToTheNewUser) {
  // A server of its own, made with the accented SYSDBA password.
  FirebirdServer server(kPassword);
  std::string out;
  // Confirms that the server's own tool accepts the accented password before the window is tested,
  // so a later failure points at the program.
  ASSERT_EQ(ToolLogsIn(server, "SYSDBA", &out), 0) << out;
  const std::string db = server.Host() + ":" + server.CreateDatabase("accents", kSchema);
  auto& f = Open();
  f.EditDatabase.SetText(db);
  Click(f.CheckBoxUn);
  f.eUsager.SetText("57");
  Click(f.ToolButtonDemarrer);
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 1"});
  EXPECT_EQ(ListLines(), std::vector<std::string>{"57*** ajouté"});
  EXPECT_EQ(QueryRows(db, kPassword, "select motdepasse from securite where id_securite = 57")[0][0], Code("abc"));
  // The new user logs in with the same password, through the components and the tool.
  TpFIBDatabase user;
  user.DBName = db;
  user.DBParams.Add("user_name=user_57");
  user.DBParams.Add(std::string("password=") + kPassword);
  EXPECT_NO_THROW(user.SetConnected(true));
  user.SetConnected(false);
  // The new user also gets past the server's tool with the same password.
  EXPECT_EQ(ToolLogsIn(server, "user_57", &out), 0) << out;
}

// Text containing a semicolon is refused as an ID before anything is changed: all 6 rows remain
// and "Démarrer" is available again.
TEST_F(GrantRun, TypedTextThatIsNoNumberStopsTheRunCleanly) {
  const std::string db = NewDatabase();
  auto& f = RunOneUser(db, "57; drop table securite");
  ASSERT_EQ(op->Boxes().size(), 2u);
  EXPECT_EQ(op->Texts()[0].rfind("Une erreur est survenue! Recommencez svp!\r", 0), 0u);
  EXPECT_EQ(op->Texts()[1], "Nb. cas traités : 0");
  EXPECT_EQ(Passwords(db).size(), 6u);
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
}

// With no box ticked, the second press reuses the range 58 to 59 of the first run, not the texts
// now typed; the lines carry no mark because those users already exist.
TEST_F(GrantRun, NoBoxTickedRepeatsTheLastSelectionWithItsValues) {
  const std::string db = NewDatabase();
  auto& f = RunOn(db);
  Click(f.CheckBoxIntervalle);
  f.eUsagerDebut.SetText("58");
  f.eUsagerFin.SetText("59");
  Click(f.ToolButtonDemarrer);
  // A second click on the ticked box unticks it.
  Click(f.CheckBoxIntervalle);  // none ticked now
  f.eUsagerDebut.SetText("57");
  f.eUsagerFin.SetText("90000");
  op->Clear();
  Click(f.ToolButtonDemarrer);
  auto lines = ListLines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"58", "59"}));
}

TEST_F(GrantRun, NoBoxTickedBeforeTheFirstRunTakesEveryRow) {
  const std::string db = NewDatabase();
  auto& f = RunOn(db);
  Click(f.CheckBoxTous);  // unticks the only ticked box
  Click(f.ToolButtonDemarrer);
  EXPECT_EQ(ListLines().size(), 6u);
}

TEST_F(GrantRun, StopInTheMiddleKeepsWhatWasBegunAndCommitsIt) {
  const std::string db = NewDatabase();
  auto& f = RunOn(db);
  int calls = 0;
  SetMessagesHook([&] {
    // Pending events are processed inside the hook so that the press on "Arrêter" reaches the
    // running loop.
    QApplication::processEvents();
    // The operator presses "Arrêter" while the second row is worked on.
    if (++calls == 4) static_cast<QToolButton*>(f.ToolButtonArreter.Handle())->click();
  });
  Click(f.ToolButtonDemarrer);
  // Puts back a hook that only processes events.
  SetMessagesHook([] { QApplication::processEvents(); });
  // The two rows already begun are finished and committed; 59, never reached, keeps its NULL.
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"57*** ajouté", "58 ajouté"}));
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 2"});
  EXPECT_EQ(Users(db), (std::set<std::string>{"USER_57", "USER_58"}));
  const auto passwords = Passwords(db);
  EXPECT_EQ(passwords.at(57), Code("abc"));
  EXPECT_EQ(passwords.at(59), std::nullopt);
}

TEST_F(GrantRun, DatabaseWithoutTheRoleStillMakesUsersAndCodes) {
  std::string script = kSchema;
  // 32 is the length of "create role role_administrateur;", so exactly that statement is cut from
  // the script.
  script.replace(script.find("create role role_administrateur;"), 32, "");
  const std::string db = NewDatabase(script);
  auto& f = RunOn(db, {"AUTO"});
  f.Show();
  // The AUTO argument makes the run start at the window's first activation; the loop waits at most
  // 20 event rounds for it.
  for (int i = 0; i < 20 && f.FirstActivation; ++i) QApplication::processEvents();
  EXPECT_FALSE(f.FirstActivation);
  EXPECT_TRUE(op->Boxes().empty());          // a successful automatic run shows nothing
  EXPECT_FALSE(f.Handle()->isVisible());     // and closes its window
  EXPECT_EQ(Users(db).size(), 6u);
  EXPECT_EQ(Passwords(db).at(57), Code("abc"));
}

TEST_F(GrantRun, EmptySelectionInAutomaticModeClosesTheWindowSilently) {
  const std::string db = NewDatabase(
      "create table securite (id_securite integer not null primary key, motdepasse varchar(16));"
      "create role role_administrateur;"
      "commit;");
  auto& f = RunOn(db, {"AUTO"});
  f.Show();
  for (int i = 0; i < 20 && f.FirstActivation; ++i) QApplication::processEvents();
  EXPECT_FALSE(f.FirstActivation);
  EXPECT_TRUE(op->Boxes().empty());
  EXPECT_TRUE(ListLines().empty());
  EXPECT_FALSE(f.Handle()->isVisible());
}

// char(16) pads 'abc' with blanks to 16 characters; once the blanks are removed it is 3 characters
// long and gets a code, while row 58 really has 16 and is kept.
TEST_F(GrantRun, FixedLengthColumnLosesItsTrailingBlanksBeforeTheTest) {
  const std::string db = NewDatabase(
      "create table securite (id_securite integer not null primary key, motdepasse char(16));"
      "create role role_administrateur;"
      "insert into securite values (57, 'abc');"
      "insert into securite values (58, '0123456789abcdef');"
      "commit;");
  auto& f = RunOn(db);
  Click(f.ToolButtonDemarrer);
  EXPECT_EQ(ListLines(), (std::vector<std::string>{"57*** ajouté", "58 ajouté"}));
  const auto passwords = Passwords(db);
  EXPECT_EQ(passwords.at(57), Code("abc"));
  EXPECT_EQ(passwords.at(58), "0123456789abcdef");
}

TEST_F(GrantRun, ExistingUserIsTakenAsMadeAlready) {
  const std::string db = NewDatabase();
  // RunSql takes the file part of the name, so everything up to the first ':' is cut off.
  server->RunSql(db.substr(db.find(':') + 1), "create user user_57 password 'autre';commit;");
  RunOneUser(db, "57");
  // An existing user gives "***" but no "ajouté"; the grant and the code are still made.
  EXPECT_EQ(ListLines(), std::vector<std::string>{"57***"});
  EXPECT_EQ(op->Texts(), std::vector<std::string>{"Nb. cas traités : 1"});
  EXPECT_EQ(Grantees(db), std::set<std::string>{"USER_57"});
  EXPECT_EQ(Passwords(db).at(57), Code("abc"));
}

TEST_F(GrantRun, FailedConnectionInAutomaticModeKeepsTheWindowOpen) {
  auto& f = RunOn(server->Host() + ":" + server->Root() + "/data/missing.fdb", {"AUTO"});
  f.Show();
  for (int i = 0; i < 20 && f.FirstActivation; ++i) QApplication::processEvents();
  ASSERT_EQ(op->Boxes().size(), 2u);
  EXPECT_EQ(op->Texts()[0].rfind("Une erreur est survenue! Recommencez svp!\r", 0), 0u);
  EXPECT_EQ(op->Texts()[1], "Nb. cas traités : 0");
  // The error text must not contain the administrator password.
  EXPECT_EQ(op->Texts()[0].find(kAdminPassword), std::string::npos);
  EXPECT_TRUE(f.Handle()->isVisible());
  EXPECT_TRUE(f.ToolButtonDemarrer.Enabled());
  f.Close();
}

// The exit code that the driver judges: 1 after an unattended run that did not go
// through, once the operator has closed the window on its messages; 0 when the
// unattended run went through (also at a second press after a failed one) and
// whatever an interactive run did.
TEST_F(GrantRun, ExitCodeTellsWhetherTheAutomaticRunWentThrough) {
  const std::string missing = server->Host() + ":" + server->Root() + "/data/missing.fdb";
  struct Case {
    const char* name;
    bool automatic;
    std::string database;
    bool retryOnAGoodDatabase;
    int exitCode;
  };
  const std::string good = NewDatabase();
  for (const Case& c : {Case{"automatic, database that cannot be opened", true, missing, false, 1},
                        Case{"automatic, no database name", true, "", false, 1},
                        Case{"automatic, a second press that goes through", true, missing, true, 0},
                        Case{"automatic, clean run", true, good, false, 0},
                        Case{"interactive, database that cannot be opened", false, missing, false, 0}}) {
    SCOPED_TRACE(c.name);
    op->Clear();
    auto& f = RunOn(c.database, c.automatic ? std::vector<std::string>{"AUTO"} : std::vector<std::string>{});
    f.Show();
    for (int i = 0; i < 20 && f.FirstActivation; ++i) QApplication::processEvents();
    if (!c.automatic) Click(f.ToolButtonDemarrer);
    if (c.retryOnAGoodDatabase) {
      f.EditDatabase.SetText(good);
      Click(f.ToolButtonDemarrer);
    }
    // Only an automatic run that goes through is expected to close its window by itself.
    const bool closedItself = !f.Handle()->isVisible();
    EXPECT_EQ(closedItself, c.exitCode == 0 && c.automatic);
    if (!closedItself) Click(f.ToolButtonFermer);  // the operator, after reading the messages
    EXPECT_FALSE(f.Handle()->isVisible());
    EXPECT_EQ(f.ExitCode(), c.exitCode);
    // Each case opens a new window, so the previous one is destroyed before Open replaces it.
    f.DoDestroy();
  }
}

TEST_F(GrantRun, AutomaticModeAsAChildProcessEndsWithZeroAfterACleanRun) {
  const std::string db = NewDatabase();
  // The kit's layout: the program and its "Database.ini" side by side.
  winhost::CreateDir("C:\\Kit");
  const std::string exe = "C:\\Kit\\dunmoral.exe";
  ASSERT_TRUE(winhost::CopyFile(winhost::ToWinPath(DUNMORAL_EXE), exe, false));
  // The ini file gets the name in the ANSI code page, with a CRLF line end.
  winhost::WriteFile("C:\\Kit\\Database.ini", "DatabaseName=" + winhost::Utf8ToAnsi(db) + "\r\n");
  // The offscreen Qt platform lets the child run without a display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("WINHOST_PROGRAM");
  const std::string command = "\"" + winhost::ToHostPath(exe) + "\" AUTO";
  const int status = std::system(command.c_str());
  // The child must have exited normally, not been ended by a signal, for its exit code to count.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Users(db).size(), 6u);
  EXPECT_EQ(Passwords(db).at(89999), Code("x"));
}

}  // namespace
