// Drives, the session and the machine.
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "winhost/internal.h"

namespace winhost {
using namespace detail;

namespace {

// "C:\", "C:" or "c:/" -> the mapped drive, or nullptr.
std::optional<Drive> DriveOfRoot(const std::string& root) {
  // Exactly a letter and a colon, optionally followed by "\" or "/", is accepted; "C:\x" and "CC:"
  // are not.
  if (root.size() < 2 || root.size() > 3 || !std::isalpha(static_cast<unsigned char>(root[0])) ||
      root[1] != ':' || (root.size() == 3 && root[2] != '\\' && root[2] != '/'))
    return std::nullopt;
  // Drive letters are stored upper case, so "c:" is looked up as 'C'.
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  for (const Drive& d : *CachedDrives())
    if (d.letter == letter) return d;
  return std::nullopt;
}

std::string HostName() {
  char buf[256] = {};
  // One byte is held back so the buffer stays NUL-terminated even if the name is cut; on failure
  // the name is "LOCALHOST".
  if (gethostname(buf, sizeof buf - 1) != 0) return "LOCALHOST";
  return buf;
}

}  // namespace

std::uint32_t LogicalDrives() {
  std::uint32_t mask = 0;
  // 'A' maps to bit 0, so drives C and Z give 0x4 | 0x2000000 = 0x2000004.
  for (const Drive& d : *CachedDrives()) mask |= 1u << (d.letter - 'A');
  return mask;
}

int GetDriveType(const std::string& root) {
  std::optional<Drive> d = DriveOfRoot(root);
  return d ? d->type : kDriveNoRootDir;
}

bool GetDiskGeometry(const std::string& root, std::uint32_t& sectorsPerCluster,
                     std::uint32_t& bytesPerSector) {
  std::optional<Drive> d = DriveOfRoot(root);
  if (!d) {
    SetLastError(kErrorPathNotFound);
    return false;
  }
  // A configured cluster size wins; only 0 asks the host file system.
  std::uint64_t cluster = d->clusterSize;
  if (cluster == 0) {
    struct statvfs vfs {};
    if (statvfs(d->hostRoot.c_str(), &vfs) != 0) {
      // A missing host folder is reported as kErrorPathNotFound rather than file not found.
      SetLastError(ErrorFromErrno(errno) == kErrorFileNotFound ? kErrorPathNotFound
                                                               : ErrorFromErrno(errno));
      return false;
    }
    // f_bsize is used, and f_frsize only when f_bsize is 0.
    cluster = vfs.f_bsize ? vfs.f_bsize : vfs.f_frsize;
  }
  // For example, 4096 gives 512 bytes a sector and 8 sectors a cluster. 1000 and 256 are each
  // taken as one sector of that size.
  if (cluster >= 512 && cluster % 512 == 0) {
    bytesPerSector = 512;
    sectorsPerCluster = static_cast<std::uint32_t>(cluster / 512);
  } else {
    bytesPerSector = static_cast<std::uint32_t>(cluster);
    sectorsPerCluster = 1;
  }
  return true;
}

std::string ComputerName() {
  // An empty setting falls through to the host name.
  std::string name = SessionSetting("ComputerName", "");
  if (!name.empty()) return name;
  // As Windows reports a NetBIOS name: the first label, upper case, at most 15 characters.
  name = HostName();
  // "alpha.beta" becomes "alpha" here and "ALPHA" below.
  name = name.substr(0, name.find('.'));
  if (name.size() > 15) name.resize(15);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Only exactly "1" counts; "true" or " 1" reads as not remote.
bool IsRemoteSession() { return SessionSetting("RemoteSession", "0") == "1"; }

std::optional<std::string> SessionInfo(int infoClass) {
  // Each class answers its session setting, with the second argument as the default; any unlisted
  // class is nullopt.
  switch (infoClass) {
    case 0: return SessionSetting("InitialProgram", "");
    case 2: return SessionSetting("WorkingDirectory", "");
    case 3: return SessionSetting("OEMId", "");
    case 5: {
      std::string user;
      // The default user is the passwd name of the effective uid, or empty when it has no entry.
      if (const passwd* pw = getpwuid(geteuid())) user = pw->pw_name;
      return SessionSetting("UserName", user);
    }
    case 6: return SessionSetting("WinStationName", IsRemoteSession() ? "RDP-Tcp#0" : "Console");
    case 7: return SessionSetting("DomainName", ComputerName());
    case 10: return SessionSetting("ClientName", "");
    case 11: return SessionSetting("ClientDirectory", "");
    default: return std::nullopt;
  }
}

unsigned ProcessorCount() {
  std::string v = SessionSetting("ProcessorCount", "");
  // A value that is not a number makes std::stoul throw; "0" falls through to the host's count.
  if (!v.empty() && std::stoul(v) > 0) return static_cast<unsigned>(std::stoul(v));
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // If sysconf fails, the count is 1.
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

std::optional<std::string> GetEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
  // An empty name, or one holding "=", is refused without touching the environment.
  if (name.empty() || name.find('=') != std::string::npos) return false;
  if (!value) return unsetenv(name.c_str()) == 0;
  return setenv(name.c_str(), value->c_str(), 1) == 0;
}

void Sleep(unsigned milliseconds) {
  // For example, 1500 ms becomes 1 s and 500000000 ns.
  struct timespec ts {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  // nanosleep stores the time still left in ts, so an interrupted sleep resumes for the rest only;
  // any other failure ends it.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void SetSessionSetting(const std::string& name, const std::string& value) {
  // Beyond these characters, any non-empty text from SessionValueProblem rejects the pair.
  if (name.empty() || name.find_first_of("=\r\n#;") != std::string::npos ||
      value.find_first_of("\r\n") != std::string::npos ||
      !SessionValueProblem(name, value).empty()) {
    SetLastError(kErrorInvalidParameter);
    throw WinError(kErrorInvalidParameter, "invalid session setting " + name);
  }
  SetNameValue("session.txt", "session.lock", name, value);
}

}  // namespace winhost
