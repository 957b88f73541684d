/*
 * Holds the client installer's module state and its main window. InitClientPaths derives the base
 * folder from the program's path, rejects a missing or incomplete package folder, and chooses
 * between the 2.5 and 1.5 clients; ClientInstallRequired then compares the installed client with
 * the packaged one. Window events run through RunEvent, which turns an EProgramExit thrown by
 * EndProgram into the application's exit code. The installation copies the message file, installs
 * the runtime, then copies fbclient.dll, counting failed copies in ErrorCount. The registry handle
 * opened in FormCreate is used for ProgramFilesDir and the SharedDlls counts, and is released
 * before each early exit and on destroy.
 */
#include "client-installer/Orsabela.h"

#include <iostream>

#include "client-installer/GetFileVersionText.h"
#include "client-installer/Orsabelb.h"
#include "rtl/Classes.h"
#include "rtl/Messages.h"
#include "shared/FileInfo.h"
#include "shared/Global_Computer.h"
#include "shared/Global_File.h"
#include "shared/uApplicationLogger.h"
#include "vcl/Dialogs.h"
#include "winhost/winhost.h"

// Filled by InitClientPaths; the installation reads them, so they hold nothing useful until it has
// run.
std::string BaseFolder;
std::string SystemFolder;
bool IsFirebird25 = false;
std::string FirebirdFolderName;

TFormMain* FormMain = nullptr;

namespace {

// Empty means an interactive run, "Client" an unattended one, and any other value a silent one
// (see RunKind).
std::string firstParameter;
// Called last in FormShow when set; SetFormShownHook replaces it.
std::function<void(TFormMain&)> formShownHook;

const char kCurrentVersionKey[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kSharedDllsKey[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
const char kBypassFileName[] = "OrsabelBypass.txt";

// The oldest system runtime that a 1.5 client does not accept: 5.0.7303.0.
constexpr std::uint32_t kMsvcrtThresholdMS = (5u << 16) | 0u;
constexpr std::uint32_t kMsvcrtThresholdLS = (7303u << 16) | 0u;

std::string PackageFolder() { return BaseFolder + "\\util\\Firebird"; }

// Class name of an error as the run-time library reports it.
std::string ErrorClassName(const std::exception& error) {
  if (auto* e = dynamic_cast<const Exception*>(&error)) return e->ClassName();
  // A host error raised by the winhost layer is named as the run-time library names an
  // operating-system error.
  if (dynamic_cast<const winhost::WinError*>(&error)) return "EOSError";
  return "Exception";
}

// Every box of the installer: shown in an interactive run only, single button OK.
void ShowBox(TMsgDlgType type, const std::string& text) {
  // Unattended and silent runs show nothing, so no box waits for an operator who is not there.
  if (IsInteractiveRun()) MessageDlg(text, type, TMsgDlgButtons{mbOK}, 0);
}

// Both the box and the log line of an error with one argument.
void ReportError(const std::string& fmt, const std::vector<TVarRec>& args) {
  // The same format and arguments feed both the box and the error log line.
  ShowBox(mtError, FormatArgs(fmt, args));
  LogFmt(fmt, args, kLogError);
}

// A path on the Windows Installer's command line: as it is, unless a blank in it would
// split it into two arguments; then between double quotes.
std::string CommandLinePath(const std::string& path) {
  // Example: C:\Kit\a.msi stays as it is; C:\Program Files\a.msi becomes "C:\Program Files\a.msi".
  if (path.find_first_of(" \t") == std::string::npos) return path;
  return "\"" + path + "\"";
}

// Runs a window event: an exit code decided inside ends the message loop with that code.
// In a run without boxes an unexpected error ends the run too, as no operator is there
// to close its error box.
void RunEvent(const std::function<void()>& event) {
  try {
    event();
  } catch (const EProgramExit& exit) {
    Application->SetExitCode(exit.Code());
    Application->Terminate();
  } catch (const std::exception& error) {
    // An interactive run rethrows, so the error reaches the application's own handling; the other
    // runs print the class and message and end with kExitUnexpectedError.
    if (IsInteractiveRun()) throw;
    std::cerr << ErrorClassName(error) << ": " << error.what() << '\n';
    Application->SetExitCode(kExitUnexpectedError);
    Application->Terminate();
  }
}

}  // namespace

// ---------------------------------------------------------------- kinds of run

void SetFirstParameter(const std::string& parameter) { firstParameter = parameter; }
const std::string& FirstParameter() { return firstParameter; }

TRunKind RunKind() {
  if (firstParameter.empty()) return TRunKind::Interactive;
  if (firstParameter == "Client") return TRunKind::Unattended;
  return TRunKind::Silent;
}

bool IsInteractiveRun() { return RunKind() == TRunKind::Interactive; }

// Never returns; the exception is caught by RunEvent inside a window event, or by the run's
// caller.
void EndProgram(int code) { throw EProgramExit(code); }

// ---------------------------------------------------------------- start-up

void LogFmt(const std::string& fmt, const std::vector<TVarRec>& args, int level) {
  AppLogger()->Log(FormatArgs(fmt, args), static_cast<std::uint8_t>(level), 0);
}

void InitClientPaths() {
  const std::string program = winhost::ProgramFile();
  // The installer lives in <application folder>\util; the application folder's name
  // ends in ".win", and the first ".WIN" of the path, in any letter case, ends it.
  const auto win = UpperCase(program).find(".WIN");
  if (win != std::string::npos)
    BaseFolder = program.substr(0, win + 4);
  else
    BaseFolder = ExcludeTrailingPathDelimiter(ExtractFileDir(ExtractFileDir(program)));

  const std::string package = PackageFolder();
  if (!winhost::DirectoryExists(package)) {
    ShowBox(mtError, "Le répertoire " + package + " est absent.");
    EndProgram(kExitPackageFolderMissing);
  }
  // Either runtime file is enough here, whichever client version is packaged.
  const bool complete = winhost::FileExists(package + "\\fbclient.dll") &&
                        winhost::FileExists(package + "\\firebird.msg") &&
                        (winhost::FileExists(package + "\\msvcp60.dll") ||
                         winhost::FileExists(package + "\\vccrt8_Win32.msi"));
  if (!complete) {
    ShowBox(mtError, "Le répertoire " + package +
                         " ne contient pas les 3 fichiers nécessaires :"
                         "\r- fbclient.dll\r- firebird.msg\r- msvcp60.dll/vccrt8_Win32.msi");
    EndProgram(kExitPackageIncomplete);
  }

  LetMessagesThrough();

  // A prefix test on the long form: "2.5.2.26540" selects 2.5; an empty text (no readable version)
  // selects 1.5.
  IsFirebird25 = GetFileVersionText(package + "\\fbclient.dll", false).rfind("2.5", 0) == 0;
  FirebirdFolderName = IsFirebird25 ? "\\FireBird25" : "\\FireBird15";
  SystemFolder = winhost::SystemDir();
}

bool IsNewerVersion(const std::string& source, const std::string& target) {
  std::uint32_t sourceMS = 0, sourceLS = 0, targetMS = 0, targetLS = 0;
  // An unreadable version on either side counts as newer, so the copy goes ahead rather than being
  // skipped.
  if (!ReadFileVersion(source, sourceMS, sourceLS)) return true;
  if (!ReadFileVersion(target, targetMS, targetLS)) return true;
  return sourceMS > targetMS || (sourceMS == targetMS && sourceLS > targetLS);
}

bool ClientInstallRequired() {
  // Short-circuit: with the message file missing, the versions are never read; the bypass list is
  // read only for a candidate.
  const bool candidate =
      !winhost::FileExists(BaseFolder + "\\Firebird.msg") ||
      IsNewerVersion(BaseFolder + "\\util\\firebird\\fbclient.dll", SystemFolder + "\\fbclient.dll");
  return candidate && !IsStationBypassed();
}

bool IsStationBypassed() {
  // No folder in the name: the list lies in the working folder, not the program's.
  const std::string list = IncludeTrailingPathDelimiter(winhost::CurrentDir()) + kBypassFileName;
  if (!winhost::FileExists(list)) return false;
  TStringList lines;
  lines.LoadFromFile(list);
  const std::string station = GetStationName(true, true);
  // Whole-line match without regard to letter case; a missing list bypasses nothing.
  for (const auto& line : lines.Lines())
    if (AnsiSameText(line, station)) return true;
  return false;
}

std::function<void(TFormMain&)> SetFormShownHook(std::function<void(TFormMain&)> hook) {
  // The previous hook is returned so that the caller can put it back.
  auto previous = std::move(formShownHook);
  formShownHook = std::move(hook);
  return previous;
}

// ---------------------------------------------------------------- main window

TFormMain::TFormMain() {
  SetName("FormMain");
  SetCaption("Gestion Firebird");
  SetClientWidth(323);
  SetClientHeight(54);
  // A single border fixes the window's size: the size is set before it.
  SetBorderStyle(bsSingle);
  SetBorderIcons(TBorderIcons{biSystemMenu, biMinimize});
  SetPosition(poScreenCenter);

  Panel1.SetName("Panel1");
  Panel1.SetAlign(alClient);
  Panel1.SetBevelInner(bvLowered);
  Panel1.SetBevelWidth(2);

  BitBtnInstallerClient.SetName("BitBtnInstallerClient");
  BitBtnInstallerClient.SetCaption("Installer &Client Firebird");
  BitBtnInstallerClient.SetBounds(16, 16, 153, 25);
  BitBtnInstallerClient.SetGlyph(siInstall);
  BitBtnInstallerClient.SetNumGlyphs(2);
  BitBtnInstallerClient.OnClick = [this](TObject* sender) {
    RunEvent([&] { BitBtnInstallerClientClick(sender); });
  };

  BitBtnFermer.SetName("BitBtnFermer");
  BitBtnFermer.SetCaption("&Fermer");
  BitBtnFermer.SetKind(bkClose);
  BitBtnFermer.SetBounds(192, 16, 113, 25);

  // Disabled until FormShow enables it in a "Client" run; it then fires once after 10 ms.
  Timer1.SetEnabled(false);
  Timer1.SetInterval(10);
  Timer1.OnTimer = [this](TObject* sender) { RunEvent([&] { Timer1Timer(sender); }); };

  OnCreate = [this](TObject* sender) { RunEvent([&] { FormCreate(sender); }); };
  OnDestroy = [this](TObject* sender) { FormDestroy(sender); };
  OnShow = [this](TObject* sender) { RunEvent([&] { FormShow(sender); }); };
}

TFormMain::~TFormMain() = default;

void TFormMain::FormCreate(TObject* /*Sender*/) {
  // Opened for writing too, as IncrementSharedDllCount writes SharedDlls counts through the same
  // handle.
  Registry = std::make_unique<TRegistry>(KEY_READ | KEY_WRITE);
  ReadProgramFilesDir();
}

void TFormMain::ReadProgramFilesDir() {
  if (!Registry->OpenKeyReadOnly(kCurrentVersionKey)) {
    const std::string text =
        "Erreur, car la clé n'est pas présente : "
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    LogFmt(text, {}, kLogError);
    // A registry that cannot be read: the layer's error says which file and line.
    const std::string cause = Registry->LastErrorMsg();
    if (!cause.empty()) {
      LogFmt("%s", {cause}, kLogError);
      if (!IsInteractiveRun()) std::cerr << text << '\n' << cause << '\n';
    }
    ShowBox(mtError, cause.empty() ? text : text + "\r" + cause);
    // Released before the exit is thrown, since the exception leaves this method at once.
    ReleaseRegistry();
    EndProgram(kExitRegistryKeyMissing);
  }
  // A value of another kind than text, or an empty text, names no folder: it is taken
  // as a missing one, never as a folder at the drive's root.
  const TRegDataType type =
      Registry->ValueExists("ProgramFilesDir") ? Registry->GetDataType("ProgramFilesDir") : rdUnknown;
  if ((type != rdString && type != rdExpandString) || Registry->ReadString("ProgramFilesDir").empty()) {
    LogFmt("Erreur, car il manque une donnée (ProgramFilesDir) de la clé : "
           "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
           {}, kLogError);
    ShowBox(mtError,
            "Erreur, car il manque une valeur (ProgramFilesDir) de la clé : "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    EndProgram(kExitRegistryValueMissing);
  }
  ProgramFilesFolder = Registry->ReadString("ProgramFilesDir");
  Registry->CloseKey();
}

// Resetting an already empty pointer does nothing, so the several callers may each call it.
void TFormMain::ReleaseRegistry() { Registry.reset(); }

void TFormMain::FormDestroy(TObject* /*Sender*/) { ReleaseRegistry(); }

void TFormMain::FormShow(TObject* /*Sender*/) {
  if (FirstParameter() == "Client") Timer1.SetEnabled(true);
  if (formShownHook) formShownHook(*this);
}

void TFormMain::Timer1Timer(TObject* /*Sender*/) {
  // Disabled first so that the installation runs once, and the window closes after it.
  Timer1.SetEnabled(false);
  BitBtnInstallerClientClick(nullptr);
  Close();
}

// ---------------------------------------------------------------- the installation

void TFormMain::BitBtnInstallerClientClick(TObject* /*Sender*/) {
  // The letter set last appears in the catch-all error line, telling how far the installation got.
  StageMarker = "A";
  LogFmt("\r\nL'installation du client Firebird\r\n", {}, kLogDetail);
  try {
    ErrorCount = 0;
    // Only the 1.5 client checks msvcrt.dll; the 2.5 client brings its own runtime package.
    if (!IsFirebird25 && !IsMsvcrtRecentEnough()) {
      ReportError("La version de msvcrt.dll doit être plus grande ou supérieure à %s.",
                  {FormatFileVersion(kMsvcrtThresholdMS, kMsvcrtThresholdLS, false)});
      ReleaseRegistry();
      EndProgram(kExitMsvcrtTooOld);
    }

    const std::string firebirdFolder = ProgramFilesFolder + FirebirdFolderName;
    try {
      if (!winhost::DirectoryExists(firebirdFolder)) winhost::CreateDir(firebirdFolder);
    } catch (const winhost::WinError&) {
      // The folder is only prepared for the server's files; its creation may fail.
    }

    // Each CopyClientFile call that does not return early advances the bar by one.
    FormProgress->ProgressBar.SetMax(3);
    FormProgress->ProgressBar.SetPosition(0);
    FormProgress->Show();

    CopyMessageFile();
    const std::string package = PackageFolder();
    if (IsFirebird25)
      InstallRuntimePackage();
    else
      CopyClientFile(false, true, false, SystemFolder + "\\msvcp60.dll", package + "\\msvcp60.dll");

    StageMarker = "F";
    // Always overwritable but never counted: replaced only when the package's version is newer or
    // either version is unreadable.
    CopyClientFile(true, false, true, SystemFolder + "\\fbclient.dll", package + "\\fbclient.dll");

    StageMarker = "G";
    FormProgress->Hide();
    StageMarker = "H";

    // Any failed copy ends the run with kExitCopyFailed after the warning box.
    if (ErrorCount > 0) {
      StageMarker = "I";
      ShowBox(mtWarning,
              "Une erreur s'est produite lors de l'installation du Client InterBase.  "
              "Veuillez consulter le log d'erreurs.");
      StageMarker = "J";
      EndProgram(kExitCopyFailed);
    }
    LogFmt("%s complète du client Firebird s'est déroulée correctement.", {"L'installation"},
           kLogDetail);
    ShowBox(mtInformation, "L'installation du Client InterBase s'est déroulée proprement.");
  } catch (const std::exception& error) {
    LogFmt("ERREUR %s (%s):%s", {StageMarker, ErrorClassName(error), std::string(error.what())},
           kLogError);
  }
}

bool TFormMain::IsMsvcrtRecentEnough() {
  std::uint32_t ms = 0;
  std::uint32_t ls = 0;
  if (!ReadFileVersion(SystemFolder + "\\msvcrt.dll", ms, ls)) return false;
  // Strictly greater: exactly 5.0.7303.0 is refused, 5.0.7303.1 accepted; an unreadable msvcrt.dll
  // is refused too.
  return ms > kMsvcrtThresholdMS || (ms == kMsvcrtThresholdMS && ls > kMsvcrtThresholdLS);
}

void TFormMain::CopyMessageFile() {
  try {
    // A failed copy of the message file is only logged; it does not add to ErrorCount.
    if (!winhost::CopyFile(PackageFolder() + "\\firebird.msg", BaseFolder + "\\firebird.msg",
                           false))
      LogFmt("Erreur CopyFile Firebird.msg", {}, kLogDetail);
  } catch (const std::exception& error) {
    LogFmt("Erreur Copie Firebird.msg (%s):%s", {ErrorClassName(error), std::string(error.what())},
           kLogError);
  }
}

void TFormMain::InstallRuntimePackage() {
  const std::string package = CommandLinePath(PackageFolder() + "\\vccrt8_Win32.msi");
  LogFmt("Run vccrt8_Win32.msi", {}, kLogDetail);
  const std::uint32_t result =
      RunProgram("msiexec", "/i " + package + " /passive", SW_SHOWNORMAL, true);
  // A zero result is success; anything else is retried once with a detailed log.
  if (result == 0) return;

  ReportError("Les Runtime VC80 n'ont pas pu se mettre à jour(%d).", {result});
  LogFmt("Appel de msiexec avec log détaillé", {}, kLogDetail);
  const std::string debugLog = CommandLinePath(
      BaseFolder + "\\util\\msi_debug" + FormatDateTime("yyyymmddhhnnsszzz", Now()) + ".log");
  // Only non-interactive runs add /quiet to the retry; the first attempt always uses /passive.
  const std::string quiet = FirstParameter().empty() ? "" : "/quiet ";
  const std::uint32_t detailed =
      RunProgram("msiexec", "/i " + package + " " + quiet + "/l*v " + debugLog, SW_SHOWNORMAL, true);
  // Only the retry's failure ends the run; a retry that succeeds lets the installation go on after
  // the error already reported.
  if (detailed != 0) {
    LogFmt("MsiExec debug error (%d)", {detailed}, kLogError);
    EndProgram(kExitRuntimePackageFailed);
  }
}

void TFormMain::CopyClientFile(bool checkVersion, bool countShared, bool overwrite,
                               const std::string& target, const std::string& source) {
  const bool targetExists = winhost::FileExists(target);
  // Example: with checkVersion true and an existing target, wanted is IsNewerVersion(source,
  // target); with no target, or no check, it is true.
  const bool wanted = !(checkVersion && targetExists) || IsNewerVersion(source, target);
  // Returns before the progress step, so such a file does not move the bar.
  if (!overwrite && targetExists) {
    LogFmt("Le fichier %s ne peut pas être écrasé.", {target}, kLogDetail);
    return;
  }
  if (wanted) {
    try {
      // A false result is turned into an exception so that one handler counts every failure in
      // ErrorCount.
      if (!winhost::CopyFile(source, target, false)) throw Exception("CopyFile=False");
      if (countShared) IncrementSharedDllCount(target);
      LogFmt("La copie de %s s'est déroulée correctement.", {target}, kLogDetail);
    } catch (const std::exception& error) {
      ++ErrorCount;
      LogFmt("%s",
             {"Erreur lors de la copie du fichier vers " + target + ".:" + ErrorClassName(error) +
              ":" + error.what()},
             kLogError);
    }
  } else {
    LogFmt("Le fichier %s n'a pas été copié, car il en existait une version plus récente.",
           {target}, kLogDetail);
  }
  FormProgress->ProgressBar.StepIt();
  LetMessagesThrough();
}

void TFormMain::IncrementSharedDllCount(const std::string& path) {
  // Another installer may count the same file at once: read and write under one lock.
  winhost::RegistryLock lock;
  // A key that cannot be opened or created throws; CopyClientFile catches it and counts it as a
  // failed copy.
  if (!Registry->OpenKey(kSharedDllsKey, true)) {
    const std::string text = std::string("Erreur lors de la création de la clé ") + kSharedDllsKey;
    ShowBox(mtError, text);
    throw Exception(text);
  }
  // Closes the key on every way out, including a throw from ReadInteger or WriteInteger.
  struct KeyCloser {
    TRegistry& registry;
    ~KeyCloser() { registry.CloseKey(); }
  } closer{*Registry};
  std::uint32_t count = 1;
  // A new value starts at 1; an existing count of 3 becomes 4.
  if (Registry->ValueExists(path)) count = static_cast<std::uint32_t>(Registry->ReadInteger(path)) + 1;
  Registry->WriteInteger(path, static_cast<std::int32_t>(count));
}
