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
    const std::string echec = "Backup de " + path + " n'a pas réussi";
    EchecSi(*this, ArchiveSortie("output", n), echec);
    std::string root;
    GetBaseLocation(root);
    AjouteLog("=> Backup de " + path, false);
    const std::string sortie = FichierSortie("output", n);
    // The command line carries the administrator password: it is never logged, only
    // the tool's output is (RunServerTool).
    LigneGbak gbak;
    gbak.Mots("gbak.exe -b")
        .Chemin("Fichier source", path + ".bkp15")
        .Chemin("Fichier de sauvegarde", BackupFolder() + "\\Database" + IntToStr(n) + ".fbk")
        .Mots("-user sysdba -pas")
        .MotDePasse(settings::SiteAdminPassword())
        .Mots("-V -Y")
        .Chemin("Fichier de sortie", sortie)
        .Dossier(root + "bin");
    EchecSi(*this, gbak.Refus(), echec);
    RunServerTool(gbak.Texte(), root);
    if (!SortieTerminee(sortie, "closing file, committing, and finishing")) throw Exception(echec);
    AjouteLog("backup terminé", false);
  }
  AjouteLog("=> Backup terminés", false);
}
