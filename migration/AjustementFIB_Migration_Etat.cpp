// ".\Velkarin_Etat.ini": the record of what step 2 set aside, read and written whole.
#include "migration/AjustementFIB_Migration_Etat.h"

#include "rtl/Classes.h"
#include "rtl/IniFiles.h"

namespace etat {

const char* const kFichierEtat = ".\\Velkarin_Etat.ini";

namespace {
const char* const kSectionBases = "Bases renommées";
const char* const kSectionEtape2 = "Étape 2";
}  // namespace

std::vector<std::string> BasesRenommees() {
  const TMemIniFile ini(kFichierEtat);
  TStringList keys;
  ini.ReadSection(kSectionBases, keys);
  std::vector<std::string> out;
  for (int i = 0; i < keys.Count(); ++i) out.push_back(keys.Get(i));
  return out;
}

void AjouteBaseRenommee(const std::string& path) {
  TMemIniFile ini(kFichierEtat);
  if (ini.ValueExists(kSectionBases, path)) return;
  ini.WriteString(kSectionBases, path, "1");
  ini.UpdateFile();
}

void OublieBasesRenommees() {
  TMemIniFile ini(kFichierEtat);
  if (!ini.SectionExists(kSectionBases)) return;
  ini.EraseSection(kSectionBases);
  ini.UpdateFile();
}

std::string RacineEtape2() {
  const TMemIniFile ini(kFichierEtat);
  return ini.ReadString(kSectionEtape2, "Racine", "");
}

void SetRacineEtape2(const std::string& root) {
  TMemIniFile ini(kFichierEtat);
  ini.WriteString(kSectionEtape2, "Racine", root);
  ini.UpdateFile();
}

std::string RacineEtape4() {
  const TMemIniFile ini(kFichierEtat);
  return ini.ReadString("Étape 4", "Racine", "");
}

void SetRacineEtape4(const std::string& root) {
  TMemIniFile ini(kFichierEtat);
  if (ini.ReadString("Étape 4", "Racine", "") == root) return;
  ini.WriteString("Étape 4", "Racine", root);
  ini.UpdateFile();
}

}  // namespace etat
