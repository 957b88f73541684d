// Step 2 of the migration driver: the 1.5 server's service is stopped and removed, its
// configuration files, security database and non-standard UDF libraries are set aside
// in the working folder, the database files are renamed ".bkp15", the old uninstaller
// runs and what the installation put in the old folder is deleted. What the step will
// move and rename is planned and checked from what the machine holds before the
// service is stopped; nothing is ever moved or renamed over an existing file.
#include "migration/AjustementFIB_Migration.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "fib/pFIB.h"
#include "migration/AjustementFIB_Migration_Etat.h"
#include "migration/AjustementFIB_Migration_Noms.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/FileInfo.h"
#include "shared/Global_File.h"
#include "shared/uApplicationLogger.h"
#include "winhost/winhost.h"

namespace {

const char* const kRacineInconnue =
    "Le répertoire du Firebird 1.5 est inconnu (BaseLocation vide) : rien n'a été retiré";

// The server programs whose version says which server a root holds.
const char* const kProgrammesServeur[] = {"bin\\fbserver.exe", "bin\\fb_inet_server.exe"};

}  // namespace

std::string TFormVelkarin::PasUnServeur15(const std::string& Root) {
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

namespace {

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
// entame: the step has already renamed every database on this root (its own record
// says so), so the server's programs may be gone with the uninstaller.
std::string RootProblem(TFormVelkarin& form, const std::string& Root, bool entame) {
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
  if (!entame) {
    if (!winhost::FileExists(Root + "bin\\instsvc.exe")) return "il ne contient pas bin\\instsvc.exe";
    // The new server's folder (the server names it once step 3 has run) is not this
    // step's to remove.
    const std::string version = TFormVelkarin::PasUnServeur15(Root);
    if (!version.empty()) return version;
  }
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
void CheckRoot(TFormVelkarin& form, const std::string& Root, bool entame) {
  if (Root.empty()) throw Exception(kRacineInconnue);
  // The path of every database to rename is known first (an alias that the alias file
  // does not give fails here).
  for (int i = 0; i < form.DatabaseCount(); ++i)
    if (form.DatabaseChecked(i)) form.CheminBase(form.DatabaseItem(i));
  const std::string problem = RootProblem(form, Root, entame);
  if (!problem.empty())
    throw Exception("Le répertoire du Firebird 1.5 \"" + Root + "\" est refusé (" + problem +
                    ") : rien n'a été retiré");
}


// ------------------------------------------------------------------ what the machine shows

// The old service as its service tool reports it ("instsvc.exe q"). When the tool is not
// there: removed if this step has emptied the folder (entame), else Inconnu.
enum class Service { EnMarche, Arrete, Retire, Inconnu };
Service EtatService(TFormVelkarin& form, const std::string& Root, bool entame) {
  if (!winhost::FileExists(Root + "bin\\instsvc.exe")) return entame ? Service::Retire : Service::Inconnu;
  const std::string output = form.RunServerTool("instsvc.exe q", Root);
  if (TFormVelkarin::HasPhrase(output, "NOT installed")) return Service::Retire;
  if (TFormVelkarin::HasPhrase(output, "running")) return Service::EnMarche;
  if (TFormVelkarin::HasPhrase(output, "stopped")) return Service::Arrete;
  return Service::Inconnu;
}

// Whether this migration's step 2 renamed the database P: its record names it and its
// ".bkp15" is there (the same file, whatever the record's spelling).
bool RenommeeParCetteMigration(const std::string& P) {
  if (!winhost::FileExists(P + ".bkp15")) return false;
  const std::vector<std::string> record = etat::BasesRenommees();
  return std::any_of(record.begin(), record.end(),
                     [&](const std::string& r) { return winhost::SameFile(r + ".bkp15", P + ".bkp15"); });
}

// Whether every ticked database lies only as the ".bkp15" that this step made of it.
bool BasesDejaRenommees(TFormVelkarin& form) {
  bool any = false;
  for (int i = 0; i < form.DatabaseCount(); ++i) {
    if (!form.DatabaseChecked(i)) continue;
    const std::string P = form.CheminBaseConnu(form.DatabaseItem(i));
    if (P.empty() || winhost::FileExists(P) || !RenommeeParCetteMigration(P)) return false;
    any = true;
  }
  return any;
}

// ------------------------------------------------------------------ the plan

// The files of the old root that go aside in the working folder, in this order.
const char* const kFichiersMisDeCote[] = {"Aliases.conf", "Firebird.conf", "Firebird.log",
                                          "security.fdb", "security2.fdb", "security3.fdb"};

struct Deplacement {
  std::string source, cible, nom;
};
struct Renommage {
  std::string chemin;
  bool dejaFait = false;  // this migration's ".bkp15" is there, the file is not
};
// What the step will move and rename, made once from what the machine holds.
struct Plan {
  std::vector<Deplacement> fichiers;
  bool udfLien = false;                 // the UDF folder is a link: it stays
  bool librairiesTrouvees = false;      // the UDF folder holds a library
  std::vector<std::string> udfLaisses;  // libraries that are no files: they stay
  std::vector<Deplacement> librairies;
  std::vector<Renommage> bases;
};

bool NomPris(const std::string& path) { return winhost::FileExists(path) || winhost::DirectoryExists(path); }

Plan FaitPlan(TFormVelkarin& form, const std::string& Root) {
  Plan plan;
  for (const char* name : kFichiersMisDeCote)
    if (winhost::FileExists(Root + name)) plan.fichiers.push_back({Root + name, noms::AsideFile(name), name});
  // Only files that lie in the old folder itself are taken: a UDF folder or a library
  // that is a link (a junction) leads elsewhere, the system folder say, and stays. (No
  // bare-name deletion of "fbudf.dll" or "ib_udf.dll": a bare name would be the working
  // folder's, which is the kit's.)
  const std::string udf = Root + "\\UDF";
  if (winhost::IsLink(udf)) {
    plan.udfLien = true;
  } else if (winhost::DirectoryExists(udf)) {
    for (const winhost::FindEntry& entry : winhost::FindFiles(udf + "\\*.dll")) {
      plan.librairiesTrouvees = true;
      if (AnsiSameText(entry.name, "FBUDF.DLL") || AnsiSameText(entry.name, "IB_UDF.DLL")) continue;
      if (entry.directory || winhost::IsLink(udf + "\\" + entry.name))
        plan.udfLaisses.push_back(entry.name);
      else
        plan.librairies.push_back({udf + "\\" + entry.name, noms::AsideUdf(entry.name), entry.name});
    }
  }
  for (int i = 0; i < form.DatabaseCount(); ++i) {
    if (!form.DatabaseChecked(i)) continue;
    const std::string P = form.CheminBase(form.DatabaseItem(i));
    plan.bases.push_back({P, !winhost::FileExists(P) && RenommeeParCetteMigration(P)});
  }
  return plan;
}

// What stops the plan: the line that tells the operator what to do, and the failure.
struct Probleme {
  std::string ligne, echec;
};
std::vector<Probleme> ProblemesDuPlan(const Plan& plan) {
  std::vector<Probleme> out;
  const std::string deplacer = " existe déjà dans le dossier du kit (laissé par une migration précédente ?) : "
                               "déplacez-le hors du dossier du kit, puis relancez l'étape";
  for (const Deplacement& d : plan.fichiers)
    if (NomPris(d.cible)) out.push_back({d.cible + deplacer, "Erreur sur le MoveFile de " + d.nom});
  for (const Deplacement& d : plan.librairies)
    if (NomPris(d.cible)) out.push_back({d.cible + deplacer, "Erreur sur le déplacement de " + d.nom});
  for (const Renommage& b : plan.bases) {
    const std::string& P = b.chemin;
    if (b.dejaFait) continue;
    const std::string garde = etat::CheminRefuse(P);
    if (!garde.empty())
      out.push_back({std::string(etat::kFichierEtat) + " ne peut pas garder le chemin de la base " + P + " (" + garde +
                         ") : renommez son fichier ou décochez-la, puis relancez l'étape",
                     "Renommage de " + P + " a échoué"});
    else if (winhost::FileExists(P)) {
      if (NomPris(P + ".bkp15"))
        out.push_back({P + ".bkp15 existe déjà à côté de la base " + P +
                           " : déplacez-le ailleurs ou décochez la base, puis relancez l'étape",
                       "Renommage de " + P + " a échoué"});
    } else if (winhost::FileExists(P + ".bkp15")) {
      out.push_back({"La base " + P + " n'existe pas, et " + P +
                         ".bkp15 n'a pas été fait par cette migration : remettez la base en place ou "
                         "décochez-la, puis relancez l'étape",
                     "La base " + P + " n'existe pas"});
    } else {
      out.push_back({"La base " + P + " n'existe pas (ni " + P +
                         ".bkp15) : remettez son fichier en place ou décochez-la, puis relancez l'étape",
                     "La base " + P + " n'existe pas"});
    }
  }
  return out;
}

// Fails the step, before anything is stopped, moved or renamed, when the plan cannot
// be carried out whole: every problem gets its line, the first one is the failure.
void VerifiePlan(TFormVelkarin& form, const Plan& plan) {
  const std::vector<Probleme> problemes = ProblemesDuPlan(plan);
  if (problemes.empty()) return;
  for (const Probleme& p : problemes) form.AjouteLog(">>> " + p.ligne, true);
  form.AjouteLog(">>> L'étape n'a rien changé : faites ce qui est dit ci-dessus, puis relancez-la", true);
  throw Exception(problemes.front().echec);
}

// ------------------------------------------------------------------ the old server's users

// A warning: to the logging hub at its level and to the on-screen log.
void Avertit(TFormVelkarin& form, const std::string& Msg) {
  form.Journal(Msg, 50);
  form.MemoLines().Add(FormatDateTime("hh:nn:ss", Now()) + " : " + Msg);
}

// A user that the kit makes again on the new server: SYSDBA and "user_<ID>".
bool UsagerRecree(const std::string& user) {
  const std::string upper = winhost::AnsiUpper(user);
  if (upper == "SYSDBA") return true;
  const std::string prefix = "USER_";
  return upper.size() > prefix.size() && upper.compare(0, prefix.size(), prefix) == 0 &&
         upper.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The old server's users that the kit will not make again, each one warned about.
void LitUsagers(TFormVelkarin& form) {
  std::vector<std::string> users;
  try {
    users = form.UsagersServeur(form.IBServerProperties->ServerName);
  } catch (const std::exception& e) {
    throw Exception(std::string("Les usagers du Firebird 1.5 n'ont pas pu être lus (") + e.what() +
                    ") : rien n'a été arrêté");
  }
  form.FUtilisateursNonRecrees.clear();
  for (const std::string& user : users) {
    if (UsagerRecree(user)) continue;
    form.FUtilisateursNonRecrees.push_back(user);
    Avertit(form, "Attention : l'usager " + user +
                      " du Firebird 1.5 ne sera pas recréé sur le Firebird 2.5 (à recréer à la main, voir le "
                      "README ; l'ancienne base de sécurité est gardée dans le dossier du kit)");
  }
}

// ------------------------------------------------------------------ the old folder

// What a 1.5 server's installation puts in its folder, by place and name (a "*" or "?"
// in the last name, as Windows matches it); a name ending with "\" is one of its
// folders. The simulated server's own files are part of it. Only these are deleted.
const char* const kInstallation15[] = {
    // The root's own files, and those of the simulated server's instance.
    "Aliases.conf", "Firebird.conf", "Firebird.log", "firebird.msg", "security.fdb", "security.fbk",
    "security2.fdb", "security3.fdb", "IPLicense.txt", "IDPLicense.txt", "unins000.exe", "unins000.dat",
    "databases.conf", "plugins.conf", "firebird.pid", "server.out",
    // The programs.
    "bin\\", "bin\\fbserver.exe", "bin\\fb_inet_server.exe", "bin\\fbguard.exe", "bin\\fb_lock_print.exe",
    "bin\\fbclient.dll", "bin\\gds32.dll", "bin\\ib_util.dll", "bin\\msvcrt.dll", "bin\\msvcp60.dll",
    "bin\\gbak.exe", "bin\\gdef.exe", "bin\\gfix.exe", "bin\\gpre.exe", "bin\\gsec.exe", "bin\\gsplit.exe",
    "bin\\gstat.exe", "bin\\instclient.exe", "bin\\instreg.exe", "bin\\instsvc.exe", "bin\\isql.exe",
    "bin\\qli.exe",
    // Documentation, examples, help, headers and link libraries.
    "doc\\", "doc\\*.txt", "doc\\*.pdf", "doc\\*.html", "doc\\sql.extensions\\", "doc\\sql.extensions\\*.txt",
    "examples\\", "examples\\*.c", "examples\\*.h", "examples\\*.e", "examples\\*.sql", "examples\\*.def",
    "examples\\makefile.*", "examples\\employee.fdb", "examples\\empbuild\\", "examples\\empbuild\\*.sql",
    "examples\\empbuild\\employee.fdb", "help\\", "help\\help.fdb", "include\\", "include\\*.h", "lib\\",
    "lib\\*.lib",
    // Character sets, the standard UDF libraries, the simulated server's plugins.
    "intl\\", "intl\\fbintl.dll", "intl\\fbintl.conf", "intl\\libfbintl.so", "UDF\\", "UDF\\fbudf.dll",
    "UDF\\ib_udf.dll", "UDF\\fbudf.sql", "UDF\\ib_udf.sql", "UDF\\ib_udf2.sql", "UDF\\fbudf.so",
    "UDF\\ib_udf.so", "plugins\\", "plugins\\*.so",
    // The server's lock and temporary files, which the simulated server keeps under its root.
    "lock\\", "lock\\*", "tmp\\", "tmp\\*",
};

// How many of the files left in the old folder the log names.
constexpr std::size_t kRestesNommes = 20;

// The folder part ("" or ending with "\") and the name of a relative path.
std::pair<std::string, std::string> Coupe(const std::string& relative) {
  const std::size_t slash = relative.rfind('\\');
  if (slash == std::string::npos) return {"", relative};
  return {relative.substr(0, slash + 1), relative.substr(slash + 1)};
}

// Whether the folder relative ("" or ending with "\") is reached from Root without a link
// or a mount point on the way, itself included.
bool AtteintSansLien(const std::string& Root, const std::string& relative) {
  std::string path = ExcludeTrailingPathDelimiter(Root);
  if (winhost::IsLink(path)) return false;
  for (std::size_t start = 0; start < relative.size();) {
    const std::size_t slash = relative.find('\\', start);
    path += "\\" + relative.substr(start, slash - start);
    if (winhost::IsLink(path)) return false;
    start = slash + 1;
  }
  return winhost::DirectoryExists(path);
}

// Whether the file relative (from Root) is one of the installation's.
bool DeLInstallation(const std::string& relative) {
  const auto [folder, name] = Coupe(relative);
  for (const std::string entry : kInstallation15) {
    if (entry.back() == '\\') continue;
    const auto [entryFolder, mask] = Coupe(entry);
    if (AnsiSameText(entryFolder, folder) && winhost::MatchesMask(name, mask)) return true;
  }
  return false;
}

// Deletes the installation's files under Root, then its folders that are left empty,
// then Root itself when it is empty. A link is deleted, never followed; a mount point
// is neither entered nor deleted.
void SupprimeInstallation(const std::string& Root) {
  std::vector<std::string> folders;
  for (const std::string entry : kInstallation15) {
    if (entry.back() == '\\') {
      folders.push_back(entry);
      continue;
    }
    const std::string folder = Coupe(entry).first;
    if (!AtteintSansLien(Root, folder)) continue;
    for (const winhost::FindEntry& found : winhost::FindFiles(Root + entry)) {
      if (found.name == "." || found.name == "..") continue;
      const std::string path = Root + folder + found.name;
      if (winhost::IsMountPoint(path) || (found.directory && !winhost::IsLink(path))) continue;
      winhost::DeleteFile(path);
    }
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '\\') > std::count(b.begin(), b.end(), '\\');
  });
  for (const std::string& folder : folders)
    if (AtteintSansLien(Root, folder)) winhost::RemoveDir(Root + ExcludeTrailingPathDelimiter(folder));
  if (AtteintSansLien(Root, "")) winhost::RemoveDir(ExcludeTrailingPathDelimiter(Root));
}

// What is left under Root, relative to it: files, links, mount points and empty folders
// (a link or a mount point is not entered).
void Restes(const std::string& Root, const std::string& relative, std::vector<std::string>& out) {
  for (const winhost::FindEntry& entry : winhost::FindFiles(Root + relative + "*")) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string name = relative + entry.name;
    if (entry.directory && !winhost::IsLink(Root + name)) {
      const std::size_t before = out.size();
      Restes(Root, name + "\\", out);
      if (out.size() == before) out.push_back(name + "\\");
    } else {
      out.push_back(name);
    }
  }
}

// After the uninstaller: the installation's files go, everything else stays and is named.
void RetireDossier(TFormVelkarin& form, const std::string& Root) {
  SupprimeInstallation(Root);
  if (!winhost::DirectoryExists(Root)) return;
  std::vector<std::string> restes;
  if (winhost::IsLink(ExcludeTrailingPathDelimiter(Root)))
    restes.push_back("");
  else
    Restes(Root, "", restes);
  std::vector<std::string> autres;
  bool installation = false;
  for (const std::string& r : restes) {
    if (DeLInstallation(r))
      installation = true;
    else
      autres.push_back(r);
  }
  if (installation || restes.empty()) {
    form.AjouteLog(">>>> Erreur sur la suppression du répertoire FB15", true);
    form.AjouteLog("Si le Firebird 1.5 est encore présent dans le menu \"démarrer\", il faudrait le "
                   "désinstaller dans Windows avant de passer à l'étape suivante",
                   false);
  }
  if (autres.empty()) return;
  form.AjouteLog(">>>> Le répertoire " + Root + " est gardé : il contient " + IntToStr(autres.size()) +
                     " élément(s) qui ne viennent pas de l'installation du Firebird 1.5, laissés en place",
                 true);
  for (std::size_t i = 0; i < autres.size() && i < kRestesNommes; ++i)
    form.AjouteLog("Laissé en place : " + Root + autres[i], false);
  if (autres.size() > kRestesNommes)
    form.AjouteLog("... et " + IntToStr(autres.size() - kRestesNommes) + " autres", false);
}

const char* const kArretDejaFait = "Sous-Étape déjà faite => Arrêt du Service";
const char* const kServiceRedemarre =
    "Le service du Firebird 1.5 tourne de nouveau depuis son arrêt (machine redémarrée ?) : il est arrêté à nouveau";
const char* const kRetraitDejaFait = "Sous-Étape déjà faite => Désinstallation du Service";
const char* const kRetirerFichiers = "=> Retirer fichiers de configuration et répertoire";

}  // namespace

void TFormVelkarin::DesinstallationFB15() {
  // The root: the one this step saved before it changed anything, when the machine shows
  // that it has stopped the service there already; otherwise the server's answer.
  const std::string recorded = etat::RacineEtape2();
  const bool renommees = !recorded.empty() && BasesDejaRenommees(*this);
  std::string Root;
  Service service = Service::Inconnu;
  if (FSousEtape < 1 && !recorded.empty() && RootProblem(*this, recorded, renommees).empty()) {
    service = EtatService(*this, recorded, renommees);
    if (service == Service::Arrete || service == Service::Retire) Root = recorded;
  }
  if (FSousEtape >= 1) {
    // The counter says the service was stopped; the service tool says whether it still
    // is (a machine started again starts it with itself).
    Root = recorded.empty() ? FLastBaseLocation : recorded;
    const bool entameIci = renommees && winhost::SameFile(recorded, Root);
    if (!Root.empty() && RootProblem(*this, Root, entameIci).empty()) service = EtatService(*this, Root, entameIci);
    AjouteLog(service == Service::EnMarche ? kServiceRedemarre : kArretDejaFait, false);
    AjouteLog("BaseLocation=" + Root, false);
  } else if (!Root.empty()) {
    AjouteLog(std::string(kArretDejaFait) + " (le service est arrêté)", false);
    AjouteLog("BaseLocation=" + Root, false);
  } else {
    service = Service::EnMarche;
    AjouteLog("Désinstallation du Firebird 1.5 commencée.", false);
    GetBaseLocation(Root);
    AjouteLog("BaseLocation=" + Root, false);
  }
  const bool entame = renommees && winhost::SameFile(recorded, Root);
  CheckRoot(*this, Root, entame);
  // The old root as step 3 looks for the new server beside it, also when this step
  // took it from its own record (a driver stopped before it saved the settings).
  FLastBaseLocation = Root;

  // Everything the step will move and rename, checked before the service is stopped.
  const Plan plan = FaitPlan(*this, Root);
  VerifiePlan(*this, plan);
  // Stopped and removed as the machine shows it; the counter only where it cannot say.
  const bool retire = service == Service::Retire || (FSousEtape >= 2 && service == Service::Inconnu);
  const bool arrete = retire || service == Service::Arrete || (FSousEtape >= 1 && service == Service::Inconnu);
  if (!arrete) {
    // Step 1 of an earlier press left the server empty; somebody may be back since.
    if (!FDeconnexionFaite) {
      const std::int32_t K = NbAttachments();
      if (K > 0)
        throw Exception("Il reste " + IntToStr(K) +
                        " utilisateurs connectés au serveur : refaites l'étape \"Déconnexion des utilisateurs "
                        "Firebird\" avant celle-ci (rien n'a été arrêté)");
    }
    LitUsagers(*this);
  }
  if (!AnsiSameText(recorded, Root)) etat::SetRacineEtape2(Root);

  // Sub-step 1: the service is stopped.
  if (!arrete) {
    AjouteLog("=> Arrêt du Service", false);
    const std::string output = RunServerTool("instsvc.exe stop", Root);
    if (!HasPhrase(output, "successfully stopped")) {
      if (HasPhrase(output, "Access is denied"))
        AjouteLog(">>>>>> Vérifiez si Velkarin a été démarré en tant qu'Administrateur", false);
      throw Exception("Le service n'a pas pu être stoppé");
    }
    AjouteLog("Service stoppé", false);
    SousEtapeFaite(1);
  } else if (FSousEtape < 1) {
    SousEtapeFaite(1);
  }

  // Sub-step 2: the service is removed.
  if (FSousEtape >= 2 && retire) {
    AjouteLog(kRetraitDejaFait, false);
  } else if (retire) {
    AjouteLog(std::string(kRetraitDejaFait) + " (le service n'est plus installé)", false);
    AjouteLog(kRetirerFichiers, false);
    SousEtapeFaite(2);
  } else {
    AjouteLog("=> Désinstallation Service", false);
    const std::string output = RunServerTool("instsvc.exe remove", Root);
    if (!HasPhrase(output, "successfully deleted") || HasPhrase(output, "not deleted"))
      throw Exception("Le service n'a pas pu être désinstallé");
    AjouteLog("Service désinstallé", false);
    AjouteLog(kRetirerFichiers, false);
    SousEtapeFaite(2);
  }

  // The configuration files and the security database go aside in the working folder.
  for (const Deplacement& d : plan.fichiers) {
    if (!winhost::FileExists(d.source)) continue;
    if (!winhost::MoveFile(d.source, d.cible)) throw Exception("Erreur sur le MoveFile de " + d.nom);
    AjouteLog("Move " + d.nom, false);
  }

  // The non-standard UDF libraries go aside too; the two standard ones stay.
  if (plan.udfLien) AjouteLog("Le répertoire UDF est un lien : il est laissé en place", false);
  if (plan.librairiesTrouvees) AjouteLog("Des librairies UDF non standards", false);
  for (const std::string& name : plan.udfLaisses) AjouteLog(name + " n'est pas un fichier : laissé en place", false);
  for (const Deplacement& d : plan.librairies) {
    if (!winhost::MoveFile(d.source, d.cible)) throw Exception("Erreur sur le déplacement de " + d.nom);
    AjouteLog("Déplacement de " + d.nom, false);
  }

  // The database files keep their content under a new name, each recorded before.
  AjouteLog("Renommage des bases de données", false);
  for (const Renommage& b : plan.bases) {
    if (b.dejaFait) {
      AjouteLog("Renommer " + b.chemin + " : déjà fait", false);
      continue;
    }
    etat::AjouteBaseRenommee(b.chemin);
    if (!winhost::MoveFile(b.chemin, b.chemin + ".bkp15")) throw Exception("Renommage de " + b.chemin + " a échoué");
    AjouteLog("Renommer " + b.chemin + " : OK", false);
  }

  if (winhost::FileExists(Root + "unins000.exe")) {
    AjouteLog("Appel du Uninstaller de Windows", false);
    RunProgram(Root + "unins000.exe", "", SW_SHOWNORMAL, true);  // its exit code does not matter
  }

  // What the installation put in the old folder; a failure here does not end the step.
  RetireDossier(*this, Root);
  AjouteLog("Désinstallation du Firebird 1.5 terminée", false);
}
