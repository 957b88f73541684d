// Step 6 of the migration driver: a backup of every ticked database, read from the
// 1.5 file that step 2 renamed to ".bkp15", into the backup folder.
#include "migration/AjustementFIB_Migration.h"

#include "migration/AjustementFIB_Migration_BD.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Settings.h"

using namespace sauvegardebd;

void TFormVelkarin::BackupBD() {
  const int count = DatabaseCount();
  for (int n = 0; n < count; ++n) {
    if (!DatabaseChecked(n)) continue;
    const std::string path = CheminBase(DatabaseItem(n));
    ArchiveSortie("output", n);
    std::string root;
    GetBaseLocation(root);
    AjouteLog("=> Backup de " + path, false);
    const std::string sortie = FichierSortie("output", n);
    // The command line carries the administrator password: it is never logged, only
    // the tool's output is (RunServerTool).
    const std::string commande = "gbak.exe -b " + Guillemets(path + ".bkp15") + " " +
                                 Guillemets(BackupFolder() + "\\Database" + IntToStr(n) + ".fbk") +
                                 " -user sysdba -pas " + settings::SiteAdminPassword() + " -V -Y " +
                                 Guillemets(sortie);
    RunServerTool(commande, root);
    if (!SortieTerminee(sortie, "closing file, committing, and finishing"))
      throw Exception("Backup de " + path + " n'a pas réussi");
    AjouteLog("backup terminé", false);
  }
  AjouteLog("=> Backup terminés", false);
}
