// Step 4 of the migration driver: the new server's administrator gets the site
// password, what step 2 set aside (alias file, non-standard UDF libraries, the old
// server's active settings) is carried into the new server, a page-cache size and a
// processor mask are added, and the service restarts with the new configuration.
#include <exception>

#include "fib/pFIB.h"
#include "migration/AjustementFIB_Migration.h"
#include "migration/AjustementFIB_Migration_Etat.h"
#include "migration/AjustementFIB_Migration_Noms.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Settings.h"
#include "winhost/winhost.h"

namespace {

// A line that carries no setting: nothing but blanks and control characters, or "#"
// as its first character after them.
bool IsBlankOrComment(const std::string& line) {
  const std::string text = TrimLeft(line);
  return text.empty() || text[0] == '#';
}

// How many names the copy of the new server's alias file may try.
constexpr int kNomsAliases = 1000;

// The new server's alias file copied into the working folder before it is replaced:
// ".\FB25_Aliases.conf", or, when an earlier copy holds that name, the first free name
// of ".\FB25_Aliases_2.conf", "_3" and so on; no copy is ever written over. The name
// used, or "" when no copy could be made.
std::string GardeAliasesFB25(const std::string& aliases) {
  for (int k = 1; k <= kNomsAliases; ++k) {
    const std::string kept = k == 1 ? ".\\FB25_Aliases.conf" : ".\\FB25_Aliases_" + IntToStr(k) + ".conf";
    if (winhost::FileExists(kept) || winhost::DirectoryExists(kept)) continue;
    if (winhost::CopyFile(aliases, kept, true)) return kept;
    if (!winhost::FileExists(kept)) return "";  // not a name taken meanwhile: no copy can be made
  }
  return "";
}

// The administrator password of the new server: the factory one becomes the site's.
void ChangeSysdba(TpFIBSecurityService& security, const std::string& serverName) {
  security.ServerName = serverName;
  security.Protocol = TCP;  // the same server as the service-manager queries
  security.Params.Clear();
  security.Params.Add("user_name=sysdba");
  security.Params.Add("password=" + settings::FactoryAdminPassword());
  security.SecurityAction = ActionModifyUser;
  security.SetActive(true);
  security.UserName = "sysdba";
  security.Password = settings::SiteAdminPassword();
  security.ModifyUser();
  security.Password.clear();
  security.SetActive(false);
}

}  // namespace

std::int32_t TFormVelkarin::CalculCpuAffinityMask() {
  const unsigned n = winhost::ProcessorCount();
  AjouteLog("Nb de processeurs :" + IntToStr(n), false);
  std::int32_t mask;
  if (n < 4)
    mask = (std::int32_t{1} << n) - 1;  // every processor
  else if (n < 8)
    mask = (std::int32_t{1} << n) - 2;  // every processor but the first
  else if (n < 16)
    mask = 126;    // processors 1 to 6
  else
    mask = 16380;  // processors 2 to 13
  AjouteLog("CpuAffinityMask :" + IntToStr(mask), false);
  return mask;
}

void TFormVelkarin::UpdateConfig() {
  AjouteLog("=> Configuration de FB 2.5", false);
  // The root saved by an earlier run of the step that did not end: that run may have
  // stopped the service. Started again first (unless the machine did, as it boots), so
  // that the server can say whether its password is changed.
  const std::string saved = etat::RacineEtape4();
  bool changed = PrendMotDePasseSite();
  if (!changed && !saved.empty() && !ServiceEnMarche(saved)) {
    AjouteLog("Le service du Firebird 2.5 est arrêté => Démarrage du Service", false);
    if (!HasPhrase(RunServerTool("instsvc.exe start", saved), "successfully started"))
      throw Exception("Le service n'a pas pu être démarré");
    AjouteLog("Service démarré", false);
    changed = PrendMotDePasseSite();
  }

  // Sub-step 1: the administrator password has been changed, as the server says: one
  // that takes the site password needs no change (the factory one would be refused).
  if (changed) {
    if (FSousEtape < 1) AjouteLog("SYSDBA a déjà le mot de passe du site", false);
    AjouteLog("Sous-Étape déjà faite => SYSDBA modifié", false);
    SousEtapeFaite(1);
  } else {
    AjouteLog("=> Changement de SYSDBA", false);
    try {
      ChangeSysdba(*IBSecurityService, IBServerProperties->ServerName);
    } catch (const std::exception& e) {
      IBSecurityService->Password.clear();
      try {
        IBSecurityService->SetActive(false);
      } catch (...) {
        // The failure of the change is the one to report.
      }
      throw Exception(std::string(">> Erreur sur Changement SYSDBA:") + e.what());
    }
    AjouteLog("=> SYSDBA modifié", false);
    SousEtapeFaite(1);
  }

  // The server answers now: its root is the one to work on, saved before its files change.
  std::string Root;
  GetBaseLocation(Root);
  if (!AnsiSameText(saved, Root)) etat::SetRacineEtape4(Root);
  AjouteLog("BaseLocation=" + Root, false);
  AjouteLog("=> Remplace fichiers de configuration en provenance de FB 1.5", false);

  // The old alias file replaces the new one whole; the set-aside copy stays, and the
  // new server's own file is kept beside it first.
  if (winhost::FileExists(noms::AsideFile("Aliases.conf"))) {
    if (winhost::FileExists(Root + "Aliases.conf")) {
      const std::string kept = GardeAliasesFB25(Root + "Aliases.conf");
      if (kept.empty())
        throw Exception("Erreur sur la copie de " + Root + "Aliases.conf dans le dossier du kit : rien n'a été remplacé");
      AjouteLog("Aliases.conf de FB 2.5 conservé sous " + kept, false);
    }
    if (!winhost::CopyFile(noms::AsideFile("Aliases.conf"), Root + "Aliases.conf", false))
      throw Exception("Erreur sur le CopyFile de Aliases.conf");
    AjouteLog("Copie Aliases.conf", false);
  }

  // The old non-standard UDF libraries go into the new UDF folder under their own names.
  const std::vector<winhost::FindEntry> libraries = winhost::FindFiles(noms::AsideUdfPattern());
  if (!libraries.empty()) AjouteLog("=> Copie des librairies UDF non standards", false);
  for (const winhost::FindEntry& entry : libraries) {
    const std::string name = noms::UdfNameOf(entry.name);
    if (!winhost::MoveFile(".\\" + entry.name, Root + "\\UDF\\" + name))
      throw Exception("Erreur sur le déplacement de " + entry.name);
    AjouteLog("Déplacement de " + name, false);
  }

  // The new configuration: header, the old server's settings, the cache size and the
  // processor mask, then the file the new server was installed with.
  TStringList conf;
  conf.LoadFromFile(Root + "Firebird.conf");
  conf.Insert(0, "#Configuration ajoutée par Velkarin");
  const std::int32_t mask = CalculCpuAffinityMask();
  conf.Insert(1, "CpuAffinityMask=" + IntToStr(mask));
  conf.Insert(1, "DefaultDbCachePages = 8192");
  conf.Insert(1, "#Avec des pages de 4Ko ça donne 32Mo RAM alloué par database");
  if (winhost::FileExists(noms::AsideFile("Firebird.conf"))) {
    TStringList old;
    old.LoadFromFile(noms::AsideFile("Firebird.conf"));
    for (int i = old.Count() - 1; i >= 0; --i)
      if (IsBlankOrComment(old.Get(i))) old.Delete(i);
    AjouteLog("Fichier conf :", false);
    for (int i = 0; i < old.Count(); ++i) AjouteLog(old.Get(i), false);
    for (int i = old.Count() - 1; i >= 0; --i) conf.Insert(1, old.Get(i));
  }
  conf.SaveToFile(Root + "Firebird.conf");

  AjouteLog("Redémarrage du FBServer (pour appliqer la nouvelle configuration", false);
  AjouteLog("=> Arrêt du Service", false);
  if (!HasPhrase(RunServerTool("instsvc.exe stop", Root), "successfully stopped"))
    throw Exception("Le service n'a pas pu être stoppé");
  AjouteLog("Service stoppé", false);
  AjouteLog("=> Démarrage du Service", false);
  if (!HasPhrase(RunServerTool("instsvc.exe start", Root), "successfully started"))
    throw Exception("Le service n'a pas pu être démarré");
  AjouteLog("Service démarré", false);
  etat::SetRacineEtape4("");
}

bool TFormVelkarin::PrendMotDePasseSite() {
  try {
    std::string Root;
    GetBaseLocation(Root);  // IBServerProperties logs in with the site password
    return true;
  } catch (const std::exception&) {
    return false;  // refused, or no server answers: the change below says which
  }
}
