// The parts of the Firebird components that need no server.
#include <gtest/gtest.h>

#include "fib/FIBInternal.h"
#include "shared/Global_FIB.h"

namespace {

// A component that counts its destructions.
class Probe : public TComponent {
 public:
  // Keeps a reference to the caller's counter, which must outlive every probe.
  Probe(TComponent* owner, int& destroyed) : TComponent(owner), destroyed_(destroyed) {}
  ~Probe() override { ++destroyed_; }

 private:
  int& destroyed_;
};

// A tree of four: owner has child and a second probe, and child has one of its own. ComponentCount
// counts only direct children (2), while deleting the owner destroys all 4.
TEST(Component, OwnerDestroysWhatItOwns) {
  int destroyed = 0;
  auto* owner = new Probe(nullptr, destroyed);
  auto* child = new Probe(owner, destroyed);
  new Probe(child, destroyed);
  new Probe(owner, destroyed);
  EXPECT_EQ(owner->ComponentCount(), 2);
  delete owner;
  EXPECT_EQ(destroyed, 4);
}

// A child deleted first takes itself out of its owner's list, so the owner does not destroy it
// again. Index 0 of the empty list throws EListError.
TEST(Component, DestroyedFirstLeavesItsOwner) {
  int destroyed = 0;
  Probe owner(nullptr, destroyed);
  auto* child = new Probe(&owner, destroyed);
  delete child;
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_THROW(owner.Components(0), EListError);
}

struct SqlCase {
  const char* sql;
  const char* text;
  std::vector<std::string> names;
};

class ParseSqlTest : public ::testing::TestWithParam<SqlCase> {};

// Each :name becomes "?"; the names are collected in order, in capitals, with duplicates kept.
TEST_P(ParseSqlTest, ParametersBecomePlaces) {
  fib::ParsedSql parsed = fib::ParseSql(GetParam().sql);
  EXPECT_EQ(parsed.text, GetParam().text);
  EXPECT_EQ(parsed.names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSqlTest,
    ::testing::Values(
        SqlCase{"select a from t where id = :id", "select a from t where id = ?", {"ID"}},
        SqlCase{"update s set m=:MotDePasse where id=:OLD_ID", "update s set m=? where id=?",
                {"MOTDEPASSE", "OLD_ID"}},
        SqlCase{"select ':x', \"a:b\" from t where a=:a and b=:A", "select ':x', \"a:b\" from t where a=? and b=?",
                {"A", "A"}},
        SqlCase{"select 'it''s :no' from t -- :c\nwhere x=:y /* :z */",
                "select 'it''s :no' from t -- :c\nwhere x=? /* :z */", {"Y"}},
        SqlCase{"select 1 from rdb$database", "select 1 from rdb$database", {}}));

TEST(Latin1, RoundTripOfEveryCharacter) {
  std::string all;
  // Byte 0 is left out; every other byte value makes the round trip, and each byte from 128 up
  // becomes two UTF-8 bytes.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string utf8 = fib::FromLatin1(all);
  EXPECT_EQ(fib::ToLatin1(utf8), all);
  EXPECT_EQ(fib::FromLatin1("\xE9"), "é");
}

TEST(Latin1, UnrepresentableTextIsRefused) {
  // Refused: a character with no ISO8859_1 form, a truncated sequence, and an overlong one.
  EXPECT_THROW(fib::ToLatin1("prix 5 €"), EFIBError);
  EXPECT_THROW(fib::ToLatin1("\xC3"), EFIBError);         // cut sequence
  EXPECT_THROW(fib::ToLatin1("\xC0\xAF"), EFIBError);     // overlong form
  // ServerText turns single-byte ISO8859_1 text into UTF-8 and passes valid UTF-8 through
  // unchanged.
  EXPECT_EQ(fib::ServerText("d\xE9j\xE0"), "déjà");      // ISO8859_1 from the server
  EXPECT_EQ(fib::ServerText("déjà"), "déjà");
}

TEST(Passwords, TheCharactersOfTheSiteCodePageTravelAsTheirUtf8Bytes) {
  struct Case {
    const char* password;
    bool carried;
  };
  // Carried means that every character is in Windows-1252, which has € and œ although ISO8859_1
  // lacks them. Carried passwords go as their UTF-8 bytes, and the empty password counts as
  // carried. Raw single-byte text is not valid UTF-8 and is refused.
  const Case cases[] = {
      {"plumtavern", true}, {"sécurité1", true}, {"Pässwörd", true}, {"€uro", true}, {"cœur", true},
      {"", true},           {"łódź1", false},    {"Ωmega", false},   {"clé😀", false},
      {"s\xE9" "curit\xE9", false},  // Windows-1252 bytes are no UTF-8 text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(fib::PasswordCarried(c.password), c.carried);
    if (c.carried) {
      EXPECT_EQ(fib::PasswordBytes(c.password), c.password);
      continue;
    }
    try {
      // The refused characters follow a valid prefix, and the message names the code page.
      fib::PasswordBytes(std::string("secret") + c.password);
      ADD_FAILURE() << "carried";
    } catch (const EFIBError& e) {
      EXPECT_EQ(e.Message(), "Le mot de passe contient un caractère que le jeu Windows-1252 n'a pas");
    }
  }
}

TEST(Errors, InterBaseErrorCarriesCodeAndServerText) {
  // The code, the second number and the server text are given together.
  EFIBInterBaseError e(335544344, -902, "I/O error\r\n-Error while trying to open file");
  EXPECT_EQ(e.ClassName(), "EFIBInterBaseError");
  EXPECT_EQ(e.IBErrorCode(), 335544344);
  EXPECT_EQ(e.IBMessage(), "I/O error\r\n-Error while trying to open file");
  // Message begins with the server text.
  EXPECT_EQ(e.Message().rfind(e.IBMessage(), 0), 0u);
  const Exception& base = e;
  // Read through the Exception base, ClassName still gives the derived name.
  EXPECT_EQ(base.ClassName(), "EFIBInterBaseError");
}

TEST(Values, IntegerAndTextForms) {
  TFIBXSQLVAR v;
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.AsInteger(), 0);
  // Surrounding blanks are ignored when text is read as an integer.
  v.SetAsString(" 57 ");
  EXPECT_EQ(v.AsInteger(), 57);
  v.SetAsString("5x");
  EXPECT_THROW(v.AsInteger(), EConvertError);
  // 4294967296 is 2^32, beyond a 32-bit int, so AsInteger refuses it while AsString gives its
  // digits.
  v.SetAsInt64(4294967296LL);
  EXPECT_THROW(v.AsInteger(), EConvertError);
  EXPECT_EQ(v.AsString(), "4294967296");
}

struct TransactionKind {
  bool readOnly;
  bool noWait;
  std::vector<std::string> lines;
};

class CreateTransactionTest : public ::testing::TestWithParam<TransactionKind> {};

TEST_P(CreateTransactionTest, ParameterLinesInOrder) {
  TpFIBDatabase db;
  std::unique_ptr<TpFIBTransaction> tr(
      TGlobalFIB::CreateTransaction(nullptr, &db, GetParam().readOnly, GetParam().noWait));
  // Each case checks the lines in order: read or write, wait or nowait, the record version line,
  // then read_committed. The transaction is built linked to db but not started.
  EXPECT_EQ(tr->TRParams.Lines(), GetParam().lines);
  EXPECT_EQ(tr->TPBMode, tpbDefault);
  EXPECT_EQ(tr->TimeoutAction, TACommit);
  EXPECT_EQ(tr->DefaultDatabase(), &db);
  EXPECT_FALSE(tr->Active());
  EXPECT_EQ(tr->Owner(), nullptr);
}

// The record version line follows noWait: nowait gives rec_version and wait gives no_rec_version,
// whatever readOnly is.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CreateTransactionTest,
    ::testing::Values(
        TransactionKind{true, false, {"read", "wait", "no_rec_version", "read_committed"}},
        TransactionKind{false, true, {"write", "nowait", "rec_version", "read_committed"}},
        TransactionKind{true, true, {"read", "nowait", "rec_version", "read_committed"}},
        TransactionKind{false, false, {"write", "wait", "no_rec_version", "read_committed"}}));

TEST(GlobalFIB, SingleInstance) {
  TGlobalFIB* first = GlobalFIB();
  EXPECT_EQ(GlobalFIB(), first);
  // GlobalFIB and Create return the same instance.
  EXPECT_EQ(TGlobalFIB::Create(), first);
  delete first;
  // Deleting the instance lets the next call make a new one.
  TGlobalFIB* second = GlobalFIB();  // a new one after the explicit destruction
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(TGlobalFIB::Create(), second);
}

TEST(GlobalFIB, QueryOwnsItsTransaction) {
  TpFIBDatabase db;
  TComponent owner;
  // owner owns the query, and the query owns its transaction, so owner's destruction frees both.
  TpFIBQuery* q = TGlobalFIB::CreateQueryAndTransaction(&owner, &db, false, "select 1 from rdb$database", true);
  EXPECT_EQ(q->Owner(), &owner);
  ASSERT_NE(q->Transaction(), nullptr);
  EXPECT_EQ(q->Transaction()->Owner(), q);
  EXPECT_EQ(q->Transaction()->TRParams.Lines(),
            (std::vector<std::string>{"write", "nowait", "rec_version", "read_committed"}));
  // Text returns each line followed by "\r\n".
  EXPECT_EQ(q->SQL.Text(), "select 1 from rdb$database\r\n");
  // With no transaction given, none is made. Having no owner, this query is deleted by hand.
  TpFIBQuery* alone = TGlobalFIB::CreateQuery(nullptr, &db, nullptr, "");
  EXPECT_EQ(alone->Transaction(), nullptr);
  EXPECT_EQ(alone->Database(), &db);
  delete alone;
}

TEST(Components, MisuseIsReported) {
  TpFIBDatabase db;
  TpFIBTransaction tr;
  // The two refusals come in order: first no database, then a database that is not connected.
  EXPECT_THROW(tr.StartTransaction(), EFIBError);  // no database
  tr.SetDefaultDatabase(&db);
  EXPECT_THROW(tr.StartTransaction(), EFIBError);  // not connected
  db.DBName = "127.0.0.1:/x.fdb";
  db.DBParams.Add("lc_ctype=UTF8");
  EXPECT_THROW(db.SetConnected(true), EFIBError);
  db.DBParams.Clear();
  db.DBParams.Add("no_such_thing=1");
  EXPECT_THROW(db.Open(), EFIBError);
  TpFIBQuery q;
  q.SQL.SetText("select a from t where id = :id");
  // Parameters are found from the SQL text alone, with no preparation or connection.
  EXPECT_NO_THROW(q.ParamByName("ID").SetAsInteger(1));
  EXPECT_THROW(q.ParamByName("other"), EFIBError);
  EXPECT_THROW(q.ExecQuery(), EFIBError);  // no database
}

TEST(Components, DestroyedDatabaseUnlinksItsUsers) {
  auto* db = new TpFIBDatabase;
  TpFIBTransaction tr;
  TpFIBQuery q;
  tr.SetDefaultDatabase(db);
  q.SetDatabase(db);
  q.SetTransaction(&tr);
  // Destroying the database clears the links that the transaction and the query hold to it, so
  // neither is left pointing at it.
  delete db;
  EXPECT_EQ(tr.DefaultDatabase(), nullptr);
  EXPECT_EQ(q.Database(), nullptr);
}

}  // namespace
