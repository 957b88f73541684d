// The driver window: controls, small event handlers, the log routine, the run of the
// ticked steps with its resume point, the report mail and the backup-folder check.
#include "migration/AjustementFIB_Migration.h"

#include <algorithm>
#include <exception>

#include "fib/pFIB.h"
#include "indy/IdMessage.h"
#include "migration/AjustementFIB_Migration_BD.h"
#include "migration/AjustementFIB_Migration_Etat.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Envoi_Local.h"
#include "shared/Global_FIB.h"
#include "shared/Global_Settings.h"
#include "shared/uApplicationLogger.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

TFormVelkarin* FormVelkarin = nullptr;

const char* const TFormVelkarin::kStepCaptions[TFormVelkarin::kStepCount] = {
    "Déconnexion des utilisateurs Firebird",
    "Désinstallation FB 1.5",
    "Installation FB 2.5",
    "Update de la config (aliases et firebird.conf) + UDF + SYSDBA",
    "Copie des fbclient.dll+firebird.msg et autres dll",
    "Backup des BD",
    "Restore des BD (fix metadata)",
    "DUNMORAL (PACS et RIS) et rendre disponible",
    "Repartir les services",
};

namespace {

// The routine of each step, in the order of kStepCaptions.
using StepRoutine = void (TFormVelkarin::*)();
constexpr StepRoutine kStepRoutines[TFormVelkarin::kStepCount] = {
    &TFormVelkarin::DeconnexionUsers, &TFormVelkarin::DesinstallationFB15,
    &TFormVelkarin::InstallationFB25, &TFormVelkarin::UpdateConfig,
    &TFormVelkarin::CopieDLL,         &TFormVelkarin::BackupBD,
    &TFormVelkarin::RestoreBD,        &TFormVelkarin::AppelDunmoral,
    &TFormVelkarin::RepartirServices,
};

const char* const kRapportCorps =
    "Le client a été transféré avec succès (voir LOG).  Vérifier que le GBak a bien "
    "fonctionné, les logs de Orsabel et mettre à jour le FBServer dans la fichier Client.";

std::string ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Exception inconnue";
  }
}

}  // namespace

// ------------------------------------------------------------------ construction

TFormVelkarin::TFormVelkarin() {
  SetName("FormVelkarin");
  SetCaption("Migration Firebird 2.5");
  SetClientWidth(1024);
  SetClientHeight(621);
  BuildControls();
  OnCreate = [this](TObject*) { FormCreate(); };
  OnCloseQuery = [this](TObject*, bool& CanClose) {
    // A close asked for during a run waits for the run's end (see ButtonExecuteClick).
    if (FRunning) {
      FCloseRequested = true;
      CanClose = false;
    }
  };
  OnClose = [this](TObject*, TCloseAction&) { FormClose(); };
}

TFormVelkarin::~TFormVelkarin() {
  if (FormVelkarin == this) FormVelkarin = nullptr;
}

void TFormVelkarin::BuildControls() {
  auto label = [this](int left, int top, const std::string& caption) {
    auto l = std::make_unique<TLabel>(this);
    l->SetBounds(left, top, 300, 16);
    l->SetCaption(caption);
    TLabel* raw = l.get();
    ownedControls_.push_back(std::move(l));
    return raw;
  };
  auto make = [this]<class C>(C*& field, const char* name, int left, int top, int width, int height) {
    auto c = std::make_unique<C>(this);
    c->SetName(name);
    c->SetBounds(left, top, width, height);
    field = c.get();
    ownedControls_.push_back(std::move(c));
  };

  // Column 1: the steps, the execute button.
  label(8, 8, "Étapes à faire");
  make(CheckListBoxToDo, "CheckListBoxToDo", 8, 26, 330, 220);
  make(ButtonExecute, "ButtonExecute", 8, 252, 330, 27);
  ButtonExecute->SetCaption("Exécuter les étapes sélectionnées");
  // The running step's line, under the three columns, with bVerifierDLL at its right
  // end: the label sizes to its caption, and the longest step caption needs most of
  // the window's width.
  label(8, 300, "Étape en cours:");
  make(LabelEtapeEnCours, "LabelEtapeEnCours", 104, 300, 0, 16);
  LabelEtapeEnCours->SetCaption("");
  make(bVerifierDLL, "bVerifierDLL", 936, 292, 80, 25);
  bVerifierDLL->SetCaption("bVerifierDLL");

  // Column 2: the application folders, the backup folder, the mail host.
  label(348, 8, "Répertoires applicatifs");
  make(CheckListBoxRepWin, "CheckListBoxRepWin", 348, 26, 330, 176);
  label(348, 208, "Emplacement des fichiers FBK du backup (temporaire)");
  make(cboDBBackup, "cboDBBackup", 348, 226, 330, 24);
  label(348, 258, "SMTP pour email");
  make(cboSMTP, "cboSMTP", 348, 276, 330, 24);

  // Column 3: the databases and the resume point.
  label(688, 8, "Bases de données");
  make(CheckListBoxDatabases, "CheckListBoxDatabases", 688, 26, 328, 220);
  label(688, 258, "Repartir après la sous-étape");
  make(seSousEtape, "seSousEtape", 688, 276, 90, 24);
  seSousEtape->SetIncrement(1);
  seSousEtape->SetValue(0);

  // The on-screen log along the bottom edge, over the whole width.
  make(MemoEnCours, "MemoEnCours", 0, 621 - 303, 1024, 303);
  MemoEnCours->SetAnchors(TAnchors{akLeft, akRight, akBottom});
  MemoEnCours->SetScrollBars(ssBoth);
  MemoEnCours->SetWordWrap(false);

  TControl* const tabOrder[] = {CheckListBoxToDo, ButtonExecute, CheckListBoxRepWin,
                                CheckListBoxDatabases, MemoEnCours, cboDBBackup,
                                cboSMTP, seSousEtape, bVerifierDLL};
  for (int i = 0; i < static_cast<int>(std::size(tabOrder)); ++i) tabOrder[i]->SetTabOrder(i);

  ButtonExecute->OnClick = [this](TObject*) { ButtonExecuteClick(); };
  bVerifierDLL->OnClick = [this](TObject*) { bVerifierDLLClick(); };
  cboDBBackup->OnExit = [this](TObject*) { cboDBBackupExit(); };
  CheckListBoxToDo->OnClickCheck = [this](TObject*) { CheckListBoxToDoClickCheck(); };
  seSousEtape->OnChange = [this](TObject*) { seSousEtapeChange(); };

  // The server components with their design settings. The administrator password is
  // put into their "password=" lines at the start of each run (PutAdminPassword), so
  // that a password the machine does not give fails the run, not the window.
  const std::string password = "password=";
  auto db = std::make_unique<TpFIBDatabase>();
  db->Name = "FIBDatabase";
  db->SQLDialect = 3;
  db->DBParams.Add("lc_ctype=ISO8859_1");
  db->DBParams.Add("sql_role_name=role_administrateur");
  db->DBParams.Add("user_name=SYSDBA");
  db->DBParams.Add(password);
  FIBDatabase = db.get();
  ownedComponents_.push_back(std::move(db));

  auto props = std::make_unique<TpFIBServerProperties>();
  props->Name = "IBServerProperties";
  props->Protocol = TCP;
  props->LoginPrompt = false;
  props->Options = {TPropertyOption::Database, TPropertyOption::ConfigParameters,
                    TPropertyOption::Version};
  IBServerProperties = props.get();
  ownedComponents_.push_back(std::move(props));

  auto security = std::make_unique<TpFIBSecurityService>();
  security->Name = "IBSecurityService";
  security->LoginPrompt = false;
  security->Params.Add("user_name=sysdba");
  security->Params.Add(password);
  IBSecurityService = security.get();
  ownedComponents_.push_back(std::move(security));
}

// ------------------------------------------------------------------ window events

void TFormVelkarin::FormCreate() {
  FormVelkarin = this;
  CheckListBoxToDo->Items().Clear();
  for (int i = 0; i < kStepCount; ++i) {
    CheckListBoxToDo->Items().Add(kStepCaptions[i]);
    CheckListBoxToDo->SetChecked(i, true);
  }
  CheckListBoxRepWin->Items().Clear();
  CheckListBoxDatabases->Items().Clear();
  LireIni();
}

void TFormVelkarin::FormClose() {
  // The window goes even when the settings cannot be saved; the operator is told. While
  // another driver runs from this kit folder, its file holds the resume point: this
  // window's settings, read before, would put it back.
  try {
    std::unique_ptr<winhost::FileLock> held;
    if (!FVerrou) held = PrendVerrou("les réglages de cette fenêtre n'ont pas été enregistrés", true);
    EcrireIni();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
}

void TFormVelkarin::seSousEtapeChange() {
  // The run owns the resume point while it goes; it shows its own value when it stops.
  if (FRunning) return;
  FSousEtape = seSousEtape->Value();
}

void TFormVelkarin::CheckListBoxToDoClickCheck() { seSousEtape->SetValue(0); }

void TFormVelkarin::cboDBBackupExit() {
  const std::string folder = cboDBBackup->Text();
  if (winhost::DirectoryExists(folder)) return;
  if (!AskYesNo("Le répertoire \"" + folder + "\" n'existe pas, on le crée ?")) return;
  if (folder.empty() || !winhost::CreateDir(folder))
    throw Exception("Le répertoire n'a pas pu être créé");
}

// ------------------------------------------------------------------ log

void TFormVelkarin::AjouteLog(const std::string& Msg, bool Erreur) {
  Journal(Msg, Erreur ? 5 : 200);
  if (Erreur) MemoLines().Add(" >>>>>>>>>>>>>>>>>> ERREUR :");
  MemoLines().Add(FormatDateTime("hh:nn:ss", Now()) + " : " + Msg);
}

void TFormVelkarin::Journal(const std::string& Msg, std::uint8_t Level) {
  std::string failure;
  try {
    AppLogger()->Log(Msg, Level, 0);
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "erreur inconnue";
  }
  MemoLines().Add(" >>>>>>>>>>>>>>>>>> ERREUR :");
  MemoLines().Add(FormatDateTime("hh:nn:ss", Now()) + " : Le journal n'a pas pu prendre une ligne : " + failure);
}

// ------------------------------------------------------------------ the run

void TFormVelkarin::ButtonExecuteClick() {
  // A press while a run is under way (the run lets messages through) is ignored.
  if (FRunning) return;
  // Another driver's run on this site: nothing is saved, nothing is run.
  FVerrou = PrendVerrou("rien n'a été fait");
  FRunning = true;
  FDeconnexionFaite = false;
  ButtonExecute->SetEnabled(false);
  struct RunEnd {
    TFormVelkarin& form;
    ~RunEnd() {
      form.FRunning = false;
      form.FReglagesRun.reset();
      form.ButtonExecute->SetEnabled(true);
      // A close asked for during the run happens now that it is over.
      if (form.FCloseRequested) {
        form.FCloseRequested = false;
        try {
          form.Close();
        } catch (...) {
          Application->HandleException(std::current_exception());
        }
      }
      form.FVerrou.reset();
    }
  } runEnd{*this};

  EcrireIni();
  AjouteLog("Début", false);
  FReglagesRun = LitReglages();

  int first = -1;
  for (int i = 0; i < DatabaseCount() && first < 0; ++i)
    if (DatabaseChecked(i)) first = i;
  if (first < 0) throw Exception("Aucune base de données configurée et sélectionnée");

  IBServerProperties->ServerName = ServeurDe(DatabaseItem(first));
  IBServerProperties->Params.Clear();
  IBServerProperties->Params.Add("user_name=SYSDBA");
  IBServerProperties->Params.Add("password=");

  try {
    PutAdminPassword();
    EcarteReleveEtranger();
    const std::vector<std::pair<std::string, bool>> steps = FReglagesRun->steps;
    auto ticked = [&](const char* caption) {
      return std::any_of(steps.begin(), steps.end(), [&](const auto& s) { return s.second && s.first == caption; });
    };
    // The lists and what steps 6 and 7 will hand to the backup tool are checked before
    // step 1 acts, so that the old server is never removed for a run that cannot end.
    if (std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s.second; })) VerifieListes();
    sauvegardebd::VerifieValeursGbak(*this, ticked(kStepCaptions[5]), ticked(kStepCaptions[6]));
    const int count = static_cast<int>(steps.size());
    for (int i = 0; i < count; ++i) {
      const std::string caption = steps[i].first;
      if (!steps[i].second) {
        Journal("Étape " + caption + " non sélectionnée", 250);
        continue;
      }
      AjouteLog("Début Étape " + caption, false);
      LabelEtapeEnCours->SetCaption(caption);
      int step = -1;
      for (int k = 0; k < kStepCount && step < 0; ++k)
        if (caption == kStepCaptions[k]) step = k;
      if (step < 0) {
        AjouteLog("Étape non reconnue : " + caption, true);
        break;
      }
      (this->*kStepRoutines[step])();
      if (step == 0) FDeconnexionFaite = true;
      CheckListBoxToDo->SetChecked(i, false);
      FSousEtape = 0;
      SauveReprise();
    }
    AjouteLog("Fin - Envoi Email", false);
    EnvoyerRapport();
    LabelEtapeEnCours->SetCaption("Terminé à " + FormatDateTime("hh:nn:ss", Now()));
  } catch (...) {
    const std::string text = ErrorText(std::current_exception());
    seSousEtape->SetValue(FSousEtape);
    AjouteLog(text, true);
  }
}

void TFormVelkarin::SousEtapeFaite(std::int32_t k) {
  FSousEtape = k;
  SauveReprise();
}

void TFormVelkarin::SauveReprise() {
  if (!FRunning) return;
  try {
    EcrireIni();
  } catch (const std::exception& e) {
    throw Exception(std::string("Le point de reprise n'a pas pu être enregistré : ") + e.what());
  }
}

std::string TFormVelkarin::FichierVerrou() { return winhost::CommonAppDataDir() + "\\Velkarin\\Velkarin.lock"; }

std::unique_ptr<winhost::FileLock> TFormVelkarin::PrendVerrou(const std::string& consequence, bool pourCeKit) const {
  const std::string file = FichierVerrou();
  const std::string kit = winhost::FullPath(".");
  std::unique_ptr<winhost::FileLock> lock;
  try {
    const std::string folder = ExtractFileDir(file);
    if (!winhost::DirectoryExists(folder)) winhost::CreateDir(folder);
    lock = winhost::FileLock::TryLock(file);
    // The holder's kit folder, for the refusal of another driver's press.
    if (lock) lock->Write(kit + "\n");
  } catch (const std::exception& e) {
    throw Exception("Le verrou " + file + " n'a pas pu être pris (" + e.what() + ") : " + consequence);
  }
  if (lock) return lock;
  std::string holder;
  try {
    const std::string text = winhost::ReadFile(file);
    if (text.find('\n') != std::string::npos) holder = text.substr(0, text.find('\n'));
  } catch (const std::exception&) {
  }
  if (pourCeKit && !holder.empty() && !winhost::SameFile(holder, kit)) return nullptr;
  // The backup tool keeps the hold of the run that started it (RunServerTool) until it ends.
  throw Exception("Une autre migration est en cours sur ce site (un autre Velkarin" +
                  (holder.empty() ? std::string() : ", celui du dossier " + holder + ",") + " tient le verrou " + file +
                  ", ou le gbak.exe qu'un Velkarin arrêté avait lancé n'a pas encore fini) : " + consequence);
}

void TFormVelkarin::PutAdminPassword() {
  const std::string password = settings::SiteAdminPassword();
  FIBDatabase->DBParams.SetValue("password", password);
  IBServerProperties->Params.SetValue("password", password);
  IBSecurityService->Params.SetValue("password", password);
}

std::string TFormVelkarin::ServeurDe(const std::string& item) {
  const std::size_t colon = item.find(':');
  return colon == std::string::npos ? std::string() : item.substr(0, colon);
}

std::string TFormVelkarin::ConnexionBase(const std::string& path) const {
  std::string server = IBServerProperties->ServerName;
  for (int i = 0; i < DatabaseCount(); ++i) {
    const std::string item = DatabaseItem(i);
    const std::string named = CheminBaseConnu(item);
    if (!named.empty() && winhost::SameFile(named, path)) {
      server = ServeurDe(item);
      break;
    }
  }
  return server.empty() ? path : server + ":" + path;
}

std::string TFormVelkarin::BasesPasRevenues() {
  std::string out;
  for (const std::string& path : etat::BasesRenommees()) {
    std::string why;
    if (!winhost::FileExists(path)) {
      why = winhost::FileExists(path + ".bkp15") ? "son fichier .bkp15 est là, le sien n'y est pas"
                                                  : "ni son fichier ni son fichier .bkp15 ne sont là";
    } else {
      try {
        ConnectionGuard connection(*FIBDatabase);
        ConnecteBase(ConnexionBase(path));
      } catch (const std::exception& e) {
        why = std::string("elle ne s'ouvre pas sur le serveur : ") + e.what();
      }
    }
    if (!why.empty()) out += (out.empty() ? "" : " ; ") + path + " (" + why + ")";
  }
  return out;
}

void TFormVelkarin::EnvoyerRapport() {
  // The old server's users that the kit did not make again: the operator recreates them.
  for (const std::string& user : FUtilisateursNonRecrees)
    AjouteLog("ATTENTION : l'utilisateur " + user +
                  " de l'ancien serveur n'a pas été recréé sur le nouveau serveur, il est à recréer à la main",
              false);
  try {
    // The mail says that the site is whole: every database that step 2 renamed is back
    // under its own name and opens. Then the record of the renamed files is done with.
    const std::string pasRevenues = BasesPasRevenues();
    if (!pasRevenues.empty())
      throw Exception("la migration n'est pas terminée, des bases de données ne sont pas revenues : " + pasRevenues);
    try {
      etat::OublieBasesRenommees();
    } catch (const std::exception& e) {
      AjouteLog(std::string("Le relevé des bases renommées n'a pas pu être effacé : ") + e.what(), true);
    }
    std::string local = "NewFB25";
    if (FolderCount() > 0) {
      const std::string securite = FolderItem(0) + "\\exec\\securite.ini";
      if (winhost::FileExists(securite)) {
        TStringList lines;
        lines.LoadFromFile(securite);
        const int at = lines.IndexOfName("NoClient");
        local = at < 0 ? std::string() : lines.ValueFromIndex(at);
      }
    }
    if (!EnvoyerMsgInterne(FReglagesRun ? FReglagesRun->smtp : cboSMTP->Text(), local + "@" + settings::SenderMailDomain(),
                           settings::ReportMailbox(), kRapportCorps,
                           "Nouveau client Firebird 2.5", "", FReportMailPort, mpNormal))
      throw Exception("EnvoyerMsgInterne=false");
  } catch (...) {
    AjouteLog("Envoi du email (pour vérification du gbak demain) a échoué :" +
                  ErrorText(std::current_exception()),
              true);
  }
}

// ------------------------------------------------------------------ helpers for the steps

namespace {
std::vector<std::pair<std::string, bool>> ItemsOf(const TCheckListBox& box) {
  std::vector<std::pair<std::string, bool>> out;
  for (int i = 0; i < box.Items().Count(); ++i) out.emplace_back(box.Items().Get(i), box.Checked(i));
  return out;
}
// An item of the run's copy; out of range as the list's own items are.
const std::pair<std::string, bool>& ItemAt(const std::vector<std::pair<std::string, bool>>& items, int index) {
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items[static_cast<std::size_t>(index)];
}
}  // namespace

TFormVelkarin::ReglagesRun TFormVelkarin::LitReglages() const {
  return ReglagesRun{ItemsOf(*CheckListBoxToDo), ItemsOf(*CheckListBoxRepWin), ItemsOf(*CheckListBoxDatabases),
                     cboDBBackup->Text(), cboSMTP->Text()};
}

TStrings& TFormVelkarin::MemoLines() { return MemoEnCours->Lines(); }
int TFormVelkarin::FolderCount() const {
  return FReglagesRun ? static_cast<int>(FReglagesRun->folders.size()) : CheckListBoxRepWin->Items().Count();
}
std::string TFormVelkarin::FolderItem(int index) const {
  return FReglagesRun ? ItemAt(FReglagesRun->folders, index).first : CheckListBoxRepWin->Items().Get(index);
}
bool TFormVelkarin::FolderChecked(int index) const {
  return FReglagesRun ? ItemAt(FReglagesRun->folders, index).second : CheckListBoxRepWin->Checked(index);
}
int TFormVelkarin::DatabaseCount() const {
  return FReglagesRun ? static_cast<int>(FReglagesRun->databases.size()) : CheckListBoxDatabases->Items().Count();
}
std::string TFormVelkarin::DatabaseItem(int index) const {
  return FReglagesRun ? ItemAt(FReglagesRun->databases, index).first : CheckListBoxDatabases->Items().Get(index);
}
bool TFormVelkarin::DatabaseChecked(int index) const {
  return FReglagesRun ? ItemAt(FReglagesRun->databases, index).second : CheckListBoxDatabases->Checked(index);
}
std::string TFormVelkarin::BackupFolder() const { return FReglagesRun ? FReglagesRun->backupFolder : cboDBBackup->Text(); }
