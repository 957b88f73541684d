// Step 3 of the migration driver: the operator installs the 2.5 server with its own
// installer from the kit folder; the driver then makes sure that its service runs.
#include "migration/AjustementFIB_Migration.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"

void TFormVelkarin::InstallationFB25() {
  // Sub-step 1: the installer ran and ended with exit code 0.
  if (FSousEtape >= 1) {
    AjouteLog("Sous-Étape déjà terminée => Installation de FB 2.5", false);
  } else {
    AjouteLog("Installation manuelle du Firebird 2.5 commencée.", false);
    AjouteLog("=> Choisir de ne pas générer gds32.dll", false);
    const std::uint32_t code = RunProgram("Firebird-2.5_Win32.exe", "", SW_SHOWNORMAL, true);
    if (code != 0)
      throw Exception("Installation du serveur Firebird 2.5 ne s'est pas terminée correctement (" +
                      IntToStr(code) + ")");
    SousEtapeFaite(1);
  }

  AjouteLog("=> Vérification du Service", false);
  bool answers = false;
  try {
    std::string Root;
    GetBaseLocation(Root);
    answers = true;
  } catch (...) {
    // The new service does not answer yet: its service tool is tried below.
  }
  if (answers) {
    AjouteLog("Service démarré", false);
  } else {
    AjouteLog("Le service FB25 n'est pas démarré", true);
    // The new server usually lies beside the old one ("_1_5" has no letters, so the
    // replacement is the same in every letter case).
    const std::string Root = StringReplaceAll(FLastBaseLocation, "_1_5", "_2_5");
    AjouteLog("On essaie de le démarrer à partir de \"" + Root + "\"", false);
    if (HasPhrase(RunServerTool("instsvc.exe q", Root), "running")) {
      AjouteLog("Service démarré", false);
    } else {
      AjouteLog("=> Démarrage du Service", false);
      if (!HasPhrase(RunServerTool("instsvc.exe start", Root), "successfully started"))
        throw Exception("Le service n'a pas pu être démarré");
      AjouteLog("Service démarré", false);
    }
  }
  AjouteLog("Installation manuelle du Firebird 2.5 terminée", false);
}
