// The data set as the role-grant tool uses it: a select with typed parameters, edit and
// post through the update statement, refresh, trimmed fixed-length text, NULL for empty.
#include "tests/fib/FibServerTest.h"

namespace {

class DataSetTest : public FibServerTest {
 protected:
  // Each test gets a database of its own, named with a counter that grows on every SetUp, so an
  // update one test commits never reaches another. The rows cover short text, NULL, text filling
  // all 16 characters, an accented character, and id 90000, which lies outside the 57 to 60 range
  // that the range test selects.
  void SetUp() override {
    static int n = 0;
    path_ = Server().CreateDatabase("securite" + std::to_string(++n),
                                    "create table securite (id_securite integer not null primary key, "
                                    "motdepasse char(16));\n"
                                    "insert into securite values (57, 'abc');\n"
                                    "insert into securite values (58, null);\n"
                                    "insert into securite values (59, '1234567890123456');\n"
                                    "insert into securite values (60, 'é');\n"
                                    "insert into securite values (90000, 'x');\n");
    Connect(db, ConnectionName(path_));
    tr.SetDefaultDatabase(&db);
    // These are the same four lines that CreateTransaction gives a writable no-wait transaction,
    // in a different order.
    tr.TRParams.SetText("write\nnowait\nread_committed\nrec_version");
    tr.TPBMode = tpbDefault;
    db.SetDefaultTransaction(&tr);
    ds.SetDatabase(&db);
    ds.SetTransaction(&tr);
    // poTrimCharFields is why "abc" reads back without the 13 blanks of its char(16) column; a
    // plain query keeps them. poRefreshAfterPost re-reads the row through RefreshSQL, which is how
    // a posted empty string reads back as NULL. poStartTransaction lets Open start tr.
    ds.Options = poTrimCharFields | poRefreshAfterPost | poStartTransaction;
    ds.SelectSQL.SetText("select id_securite, motdepasse from securite");
    // The key is matched on the value read before the edit (:OLD_ID_SECURITE), and the new value
    // comes from the field of the same name.
    ds.UpdateSQL.SetText("update securite set motdepasse = :MOTDEPASSE where id_securite = :OLD_ID_SECURITE");
    ds.RefreshSQL.SetText("select id_securite, motdepasse from securite where id_securite = :OLD_ID_SECURITE");
  }

  // The stored passwords of the database as another connection sees them.
  std::string Stored(int id) {
    // Reads through another connection, so only committed values show, and coalesce lets NULL
    // print as "<NULL>". The value follows "M " and its padding. For example "M    abc  \r\n"
    // gives "abc". "?" means that no such line was printed.
    std::string out = Server().RunSql(path_, "set list on; select coalesce(motdepasse, '<NULL>') as m "
                                             "from securite where id_securite = " + std::to_string(id) + ";");
    auto p = out.find("M ");
    if (p == std::string::npos) return "?";
    std::string v = out.substr(out.find_first_not_of(' ', p + 1));
    return v.substr(0, v.find_last_not_of(" \r\n") + 1);
  }

  std::string path_;
  TpFIBDatabase db;
  TpFIBTransaction tr;
  TpFIBDataSet ds;
};

TEST_F(DataSetTest, RangeSelectReadsTrimmedTextAndNullAsEmpty) {
  ds.SelectSQL.SetText("select id_securite, motdepasse from securite where id_securite between :debut and :fin "
                       "order by id_securite");
  // Parameter names match regardless of case ("debut" against :debut, "FIN" against :fin). The
  // bounds are given as text for an integer column.
  ds.ParamByName("debut").SetAsString("57");  // typed texts, handed over as values
  ds.ParamByName("FIN").SetAsString("60");
  ds.Prepare();
  ds.Open();
  EXPECT_TRUE(tr.Active());  // started by the opening
  ds.FetchAll();
  // FetchAll comes before the count: ids 57 to 60 match, and 90000 does not.
  EXPECT_EQ(ds.RecordCount(), 4);
  ds.First();
  std::vector<std::string> seen;
  // The NULL row reads as empty text, so the "(null)" mark is what tells it apart from an empty
  // value.
  for (; !ds.Eof(); ds.Next())
    seen.push_back(std::to_string(ds.FieldByName("ID_SECURITE").AsInteger()) + "=" +
                   ds.FieldByName("motdepasse").AsString() + (ds.Fields(1).IsNull() ? "(null)" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"57=abc", "58=(null)", "59=1234567890123456", "60=é"}));
  ds.Close();
  // The values stay for the next opening.
  ds.Open();
  ds.FetchAll();
  EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DataSetTest, EditPostRefreshAndCommit) {
  ds.SelectSQL.SetText("select id_securite, motdepasse from securite where id_securite = :id");
  ds.ParamByName("id").SetAsString("57");
  ds.Open();
  ASSERT_FALSE(ds.Eof());
  ds.Edit();
  ds.FieldByName("MOTDEPASSE").SetAsString("CODE0000000057ab");
  ds.Post();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("MOTDEPASSE").AsString(), "CODE0000000057ab");
  // The update was posted but not committed, so the other connection still reads the old value.
  EXPECT_EQ(Stored(57), "abc");  // nothing is committed before the end
  ds.Close();

  ds.ParamByName("id").SetAsString("58");
  ds.Open();
  ds.Edit();
  // The empty string is stored as NULL, as both the refreshed field and the committed value show.
  ds.FieldByName("MOTDEPASSE").SetAsString("");
  ds.Post();
  EXPECT_TRUE(ds.FieldByName("MOTDEPASSE").IsNull());  // as read again after the post
  ds.Close();
  // Committing tr, the data set's transaction, makes both updates visible to Stored.
  tr.Commit();
  EXPECT_EQ(Stored(57), "CODE0000000057ab");
  EXPECT_EQ(Stored(58), "<NULL>");
}

TEST_F(DataSetTest, FailedPostStaysInEditAndCancelRestores) {
  ds.Open();
  ASSERT_FALSE(ds.Eof());
  // This is the first row of an unordered select; the test compares it only with itself.
  std::string before = ds.FieldByName("MOTDEPASSE").AsString();
  ds.Edit();
  // Seventeen characters for a char(16) column: the server refuses the post, and the data set
  // stays in dsEdit until Cancel restores the value read before Edit.
  ds.FieldByName("MOTDEPASSE").SetAsString("seventeen chars!!");  // longer than the column
  EXPECT_THROW(ds.Post(), EFIBInterBaseError);
  EXPECT_EQ(ds.State(), dsEdit);
  ds.Cancel();
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("MOTDEPASSE").AsString(), before);
  // In browse state a field refuses writes.
  EXPECT_THROW(ds.FieldByName("MOTDEPASSE").SetAsString("x"), EFIBError);  // not in edit mode
}

TEST_F(DataSetTest, TypedIdThatIsNoNumberFailsAtOpen) {
  ds.SelectSQL.SetText("select id_securite, motdepasse from securite where id_securite = :id");
  // The text is one integer value and is never part of the statement, so the server's conversion
  // fails and Open leaves the data set closed.
  ds.ParamByName("id").SetAsString("57 or 1=1");
  EXPECT_THROW(ds.Open(), EFIBInterBaseError);
  EXPECT_FALSE(ds.Active());
  // An unknown parameter name is a client error.
  EXPECT_THROW(ds.ParamByName("other"), EFIBError);
}

TEST_F(DataSetTest, EmptySelectionIsAtItsEnd) {
  ds.SelectSQL.SetText("select id_securite, motdepasse from securite where id_securite between :a and :b");
  // a = 70 and b = 60 make an empty range.
  ds.ParamByName("a").SetAsInteger(70);
  ds.ParamByName("b").SetAsInteger(60);
  ds.Open();
  ds.FetchAll();
  EXPECT_EQ(ds.RecordCount(), 0);
  ds.First();
  EXPECT_TRUE(ds.Eof());
  // With no current row, the field reads as NULL and Edit is refused.
  EXPECT_TRUE(ds.FieldByName("MOTDEPASSE").IsNull());
  EXPECT_THROW(ds.Edit(), EFIBError);
}

}  // namespace
