// The database path of a list item, aliases of the old server resolved, and the checks of
// the two lists that a run makes before step 1.
#include <cctype>
#include <exception>
#include <vector>

#include "migration/AjustementFIB_Migration.h"
#include "migration/AjustementFIB_Migration_BD.h"
#include "migration/AjustementFIB_Migration_Noms.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace {

// The text of an item after its first colon (the whole item when it has none).
std::string PartieChemin(const std::string& item) {
  const std::size_t colon = item.find(':');
  return colon == std::string::npos ? item : item.substr(colon + 1);
}

// A name that the server looks up in its alias file rather than taking it for a path.
bool EstAlias(const std::string& name) { return !name.empty() && name.find_first_of("\\/:") == std::string::npos; }

// The path that the alias file gives for alias, or "" when it gives none. The file holds
// "alias = path" lines; a "#" begins a comment wherever it stands, as the server reads it.
std::string CheminAlias(const std::string& file, const std::string& alias) {
  if (!winhost::FileExists(file)) return "";
  TStringList lines;
  lines.LoadFromFile(file);
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = lines.Get(i);
    const std::size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (AnsiSameText(Trim(line.substr(0, eq)), alias)) return Trim(line.substr(eq + 1));
  }
  return "";
}

bool IsLocalDrive(int type) {
  return type == winhost::kDriveFixed || type == winhost::kDriveRemovable || type == winhost::kDriveRamdisk;
}

}  // namespace

std::string TFormVelkarin::FichierAliases() const {
  const std::string aside = noms::AsideFile("Aliases.conf");
  if (winhost::FileExists(aside) || FLastBaseLocation.empty()) return aside;
  return FLastBaseLocation + "Aliases.conf";
}

std::string TFormVelkarin::CheminBase(const std::string& item) const {
  const std::string name = PartieChemin(item);
  if (!EstAlias(name)) return name;
  const std::string file = FichierAliases();
  const std::string path = CheminAlias(file, name);
  if (path.empty())
    throw Exception("La base \"" + item + "\" est refusée (l'alias " + name + " n'est pas dans " + file + ")");
  return path;
}

std::string TFormVelkarin::CheminBaseConnu(const std::string& item) const {
  try {
    return CheminBase(item);
  } catch (const std::exception&) {
    return "";
  }
}

std::string TFormVelkarin::CheminNonLocal(const std::string& path) {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      (path[2] == '?' || path[2] == '.') && (path[3] == '\\' || path[3] == '/'))
    return "c'est un chemin " + path.substr(0, 4) + " (chemin étendu ou de périphérique)";
  if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) return "c'est un chemin réseau";
  const bool drivePath = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                         (path[2] == '\\' || path[2] == '/');
  if (!drivePath) return "ce n'est pas un chemin absolu";
  const std::string drive = path.substr(0, 2);
  if (!IsLocalDrive(winhost::GetDriveType(drive + "\\"))) return "le disque " + drive + " n'est pas un disque local";
  return "";
}

void TFormVelkarin::VerifieListes() {
  std::vector<std::string> refus;
  // An alias is resolved through the old server's file; before the first root read its
  // place is asked of the server (a failure there is the alias's refusal below).
  bool alias = false;
  for (int i = 0; i < DatabaseCount(); ++i) alias = alias || (DatabaseChecked(i) && EstAlias(PartieChemin(DatabaseItem(i))));
  if (alias && !winhost::FileExists(FichierAliases())) {
    try {
      std::string root;
      GetBaseLocation(root);
    } catch (const std::exception&) {
    }
  }
  struct Base {
    std::string item, path;
  };
  std::vector<Base> bases;
  for (int i = 0; i < DatabaseCount(); ++i) {
    if (!DatabaseChecked(i)) continue;
    const std::string item = DatabaseItem(i);
    const std::string refusee = "La base \"" + item + "\" est refusée (";
    if (!IniRendElement(true, item)) refus.push_back(refusee + "Velkarin.ini ne peut pas la garder telle quelle)");
    std::string path;
    try {
      path = CheminBase(item);
    } catch (const std::exception& e) {
      refus.push_back(e.what());
      continue;
    }
    const std::string nonLocal = CheminNonLocal(path);
    if (!nonLocal.empty()) {
      refus.push_back(refusee + path + " : " + nonLocal + ")");
      continue;
    }
    for (const Base& other : bases)
      if (sauvegardebd::MemeBase(other.path, path))
        refus.push_back(refusee + "c'est le même fichier que la base \"" + other.item + "\")");
    bases.push_back({item, path});
  }
  for (int i = 0; i < FolderCount(); ++i)
    if (FolderChecked(i) && !IniRendElement(false, FolderItem(i)))
      refus.push_back("Le répertoire \"" + FolderItem(i) + "\" est refusé (Velkarin.ini ne peut pas le garder tel quel)");
  for (const std::string& ligne : refus) AjouteLog(">>> " + ligne, true);
  if (!refus.empty())
    throw Exception("Aucune étape n'a été faite : une base ou un répertoire de la liste est refusé");
}
