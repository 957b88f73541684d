// Velkarin, the migration driver: its one window, the run of the nine steps, the
// settings file "Velkarin.ini" and the four means by which the steps reach the server.
//
// ---------------------------------------------------------------------------------
// Writing a step routine (AjustementFIB_Migration_Etape<N>.cpp)
//
// A step routine is a member of TFormVelkarin without arguments.
//  - It returns normally when its step is done. When the step fails it raises an
//    Exception (rtl/SysUtils.h) whose message tells the operator what went wrong; the
//    run logs that message as an error, shows FSousEtape in seSousEtape, keeps the
//    step's tick and stops. Never swallow a failure: an unfinished step must not
//    come back as done.
//  - Sub-steps (steps 2, 3, 4): skip sub-step k when FSousEtape >= k, and call
//    SousEtapeFaite(k) as soon as sub-step k is finished (it sets FSousEtape and saves
//    the resume point). Other steps ignore FSousEtape.
//  - Progress lines and errors that do not end the step: AjouteLog(Msg, Erreur).
//    Details (tool outputs, skipped work): Journal(msg, 250) only.
//  - Command lines: RunCmdLine(cmd, folder, &MemoLines()) so the output shows as it
//    arrives; server tools in Root + "bin": RunServerTool(cmd, Root), judged with
//    HasPhrase; the backup tool by its exit code as well (sauvegardebd::EchecGbak).
//  - Reads: the application folders, the databases and the backup folder through the
//    helpers only (FolderCount/FolderItem/FolderChecked, DatabaseCount/...,
//    BackupFolder()), never the controls, which the operator may change during a run:
//    the helpers give what the controls held when the run started. Also FSousEtape and
//    FLastBaseLocation; uses FIBDatabase, IBServerProperties (server name and
//    credentials already set by the run) and IBSecurityService. A connection, a query
//    or an active service component is released again also when the work fails.
//  - Questions to the operator go through the message box function of vcl/.
//  - Private helpers of a step: free functions in an anonymous namespace of the
//    step's own file, taking the window by reference (every member here is public).
// ---------------------------------------------------------------------------------
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fib/Component.h"
#include "vcl/Forms.h"

class TStrings;
class TCheckListBox;
class TButton;
class TLabel;
class TComboBox;
class TSpinEdit;
class TMemo;
class TpFIBDatabase;
class TpFIBServerProperties;
class TpFIBSecurityService;
namespace winhost {
class FileLock;
}

class TFormVelkarin : public TForm {
 public:
  // Builds the controls and the server components; FormCreate runs as OnCreate
  // (Application->CreateForm<TFormVelkarin>(), or DoCreate() for a window built by hand).
  TFormVelkarin();
  ~TFormVelkarin() override;

  // ------------------------------------------------------------- controls
  TCheckListBox* CheckListBoxToDo = nullptr;      // the nine steps; ticked = to run
  TButton* ButtonExecute = nullptr;               // "Exécuter les étapes sélectionnées"
  TLabel* LabelEtapeEnCours = nullptr;            // caption of the running step, then "Terminé à ..."
  TCheckListBox* CheckListBoxRepWin = nullptr;    // application folders (full paths)
  TCheckListBox* CheckListBoxDatabases = nullptr; // connection names "server:path"
  TComboBox* cboDBBackup = nullptr;               // folder receiving the backup files
  TComboBox* cboSMTP = nullptr;                   // mail host of the report mail
  TSpinEdit* seSousEtape = nullptr;               // resume point
  TButton* bVerifierDLL = nullptr;                // client-library check
  TMemo* MemoEnCours = nullptr;                   // the on-screen log
  TpFIBDatabase* FIBDatabase = nullptr;
  TpFIBServerProperties* IBServerProperties = nullptr;
  TpFIBSecurityService* IBSecurityService = nullptr;

  // ------------------------------------------------------------- state
  std::int32_t FSousEtape = 0;      // sub-steps of the step about to run (or running) already done
  std::string FLastBaseLocation;    // server root folder as last read, ends with "\"
  bool FRunning = false;            // a run is under way (ButtonExecuteClick)
  bool FCloseRequested = false;     // the window was asked to close during a run
  // The hold on the machine's lock file (FichierVerrou), from the press to the end of the
  // run: while one driver runs on the machine, from whatever kit folder, another's press
  // refuses to start. The hold ends with the process, however it ends, and with the
  // backup tool it handed it to.
  std::unique_ptr<winhost::FileLock> FVerrou;
  // The machine's lock file, in its common application data folder; while held it names
  // the kit folder of the run that holds it.
  static std::string FichierVerrou();
  // What the window held when the run started: the steps read these, not the controls,
  // for the whole run, so that nothing typed or ticked meanwhile changes what they do.
  struct ReglagesRun {
    std::vector<std::pair<std::string, bool>> steps, folders, databases;  // items, ticked
    std::string backupFolder, smtp;
  };
  std::optional<ReglagesRun> FReglagesRun;  // set while a run is under way
  ReglagesRun LitReglages() const;          // what the controls hold now
  // The old server's users that the kit will not make again (all but SYSDBA and the
  // "user_<ID>" ones), as step 2 read them in this run: named again before the report mail.
  std::vector<std::string> FUtilisateursNonRecrees;
  // Step 1 ended normally in this run (set by the run): step 2 then takes the users'
  // departure as the operator answered it there.
  bool FDeconnexionFaite = false;
  std::int32_t FReportMailPort = 25;  // SMTP port of the report mail (tests use their own server)

  // ------------------------------------------------------------- window events
  void FormCreate();
  void FormClose();
  void ButtonExecuteClick();
  void cboDBBackupExit();
  void CheckListBoxToDoClickCheck();
  void seSousEtapeChange();

  // The driver's log routine: to the logging hub at level 5 (Erreur) or 200, and to the
  // on-screen log as "hh:nn:ss : Msg", preceded by an error marker line when Erreur.
  void AjouteLog(const std::string& Msg, bool Erreur);
  // Msg to the logging hub at Level. A logger that fails on it breaks off nothing: every
  // logger has had the line, and the on-screen log says which error the log met.
  void Journal(const std::string& Msg, std::uint8_t Level);

  // ------------------------------------------------------------- settings file
  void LireIni();
  // The whole file in one replace (a new file that takes the old one's name).
  void EcrireIni();
  // Sub-step k of the running step is done: FSousEtape becomes k and, during a run, the
  // settings file is saved at once, so that a driver stopped by a crash resumes after it.
  void SousEtapeFaite(std::int32_t k);
  // Whether the settings file, as it stands, gives back an item of the database list
  // (database true) or of the folder list exactly as it is, ticked: the key that the next
  // start will read is the item itself.
  bool IniRendElement(bool database, const std::string& item) const;

  // ------------------------------------------------------------- server access
  // The server's root folder from the service manager of IBServerProperties; also
  // stored in FLastBaseLocation. The component's error passes out unchanged (the
  // component is inactive again and FLastBaseLocation unchanged).
  void GetBaseLocation(std::string& Root);
  std::int32_t NbAttachments();  // attachments the server holds, all databases
  // Whether the server holds the database file path open (it is among the databases its
  // service manager lists), compared as the same file on the machine.
  bool BaseOuverteSurServeur(const std::string& path);
  // Why the server of Root is not the 1.5 one, judged by the version resources of its
  // programs, or "" when it is: one of them at least is there, and each one there is 1.5.
  static std::string PasUnServeur15(const std::string& Root);
  // The record of the migration (etat) when it was made for another site: another
  // station, or another old server's root than the one this machine's server gives.
  // Such a record is named in the log and set aside in the kit folder under a new name,
  // so that it steers no step and holds back no mail.
  void EcarteReleveEtranger();
  static void Attendre(int Sec); // Sec seconds, letting window messages through every 250 ms
  // Runs CommandLine through the command interpreter in Root + "bin", its output
  // streamed into MemoEnCours and written whole to the application log at level 250;
  // ExitCode, when given, receives the tool's exit code (RunCmdLine). With GardeVerrou,
  // the tool inherits the run's hold on the site's lock (FVerrou) and keeps it until it
  // ends: a driver stopped meanwhile leaves the site locked while the tool still works.
  std::string RunServerTool(const std::string& CommandLine, const std::string& Root, int* ExitCode = nullptr,
                            bool GardeVerrou = false);
  // True when output holds phrase, letter case ignored (Windows-1252 upper case).
  static bool HasPhrase(const std::string& output, const std::string& phrase);
  // Whether the service of the server in Root runs: "instsvc.exe q" says "running".
  bool ServiceEnMarche(const std::string& Root);
  // The users of the server serverName, in the server's order, read through
  // IBSecurityService as the site's administrator (inactive again afterwards).
  std::vector<std::string> UsagersServeur(const std::string& serverName);
  // Connects FIBDatabase to the database Db as the site's administrator, with the
  // French messages of TGlobalFIB::ConnectDatabase; the caller closes it again (a
  // ConnectionGuard made before the call).
  void ConnecteBase(const std::string& Db);

  // ------------------------------------------------------------- step routines
  // Virtual so that a test may stand a step in by a routine of its own.
  virtual void DeconnexionUsers();                                   // step 1
  void DemandeFermeture(const std::string& Db, bool Forcee);
  virtual void DesinstallationFB15();                                // step 2, 2 sub-steps
  virtual void InstallationFB25();                                   // step 3, 1 sub-step
  virtual void UpdateConfig();                                       // step 4, 1 sub-step
  std::int32_t CalculCpuAffinityMask();
  // Whether the server's service manager takes the site administrator password.
  bool PrendMotDePasseSite();
  virtual void CopieDLL();                                           // step 5
  virtual void BackupBD();                                           // step 6
  virtual void RestoreBD();                                          // step 7
  virtual void AppelDunmoral();                                      // step 8
  virtual void RepartirServices();                                   // step 9
  // The client-library check; ModulePath (when given) receives the path of the
  // library found by name, left unchanged when none was loaded.
  bool VersionFBClientOK(std::string* ModulePath = nullptr);
  void bVerifierDLLClick();

  // ------------------------------------------------------------- helpers for the steps
  TStrings& MemoLines();                      // the lines of MemoEnCours
  int FolderCount() const;                    // CheckListBoxRepWin
  std::string FolderItem(int index) const;
  bool FolderChecked(int index) const;
  int DatabaseCount() const;                  // CheckListBoxDatabases
  std::string DatabaseItem(int index) const;
  bool DatabaseChecked(int index) const;
  std::string BackupFolder() const;           // the text of cboDBBackup
  // (During a run these give what the controls held when it started: FReglagesRun.)

  // The database path that a list item names on this machine, for every step that takes
  // one: the item without everything up to and including its first colon (an item
  // without a colon is a path as a whole). A name without "\", "/" or ":" there is an
  // alias of the old server, resolved through its alias file (FichierAliases), letter
  // case ignored; an Exception that names the item when the alias is not there.
  std::string CheminBase(const std::string& item) const;
  // The same for an item that may not be ticked, where no error is called for: "" for an
  // alias that the file does not give (it names no file).
  std::string CheminBaseConnu(const std::string& item) const;
  // The server part of a list item: the text before its first colon ("" without one).
  static std::string ServeurDe(const std::string& item);
  // The old server's alias file: ".\FB15_Aliases.conf" once step 2 has set it aside,
  // else the one in its root folder (FLastBaseLocation).
  std::string FichierAliases() const;
  // Why path is not an absolute path on a local drive, or "" when it is one.
  static std::string CheminNonLocal(const std::string& path);
  // Before step 1 of a run that does a step: every ticked database is an absolute path on
  // a local drive (aliases resolved), no two ticked databases are the same file, and the
  // settings file gives every ticked database and application folder back as it is.
  // Each refusal is logged as an error line and the run fails, or nothing happens.
  void VerifieListes();

  // The step captions in list order (the keys of "ÉtapesToDo").
  static constexpr int kStepCount = 9;
  static const char* const kStepCaptions[kStepCount];

 private:
  void BuildControls();
  std::vector<std::unique_ptr<TControl>> ownedControls_;  // labels and controls, creation order
  std::vector<std::unique_ptr<TComponent>> ownedComponents_;
  void EnvoyerRapport();  // the report mail of a run that went through
  // Each database that step 2 renamed (etat::BasesRenommees) and that is not back under
  // its own name, opening on the server with the site password, with the reason; ""
  // when every one is back.
  std::string BasesPasRevenues();
  // The connection name of a database path: the server of the list item that names the
  // same file, else the one of IBServerProperties, then a colon and the path.
  std::string ConnexionBase(const std::string& path) const;
  // During a run: the settings file with the run's resume point and the step ticks as
  // they are now; a file that cannot be written fails the run.
  void SauveReprise();
  // The hold on the machine's lock file, which then names this kit folder; an Exception
  // ending with consequence when another driver holds it, or when it cannot be taken.
  // pourCeKit: none, and no error, when the holder runs from another kit folder.
  std::unique_ptr<winhost::FileLock> PrendVerrou(const std::string& consequence, bool pourCeKit = false) const;
  // The site administrator password setting into the server components' "password=" lines.
  void PutAdminPassword();
};

// The program's window, set while it exists.
extern TFormVelkarin* FormVelkarin;
