// Step 6 of the migration driver: a backup of every ticked database, read from the
// 1.5 file that step 2 renamed to ".bkp15", into the backup folder.
#include "migration/AjustementFIB_Migration.h"

#include "migration/AjustementFIB_Migration_BD.h"
#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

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
    const LigneGbak gbak = LigneBackup(*this, n, root);
    EchecSi(*this, gbak.Refus(), echec);
    // The record of an earlier backup goes first: a backup file that this run does not
    // finish must not pass for one of this database.
    const std::string fbk = FichierSauvegarde(*this, n);
    const std::string origine = FichierOrigine(fbk);
    if (FileExists(origine) && !DeleteFile(origine))
      EchecSi(*this, ">>> Fichier " + origine + " n'a pas pu être supprimé", echec);
    EchecSi(*this, LanceGbak(*this, gbak, root, FichierSortie("output", n), "closing file, committing, and finishing"), echec);
    // What the source holds once the tool is done with it (the tool's own run has the
    // server write its bookkeeping, which the digest leaves out): step 7 restores this
    // backup only while the source still holds the same.
    const std::string source = path + ".bkp15";
    std::string empreinte;
    try {
      empreinte = winhost::DatabasePageDigest(source);
    } catch (const std::exception& e) {
      EchecSi(*this, ">>> Fichier " + source + " n'a pas pu être lu (" + e.what() + ")", echec);
    }
    EchecSi(*this, NoteOrigine(fbk, path, empreinte), echec);
    AjouteLog("backup terminé", false);
  }
  AjouteLog("=> Backup terminés", false);
}
