// Step 1 of the migration driver: the workstation programs are asked, through the
// command queue of each ticked database, to close; the server-wide attachment count
// decides whether a forced request and the operator's questions follow.
#include <memory>

#include "fib/pFIB.h"
#include "migration/AjustementFIB_Migration.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/Global_FIB.h"
#include "shared/Global_Utils.h"
#include "vcl/Dialogs.h"

namespace {

const char* const kTousDeconnectes = "Tous les utilisateurs sont déconnectés";
const char* const kVerificationPostes = "Vérification du nombre de poste encore connectés";

}  // namespace

void TFormVelkarin::DemandeFermeture(const std::string& Db, bool Forcee) {
  AjouteLog("Vérification des utilisateurs pour " + Db, false);

  ConnectionGuard connection(*FIBDatabase);  // outlives the query below
  ConnecteBase(Db);

  const TStringList users = FIBDatabase->UserNames();
  AjouteLog("Users connectés : " + users.CommaText(), false);
  if (users.Count() <= 1) return;  // nobody but the driver itself

  AjouteLog("Envoi demande de fermeture " + SelectStr(Forcee, "forcée", "normale"), false);
  // The query owns its transaction: releasing the query rolls back what is left open.
  std::unique_ptr<TpFIBQuery> query(
      TGlobalFIB::CreateQueryAndTransaction(nullptr, FIBDatabase, false, "", true));
  TpFIBTransaction& transaction = *query->Transaction();

  transaction.StartTransaction();
  query->SQL.SetText("Select gen_id(GEN_ID_TAMBERLIT,1) from RDB$DATABASE");
  query->ExecQuery();
  const std::string id = IntToStr(query->Fields(0).AsInt64());
  query->Close();
  query->SQL.SetText("Insert into Tamberlit(ID_TAMBERLIT, TODO, COMMANDE) VALUES (" + id + ", 'O', " +
                     SelectStr(Forcee, "'Terminate'", "'Close'") + ")");
  query->ExecQuery();
  query->Close();
  transaction.Commit();

  if (Forcee) return;
  Attendre(1);
  transaction.StartTransaction();
  query->SQL.SetText("Select count(*) from TamberlitResultat where id_tamberlit=" + id);
  query->ExecQuery();
  AjouteLog("Réponses reçues : " + IntToStr(query->Fields(0).AsInt64()), false);
  query->Close();
  transaction.Commit();
}

void TFormVelkarin::DeconnexionUsers() {
  std::int32_t K = NbAttachments();
  if (K == 0) {
    AjouteLog(kTousDeconnectes, false);
    return;
  }
  // One pass over the ticked databases, in list order.
  auto pass = [this](bool forcee) {
    for (int i = 0; i < DatabaseCount(); ++i)
      if (DatabaseChecked(i)) DemandeFermeture(DatabaseItem(i), forcee);
  };

  pass(false);
  AjouteLog("On attend maintenant 35 secondes pour leur laisser le temps de se fermer", false);
  Attendre(35);

  AjouteLog(kVerificationPostes, false);
  K = NbAttachments();
  if (K == 0) {
    AjouteLog(kTousDeconnectes, false);
    return;
  }

  pass(true);
  AjouteLog(kVerificationPostes, false);
  K = NbAttachments();
  if (K == 0) {
    AjouteLog(kTousDeconnectes, false);
    return;
  }

  AjouteLog(">>>> Il reste " + IntToStr(K) + " utilisateurs connectés", false);
  if (!AskYesNo("Avez-vous stoppé tous les services incluant celui du ferrosk ?"))
    throw Exception("Interruption ... utilisateur n'a pas été stoppé les services");
  K = NbAttachments();
  if (K > 0 && !AskYesNo("Il reste encore " + IntToStr(K) + " users connectés.  On ignore et on continue ?"))
    throw Exception("DeconnexionUsers n'a pas réussi (" + IntToStr(K) + " users connectés");
}
