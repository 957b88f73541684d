// Step 7 of the migration driver: every backup file restored on the new server under
// a temporary name, which takes the database's name once the restore has succeeded;
// the backup file is then parked in the working folder.
#include "migration/AjustementFIB_Migration.h"

#include "migration/AjustementFIB_Migration_BD.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Settings.h"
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
    base = winhost::SameFile(CheminBase(form.DatabaseItem(i)), target);
  if (base || !DeleteFile(target)) return ">>> Fichier " + target + " n'a pas pu être supprimé";
  form.AjouteLog(">> Fichier " + target + " d'une restauration interrompue supprimé", false);
  return "";
}
}  // namespace

void TFormVelkarin::RestoreBD() {
  const int count = DatabaseCount();
  for (int n = 0; n < count; ++n) {
    if (!DatabaseChecked(n)) continue;
    const std::string item = DatabaseItem(n);
    const std::string path = CheminBase(item);
    const std::string echec = "Restore de " + path + " n'a pas réussi";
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

    const std::string fbk = BackupFolder() + "\\Database" + IntToStr(n) + ".fbk";
    const std::string sortie = FichierSortie("output_restore", n);
    const std::string target = path + ".restoring";
    // The command line carries the administrator password: it is never logged, only
    // the tool's output is (RunServerTool).
    LigneGbak gbak;
    gbak.Mots("gbak.exe -c")
        .Chemin("Fichier de sauvegarde", fbk)
        .Chemin("Fichier restauré", target)
        .Mots("-FIX_FSS_DATA ISO8859_1 -FIX_FSS_METADATA ISO8859_1 -user sysdba -pas")
        .MotDePasse(settings::SiteAdminPassword())
        .Mots("-page_size " + IntToStr(pageSize) + " -BUFFERS " + IntToStr(buffers) + " -V -Y")
        .Chemin("Fichier de sortie", sortie)
        .Dossier(root + "bin");
    EchecSi(*this, gbak.Refus(), echec);
    EchecSi(*this, SupprimeRestauration(*this, target), echec);
    RunServerTool(gbak.Texte(), root);
    if (!SortieTerminee(sortie, "finishing, closing, and going home")) throw Exception(echec);

    AjouteLog("restore terminé, renommage fdb et déplacement du fbk", false);
    if (!RenameFile(target, path))
      AjouteLog(">>> Fichier " + path + ".restoring n'a pas pu être renommé (et fichier FBK déplacé)", true);
    if (!winhost::MoveFile(fbk, ".\\Database" + IntToStr(n) + ".fbk"))
      AjouteLog(">>> Fichier FBK n'a pas pu être déplacé", true);
  }
  AjouteLog("=> Restore terminés", false);
}
