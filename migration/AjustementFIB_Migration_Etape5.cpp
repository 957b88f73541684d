// Step 5 of the migration driver: the kit's client files into the "Util" folder of
// every ticked application folder.
#include "migration/AjustementFIB_Migration.h"

#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {
// The kit's "WinUtil" holds exactly this many files, subfolders included.
constexpr std::int32_t kFichiersObligatoires = 8;
}  // namespace

void TFormVelkarin::CopieDLL() {
  AjouteLog("=> Copie des DLL (sous-répertoires Util)", false);
  const int count = FolderCount();
  for (int i = 0; i < count; ++i) {
    if (!FolderChecked(i)) continue;
    const std::string util = FolderItem(i) + "\\Util";
    if (!DirectoryExists(util)) {
      AjouteLog("Création du répertoire " + util, false);
      winhost::CreateDir(util);  // a folder that could not be made shows in the count below
    }
    const std::int32_t copied = TGlobalFile::CopieFichiers(".\\WinUtil\\*.*", util);
    if (copied != kFichiersObligatoires)
      throw Exception(IntToStr(kFichiersObligatoires - copied) +
                      " fichier(s) obligatoire(s) n'a pas été copié dans " + util);
    AjouteLog("Les " + IntToStr(kFichiersObligatoires) + " fichiers obligatoires ont été copiés dans " + util,
              false);
  }
}
