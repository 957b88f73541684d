// The record of the migration (".\Velkarin_Etat.ini") judged at each press: a kit folder
// carried from one site to the next brings the record of the site before, which must
// neither steer a step nor hold back the report mail here.
#include "migration/AjustementFIB_Migration.h"

#include "migration/AjustementFIB_Migration_Etat.h"
#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace {

// Whether anything that a record of the earlier layout names is on this machine: its
// roots, a database of it or that database's ".bkp15".
bool NommeQuelqueChoseIci() {
  for (const std::string& root : {etat::RacineEtape2(), etat::RacineEtape4()})
    if (!root.empty() && winhost::DirectoryExists(root)) return true;
  for (const std::string& path : etat::BasesRenommees())
    if (winhost::FileExists(path) || winhost::FileExists(path + ".bkp15")) return true;
  return false;
}

}  // namespace

void TFormVelkarin::EcarteReleveEtranger() {
  if (!etat::Existe()) return;
  const std::string poste = etat::Poste();
  const std::string ici = winhost::ComputerName();
  std::string pourquoi;
  if (!poste.empty() && !AnsiSameText(poste, ici)) {
    pourquoi = "il a été fait sur le poste " + poste + ", celui-ci est " + ici;
  } else if (poste.empty() && !NommeQuelqueChoseIci()) {
    // The earlier kit wrote no station: a record of which nothing is on this machine
    // was carried here with the kit folder.
    pourquoi = "il ne dit pas sur quel poste il a été fait et rien de ce qu'il nomme n'est sur ce poste";
  } else {
    // While the old server answers, its root is the one this site's step 2 works on.
    const std::string racine = etat::RacineEtape2();
    std::string serveur;
    const std::string last = FLastBaseLocation;
    try {
      GetBaseLocation(serveur);
    } catch (const std::exception&) {
      serveur.clear();  // no server answers: nothing to compare with
    }
    FLastBaseLocation = last;
    if (!racine.empty() && !serveur.empty() && PasUnServeur15(serveur).empty() && !winhost::SameFile(racine, serveur))
      pourquoi = "il a été fait pour l'ancien serveur de " + racine + ", celui de ce poste est dans " + serveur;
  }
  if (pourquoi.empty()) return;
  std::string bases;
  for (const std::string& path : etat::BasesRenommees()) bases += (bases.empty() ? "" : " ; ") + path;
  const std::string nom = etat::MetDeCote();
  AjouteLog(">>> Le relevé " + std::string(etat::kFichierEtat) + " n'est pas celui de ce site (" + pourquoi +
                (bases.empty() ? std::string() : " ; il nomme les bases " + bases) + ") : il est mis de côté sous " +
                nom + " et ne compte pas pour cette migration",
            false);
}
