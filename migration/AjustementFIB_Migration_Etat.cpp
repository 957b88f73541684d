// ".\Velkarin_Etat.ini": the record of what step 2 set aside, read and written whole.
#include "migration/AjustementFIB_Migration_Etat.h"

#include <algorithm>

#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "winhost/winhost.h"

namespace etat {

const char* const kFichierEtat = ".\\Velkarin_Etat.ini";

namespace {
const char* const kSectionSite = "Site";
const char* const kSectionBases = "Bases renommées";
const char* const kSectionEtape2 = "Étape 2";
const char* const kSectionEtape4 = "Étape 4";
const char* const kCleBase = "Base";

// A path as a value: between double quotes, which the reader takes off again after it
// has cut the blanks at the value's ends, so blanks and quotes of the path stay.
std::string Valeur(const std::string& path) { return "\"" + path + "\""; }

// Whether key is one of this layout's numbered entries ("Base1", "Base2", ...).
bool EstEntree(const std::string& key) {
  const std::size_t n = std::string(kCleBase).size();
  return key.size() > n && AnsiSameText(key.substr(0, n), kCleBase) &&
         key.find_first_not_of("0123456789", n) == std::string::npos;
}

// The renamed databases of the record, in either layout: a numbered entry's value, or
// (the earlier layout) the key itself.
std::vector<std::string> Bases(const TMemIniFile& ini) {
  TStringList keys;
  ini.ReadSection(kSectionBases, keys);
  std::vector<std::string> out;
  for (int i = 0; i < keys.Count(); ++i) {
    const std::string key = keys.Get(i);
    out.push_back(EstEntree(key) ? ini.ReadString(kSectionBases, key, "") : key);
  }
  return out;
}

// Writes the change with the station it was made on.
void Enregistre(TMemIniFile& ini) {
  ini.WriteString(kSectionSite, "Poste", winhost::ComputerName());
  ini.UpdateFile();
}

void Verifie(const std::string& path) {
  const std::string why = CheminRefuse(path);
  if (!why.empty()) throw Exception(std::string(kFichierEtat) + " ne peut pas garder " + path + " tel quel (" + why + ")");
}
}  // namespace

std::string CheminRefuse(const std::string& path) {
  if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return "un saut de ligne";
  if (winhost::AnsiToUtf8(winhost::Utf8ToAnsi(path)) != path) return "un caractère que Windows-1252 n'a pas";
  return "";
}

std::vector<std::string> BasesRenommees() { return Bases(TMemIniFile(kFichierEtat)); }

void AjouteBaseRenommee(const std::string& path) {
  Verifie(path);
  TMemIniFile ini(kFichierEtat);
  std::vector<std::string> bases = Bases(ini);
  if (std::any_of(bases.begin(), bases.end(), [&](const std::string& b) { return AnsiSameText(b, path); })) return;
  bases.push_back(path);
  // The whole section again, numbered: a record of the earlier layout takes this one.
  ini.EraseSection(kSectionBases);
  for (std::size_t i = 0; i < bases.size(); ++i)
    ini.WriteString(kSectionBases, kCleBase + std::to_string(i + 1), Valeur(bases[i]));
  Enregistre(ini);
}

void OublieBasesRenommees() {
  TMemIniFile ini(kFichierEtat);
  if (!ini.SectionExists(kSectionBases)) return;
  ini.EraseSection(kSectionBases);
  Enregistre(ini);
}

std::string RacineEtape2() { return TMemIniFile(kFichierEtat).ReadString(kSectionEtape2, "Racine", ""); }

void SetRacineEtape2(const std::string& root) {
  Verifie(root);
  TMemIniFile ini(kFichierEtat);
  ini.WriteString(kSectionEtape2, "Racine", Valeur(root));
  Enregistre(ini);
}

std::string RacineEtape4() { return TMemIniFile(kFichierEtat).ReadString(kSectionEtape4, "Racine", ""); }

void SetRacineEtape4(const std::string& root) {
  Verifie(root);
  TMemIniFile ini(kFichierEtat);
  if (ini.ReadString(kSectionEtape4, "Racine", "") == root) return;
  ini.WriteString(kSectionEtape4, "Racine", Valeur(root));
  Enregistre(ini);
}

std::string Poste() { return TMemIniFile(kFichierEtat).ReadString(kSectionSite, "Poste", ""); }

bool Existe() { return winhost::FileExists(kFichierEtat); }

std::string MetDeCote() {
  for (int n = 1; n < 1000; ++n) {
    const std::string name = ".\\Velkarin_Etat_autre_site" + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".ini";
    if (winhost::FileExists(name) || winhost::DirectoryExists(name)) continue;
    if (winhost::MoveFile(kFichierEtat, name)) return name;
    if (!winhost::FileExists(name) && !winhost::DirectoryExists(name)) break;
  }
  throw Exception(std::string("Le relevé ") + kFichierEtat + " n'a pas pu être mis de côté dans le dossier du kit");
}

}  // namespace etat
