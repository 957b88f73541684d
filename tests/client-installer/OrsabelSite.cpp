#include "OrsabelSite.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;

namespace orsabel_test {

namespace {

// Maps each fixture to its file name in the fixture folder; each enumerator has its own file.
std::string FixtureFile(Dll dll) {
  switch (dll) {
    case Dll::Client25: return "fbclient-2.5.2.26540.dll";
    case Dll::Client25Older: return "fbclient-2.5.0.26074.dll";
    case Dll::Client15: return "fbclient-1.5.6.5026.dll";
    case Dll::MsvcrtOld: return "msvcrt-5.0.7303.0.dll";
    case Dll::MsvcrtNew: return "msvcrt-7.0.2600.0.dll";
    case Dll::NoVersion: return "noversion.dll";
    case Dll::Client15BadSignature: return "fbclient-1.5.6.5026-badsig.dll";
    case Dll::Client15Cut: return "fbclient-1.5.6.5026-cut.dll";
  }
  return "";
}

std::string HostFixture(Dll dll) { return std::string(ORSABEL_FIXTURES) + "/" + FixtureFile(dll); }

// Binary mode keeps the bytes exact, so installed files can be compared with fixtures byte for
// byte; a file that cannot be opened gives an empty string.
std::string ReadHost(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates the host folders above a Windows path, so the write that follows finds its folder.
void EnsureParent(const std::string& winPath) {
  fs::create_directories(fs::path(winhost::ToHostPath(winPath)).parent_path());
}

}  // namespace

// Converting to UTF-8 lets tests match the log against the accented literals in their source.
std::string ReadText(const std::string& winPath) {
  return winhost::AnsiToUtf8(winhost::ReadFile(winPath));
}

std::string FixtureBytes(Dll dll) { return ReadHost(HostFixture(dll)); }

Site::Site(std::string appFolder) : app_(std::move(appFolder)) {}

std::string Site::System(const std::string& name) { return winhost::SystemDir() + "\\" + name; }

void Site::PutDll(Dll dll, const std::string& winPath) {
  EnsureParent(winPath);
  winhost::WriteFile(winPath, FixtureBytes(dll));
}

void Site::PutText(const std::string& winPath, const std::string& text) {
  EnsureParent(winPath);
  // Stored as ANSI, the reverse of ReadText, so a text written here and read back there compares
  // equal.
  winhost::WriteFile(winPath, winhost::Utf8ToAnsi(text));
}

// fbclient.dll is always written; Runtime::None writes neither runtime file and Both writes the
// two.
void Site::PutPackage(Dll client, Runtime runtime, bool withMessageFile) {
  fs::create_directories(winhost::ToHostPath(Package()));
  PutDll(client, Package() + "\\fbclient.dll");
  if (withMessageFile) PutText(Package() + "\\firebird.msg", "messages");
  if (runtime == Runtime::Msvcp60 || runtime == Runtime::Both)
    PutDll(Dll::NoVersion, Package() + "\\msvcp60.dll");
  if (runtime == Runtime::Msi || runtime == Runtime::Both)
    PutText(Package() + "\\vccrt8_Win32.msi", "package");
}

// Overwrites any earlier copy and adds the owner's permissions so the copy can be started; the
// logger configuration points its file at LogPath(), the file Log() reads.
void Site::InstallProgram() {
  EnsureParent(ProgramPath());
  const std::string target = winhost::ToHostPath(ProgramPath());
  fs::copy_file(ORSABEL_EXE, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  PutText(Util() + "\\AppLogger.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<Configuration Version=\"1.2\"><AllStations><AllApplications>"
          "<Fichier class=\"TFileLogger\" NiveauMax=\"250\" LogSpecifique=\"0\">"
          "<FileName>" + LogPath() + "</FileName></Fichier>"
          "</AllApplications></AllStations></Configuration>\n");
}

void Site::PutMsiexec(const std::vector<int>& codes) {
  const std::string target = winhost::ToHostPath(System("msiexec.exe"));
  fs::create_directories(fs::path(target).parent_path());
  fs::copy_file(ORSABEL_MSIEXEC, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  std::ofstream out(winhost::PrefixDir() + "/msiexec-codes.txt", std::ios::trunc);
  for (int c : codes) out << c << "\n";
}

// One entry per line; when the calls file does not exist the loop never runs and the list is
// empty.
std::vector<std::string> Site::MsiexecCalls() const {
  std::vector<std::string> calls;
  std::ifstream in(winhost::PrefixDir() + "/msiexec-calls.txt");
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

// Each argument sits on its own line and an empty line closes a call; only calls closed that way
// are returned.
std::vector<std::vector<std::string>> Site::MsiexecArguments() const {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(winhost::PrefixDir() + "/msiexec-args.txt");
  std::vector<std::string> call;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      calls.push_back(call);
      call.clear();
    } else {
      call.push_back(line);
    }
  }
  return calls;
}

// The program path is quoted, so a folder with blanks stays one word on the command line.
int Site::Run(const std::string& parameters, const std::string& workingDir, std::string* output) {
  winhost::Process::Options options;
  options.workingDir = workingDir.empty() ? app_ : workingDir;
  options.closedInput = true;
  options.captureOutput = output != nullptr;
  const std::string commandLine =
      "\"" + ProgramPath() + "\"" + (parameters.empty() ? "" : " " + parameters);
  auto process = winhost::Process::Start(commandLine, options);
  if (!process) throw std::runtime_error("cannot start " + commandLine);
  if (output != nullptr) {
    output->clear();
    // Output is appended in reads of up to 4096 bytes until a read returns nothing; only after
    // that is the exit code taken from Wait.
    for (std::string read; !(read = process->ReadOutput(4096)).empty();) *output += read;
  }
  return static_cast<int>(process->Wait());
}

std::string Site::Log() const {
  return winhost::FileExists(LogPath()) ? ReadText(LogPath()) : std::string();
}

// Values under this key are named by a library's full Windows path and hold its shared-use count.
std::string SharedDllsKey() { return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls"; }

// Binary mode writes the line endings exactly as given.
void WriteRegistryFile(const std::string& contents) {
  std::ofstream out(winhost::PrefixDir() + "/registry.txt", std::ios::trunc | std::ios::binary);
  out << contents;
}

}  // namespace orsabel_test
