// Step 8 of the migration driver: the kit's role-grant tool copied into every ticked
// application folder, then run unattended on every ticked database that is not an
// interface database, and its work checked in the database afterwards.
#include "migration/AjustementFIB_Migration.h"

#include <exception>
#include <memory>
#include <set>
#include <vector>

#include "fib/pFIB.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/Global_FIB.h"
#include "shared/Global_File.h"
#include "shared/Global_Settings.h"
#include "shared/uApplicationLogger.h"
#include "winhost/winhost.h"

namespace {

// How many user names a failure text lists before it stops.
constexpr std::size_t kNomsMontres = 10;

// "user_1, user_2, ..." for the failure text.
std::string Liste(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kNomsMontres; ++i) out += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNomsMontres) out += ", ...";
  return out;
}

// What the role-grant tool's run must leave in the database: every application user of
// SECURITE has its server user ("user_" + ID) and holds role_administrateur. The error
// text that names those who lack either, or "".
std::string TravailManquant(TFormVelkarin& form, const std::string& Database) {
  const std::size_t colon = Database.find(':');
  std::set<std::string> users;
  for (const std::string& user : form.UsagersServeur(colon == std::string::npos ? std::string() : Database.substr(0, colon)))
    users.insert(winhost::AnsiUpper(user));

  ConnectionGuard connection(*form.FIBDatabase);  // outlives the query below
  form.ConnecteBase(Database);
  std::unique_ptr<TpFIBQuery> query(TGlobalFIB::CreateQueryAndTransaction(
      nullptr, form.FIBDatabase, true,
      "select s.ID_SECURITE, (select count(*) from RDB$USER_PRIVILEGES p where p.RDB$USER = 'USER_' || "
      "s.ID_SECURITE and p.RDB$RELATION_NAME = 'ROLE_ADMINISTRATEUR' and p.RDB$PRIVILEGE = 'M') "
      "from SECURITE s order by s.ID_SECURITE",
      true));
  query->Transaction()->StartTransaction();
  query->ExecQuery();
  std::vector<std::string> sansUsager, sansRole;
  for (; !query->Eof(); query->Next()) {
    const std::string name = "user_" + IntToStr(query->Fields(0).AsInteger());
    if (users.count(winhost::AnsiUpper(name)) == 0) sansUsager.push_back(name);
    if (query->Fields(1).AsInteger() == 0) sansRole.push_back(name);
  }
  query->Close();
  query->Transaction()->Commit();

  std::string manque;
  if (!sansUsager.empty()) manque = "sans usager serveur : " + Liste(sansUsager);
  if (!sansRole.empty())
    manque += std::string(manque.empty() ? "" : " ; ") + "sans le rôle role_administrateur : " + Liste(sansRole);
  return manque.empty() ? "" : "DUNMORAL n'a pas fait tout son travail sur DB " + Database + " (" + manque + ")";
}

}  // namespace

void TFormVelkarin::AppelDunmoral() {
  const int folders = FolderCount();
  for (int i = 0; i < folders; ++i) {
    if (!FolderChecked(i)) continue;
    const std::string folder = FolderItem(i);
    AjouteLog("=> Copie du nouveau Dunmoral dans " + folder, false);
    if (!winhost::CopyFile(".\\dunmoral.exe", folder + "\\exec\\dunmoral.exe", false))
      throw Exception("Copie du Dunmoral.exe dans \"" + folder + "\\exec\" a échoué");
    AjouteLog("Copie OK", false);
  }
  const int databases = DatabaseCount();
  for (int i = 0; i < databases; ++i) {
    if (!DatabaseChecked(i)) continue;
    const std::string database = DatabaseItem(i);
    if (HasPhrase(database, "interface")) continue;
    AjouteLog("=> Création .\\Database.ini pour DB " + database, false);
    TStringList ini;
    ini.Add("DatabaseName=" + database);
    ini.SaveToFile(".\\Database.ini");
    AjouteLog("=> Appel de Dunmoral pour DB " + database, false);
    const std::uint32_t code = RunProgram(".\\dunmoral.exe", "AUTO", SW_SHOWNORMAL, true);
    if (code != 0)
      throw Exception("Exécution de DUNMORAL ne s'est pas terminée correctement (" + std::to_string(code) + ")");
    // An exit code of 0 is not enough: the work must be in the database.
    std::string manque;
    try {
      manque = TravailManquant(*this, database);
    } catch (const std::exception& e) {
      throw Exception("Le travail de DUNMORAL sur DB " + database + " n'a pas pu être vérifié : " + e.what());
    }
    if (!manque.empty()) throw Exception(manque);
    Journal("DUNMORAL OK", 250);
  }
  AjouteLog("=> DUNMORAL exécutés", false);
}
