// Step 7 of the migration driver: every backup file restored on the new server under
// a temporary name, which takes the database's name once the restore has succeeded;
// the backup file is then parked in the working folder.
#include "migration/AjustementFIB_Migration.h"

#include "migration/AjustementFIB_Migration_BD.h"
#include "rtl/SysUtils.h"
#include "shared/Global_USB.h"
#include "winhost/winhost.h"

using namespace sauvegardebd;

namespace {
constexpr std::int32_t kPageMin = 4096;
constexpr std::int32_t kPageMax = 16384;
constexpr std::int32_t kMemoireBuffers = 335544320;  // 320 MiB of page buffers at most

// A target file left behind by a restore that stopped half-way: the tool will not write
// over it, so every later run would fail. It is the kit's own temporary file and is
// deleted, with a line that says so, unless it is a database of the list (an item named
// like another one + ".restoring", whatever letter case, separators, drive letter or
// link either is written with). The error line when it stays, or "".
std::string SupprimeRestauration(TFormVelkarin& form, const std::string& target) {
  if (!FileExists(target) && !DirectoryExists(target)) return "";
  bool base = false;
  for (int i = 0; i < form.DatabaseCount() && !base; ++i)
    base = winhost::SameFile(form.CheminBaseConnu(form.DatabaseItem(i)), target);
  if (base || !DeleteFile(target)) return ">>> Fichier " + target + " n'a pas pu être supprimé";
  form.AjouteLog(">> Fichier " + target + " d'une restauration interrompue supprimé", false);
  return "";
}
// A backup file is restored only into the database it was made from: the error line
// that names both when its record names another database, or when it has none.
std::string OrigineRefusee(const std::string& fbk, const std::string& path) {
  const std::string origine = OrigineDe(fbk);
  if (origine.empty())
    return ">>> Fichier " + fbk + " : rien ne dit de quelle base il est la sauvegarde (" + FichierOrigine(fbk) +
           " manque), il n'est pas restauré dans " + path;
  if (!MemeBase(origine, path))
    return ">>> Fichier " + fbk + " : sauvegarde de " + origine + ", il n'est pas restauré dans " + path;
  return "";
}
// The parked backup file of database n and its record in the working folder, where a
// restore that went through leaves them.
std::string Parked(int n) { return ".\\Database" + IntToStr(n) + ".fbk"; }
// A database that this step has already restored, as the machine shows it: its file in
// place, and its backup file parked in the working folder with the record that names
// it. A run resumed after a later database failed goes on from there; a restore that
// did not end left no file under the name, and its backup file where it was.
bool DejaRestauree(const std::string& path, int n) {
  return FileExists(path) && FileExists(Parked(n)) && MemeBase(OrigineDe(Parked(n)), path);
}
}  // namespace

void TFormVelkarin::RestoreBD() {
  const int count = DatabaseCount();
  for (int n = 0; n < count; ++n) {
    if (!DatabaseChecked(n)) continue;
    const std::string item = DatabaseItem(n);
    const std::string path = CheminBase(item);
    const std::string echec = "Restore de " + path + " n'a pas réussi";
    const std::string parked = Parked(n);
    if (DejaRestauree(path, n)) {
      AjouteLog("=> Restore de " + path + " déjà fait (sauvegarde rangée sous " + parked + ")", false);
      continue;
    }
    std::string root;
    GetBaseLocation(root);
    EchecSi(*this, ArchiveSortie("output_restore", n), echec);
    AjouteLog("=> Restore de " + path, false);

    const std::int32_t cluster = GetClusterSize(path.substr(0, 3));
    std::int32_t pageSize = cluster;
    if (cluster > kPageMax || cluster < kPageMin) {
      AjouteLog(">> ClusterSize = " + IntToStr(cluster), true);
      pageSize = cluster > kPageMax ? kPageMax : kPageMin;
    }
    std::int32_t buffers = kMemoireBuffers / pageSize;
    if (HasPhrase(item, "interface")) buffers /= 10;

    const std::string fbk = FichierSauvegarde(*this, n);
    const std::string target = path + ".restoring";
    const LigneGbak gbak = LigneRestore(*this, n, root, pageSize, buffers);
    EchecSi(*this, gbak.Refus(), echec);
    // The restore never takes the place of a file that holds the database's name.
    if (FileExists(path) || DirectoryExists(path))
      EchecSi(*this, ">>> Fichier " + path + " existe déjà : la base n'y est pas restaurée, rien n'a été changé", echec);
    EchecSi(*this, OrigineRefusee(fbk, path), echec);
    EchecSi(*this, SupprimeRestauration(*this, target), echec);
    EchecSi(*this, LanceGbak(*this, gbak, root, FichierSortie("output_restore", n), "finishing, closing, and going home"), echec);

    AjouteLog("restore terminé, renommage fdb et déplacement du fbk", false);
    // A file that took the name meanwhile stays as it is, and so does the restore.
    if (!RenameFile(target, path))
      EchecSi(*this,
              ">>> Fichier " + target + " n'a pas pu être renommé en " + path +
                  " : la base restaurée reste sous ce nom, le fichier FBK n'est pas déplacé",
              echec);
    if (!winhost::MoveFile(fbk, parked)) {
      AjouteLog(">>> Fichier FBK n'a pas pu être déplacé", true);
    } else {
      // The record goes with its backup file; one left there by an earlier run is stale.
      const std::string origine = FichierOrigine(parked);
      if (FileExists(origine)) DeleteFile(origine);
      if (!winhost::MoveFile(FichierOrigine(fbk), origine))
        AjouteLog(">>> Fichier " + FichierOrigine(fbk) + " n'a pas pu être déplacé", true);
    }
  }
  AjouteLog("=> Restore terminés", false);
}
