// ConnectDatabase against a real server, and the root folder of a server kept in the prefix.
#include <filesystem>

#include "shared/Global_FIB.h"
#include "tests/fib/FibServerTest.h"
#include "winhost/winhost.h"

namespace {

// Fixture that, once per suite, makes two databases on the shared test server: one left as
// created, and one taken fully offline with the server's gfix tool so that the ShutDown case can
// meet a database that is not online.
class ConnectDatabaseTest : public FibServerTest {
 protected:
  static void SetUpTestSuite() {
    FibServerTest::SetUpTestSuite();
    good_ = Server().CreateDatabase("good");
    shut_ = Server().CreateDatabase("shut");
    std::string out;
    // A nonzero status from gfix stops the suite setup and shows the tool's output, since the
    // ShutDown case depends on this step.
    ASSERT_EQ(Server().RunTool("gfix", {"-shut", "full", "-force", "0", ConnectionName(shut_)}, &out), 0)
        << out;
  }
  static inline std::string good_;
  static inline std::string shut_;
};

// The kind of unreachable database that a failure case points at.
enum class Target { WrongPath, NoServer, ShutDown };

// One failure case: the suffix of the test name, the target, the error code that a plain open must
// raise, and the French text that ConnectDatabase must put before the server's own message.
struct FailureCase {
  const char* label;
  Target target;
  std::int32_t code;
  const char* message;
};

class ConnectFailures : public ConnectDatabaseTest, public ::testing::WithParamInterface<FailureCase> {};

// Opens the same name twice: first with a plain TpFIBDatabase to learn the server's message, then
// through ConnectDatabase, whose exception must be a plain Exception made of the French text, a
// line of dashes between carriage returns, and that server message.
TEST_P(ConnectFailures, FrenchMessageSeparatorAndServerText) {
  const FailureCase& c = GetParam();
  std::string name;
  switch (c.target) {
    case Target::WrongPath: name = ConnectionName("/no/such/folder/base.fdb"); break;
    case Target::NoServer:
      // FreePort gives a port where no server listens, so the address itself fails rather than a
      // path on a running server.
      name = "127.0.0.1/" + std::to_string(FirebirdServer::FreePort()) + ":/x/base.fdb";
      break;
    case Target::ShutDown: name = ConnectionName(shut_); break;
  }

  // What the server itself says about this connection.
  TpFIBDatabase probe;
  Prepare(probe, name);
  std::string serverText;
  try {
    probe.Open();
    FAIL() << "connected";
  } catch (const EFIBInterBaseError& e) {
    // Checking the code ties each case to its own cause, so a right message cannot come from the
    // wrong failure.
    ASSERT_EQ(e.IBErrorCode(), c.code) << e.IBMessage();
    serverText = e.IBMessage();
  }
  ASSERT_FALSE(serverText.empty());

  TpFIBDatabase db;
  Prepare(db, name);
  try {
    TGlobalFIB::ConnectDatabase(db);
    FAIL() << "connected";
  } catch (const EFIBInterBaseError& e) {
    // Reaching this handler means ConnectDatabase let the server error through instead of
    // replacing it.
    FAIL() << "the server error passed unchanged: " << e.Message();
  } catch (const Exception& e) {
    // The class name must be "Exception" itself, not that of a subclass.
    EXPECT_EQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), std::string(c.message) + "\r-----------------------------\r" + serverText);
  }
  EXPECT_FALSE(db.Connected());
}

// The last argument names each instance after its label, for example
// Cases/ConnectFailures.FrenchMessageSeparatorAndServerText/WrongPath.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailures,
    ::testing::Values(
        FailureCase{"WrongPath", Target::WrongPath, 335544344,
                    "Le chemin de la base de données est erroné"},
        FailureCase{"NoServer", Target::NoServer, 335544721,
                    "L'adresse du serveur de base de données est erronée"},
        FailureCase{"ShutDown", Target::ShutDown, 335544528,
                    "La base de données n'est pas actuellement en ligne.  Veuillez contacter Ardelvo."}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.label); });

// A second call on a database that is already open must neither throw nor drop the connection.
TEST_F(ConnectDatabaseTest, SuccessLeavesTheDatabaseConnected) {
  TpFIBDatabase db;
  Prepare(db, ConnectionName(good_));
  EXPECT_NO_THROW(TGlobalFIB::ConnectDatabase(db));
  EXPECT_TRUE(db.Connected());
  EXPECT_NO_THROW(TGlobalFIB::ConnectDatabase(db));  // already connected: nothing to do
  EXPECT_TRUE(db.Connected());
}

// The extra lc_ctype parameter is expected to make the open fail with an EFIBError that is not a
// server error; the message then begins with that class name instead of a French text, followed by
// the same separator.
TEST_F(ConnectDatabaseTest, OtherErrorsGiveTheirClassName) {
  TpFIBDatabase db;
  Prepare(db, ConnectionName(good_));
  db.DBParams.Add("lc_ctype=WIN1252");
  try {
    TGlobalFIB::ConnectDatabase(db);
    FAIL();
  } catch (const EFIBInterBaseError&) {
    FAIL() << "not a server error";
  } catch (const Exception& e) {
    // rfind with a start position of 0 only looks for the prefix at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(e.Message().rfind("EFIBError\r-----------------------------\r", 0), 0u) << e.Message();
  }
  EXPECT_FALSE(db.Connected());
}

TEST(ServerRoot, RootInTheProgramFilesFolderIsReportedUnderC) {
  TempPrefix prefix;
  std::string root = winhost::ToHostPath("C:\\Program Files") + "/Firebird/Firebird_2_5";
  std::filesystem::create_directories(root);
  FirebirdServer server("bridgelow", root);
  TpFIBServerProperties props;
  props.ServerName = server.Host();
  props.Protocol = TCP;
  props.Params.Add("user_name=SYSDBA");
  props.Params.Add("password=bridgelow");
  // FetchConfigParams needs an active service connection, which is closed again right after the
  // read.
  props.SetActive(true);
  props.FetchConfigParams();
  props.SetActive(false);
  // The root was made through the host path, yet the server reports it as a Windows path under C:
  // with backslashes and a trailing backslash.
  EXPECT_EQ(props.ConfigParams.BaseLocation, "C:\\Program Files\\Firebird\\Firebird_2_5\\");
  server.Stop();
  EXPECT_FALSE(server.Running());
  // Stopping the server removes its pid file from the root as well as ending the process.
  EXPECT_FALSE(std::filesystem::exists(root + "/firebird.pid"));
}

}  // namespace
