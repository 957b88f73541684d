// Step 2 of the migration driver: the 1.5 server's service is stopped and removed, its
// configuration files and non-standard UDF libraries are set aside in the working
// folder, the database files are renamed ".bkp15", the old uninstaller runs and the
// old folder is deleted. Nothing is ever moved or renamed over an existing file.
#include "migration/AjustementFIB_Migration.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "rtl/SysUtils.h"
#include "shared/FileInfo.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {

const char* const kRacineInconnue =
    "Le répertoire du Firebird 1.5 est inconnu (BaseLocation vide) : rien n'a été retiré";

// The server programs whose version says which server a root holds.
const char* const kProgrammesServeur[] = {"bin\\fbserver.exe", "bin\\fb_inet_server.exe"};

// Why the server of Root is not the 1.5 one, judged by the version resources of its
// programs, or "" when it is: one of them at least is there, and each one there is 1.5.
std::string PasUnServeur15(const std::string& Root) {
  bool found = false;
  for (const char* name : kProgrammesServeur) {
    if (!winhost::FileExists(Root + name)) continue;
    std::uint32_t ms = 0, ls = 0;
    if (!GetFileVersion(Root + name, ms, ls))
      return "ce n'est pas un serveur Firebird 1.5 : " + std::string(name) + " n'a pas de version";
    if (ms != ((1u << 16) | 5u))
      return "ce n'est pas un serveur Firebird 1.5 : " + std::string(name) + " est en version " +
             FormatFileVersion(ms, ls, false);
    found = true;
  }
  if (!found)
    return "ce n'est pas un serveur Firebird 1.5 : il ne contient ni bin\\fbserver.exe ni bin\\fb_inet_server.exe";
  return "";
}

// The files that the server's own installer puts under its root: the security database,
// the help and sample databases. They go with the folder.
const char* const kBasesDuServeur[] = {"security.fdb", "security2.fdb", "security3.fdb", "help\\help.fdb",
                                       "examples\\employee.fdb", "examples\\empbuild\\employee.fdb"};

// Whether the first bytes of a file are those of a database or of a backup of the tool:
// a database begins with its header page (page type 1, a page size of 1 to 32 KiB at
// offset 16 and an on-disk structure version at 18, little-endian); a backup begins with
// the record of the backup program (0) and its format attribute (2, 4 bytes of value).
bool EstBaseOuSauvegarde(const std::string& head) {
  if (head.size() < 20) return false;
  auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(head[i])); };
  if (byte(0) == 1) {
    const unsigned pageSize = byte(16) | byte(17) << 8;
    const unsigned ods = (byte(18) | byte(19) << 8) & 0x7FFFu;
    return pageSize >= 1024 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0 && ods >= 8 && ods <= 20;
  }
  const unsigned format = byte(3) | byte(4) << 8 | byte(5) << 16 | byte(6) << 24;
  return byte(0) == 0 && byte(1) == 2 && byte(2) == 4 && format >= 1 && format <= 100;
}

// What lies under Root that its deletion would take with it and that is not the server's
// own: the mount points (another file system's folders) and the database and backup
// files, known by what they hold. A link is not followed, nor is a mount point entered.
struct Contenu {
  std::vector<std::string> montages, bases;
};
void Parcours(const std::string& Root, const std::string& relative, Contenu& contenu) {
  for (const winhost::FindEntry& entry : winhost::FindFiles(Root + relative + "*")) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string name = relative + entry.name;
    if (winhost::IsMountPoint(Root + name)) {
      contenu.montages.push_back(Root + name);
    } else if (winhost::IsLink(Root + name)) {
      continue;
    } else if (entry.directory) {
      Parcours(Root, name + "\\", contenu);
    } else {
      bool own = false;
      for (const char* file : kBasesDuServeur) own = own || AnsiSameText(name, file);
      std::string head;
      try {
        head = winhost::ReadFileStart(Root + name, 20);
      } catch (const std::exception&) {
        head.clear();  // a file that cannot be read is no database that the step can keep
      }
      if (!own && EstBaseOuSauvegarde(head)) contenu.bases.push_back(Root + name);
    }
  }
}

std::string Liste(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ; ") + item;
  return out;
}

// Why Root must not be worked on, or "" when it may. Everything the step does happens
// under Root and ends with its deletion, so a root that a stale settings file or a
// wrong answer names (".\", "C:\", a share, the kit's own folder or one above it)
// would empty the wrong place: only an installed server's folder on a local drive
// is taken. Folders and files are compared as they lie on the machine, never as texts.
std::string RootProblem(TFormVelkarin& form, const std::string& Root) {
  const std::string nonLocal = TFormVelkarin::CheminNonLocal(Root);
  if (!nonLocal.empty()) return nonLocal;
  const std::string drive = Root.substr(0, 2);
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
    const std::string db = form.CheminBaseConnu(form.DatabaseItem(i));
    if (db.empty()) continue;
    if (winhost::LiesInside(db, Root)) return "il contient la base de données " + db;
    if (winhost::LiesInside(db + ".bkp15", Root)) return "il contient le fichier " + db + ".bkp15";
  }
  // The backup files lie directly in the backup folder, so a root inside it cannot
  // hold them: only a root that holds the folder is refused (the folder offered by
  // default is a drive root, which holds every root of its drive).
  const std::string backup = form.BackupFolder();
  if (!backup.empty() && winhost::LiesInside(backup, Root)) return "il contient le répertoire de sauvegarde " + backup;
  if (!winhost::FileExists(Root + "bin\\instsvc.exe")) return "il ne contient pas bin\\instsvc.exe";
  // The new server's folder (the server names it once step 3 has run) is not this step's
  // to remove.
  const std::string version = PasUnServeur15(Root);
  if (!version.empty()) return version;
  // What the deletion of the folder would take: another file system's folder mounted in
  // it, a database or a backup that nothing of the list names. These are the operator's
  // to move first.
  Contenu contenu;
  Parcours(Root, "", contenu);
  if (!contenu.montages.empty()) return "il contient le point de montage " + Liste(contenu.montages);
  if (!contenu.bases.empty())
    return "il contient des fichiers de bases de données ou de sauvegardes : " + Liste(contenu.bases);
  return "";
}

// Fails the step before anything under Root is run, moved, renamed or deleted.
void CheckRoot(TFormVelkarin& form, const std::string& Root) {
  if (Root.empty()) throw Exception(kRacineInconnue);
  // The path of every database to rename is known first (an alias that the alias file
  // does not give fails here).
  for (int i = 0; i < form.DatabaseCount(); ++i)
    if (form.DatabaseChecked(i)) form.CheminBase(form.DatabaseItem(i));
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
    SousEtapeFaite(1);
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
    SousEtapeFaite(2);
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
    const std::string P = CheminBase(DatabaseItem(i));
    // Renamed by an earlier run of the step that stopped after it.
    if (!winhost::FileExists(P) && !winhost::DirectoryExists(P) && winhost::FileExists(P + ".bkp15")) {
      AjouteLog("Renommer " + P + " : déjà fait", false);
      continue;
    }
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
