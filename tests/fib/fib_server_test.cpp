// The components against a real Firebird 3 server.
#include <algorithm>
#include <filesystem>

#include "shared/Global_FIB.h"
#include "tests/fib/FibServerTest.h"
#include "winhost/winhost.h"

namespace {

class FibComponents : public FibServerTest {
 protected:
  // The base class runs first, so the server exists before the databases are made. Both databases
  // serve every test of the suite. Tests that insert rows roll them back, and the tests that count
  // attachments or add users use "other", which is created without a script.
  static void SetUpTestSuite() {
    FibServerTest::SetUpTestSuite();
    base_ = Server().CreateDatabase("base1",
                                    "create table t (id integer not null primary key, txt varchar(40), "
                                    "fixed char(8));\n"
                                    "create generator gen_t;\n");
    other_ = Server().CreateDatabase("other");
  }
  // The service of SYSDBA, active, after it added that user.
  static void AddUser(TpFIBSecurityService& sec, const std::string& user, const std::string& password) {
    PrepareService(sec);
    // The action is set before activation. The service is left active, so a caller can call
    // AddUser again or change its action.
    sec.SecurityAction = ActionAddUser;
    sec.SetActive(true);
    sec.UserName = user;
    sec.Password = password;
    sec.AddUser();
  }
  static inline std::string base_;
  static inline std::string other_;
};

// Pairs the two flags given to CreateTransaction with what the server's monitoring table reports
// for the running transaction.
struct TransactionCase {
  bool readOnly;
  bool noWait;
  int isolation;    // MON$ISOLATION_MODE: 2 record version, 3 no record version
  int lockTimeout;  // MON$LOCK_TIMEOUT: -1 wait, 0 no wait
};

class TransactionKinds : public FibComponents, public ::testing::WithParamInterface<TransactionCase> {};

TEST_P(TransactionKinds, ServerRunsTheTransactionOfTheLines) {
  TpFIBDatabase db;
  Connect(db, ConnectionName(base_));
  // The owner is nullptr, so the unique_ptr is what frees the transaction.
  std::unique_ptr<TpFIBTransaction> tr(
      TGlobalFIB::CreateTransaction(nullptr, &db, GetParam().readOnly, GetParam().noWait));
  std::unique_ptr<TpFIBQuery> q(TGlobalFIB::CreateQuery(
      nullptr, &db, tr.get(),
      "select mon$isolation_mode, mon$lock_timeout, mon$read_only from mon$transactions "
      "where mon$transaction_id = current_transaction"));
  tr->StartTransaction();
  q->ExecQuery();
  ASSERT_FALSE(q->Eof());
  EXPECT_EQ(q->Fields(0).AsInteger(), GetParam().isolation);
  EXPECT_EQ(q->Fields(1).AsInteger(), GetParam().lockTimeout);
  EXPECT_EQ(q->FieldByName("MON$READ_ONLY").AsInteger(), GetParam().readOnly ? 1 : 0);
  q->Close();
  tr->Commit();
}

// Read-only with wait gives isolation 3 and timeout -1; writable with no wait gives 2 and 0. This
// matches the no_rec_version/wait and rec_version/nowait lines that the unit test expects.
INSTANTIATE_TEST_SUITE_P(Kinds, TransactionKinds,
                         ::testing::Values(TransactionCase{true, false, 3, -1},
                                           TransactionCase{false, true, 2, 0}));

TEST_F(FibComponents, QueryWithItsOwnTransactionIsFreedWithIt) {
  TpFIBDatabase db;
  Connect(db, ConnectionName(base_));
  TpFIBQuery* q = TGlobalFIB::CreateQueryAndTransaction(nullptr, &db, false, "", true);
  TpFIBTransaction* tr = q->Transaction();
  // The transaction is the query's only owned component, which is why deleting q frees it.
  ASSERT_EQ(q->ComponentCount(), 1);
  EXPECT_EQ(q->Components(0), tr);
  tr->StartTransaction();
  // gen_id advances gen_t, so each run inserts an id no earlier run used.
  q->SQL.SetText("Select gen_id(gen_t,1) from RDB$DATABASE");
  q->ExecQuery();
  int id = q->Fields(0).AsInteger();
  q->Close();
  q->SQL.SetText("Insert into t(id, txt) VALUES (:id, 'pending')");
  q->ParamByName("id").SetAsInteger(id);
  q->ExecQuery();
  delete q;  // frees the transaction too, which rolls back what it had not committed

  TpFIBQuery* check = TGlobalFIB::CreateQueryAndTransaction(nullptr, &db, true, "", true);
  check->Transaction()->StartTransaction();
  check->SQL.SetText("select count(*) from t where id = :id");
  check->ParamByName("ID").SetAsInteger(id);
  check->ExecQuery();
  // A count of 0 shows that the uncommitted insert was rolled back when the transaction was freed.
  EXPECT_EQ(check->Fields(0).AsInteger(), 0);
  check->Close();
  check->SQL.SetText("select count(*) from mon$transactions where mon$attachment_id = current_connection");
  check->ExecQuery();
  EXPECT_EQ(check->Fields(0).AsInteger(), 1);  // only the checking transaction is left
  delete check;
}

TEST_F(FibComponents, ValuesTravelAsParametersInIso8859_1) {
  TpFIBDatabase db;
  Connect(db, ConnectionName(base_));
  TpFIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  TpFIBQuery q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  tr.StartTransaction();
  // Quote, semicolon and comment marker travel as one parameter value and read back unchanged, so
  // they never become statement text.
  const std::string tricky = "L'été; drop table t; --";
  // :txt appears twice, and both places take the one value set below.
  q.SQL.SetText("insert into t(id, txt, fixed) values (:id, :txt, :txt)");
  q.ParamByName("id").SetAsInteger(1001);
  q.ParamByName("txt").SetAsString("àé");
  q.ExecQuery();
  q.ParamByName("id").SetAsInteger(1002);
  q.ParamByName("txt").SetAsString(tricky);
  // 23 characters do not fit char(8), so id 1002 is not inserted. The next statement leaves the
  // fixed column out, which is why it reads NULL later.
  EXPECT_THROW(q.ExecQuery(), EFIBInterBaseError);  // too long for the fixed column
  q.SQL.SetText("insert into t(id, txt) values (:id, :txt)");
  q.ParamByName("id").SetAsInteger(1002);
  q.ParamByName("txt").SetAsString(tricky);
  q.ExecQuery();
  // The euro sign has no ISO8859_1 form, so the conversion is refused on the client side.
  q.ParamByName("txt").SetAsString("5 €");
  EXPECT_THROW(q.ExecQuery(), EFIBError);  // not in ISO8859_1: nothing sent
  q.SQL.SetText("select txt, octet_length(txt), fixed from t where id = :id");
  q.ParamByName("id").SetAsInteger(1001);
  q.ExecQuery();
  EXPECT_EQ(q.Fields(0).AsString(), "àé");
  // 2 octets: à and é take one byte each in ISO8859_1, while they take two each in UTF-8.
  EXPECT_EQ(q.Fields(1).AsInteger(), 2);
  // "àé" padded with 6 blanks to char(8); a query has no trimming option.
  EXPECT_EQ(q.Fields(2).AsString(), "àé      ");  // the query itself keeps the blanks
  q.ParamByName("id").SetAsInteger(1002);
  q.ExecQuery();
  EXPECT_EQ(q.FieldByName("txt").AsString(), tricky);
  EXPECT_TRUE(q.FieldByName("FIXED").IsNull());
  q.Next();
  EXPECT_TRUE(q.Eof());
  // The rollback keeps ids 1001 and 1002 out of the shared database, so a later run can insert
  // them again.
  tr.Rollback();
}

// A transaction and a query on a connection.
void Link(TpFIBDatabase& db, TpFIBTransaction& tr, TpFIBQuery& q) {
  tr.SetDefaultDatabase(&db);
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
}

// The statements that the server holds for this connection, read in a transaction of
// their own (the monitoring tables are a snapshot taken by the transaction that reads
// them); the counting statement itself is one of them.
int StatementsOnTheServer(TpFIBDatabase& db) {
  TpFIBTransaction tr;
  TpFIBQuery q;
  Link(db, tr, q);
  tr.StartTransaction();
  q.SQL.SetText("select count(*) from mon$statements where mon$attachment_id = current_connection");
  q.ExecQuery();
  const int count = q.Fields(0).AsInteger();
  // Nothing was written, and ending the transaction releases its monitoring snapshot.
  tr.Rollback();
  return count;
}

TEST_F(FibComponents, StatementThatCannotBeDescribedLeavesNothingBehind) {
  TpFIBDatabase db;
  Connect(db, ConnectionName(base_));
  TpFIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  // Counted while tr is active; the counting statement is in both counts, so they compare like for
  // like.
  const int before = StatementsOnTheServer(db);
  for (int i = 0; i < 3; ++i) {
    // The server prepares it, with one parameter that the text does not name: its
    // description is refused after the handle and its buffers were made.
    TpFIBQuery q;
    Link(db, tr, q);
    // A positional "?" is no named parameter, so the parsed names are empty while the server
    // describes one input.
    q.SQL.SetText("select id, txt from t where id = ?");
    try {
      q.ExecQuery();
      FAIL() << "described";
    } catch (const EFIBError& e) {
      EXPECT_STREQ(e.what(), "Le nombre de paramètres de la requête ne correspond pas à son texte");
    }
  }
  // An equal count after three failures shows that each failed preparation released its server
  // handle.
  EXPECT_EQ(StatementsOnTheServer(db), before);
  tr.Rollback();
}

TEST_F(FibComponents, DrivePathOfTheConnectionNameIsTheHostPath) {
  // driveC() is the host folder behind C: in this test's fresh prefix. The connection below uses
  // different letter case and backslashes.
  std::filesystem::create_directories(prefix.driveC() + "/Data");
  Server().CreateDatabase(prefix.driveC() + "/Data/base2");
  TpFIBDatabase db;
  Connect(db, Server().Host() + ":C:\\data\\BASE2.fdb");  // letter case ignored as on Windows
  EXPECT_TRUE(db.Connected());
  db.Close();
  EXPECT_FALSE(db.Connected());
}

TEST_F(FibComponents, UserNamesListsEveryAttachment) {
  {
    TpFIBSecurityService sec;
    PrepareService(sec);
    sec.SetActive(true);
    sec.UserName = "user_names_1";
    sec.Password = "pw1";
    // The users outlive the suite's databases, so an existing user is accepted here.
    try {
      sec.AddUser();
    } catch (const EFIBInterBaseError&) {  // left from an earlier run of the suite
    }
    sec.SetActive(false);
  }
  TpFIBDatabase mine, second, third;
  Connect(mine, ConnectionName(other_));
  Connect(second, ConnectionName(other_));
  Connect(third, ConnectionName(other_), "user_names_1", "pw1");
  // One line per attachment, including the same user twice. The server reports the name in
  // capitals, and the order is not fixed, hence the sort. The expected three lines hold only while
  // no other attachment to "other" is open.
  TStringList names = mine.UserNames();
  std::vector<std::string> sorted = names.Lines();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"SYSDBA", "SYSDBA", "USER_NAMES_1"}));
  EXPECT_EQ(names.Count(), 3);
}

TEST_F(FibComponents, ExecuteRunsInItsOwnCommittedTransaction) {
  TpFIBDatabase db;
  Connect(db, ConnectionName(base_));
  // Each Execute commits on its own, which is why RunSql on another connection sees the grant.
  db.Execute("create role role_test");
  db.Execute("grant role_test to user_x with admin option");
  // A role that does not exist is refused by the server with a server error.
  EXPECT_THROW(db.Execute("grant no_such_role to user_x"), EFIBInterBaseError);
  std::string out = Server().RunSql(base_, "select rdb$user, rdb$grant_option from rdb$user_privileges "
                                           "where rdb$relation_name = 'ROLE_TEST' and rdb$user = 'USER_X';");
  EXPECT_NE(out.find("USER_X"), std::string::npos) << out;
}

TEST_F(FibComponents, WrongPasswordIsTheServerError) {
  TpFIBDatabase db;
  // Prepare only, so the open happens inside ConnectDatabase.
  Prepare(db, ConnectionName(base_), "SYSDBA", "wrong");
  try {
    TGlobalFIB::ConnectDatabase(db);
    FAIL() << "connected with a wrong password";
  } catch (const EFIBInterBaseError& e) {
    EXPECT_EQ(e.IBErrorCode(), 335544472);
    EXPECT_EQ(e.IBMessage().find(kGlobalFIBSeparator), std::string::npos);
    EXPECT_NE(e.IBMessage().find("password"), std::string::npos) << e.IBMessage();
  }
  // A refused login leaves the database disconnected.
  EXPECT_FALSE(db.Connected());
}

TEST_F(FibComponents, RootFolderIsAWindowsPathEndingWithABackslash) {
  TpFIBServerProperties props;
  PrepareService(props);
  props.Options = {TPropertyOption::Database, TPropertyOption::ConfigParameters, TPropertyOption::Version};
  props.SetActive(true);
  // Config parameters are fetched between activation and deactivation, the order the fetch
  // requires.
  props.FetchConfigParams();
  props.SetActive(false);
  // The server's root folder, as a host path, is expected as its Windows form with a trailing
  // backslash, under drive Z:.
  EXPECT_EQ(props.ConfigParams.BaseLocation, winhost::ToWinPath(Server().Root()) + "\\");
  EXPECT_EQ(props.ConfigParams.BaseLocation.rfind("Z:\\", 0), 0u);
}

TEST_F(FibComponents, FetchNeedsActiveAndRefusalsAreServerErrors) {
  TpFIBServerProperties props;
  PrepareService(props, "wrong");
  // Fetching before activation is refused by the components themselves, which is why the error is
  // EFIBError and no server error.
  EXPECT_THROW(props.FetchDatabaseInfo(), EFIBError);
  EXPECT_THROW(props.SetActive(true), EFIBInterBaseError);
  EXPECT_FALSE(props.Active());
  // FreePort gives a port with nothing listening, so activation fails with a server error code.
  props.ServerName = "127.0.0.1/" + std::to_string(FirebirdServer::FreePort());
  try {
    props.SetActive(true);
    FAIL();
  } catch (const EFIBInterBaseError& e) {
    EXPECT_EQ(e.IBErrorCode(), 335544721);
  }
}

TEST_F(FibComponents, AttachmentCountCoversEveryDatabase) {
  TpFIBServerProperties props;
  PrepareService(props);
  // Each count activates, fetches and deactivates the service again, so every reading is fresh.
  // Taking "before" first makes attachments open elsewhere cancel out.
  const auto count = [&] {
    props.SetActive(true);
    props.FetchDatabaseInfo();
    props.SetActive(false);
    return props.DatabaseInfo.NoOfAttachments;
  };
  int before = count();
  {
    TpFIBDatabase a, b, c;
    Connect(a, ConnectionName(base_));
    Connect(b, ConnectionName(base_));
    Connect(c, ConnectionName(other_));
    EXPECT_EQ(count(), before + 3);
    EXPECT_GE(props.DatabaseInfo.NoOfDatabases, 2);
  }
  EXPECT_EQ(count(), before);
}

TEST_F(FibComponents, AddingAUserTwiceSaysItExists) {
  TpFIBSecurityService sec;
  // AddUser leaves sec active with the add action and the same name, so this second call adds a
  // duplicate. Either of two codes is accepted.
  AddUser(sec, "user_57", "first");
  try {
    sec.AddUser();
    FAIL() << "the second addition succeeded";
  } catch (const EFIBInterBaseError& e) {
    EXPECT_TRUE(e.IBErrorCode() == 335544349 || e.IBErrorCode() == 335544754) << e.IBErrorCode();
  }
  sec.SetActive(false);

  // The new user connects with its password; a modification changes it.
  TpFIBDatabase db;
  Connect(db, ConnectionName(other_), "user_57", "first");
  db.Close();
  // The user name stays from the addition; the action changes before activation.
  sec.SecurityAction = ActionModifyUser;
  sec.SetActive(true);
  sec.Password = "second";
  sec.ModifyUser();
  sec.SetActive(false);
  // After the change, the old password is refused.
  EXPECT_THROW(Connect(db, ConnectionName(other_), "user_57", "first"), EFIBInterBaseError);
  Connect(db, ConnectionName(other_), "user_57", "second");
  EXPECT_TRUE(db.Connected());
  db.Close();
  sec.SetActive(true);
  // Deleting the user lets the next run add user_57 again.
  sec.DeleteUser();
}

TEST_F(FibComponents, AccentedPasswordsMeetTheFirebirdToolsOnTheServer) {
  // A user that the security service adds logs in through the components and through
  // the server's own tool, which sends the password typed in a UTF-8 session.
  TpFIBSecurityService sec;
  AddUser(sec, "user_acc1", "sécurité1");
  sec.SetActive(false);
  TpFIBDatabase db;
  Connect(db, ConnectionName(other_), "user_acc1", "sécurité1");
  EXPECT_TRUE(db.Connected());
  db.Close();
  std::string out;
  // fbsvcmgr's exit code must be 0; its output is printed when it is not.
  EXPECT_EQ(Server().RunTool("fbsvcmgr", {Server().Host() + ":service_mgr", "-user", "user_acc1", "-password",
                                          "sécurité1", "info_server_version"}, &out), 0) << out;

  // A user that the server's SQL tool makes logs in through the components.
  Server().RunSql(other_, "create user user_acc2 password 'Pässwörd';");
  Connect(db, ConnectionName(other_), "user_acc2", "Pässwörd");
  EXPECT_TRUE(db.Connected());
  db.Close();
  // A near-miss password is refused by the server.
  EXPECT_THROW(Connect(db, ConnectionName(other_), "user_acc2", "Passwords"), EFIBInterBaseError);

  // A password that the site's code page lacks is sent nowhere.
  try {
    // € is in Windows-1252 but ł is not. The server-error handler comes first, so reaching the
    // server counts as a failure even if that error also matches the EFIBError handler.
    Connect(db, ConnectionName(other_), "user_acc2", "Pässwörd€ł");
    ADD_FAILURE() << "connected";
  } catch (const EFIBInterBaseError& e) {
    ADD_FAILURE() << "sent to the server: " << e.what();
  } catch (const EFIBError& e) {
    EXPECT_EQ(e.Message(), "Le mot de passe contient un caractère que le jeu Windows-1252 n'a pas");
  }
  // Dropping the users lets later runs create them again.
  Server().RunSql(other_, "drop user user_acc1; drop user user_acc2;");
}

}  // namespace
