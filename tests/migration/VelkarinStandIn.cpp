// The driver's real window with stand-in steps, run as a program of its own in the kit
// folder (its working folder), for the tests that stop a driver part-way with kill -9 or
// press in a second driver beside it. It presses the execute button at once.
//
// VELKARIN_ARRET="<step>:<sub-steps>": when that step (1 to 9) runs, it finishes that
// many sub-steps (SousEtapeFaite), writes ".\arret.txt" and waits to be killed. Every
// other step ends at once, but for those that VELKARIN_REELLES names ("6", "6,7"): they
// run the driver's own routine. Message boxes are answered by the scripted operator.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "migration/AjustementFIB_Migration.h"
#include "vcl/Controls.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include "vcl/Forms.h"
#include "winhost/winhost.h"

namespace {

class StandInSteps : public TFormVelkarin {
 public:
  void DeconnexionUsers() override { Etape(1); }
  void DesinstallationFB15() override { Etape(2); }
  void InstallationFB25() override { Etape(3); }
  void UpdateConfig() override { Etape(4); }
  void CopieDLL() override { Etape(5); }
  void BackupBD() override { Reelle(6) ? TFormVelkarin::BackupBD() : Etape(6); }
  void RestoreBD() override { Reelle(7) ? TFormVelkarin::RestoreBD() : Etape(7); }
  void AppelDunmoral() override { Etape(8); }
  void RepartirServices() override { Etape(9); }

 private:
  static bool Reelle(int step) {
    const char* reelles = std::getenv("VELKARIN_REELLES");
    return reelles != nullptr && std::string(reelles).find(std::to_string(step)) != std::string::npos;
  }
  void Etape(int step) {
    const char* arret = std::getenv("VELKARIN_ARRET");
    const std::string where = arret ? arret : "";
    const std::size_t colon = where.find(':');
    if (colon == std::string::npos || std::stoi(where.substr(0, colon)) != step) return;
    const int subSteps = std::stoi(where.substr(colon + 1));
    for (int k = 1; k <= subSteps; ++k) SousEtapeFaite(k);
    winhost::WriteFile(".\\arret.txt", std::to_string(step) + ":" + std::to_string(subSteps));
    for (;;) pause();
  }
};

}  // namespace

int main() {
  Application->Initialize();
  TScriptedOperator op;
  winhost::SetProgramFile(winhost::CurrentDir() + "\\Velkarin.exe");
  TFormVelkarin* form = Application->CreateForm<StandInSteps>();
  RunHandler([form] { form->ButtonExecute->Click(); });
  Application->DestroyForms();
  return 0;
}
