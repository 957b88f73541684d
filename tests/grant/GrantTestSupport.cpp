/*
 * Support for the window tests: SetUp gives each test a temporary prefix, the program file, the
 * kit folder and a scripted operator that records message boxes; Open builds the window and runs
 * its creation step; Click presses the Qt widgets behind the components; QueryRows reads rows as
 * SYSDBA. TearDown releases these in the reverse order.
 */
#include "GrantTestSupport.h"

#include <QCheckBox>
#include <QToolButton>

#include "winhost/winhost.h"

void GrantWindowFixture::SetUp() {
  prefix = std::make_unique<TempPrefix>();
  winhost::SetProgramFile(kProgramFile);
  winhost::CreateDir("C:\\Kit");
  op = std::make_unique<TScriptedOperator>();
}

void GrantWindowFixture::TearDown() {
  // The window is destroyed first, while the operator and the prefix it may use still exist.
  if (form) form->DoDestroy();
  form.reset();
  op.reset();
  prefix.reset();
}

TFormGrantRoleToUser& GrantWindowFixture::Open(std::vector<std::string> arguments) {
  form = std::make_unique<TFormGrantRoleToUser>(std::move(arguments));
  form->DoCreate();
  return *form;
}

void GrantWindowFixture::Click(TToolButton& button) {
  // QAbstractButton::click emits the same signals as a press by the user, so the component's
  // handler runs.
  static_cast<QToolButton*>(button.Handle())->click();
}

void GrantWindowFixture::Click(TCheckBox& box) { static_cast<QCheckBox*>(box.Handle())->click(); }

std::vector<std::string> GrantWindowFixture::ListLines() const {
  std::vector<std::string> out;
  const TStrings& items = form->ListBoxID_Securite.Items();
  for (int i = 0; i < items.Count(); ++i) out.push_back(items.Get(i));
  return out;
}

Rows QueryRows(const std::string& connectionName, const std::string& password, const std::string& sql) {
  TpFIBDatabase db;
  db.DBName = connectionName;
  db.DBParams.Add("user_name=SYSDBA");
  db.DBParams.Add("password=" + password);
  // ISO8859_1 maps each stored byte to one character, so the tests see the column byte for byte.
  db.DBParams.Add("lc_ctype=ISO8859_1");
  db.SetConnected(true);
  TpFIBTransaction tr;
  tr.SetDefaultDatabase(&db);
  tr.StartTransaction();
  TpFIBQuery q;
  q.SetDatabase(&db);
  q.SetTransaction(&tr);
  q.SQL.Add(sql);
  q.ExecQuery();
  Rows rows;
  while (!q.Eof()) {
    std::vector<std::optional<std::string>> row;
    for (int i = 0; i < q.FieldCount(); ++i)
      row.push_back(q.Fields(i).IsNull() ? std::nullopt : std::optional(q.Fields(i).AsString()));
    rows.push_back(std::move(row));
    q.Next();
  }
  q.Close();
  tr.Commit();
  return rows;
}
