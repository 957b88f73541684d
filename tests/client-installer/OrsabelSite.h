// An application folder with its client package, the system folder and the registry of
// a fresh prefix, for the client installer's tests; runs the installer in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orsabel_test {

// Library fixtures: real PE files with a version resource (or none).
enum class Dll {
  Client25,       // fbclient.dll 2.5.2.26540
  Client25Older,  // fbclient.dll 2.5.0.26074
  Client15,       // fbclient.dll 1.5.6.5026
  MsvcrtOld,      // msvcrt.dll 5.0.7303.0, exactly the threshold
  MsvcrtNew,      // msvcrt.dll 7.0.2600.0
  NoVersion,      // a PE file without version resource
  Client15BadSignature,  // fbclient.dll 1.5.6.5026, the fixed record's signature damaged
  Client15Cut,           // fbclient.dll whose version resource ends inside its fixed record
};

enum class Runtime { Msvcp60, Msi, Both, None };

// The text of a log file, read as the 8-bit file it is.
std::string ReadText(const std::string& winPath);
// Bytes of a fixture, to compare with installed files.
std::string FixtureBytes(Dll dll);

class Site {
 public:
  // appFolder: where the application folder lies ("C:\Sites\Appli.win").
  explicit Site(std::string appFolder = "C:\\Sites\\Appli.win");

  const std::string& App() const { return app_; }
  std::string Util() const { return app_ + "\\util"; }
  std::string Package() const { return Util() + "\\Firebird"; }
  std::string ProgramPath() const { return Util() + "\\Orsabel.exe"; }
  std::string LogPath() const { return Util() + "\\Orsabel.log"; }
  static std::string System(const std::string& name);  // "C:\Windows\System32\<name>"

  // The client package: the client library, the message file (unless without) and
  // the runtime files.
  void PutPackage(Dll client, Runtime runtime, bool withMessageFile = true);
  void PutDll(Dll dll, const std::string& winPath);
  void PutText(const std::string& winPath, const std::string& text);
  // The installer's program and its "AppLogger.xml" (a file logger at level 250).
  void InstallProgram();
  // The Windows Installer stand-in in the system folder, answering these codes in turn.
  void PutMsiexec(const std::vector<int>& codes = {});
  std::vector<std::string> MsiexecCalls() const;  // each call's arguments joined by blanks
  std::vector<std::vector<std::string>> MsiexecArguments() const;

  // Runs the installed program as a child process with that command-line tail, in that
  // working folder (the application folder by default); its exit code. output, when
  // given, receives what it wrote to its standard output and errors.
  int Run(const std::string& parameters, const std::string& workingDir = "", std::string* output = nullptr);
  std::string Log() const;  // empty when no log file was written

 private:
  std::string app_;
};

// The registry values the installer reads and writes.
std::string SharedDllsKey();
void WriteRegistryFile(const std::string& contents);  // replaces the whole registry

}  // namespace orsabel_test
