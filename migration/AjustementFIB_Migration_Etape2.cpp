// Step 2 of the migration driver: the 1.5 server's service is stopped and removed, its
// configuration files and non-standard UDF libraries are set aside in the working
// folder, the database files are renamed ".bkp15", the old uninstaller runs and the
// old folder is deleted. Nothing is ever moved or renamed over an existing file.
#include "migration/AjustementFIB_Migration.h"

#include <cctype>

#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {

// A database list item without everything up to and including its first colon.
std::string DatabasePath(const std::string& item) {
  const std::size_t colon = item.find(':');
  return colon == std::string::npos ? item : item.substr(colon + 1);
}

const char* const kRacineInconnue =
    "Le répertoire du Firebird 1.5 est inconnu (BaseLocation vide) : rien n'a été retiré";

bool IsLocalDrive(int type) {
  return type == winhost::kDriveFixed || type == winhost::kDriveRemovable || type == winhost::kDriveRamdisk;
}

// Why Root must not be worked on, or "" when it may. Everything the step does happens
// under Root and ends with its deletion, so a root that a stale settings file or a
// wrong answer names (".\", "C:\", a share, the kit's own folder or one above it)
// would empty the wrong place: only an installed server's folder on a local drive
// is taken. Folders and files are compared as they lie on the machine, never as texts.
std::string RootProblem(TFormVelkarin& form, const std::string& Root) {
  if (Root.size() >= 4 && (Root[0] == '\\' || Root[0] == '/') && (Root[1] == '\\' || Root[1] == '/') &&
      (Root[2] == '?' || Root[2] == '.') && (Root[3] == '\\' || Root[3] == '/'))
    return "c'est un chemin " + Root.substr(0, 4) + " (chemin étendu ou de périphérique)";
  if (Root.rfind("\\\\", 0) == 0 || Root.rfind("//", 0) == 0) return "c'est un chemin réseau";
  const bool drivePath = Root.size() >= 3 && std::isalpha(static_cast<unsigned char>(Root[0])) &&
                         Root[1] == ':' && (Root[2] == '\\' || Root[2] == '/');
  if (!drivePath) return "ce n'est pas un chemin absolu";
  const std::string drive = Root.substr(0, 2);
  if (!IsLocalDrive(winhost::GetDriveType(drive + "\\"))) return "le disque " + drive + " n'est pas un disque local";
  const std::string folder = ExcludeTrailingPathDelimiter(winhost::FullPath(Root));
  if (folder.size() <= 3) return "c'est la racine du disque " + drive;
  // The step appends file names to Root as it stands.
  if (Root.back() != '\\') return "il ne se termine pas par \\";
  for (const winhost::Drive& d : winhost::Drives()) {
    const std::string other = std::string(1, d.letter) + ":";
    if (winhost::SameFile(other + "\\", Root)) return "c'est la racine du disque " + other;
    if (winhost::LiesInside(other + "\\", Root)) return "il contient la racine du disque " + other;
  }

  // What the later steps need: Root may neither hold it nor lie inside it.
  const std::string work = winhost::CurrentDir();
  if (winhost::LiesInside(work, Root)) return "c'est le répertoire de travail ou un répertoire au-dessus de lui";
  if (winhost::LiesInside(Root, work)) return "il est dans le répertoire de travail " + work;
  const std::string program = ExtractFileDir(winhost::ProgramFile());
  if (winhost::LiesInside(program, Root)) return "c'est le répertoire du programme ou un répertoire au-dessus de lui";
  if (winhost::LiesInside(Root, program)) return "il est dans le répertoire du programme " + program;
  for (int i = 0; i < form.FolderCount(); ++i) {
    const std::string app = form.FolderItem(i);
    if (winhost::LiesInside(app, Root)) return "il contient le répertoire d'application " + app;
    if (winhost::LiesInside(Root, app)) return "il est dans le répertoire d'application " + app;
  }
  for (int i = 0; i < form.DatabaseCount(); ++i) {
    const std::string db = DatabasePath(form.DatabaseItem(i));
    if (winhost::LiesInside(db, Root)) return "il contient la base de données " + db;
    if (winhost::LiesInside(db + ".bkp15", Root)) return "il contient le fichier " + db + ".bkp15";
  }
  // The backup files lie directly in the backup folder, so a root inside it cannot
  // hold them: only a root that holds the folder is refused (the folder offered by
  // default is a drive root, which holds every root of its drive).
  const std::string backup = form.BackupFolder();
  if (!backup.empty() && winhost::LiesInside(backup, Root)) return "il contient le répertoire de sauvegarde " + backup;
  if (!winhost::FileExists(Root + "bin\\instsvc.exe")) return "il ne contient pas bin\\instsvc.exe";
  return "";
}

// Fails the step before anything under Root is run, moved, renamed or deleted.
void CheckRoot(TFormVelkarin& form, const std::string& Root) {
  if (Root.empty()) throw Exception(kRacineInconnue);
  const std::string problem = RootProblem(form, Root);
  if (!problem.empty())
    throw Exception("Le répertoire du Firebird 1.5 \"" + Root + "\" est refusé (" + problem +
                    ") : rien n'a été retiré");
}

}  // namespace

void TFormVelkarin::DesinstallationFB15() {
  std::string Root;
  // Sub-step 1: the service is stopped.
  if (FSousEtape >= 1) {
    AjouteLog("Sous-Étape déjà faite => Arrêt du Service", false);
    Root = FLastBaseLocation;
    AjouteLog("BaseLocation=" + Root, false);
    CheckRoot(*this, Root);
  } else {
    AjouteLog("Désinstallation du Firebird 1.5 commencée.", false);
    GetBaseLocation(Root);
    AjouteLog("BaseLocation=" + Root, false);
    CheckRoot(*this, Root);
    AjouteLog("=> Arrêt du Service", false);
    const std::string output = RunServerTool("instsvc.exe stop", Root);
    if (!HasPhrase(output, "successfully stopped")) {
      if (HasPhrase(output, "Access is denied"))
        AjouteLog(">>>>>> Vérifiez si Velkarin a été démarré en tant qu'Administrateur", false);
      throw Exception("Le service n'a pas pu être stoppé");
    }
    AjouteLog("Service stoppé", false);
    FSousEtape = 1;
  }

  // Sub-step 2: the service is removed.
  if (FSousEtape >= 2) {
    AjouteLog("Sous-Étape déjà faite => Désinstallation du Service", false);
  } else {
    AjouteLog("=> Désinstallation Service", false);
    const std::string output = RunServerTool("instsvc.exe remove", Root);
    if (!HasPhrase(output, "successfully deleted") || HasPhrase(output, "not deleted"))
      throw Exception("Le service n'a pas pu être désinstallé");
    AjouteLog("Service désinstallé", false);
    AjouteLog("=> Retirer fichiers de configuration et répertoire", false);
    FSousEtape = 2;
  }

  // The configuration files go aside in the working folder, never over an earlier one.
  for (const char* name : {"Aliases.conf", "Firebird.conf", "Firebird.log"}) {
    const std::string N = name;
    if (!winhost::FileExists(Root + N)) continue;
    if (!winhost::MoveFile(Root + N, ".\\FB15_" + N)) throw Exception("Erreur sur le MoveFile de " + N);
    AjouteLog("Move " + N, false);
  }

  // The non-standard UDF libraries go aside too; the two standard ones stay and go
  // with the old folder. (No bare-name deletion of "fbudf.dll" or "ib_udf.dll" here:
  // a bare name would be the working folder's, which is the kit's.) Only files that lie
  // in the old folder itself are taken: a UDF folder or a library that is a link (a
  // junction) leads elsewhere, the system folder say, and stays where it is.
  const std::string udf = Root + "\\UDF";
  if (winhost::IsLink(udf)) {
    AjouteLog("Le répertoire UDF est un lien : il est laissé en place", false);
  } else if (winhost::DirectoryExists(udf)) {
    const std::vector<winhost::FindEntry> entries = winhost::FindFiles(udf + "\\*.dll");
    if (!entries.empty()) AjouteLog("Des librairies UDF non standards", false);
    for (const winhost::FindEntry& entry : entries) {
      if (AnsiSameText(entry.name, "FBUDF.DLL") || AnsiSameText(entry.name, "IB_UDF.DLL")) continue;
      if (entry.directory || winhost::IsLink(udf + "\\" + entry.name)) {
        AjouteLog(entry.name + " n'est pas un fichier : laissé en place", false);
        continue;
      }
      if (!winhost::MoveFile(udf + "\\" + entry.name, ".\\FB15UDF_" + entry.name))
        throw Exception("Erreur sur le déplacement de " + entry.name);
      AjouteLog("Déplacement de " + entry.name, false);
    }
  }

  // The database files keep their content under a new name, never over an existing file.
  AjouteLog("Renommage des bases de données", false);
  for (int i = 0; i < DatabaseCount(); ++i) {
    if (!DatabaseChecked(i)) continue;
    const std::string P = DatabasePath(DatabaseItem(i));
    if (!winhost::MoveFile(P, P + ".bkp15")) throw Exception("Renommage de " + P + " a échoué");
    AjouteLog("Renommer " + P + " : OK", false);
  }

  if (winhost::FileExists(Root + "unins000.exe")) {
    AjouteLog("Appel du Uninstaller de Windows", false);
    RunProgram(Root + "unins000.exe", "", SW_SHOWNORMAL, true);  // its exit code does not matter
  }

  // What is left of the old folder; a failure here does not end the step.
  if (!DeleteFiles(Root)) {
    AjouteLog(">>>> Erreur sur la suppression du répertoire FB15", true);
    AjouteLog("Si le Firebird 1.5 est encore présent dans le menu \"démarrer\", il faudrait le "
              "désinstaller dans Windows avant de passer à l'étape suivante",
              false);
  }
  AjouteLog("Désinstallation du Firebird 1.5 terminée", false);
}
