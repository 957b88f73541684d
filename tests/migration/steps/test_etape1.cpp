// Step 1, the users asked to close: the requests in the command queue, the answers of
// the workstation programs, the 35-second wait, the forced pass and the questions, and
// the connection released whatever happens.
#include "fib/pFIB.h"
#include "sim/FbClient.h"
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapes14 {
namespace {

// Every test of this suite shares one two-database site, set up once. The command queue and its
// generator keep what earlier tests left, so each test reads the generator first and judges only
// what comes after that value.
class Etape1Test : public SiteStepTest {
 protected:
  static void SetUpTestSuite() { SiteOnce(TwoDatabases()); }

  // The site's administrator credentials, used by the helpers below for connections of their own
  // that are separate from the driver's.
  kitsim::Credentials Admin() { return site().Admin(settings::SiteAdminPassword()); }
  // The rows of the command queue after the given key: key, to-do flag, command.
  std::vector<kitsim::Row> RequestsAfter(std::size_t db, long key) {
    // Keys come from the generator, so "> key" with "order by" gives exactly the requests this
    // test caused, oldest first.
    kitsim::Connection c(site().server(), kitsim::Site::HostPath(site().DatabasePath(db)), Admin());
    return c.Query("select ID_TAMBERLIT, TODO, trim(COMMANDE) from TAMBERLIT where ID_TAMBERLIT > " +
                   std::to_string(key) + " order by ID_TAMBERLIT");
  }
  long Generator(std::size_t db) {
    kitsim::Connection c(site().server(), kitsim::Site::HostPath(site().DatabasePath(db)), Admin());
    // gen_id with an increment of 0 reads the current value without taking a key. Reading it
    // therefore does not move the key a request will get: with the generator at 7, the next
    // request is row 8.
    return std::stol(c.Query("select gen_id(GEN_ID_TAMBERLIT, 0) from RDB$DATABASE").at(0).at(0).value());
  }
  long Replies(std::size_t db, long key) {
    kitsim::Connection c(site().server(), kitsim::Site::HostPath(site().DatabasePath(db)), Admin());
    // Counts the reply rows that the workstation programs wrote for one request key.
    return std::stol(
        c.Query("select count(*) from TAMBERLITRESULTAT where ID_TAMBERLIT = " + std::to_string(key)).at(0).at(0).value());
  }
  // An attachment of somebody else than the driver, held by the test.
  std::unique_ptr<TpFIBDatabase> Attach(const std::string& connectionName) {
    // An attachment held by the test stands in for a user who never leaves. It lasts until the
    // pointer is reset.
    auto db = std::make_unique<TpFIBDatabase>();
    db->DBName = connectionName;
    db->DBParams.Add("user_name=SYSDBA");
    db->DBParams.Add("password=" + settings::SiteAdminPassword());
    db->Open();
    return db;
  }
  // After the step, whether it went through or failed, neither the driver's database nor its
  // service component may stay connected.
  void ExpectReleased() {
    EXPECT_FALSE(form->FIBDatabase->Connected());
    EXPECT_FALSE(form->IBServerProperties->Active());
  }
  static std::vector<std::string> Request(const kitsim::Row& r) {
    // A NULL column becomes the text "NULL", so a queue row compares as three strings.
    return {r.at(0).value_or("NULL"), r.at(1).value_or("NULL"), r.at(2).value_or("NULL")};
  }
};

TEST_F(Etape1Test, NobodyAttachedEndsAtOnceWithoutOpeningADatabase) {
  // With nobody but the driver to check, the step ends with its final line alone and takes no key,
  // so the generator does not change.
  const long before = Generator(0);
  OpenBoth().DeconnexionUsers();
  EXPECT_EQ(Logged(), std::vector<std::string>{"Tous les utilisateurs sont déconnectés"});
  EXPECT_EQ(Generator(0), before);  // no request, not even a key taken
  EXPECT_TRUE(op.Boxes().empty());
  ExpectReleased();
}

TEST_F(Etape1Test, OnlyTheDriverAttachedGetsNoRequest) {
  const long before = Generator(0);
  // The driver's own attachment is the only user listed (one SYSDBA), which sends no request. The
  // attachment count of 0 shows the driver let go of the database.
  OpenBoth().DemandeFermeture(site().ConnectionName(0), false);
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Vérification des utilisateurs pour " + site().ConnectionName(0),
                                                "Users connectés : SYSDBA"}));
  EXPECT_EQ(Generator(0), before);
  ExpectReleased();
  EXPECT_EQ(form->NbAttachments(), 0);
}

TEST_F(Etape1Test, NormalRequestCarriesTheGeneratorValueAndCountsTheReplies) {
  const int station = site().StartWorkstation(0, false);
  const long before = Generator(0);
  OpenBoth().DemandeFermeture(site().ConnectionName(0), false);
  const std::string key = std::to_string(before + 1);
  const auto rows = RequestsAfter(0, before);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Request(rows[0]), (std::vector<std::string>{key, "O", "Close"}));
  // The workstation saw this very request, replied and detached.
  EXPECT_EQ(site().WaitWorkstation(station), 0);
  EXPECT_NE(site().WorkstationLog(station).find("replied " + key), std::string::npos) << site().WorkstationLog(station);
  EXPECT_EQ(Replies(0, before + 1), 1);
  const std::vector<std::string> logged = Logged();
  // Four lines: the check, the users, the request sent, then the reply count.
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[1], "Users connectés : SYSDBA,SYSDBA");
  EXPECT_EQ(logged[2], "Envoi demande de fermeture normale");
  // The count is read one second after the request: the reply may or may not be in.
  EXPECT_TRUE(logged[3] == "Réponses reçues : 1" || logged[3] == "Réponses reçues : 0") << logged[3];
  ExpectReleased();
}

TEST_F(Etape1Test, ForcedRequestNeitherWaitsNorCounts) {
  // In a forced pass the request is "Terminate", and the log stops at the sending line: nothing is
  // awaited and no replies are counted.
  const int station = site().StartWorkstation(1, true);
  const long before = Generator(1);
  OpenBoth().DemandeFermeture(site().ConnectionName(1), true);
  const auto rows = RequestsAfter(1, before);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Request(rows[0]), (std::vector<std::string>{std::to_string(before + 1), "O", "Terminate"}));
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Vérification des utilisateurs pour " + site().ConnectionName(1),
                                                "Users connectés : SYSDBA,SYSDBA",
                                                "Envoi demande de fermeture forcée"}));
  EXPECT_EQ(site().WaitWorkstation(station), 0);
  EXPECT_NE(site().WorkstationLog(station).find("terminated"), std::string::npos);
  ExpectReleased();
}

TEST_F(Etape1Test, FailuresReleaseTheConnection) {
  // A database without the command queue, with somebody on it.
  const std::string bare = "D:\\Données\\Sans file.fdb";
  // This database has no command queue. With a second user on it, the step gets as far as the
  // generator and fails with the server's error, which names GEN_ID_TAMBERLIT.
  kitsim::Connection::Create(site().server(), kitsim::Site::HostPath(bare), Admin());
  const std::string bareName = site().server() + ":" + bare;
  struct Case {
    std::string db;
    std::string messageStart;  // empty: the server's own error
  };
  const Case cases[] = {
      {bareName, ""},
      {site().server() + ":D:\\Données\\Absente.fdb", "Le chemin de la base de données est erroné"},
  };
  Open({{bareName, true}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    std::unique_ptr<TpFIBDatabase> other;
    // Only the bare database gets another user. The absent file fails with the program's own
    // message instead.
    if (c.messageStart.empty()) other = Attach(c.db);
    const std::string message = Failure([&] { form->DemandeFermeture(c.db, false); });
    ASSERT_FALSE(message.empty());
    // rfind(text, 0) == 0 holds only when the message begins with that text.
    if (c.messageStart.empty())
      EXPECT_NE(message.find("GEN_ID_TAMBERLIT"), std::string::npos) << message;
    else
      EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << message;
    ExpectReleased();
    // Once the test's own attachment is dropped, a count of 0 shows the driver held nothing after
    // the failure.
    other.reset();
    EXPECT_EQ(form->NbAttachments(), 0);  // the driver holds nothing
  }
}

// The two tests below go through the real 35-second wait.

TEST_F(Etape1Test, WorkstationThatClosesOnTheNormalRequest) {
  const int station = site().StartWorkstation(0, false);
  // Database 0 has the workstation (two users) and database 1 only the driver (one). Only database
  // 0 gets a request, and the 35-second wait follows before the final count.
  OpenBoth().DeconnexionUsers();
  const std::string db0 = site().ConnectionName(0), db1 = site().ConnectionName(1);
  std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 9u);
  // Whether the reply arrives is a matter of timing, so only the start of that line is checked. It
  // is then set to "?" so the whole list can be compared.
  EXPECT_EQ(logged[3].rfind("Réponses reçues : ", 0), 0u);
  logged[3] = "Réponses reçues : ?";
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Vérification des utilisateurs pour " + db0, "Users connectés : SYSDBA,SYSDBA",
                        "Envoi demande de fermeture normale", "Réponses reçues : ?",
                        "Vérification des utilisateurs pour " + db1, "Users connectés : SYSDBA",
                        "On attend maintenant 35 secondes pour leur laisser le temps de se fermer",
                        "Vérification du nombre de poste encore connectés", "Tous les utilisateurs sont déconnectés"}));
  EXPECT_EQ(site().WaitWorkstation(station), 0);
  EXPECT_TRUE(op.Boxes().empty());
  ExpectReleased();
}

TEST_F(Etape1Test, WorkstationThatStaysForcedPassThenTheQuestions) {
  const int station = site().StartWorkstation(0, true);
  const long before0 = Generator(0), before1 = Generator(1);
  // This attachment never closes. One user stays after the forced pass, which leads to the second
  // question and the failure text with "1 users connectés".
  auto held = Attach(site().ConnectionName(1));  // a service of the site, never closing
  // First question: Yes, once the workstation has gone (as the operator would check);
  // second question: No.
  op.QueueAnswer(mrYes);
  op.QueueAnswer(mrNo);
  // OnBox runs before each answer is taken. When no box has been recorded yet (the first
  // question), it first waits for the workstation to end.
  op.OnBox = [&](const TMessageBox& box) {
    if (op.Boxes().empty()) site().WaitWorkstation(station);
    EXPECT_EQ(box.caption, "Confirmation");
    EXPECT_EQ(box.buttons, (std::vector<std::string>{"&Oui", "&Non"}));
  };
  const std::string message = Failure([&] { OpenBoth().DeconnexionUsers(); });
  EXPECT_EQ(message, "DeconnexionUsers n'a pas réussi (1 users connectés");
  EXPECT_EQ(op.Texts(), (std::vector<std::string>{"Avez-vous stoppé tous les services incluant celui du ferrosk ?",
                                                  "Il reste encore 1 users connectés.  On ignore et on continue ?"}));
  // A normal, then a forced request in each database.
  for (std::size_t db : {0u, 1u}) {
    // Each database got two new requests: the normal one at before+1, then the forced one at
    // before+2.
    const long before = db == 0 ? before0 : before1;
    const auto rows = RequestsAfter(db, before);
    ASSERT_EQ(rows.size(), 2u) << db;
    EXPECT_EQ(Request(rows[0]), (std::vector<std::string>{std::to_string(before + 1), "O", "Close"}));
    EXPECT_EQ(Request(rows[1]), (std::vector<std::string>{std::to_string(before + 2), "O", "Terminate"}));
  }
  EXPECT_NE(site().WorkstationLog(station).find("ignored"), std::string::npos);
  const std::vector<std::string> logged = Logged();
  ASSERT_FALSE(logged.empty());
  // The run's last logged line is the warning about users who remain.
  EXPECT_EQ(logged.back().rfind(">>>> Il reste ", 0), 0u) << logged.back();
  EXPECT_TRUE(WasLogged("Envoi demande de fermeture forcée"));
  ExpectReleased();
}

}  // namespace
}  // namespace etapes14
