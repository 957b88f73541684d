// Step 8 of the migration driver: the kit's role-grant tool copied into every ticked
// application folder, then run unattended on every ticked database that is not an
// interface database.
#include "migration/AjustementFIB_Migration.h"

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "shared/uApplicationLogger.h"
#include "winhost/winhost.h"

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
    AppLogger()->Log("DUNMORAL OK", 250, 0);
  }
  AjouteLog("=> DUNMORAL exécutés", false);
}
