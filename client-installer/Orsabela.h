// Main window of the client installer and the installer's start-up: where the client
// package is, which client family it holds, whether an installation is needed, and the
// installation itself (BitBtnInstallerClientClick).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client-installer/Registry.h"
#include "rtl/SysUtils.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

// ---------------------------------------------------------------- module values
// Set once by InitClientPaths.
extern std::string BaseFolder;          // the application folder, no trailing "\"
extern std::string SystemFolder;        // the Windows system folder, no trailing "\"
extern bool IsFirebird25;               // the packaged client library is a 2.5 one
extern std::string FirebirdFolderName;  // "\FireBird25" or "\FireBird15"

// ---------------------------------------------------------------- kinds of run
// Only the first program parameter counts: none is an interactive run (message boxes
// shown), "Client" exactly an unattended one (the installation starts by itself), any
// other text a silent one (no box, waits for the button).
enum class TRunKind { Interactive, Unattended, Silent };
void SetFirstParameter(const std::string& firstParameter);
const std::string& FirstParameter();
TRunKind RunKind();
bool IsInteractiveRun();

// ---------------------------------------------------------------- exit codes
enum TOrsabelExitCode : int {
  kExitNormal = 0,
  kExitPackageFolderMissing = 1,
  kExitPackageIncomplete = 2,
  kExitMsvcrtTooOld = 3,
  kExitCopyFailed = 4,
  kExitRuntimePackageFailed = 5,
  kExitRegistryKeyMissing = 6,
  kExitRegistryValueMissing = 7,
  // Not one of the installer's answers: an error that nothing in the installer expects
  // (an unreadable bypass list, a failing log configuration) ended the run.
  kExitUnexpectedError = 8,
};

// Ends the program with an exit code from wherever it is decided: raised, and turned
// into the program's end by the start-up code or the window's event handlers. It is no
// Exception, so that no error guard of the installer takes it for a failure.
class EProgramExit {
 public:
  explicit EProgramExit(int code) : code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};
[[noreturn]] void EndProgram(int code);

// ---------------------------------------------------------------- start-up
// Sets the module values, or ends the program with exit code 1 or 2.
void InitClientPaths();
// The packaged file against the installed one: true when Source is newer, or when the
// version of either cannot be read.
bool IsNewerVersion(const std::string& source, const std::string& target);
// The need test of a run with a parameter.
bool ClientInstallRequired();
// True when "OrsabelBypass.txt" of the working folder names this station.
bool IsStationBypassed();
// Formats a log line and hands it to the application's logging hub. Outside words (a
// path, an error message) go in Args, never in Fmt.
void LogFmt(const std::string& fmt, const std::vector<TVarRec>& args, int level);

constexpr int kLogError = 5;
constexpr int kLogDetail = 250;

// ---------------------------------------------------------------- main window
class TFormMain : public TForm {
 public:
  TFormMain();
  ~TFormMain() override;

  TPanel Panel1{this};
  TBitBtn BitBtnInstallerClient{&Panel1};
  TBitBtn BitBtnFermer{&Panel1};
  TTimer Timer1;

  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormShow(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  // The installation; ends normally, or ends the program with exit code 3, 4 or 5.
  void BitBtnInstallerClientClick(TObject* Sender);

  int GetErrorCount() const { return ErrorCount; }
  const std::string& GetProgramFilesFolder() const { return ProgramFilesFolder; }
  const std::string& GetStageMarker() const { return StageMarker; }

 private:
  void ReadProgramFilesDir();
  bool IsMsvcrtRecentEnough();
  void CopyClientFile(bool checkVersion, bool countShared, bool overwrite,
                      const std::string& target, const std::string& source);
  void IncrementSharedDllCount(const std::string& path);
  void CopyMessageFile();
  void InstallRuntimePackage();
  void ReleaseRegistry();

  int ErrorCount = 0;
  std::unique_ptr<TRegistry> Registry;
  std::string ProgramFilesFolder;
  std::string StageMarker;
};

extern TFormMain* FormMain;

// Called at the end of FormShow, once the window is shown (tests act on the window
// from here, as the operator would). Returns the former hook.
std::function<void(TFormMain&)> SetFormShownHook(std::function<void(TFormMain&)> hook);
