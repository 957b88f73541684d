// Step 3 of the migration driver: the operator installs the 2.5 server with its own
// installer from the kit folder; the driver then makes sure that its service runs.
#include <cstdint>
#include <string>

#include "migration/AjustementFIB_Migration.h"
#include "migration/AjustementFIB_Migration_Etat.h"
#include "rtl/SysUtils.h"
#include "shared/FileInfo.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {

// Where the new server usually lies: beside the old one, "_1_5" become "_2_5" ("_1_5"
// has no letters, so the replacement is the same in every letter case).
std::string RacineDevinee(const TFormVelkarin& form) {
  return StringReplaceAll(form.FLastBaseLocation, "_1_5", "_2_5");
}

// Whether Root holds a 2.5 server, by the version resource of its server program.
bool EstServeur25(const std::string& Root) {
  const std::string program = Root + "bin\\fbserver.exe";
  std::uint32_t ms = 0, ls = 0;
  return !Root.empty() && winhost::FileExists(program) && GetFileVersion(program, ms, ls) &&
         ms == ((2u << 16) | 5u);
}

// The root of a 2.5 server that is installed and running already (an earlier run of the
// step stopped before it saved that its installer had ended), or "": the one whose
// service manager answers, else the one of the guessed root whose service runs.
std::string Serveur25EnPlace(TFormVelkarin& form) {
  try {
    std::string Root;
    form.GetBaseLocation(Root);
    if (EstServeur25(Root)) return Root;
  } catch (const std::exception&) {
    // No answer with the site password: a new server still has the factory one.
  }
  const std::string guessed = RacineDevinee(form);
  if (EstServeur25(guessed) && form.ServiceEnMarche(guessed))
    return guessed;
  return "";
}

}  // namespace

void TFormVelkarin::InstallationFB25() {
  // Sub-step 1: the installer ran and ended with exit code 0.
  if (FSousEtape >= 1) {
    AjouteLog("Sous-Étape déjà terminée => Installation de FB 2.5", false);
  } else if (const std::string root = Serveur25EnPlace(*this); !root.empty()) {
    AjouteLog("Firebird 2.5 déjà installé et démarré dans \"" + root + "\"", false);
    AjouteLog("Sous-Étape déjà terminée => Installation de FB 2.5", false);
    SousEtapeFaite(1);
  } else {
    AjouteLog("Installation manuelle du Firebird 2.5 commencée.", false);
    AjouteLog("=> Choisir de ne pas générer gds32.dll", false);
    // A server installed now is not the one an earlier step 4 worked on.
    etat::SetRacineEtape4("");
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
    const std::string Root = RacineDevinee(*this);
    AjouteLog("On essaie de le démarrer à partir de \"" + Root + "\"", false);
    if (ServiceEnMarche(Root)) {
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
