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
    // The source's state once the tool is done with it (the server writes the header of a
    // database that it opens, so the tool's own run changes its last-write time): step 7
    // restores this backup only while the source is still so.
    const std::string source = path + ".bkp15";
    const std::optional<winhost::FileInformation> etat = winhost::GetFileInformation(source);
    if (!etat) EchecSi(*this, ">>> Fichier " + source + " : sa taille et sa date n'ont pas pu être lues", echec);
    EchecSi(*this, NoteOrigine(fbk, path, *etat), echec);
    AjouteLog("backup terminé", false);
  }
  AjouteLog("=> Backup terminés", false);
}
