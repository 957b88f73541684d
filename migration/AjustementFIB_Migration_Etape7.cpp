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
// A backup file is restored only into the database it was made from, and only while its
// source holds what it held when the backup was made (the server's bookkeeping aside): the
// error line that says why not (naming what the record says and what is there), or "".
std::string OrigineRefusee(TFormVelkarin& form, const std::string& fbk, const std::string& path) {
  const Origine origine = LitOrigine(fbk);
  if (origine.base.empty())
    return ">>> Fichier " + fbk + " : rien ne dit de quelle base il est la sauvegarde (" + FichierOrigine(fbk) +
           " manque), il n'est pas restauré dans " + path;
  if (!MemeBase(origine.base, path))
    return ">>> Fichier " + fbk + " : sauvegarde de " + origine.base + ", il n'est pas restauré dans " + path;
  const std::string source = path + ".bkp15";
  const std::string relancer = ", il n'est pas restauré dans " + path + " : refaites l'étape \"Backup des BD\"";
  // A record of an earlier kit does not say what the source held.
  if (origine.empreinte.empty())
    return ">>> Fichier " + fbk + " : " + FichierOrigine(fbk) + " ne dit pas dans quel état était " + source +
           " lors de la sauvegarde" + relancer;
  const std::string avant = "sauvegarde de " + source;
  if (!FileExists(source)) return ">>> Fichier " + fbk + " : " + avant + " ; ce fichier n'est plus là" + relancer;
  std::string maintenant;
  try {
    maintenant = winhost::DatabasePageDigest(source);
  } catch (const std::exception& e) {
    return ">>> Fichier " + fbk + " : " + avant + " ; ce fichier ne se lit plus (" + e.what() + ")" + relancer;
  }
  if (maintenant == origine.empreinte) return "";
  // Changed since: by a client that the server still serves, or by anything else.
  bool ouverte = false;
  try {
    ouverte = form.BaseOuverteSurServeur(source);
  } catch (const std::exception&) {
    // no server to ask: nobody holds it open through one
  }
  if (ouverte)
    return ">>> Fichier " + fbk + " : " + avant + " ; ce fichier a changé depuis et un client le tient encore ouvert "
           "sur le serveur, il n'est pas restauré dans " + path +
           " : refaites l'étape \"Déconnexion des utilisateurs Firebird\", puis l'étape \"Backup des BD\"";
  return ">>> Fichier " + fbk + " : " + avant + " ; ce fichier a changé depuis (ses données ne sont plus celles de la "
         "sauvegarde)" + relancer;
}
// The parked backup file of database n and its record in the working folder, where a
// restore that went through leaves them.
std::string Parked(int n) { return ".\\Database" + IntToStr(n) + ".fbk"; }
// Whether the file that holds the database's name is the one this step restored, as the
// record of the backup file fbk names it (the record beside the backup file until it is
// parked, then the parked one). A file put there by anyone else is not.
bool RestaurationEnPlace(const std::string& path, const std::string& fbk) {
  const Origine origine = LitOrigine(fbk);
  const std::optional<winhost::FileInformation> enPlace = winhost::GetFileInformation(path);
  return enPlace && !origine.restauration.empty() && MemeBase(origine.base, path) &&
         origine.restauration == IdentiteFichier(*enPlace);
}
// The backup file and its record leave the backup folder for the working folder; what an
// earlier run has already moved stays where it is. The error line that says what could
// not be moved and why, or "": the step fails then, and its next run moves what is left.
std::string RangeSauvegarde(const std::string& fbk, const std::string& parked) {
  if (FileExists(fbk) && !winhost::MoveFile(fbk, parked))
    return ">>> Fichier FBK n'a pas pu être déplacé : " + fbk + " vers " + parked + " (" +
           SysErrorMessage(winhost::LastError()) + ")";
  // The record goes with its backup file; one left there by an earlier run is stale.
  const std::string origine = FichierOrigine(parked);
  if (!FileExists(FichierOrigine(fbk))) return "";
  if (FileExists(origine)) DeleteFile(origine);
  if (!winhost::MoveFile(FichierOrigine(fbk), origine))
    return ">>> Fichier " + FichierOrigine(fbk) + " n'a pas pu être déplacé vers " + origine + " (" +
           SysErrorMessage(winhost::LastError()) + ")";
  return "";
}
}  // namespace

void TFormVelkarin::RestoreBD() {
  const int count = DatabaseCount();
  // The backups restored but not parked: each is named in the step's failure.
  std::string nonRangees;
  auto range = [&](const std::string& fbk, const std::string& parked) {
    const std::string ligne = RangeSauvegarde(fbk, parked);
    if (ligne.empty()) return;
    AjouteLog(ligne, true);
    nonRangees += (nonRangees.empty() ? "" : ", ") + fbk;
  };
  for (int n = 0; n < count; ++n) {
    if (!DatabaseChecked(n)) continue;
    const std::string item = DatabaseItem(n);
    const std::string path = CheminBase(item);
    const std::string echec = "Restore de " + path + " n'a pas réussi";
    const std::string parked = Parked(n);
    const std::string fbk = FichierSauvegarde(*this, n);
    // Restored already, as the machine shows it: the file in place is the one this step
    // restored. Stopped before its backup file was parked, it is parked now.
    const bool parque = RestaurationEnPlace(path, parked);
    if (parque || RestaurationEnPlace(path, fbk)) {
      AjouteLog("=> Restore de " + path + " déjà fait (sauvegarde rangée sous " + parked + ")", false);
      if (!parque) range(fbk, parked);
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

    const std::string target = path + ".restoring";
    const LigneGbak gbak = LigneRestore(*this, n, root, pageSize, buffers);
    EchecSi(*this, gbak.Refus(), echec);
    // The restore never takes the place of a file that holds the database's name.
    if (FileExists(path) || DirectoryExists(path))
      EchecSi(*this, ">>> Fichier " + path + " existe déjà : la base n'y est pas restaurée, rien n'a été changé", echec);
    EchecSi(*this, OrigineRefusee(*this, fbk, path), echec);
    EchecSi(*this, SupprimeRestauration(*this, target), echec);
    EchecSi(*this, LanceGbak(*this, gbak, root, FichierSortie("output_restore", n), "finishing, closing, and going home"), echec);

    AjouteLog("restore terminé, renommage fdb et déplacement du fbk", false);
    // Which file this step restored is noted before it takes the name, so that a driver
    // stopped right after the rename knows it again.
    const std::optional<winhost::FileInformation> restauree = winhost::GetFileInformation(target);
    if (!restauree) EchecSi(*this, ">>> Fichier " + FichierOrigine(fbk) + " n'a pas pu être écrit", echec);
    EchecSi(*this, NoteRestauration(fbk, *restauree), echec);
    // A file that took the name meanwhile stays as it is, and so does the restore.
    if (!RenameFile(target, path))
      EchecSi(*this,
              ">>> Fichier " + target + " n'a pas pu être renommé en " + path +
                  " : la base restaurée reste sous ce nom, le fichier FBK n'est pas déplacé",
              echec);
    range(fbk, parked);
  }
  if (!nonRangees.empty())
    throw Exception("Restore des BD : les bases sont restaurées, mais " + nonRangees +
                    " n'a pas pu être rangé dans le dossier du kit (voir ci-dessus) ; relancez l'étape pour le ranger");
  AjouteLog("=> Restore terminés", false);
}
