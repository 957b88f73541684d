// Windows paths and host paths, the current folder and the program's file.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "winhost/internal.h"

namespace winhost {
namespace detail {

namespace {
std::atomic<std::uint64_t> g_scans{0};

struct ProgramState {
  ForkSafeMutex mutex;
  std::optional<std::string> programFile;
  std::optional<std::string> title;
};
ProgramState& Program() {
  static ProgramState* state = new ProgramState;
  return *state;
}

[[noreturn]] void ThrowPath(std::uint32_t code, const std::string& message) {
  SetLastError(code);
  throw WinError(code, message);
}

std::vector<std::string> SplitOn(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t next = s.find(sep, pos);
    if (next == std::string::npos) next = s.size();
    if (next > pos) parts.push_back(s.substr(pos, next - pos));
    pos = next + 1;
  }
  return parts;
}

// Applies "." and ".." to components; ".." at the root stays at the root.
std::vector<std::string> Canonical(const std::vector<std::string>& parts) {
  std::vector<std::string> out;
  for (const std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(p);
  }
  return out;
}

const Drive* FindDrive(const std::vector<Drive>& drives, char letter) {
  for (const Drive& d : drives)
    if (d.letter == letter) return &d;
  return nullptr;
}

}  // namespace

std::string HostJoin(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string HostDirName(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

std::string WinDirName(const std::string& winPath) {
  std::size_t sep = winPath.find_last_of("\\/");
  if (sep == std::string::npos) {
    if (winPath.size() >= 2 && winPath[1] == ':') return winPath.substr(0, 2);
    return "";
  }
  if (sep == 2 && winPath[1] == ':') return winPath.substr(0, 3);  // "C:\"
  if (sep == 0) return winPath.substr(0, 1);
  return winPath.substr(0, sep);
}

std::string WinBaseName(const std::string& winPath) {
  std::size_t sep = winPath.find_last_of("\\/");
  if (sep == std::string::npos) {
    if (winPath.size() >= 2 && winPath[1] == ':') return winPath.substr(2);
    return winPath;
  }
  return winPath.substr(sep + 1);
}

bool HostStat(const std::string& hostPath, struct stat& st) {
  if (stat(hostPath.c_str(), &st) == 0) return true;
  return lstat(hostPath.c_str(), &st) == 0;  // a dangling link is still an entry
}

bool HostIsFile(const std::string& hostPath) {
  struct stat st {};
  return stat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool HostIsDir(const std::string& hostPath) {
  struct stat st {};
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A drive path "X:\a\b" already in normal form: no "/", no NUL, no empty, "." or ".."
// component. Every path a program names crosses this test, so it hops from one "\" to
// the next instead of looking at every character.
bool AlreadyNormal(const std::string& p) {
  const std::size_t n = p.size();
  if (n < 3 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':' || p[2] != '\\')
    return false;
  const char* s = p.data();
  if (std::memchr(s, '/', n) || std::memchr(s, '\0', n)) return false;
  if (n == 3) return true;
  // s[i] is the "\" in front of a component.
  for (std::size_t i = 2; i < n;) {
    const char* next = static_cast<const char*>(std::memchr(s + i + 1, '\\', n - i - 1));
    const std::size_t end = next ? static_cast<std::size_t>(next - s) : n;
    const std::size_t len = end - i - 1;
    if (len == 0) return false;  // "\\" or a trailing "\"
    if (s[i + 1] == '.' && (len == 1 || (len == 2 && s[i + 2] == '.'))) return false;
    i = end;
  }
  return true;
}

bool InNormalForm(const std::string& winPath) {
  return AlreadyNormal(winPath) && std::isupper(static_cast<unsigned char>(winPath[0]));
}

std::string NormalizeWinPath(const std::string& winPath, const std::string& baseDir) {
  if (AlreadyNormal(winPath)) {
    std::string out = winPath;
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
  }
  if (winPath.find('\0') != std::string::npos)
    ThrowPath(kErrorBadPathName, "invalid path (NUL character)");
  if (winPath.empty()) ThrowPath(kErrorPathNotFound, "empty path");
  std::string p = winPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\')
    ThrowPath(kErrorPathNotFound, "the path " + winPath + " is on no mapped drive");
  auto base = [&]() { return baseDir.empty() ? CurrentDir() : baseDir; };
  std::string full;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    std::string rest = p.substr(2);
    if (!rest.empty() && rest[0] == '\\') {
      full = std::string(1, letter) + ":" + rest;
    } else {
      std::string b = base();
      if (!b.empty() && b[0] == letter)
        full = b + "\\" + rest;
      else
        full = std::string(1, letter) + ":\\" + rest;
    }
  } else if (p[0] == '\\') {
    full = base().substr(0, 2) + p;
  } else {
    full = base() + "\\" + p;
  }
  std::vector<std::string> parts = Canonical(SplitOn(full.substr(2), '\\'));
  std::string out = full.substr(0, 2) + "\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

std::string TryHostPath(const std::string& winPath) {
  try {
    return ToHostPath(winPath);
  } catch (const WinError& e) {
    SetLastError(e.code());
    return "";
  }
}

}  // namespace detail

using namespace detail;

std::uint64_t DirectoryScans() { return g_scans.load(); }
void detail::CountDirectoryScan() { ++g_scans; }

void ResetForTests() {
  ResetPrefixState();
  ForgetResolutions();
  ProgramState& p = Program();
  std::lock_guard<ForkSafeMutex> lock(p.mutex);
  p.programFile.reset();
  p.title.reset();
}

namespace {
// winPath in normal form (relative paths against the current folder) and the drive it is
// on, with the drive map that drive belongs to; throws WinError when no drive maps it.
// It lives within the call, as winPath does: a path in normal form already is not copied.
struct OnDrive {
  std::string normalized;  // winPath in normal form, when it was not
  const std::string& norm;
  std::shared_ptr<const std::vector<Drive>> drives;
  const Drive* drive = nullptr;

  explicit OnDrive(const std::string& winPath) : OnDrive(winPath, InNormalForm(winPath)) {}
  OnDrive(const std::string& winPath, bool normal)
      : normalized(normal ? std::string() : NormalizeWinPath(winPath, "")),
        norm(normal ? winPath : normalized),
        drives(CachedDrives()) {
    drive = FindDrive(*drives, norm[0]);
    if (!drive) ThrowPath(kErrorPathNotFound, "the path " + winPath + " is on no mapped drive");
  }
  OnDrive(const OnDrive&) = delete;
  OnDrive& operator=(const OnDrive&) = delete;
  const std::string& root() const { return drive->hostRoot; }
};
}  // namespace

std::string ToHostPath(const std::string& winPath) {
  const OnDrive on(winPath);
  return RememberedHostPath(on.root(), on.norm);
}

std::string ToHostPathOnDisk(const std::string& winPath) {
  const OnDrive on(winPath);
  return HostPathOnDisk(on.root(), on.norm);
}

std::size_t RememberedPaths() { return RememberedResolutions(); }

int OpenWinFile(const std::string& winPath, int flags, unsigned mode) {
  const OnDrive on(winPath);
  // An entry in exactly the case given is the one the path means, so an open of that
  // name that finds one has resolved the path too. Without it the path is resolved.
  if (on.norm.size() > 3 && !(flags & O_EXCL)) {
    const int fd = open(ExactHostPath(on.root(), on.norm).c_str(), flags & ~O_CREAT, mode);
    if (fd >= 0) return fd;
  }
  return open(RememberedHostPath(on.root(), on.norm).c_str(), flags, mode);
}

namespace {
// The drive whose root (in roots, one per drive) holds parts, the longest root winning;
// -1 when none does.
int HoldingDrive(const std::vector<std::string>& parts, const std::vector<std::vector<std::string>>& roots) {
  int best = -1;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const std::vector<std::string>& root = roots[i];
    if (root.size() > parts.size() || !std::equal(root.begin(), root.end(), parts.begin())) continue;
    if (best < 0 || root.size() > roots[static_cast<std::size_t>(best)].size()) best = static_cast<int>(i);
  }
  return best;
}
}  // namespace

std::string ToWinPath(const std::string& hostPath) {
  std::string abs = hostPath;
  if (abs.empty() || abs[0] != '/') {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) ThrowErrno("getcwd", errno);
    abs = HostJoin(buf, abs);
  }
  std::vector<std::string> parts = Canonical(SplitOn(abs, '/'));
  std::shared_ptr<const std::vector<Drive>> drives = CachedDrives();
  // Each drive root as written and as it lies on the machine: a prefix reached through a
  // link or written with "." still holds what the current folder or /proc name.
  std::vector<std::vector<std::string>> written, real;
  for (const Drive& d : *drives) {
    written.push_back(Canonical(SplitOn(d.hostRoot, '/')));
    const std::string r = CanonicalHostPath(d.hostRoot);
    real.push_back(r.empty() ? written.back() : SplitOn(r, '/'));
  }
  int best = HoldingDrive(parts, written);
  std::size_t depth = best < 0 ? 0 : written[static_cast<std::size_t>(best)].size();
  // The path as it lies on the machine, held by a drive whose root lies deeper than the
  // one its spelling found: that drive names it (between equals, the spelling decides).
  std::string joined;
  for (const std::string& p : parts) joined += "/" + p;
  const std::string canonical = CanonicalHostPath(joined.empty() ? "/" : joined);
  if (!canonical.empty()) {
    std::vector<std::string> realParts = SplitOn(canonical, '/');
    const int held = HoldingDrive(realParts, real);
    if (held >= 0) {
      const auto& r = real[static_cast<std::size_t>(held)];
      const auto* b = best < 0 ? nullptr : &real[static_cast<std::size_t>(best)];
      if (!b || (r.size() > b->size() && std::equal(b->begin(), b->end(), r.begin()))) {
        best = held;
        depth = r.size();
        parts = std::move(realParts);
      }
    }
  }
  if (best < 0) ThrowPath(kErrorPathNotFound, "no drive holds the host path " + hostPath);
  std::string out = std::string(1, (*drives)[static_cast<std::size_t>(best)].letter) + ":\\";
  for (std::size_t i = depth; i < parts.size(); ++i) {
    if (i > depth) out += '\\';
    out += parts[i];
  }
  return out;
}

std::string FullPath(const std::string& winPath) {
  std::string out = NormalizeWinPath(winPath, "");
  char last = winPath.back();
  if ((last == '\\' || last == '/') && out.size() > 3) out += '\\';
  return out;
}

std::string CurrentDir() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) ThrowErrno("getcwd", errno);
  return ToWinPath(buf);
}

bool SetCurrentDir(const std::string& winPath) {
  std::string host = TryHostPath(winPath);
  if (host.empty()) return false;
  if (chdir(host.c_str()) != 0) {
    SetLastError(errno == ENOENT ? kErrorFileNotFound : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

std::string ProgramFile() {
  {
    ProgramState& p = Program();
    std::lock_guard<ForkSafeMutex> lock(p.mutex);
    if (p.programFile) return *p.programFile;
  }
  if (const char* env = std::getenv("WINHOST_PROGRAM"); env && *env) return env;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) ThrowErrno("readlink /proc/self/exe", errno);
  return ToWinPath(std::string(buf, static_cast<std::size_t>(n)));
}

void SetProgramFile(const std::string& winPath) {
  ProgramState& p = Program();
  std::lock_guard<ForkSafeMutex> lock(p.mutex);
  p.programFile = winPath;
}

std::string ApplicationTitle() {
  {
    ProgramState& p = Program();
    std::lock_guard<ForkSafeMutex> lock(p.mutex);
    if (p.title) return *p.title;
  }
  std::string name = WinBaseName(ProgramFile());
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.empty()) return name;
  std::size_t first = 0;
  DecodeUtf8(name, first);
  std::string rest;
  for (std::size_t i = first; i < name.size();) {
    std::size_t start = i;
    char32_t c = DecodeUtf8(name, i);
    if (c >= 'A' && c <= 'Z')
      rest += static_cast<char>(c + 0x20);
    else if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
      AppendUtf8(rest, c + 0x20);
    else
      rest.append(name, start, i - start);
  }
  return name.substr(0, first) + rest;
}

void SetApplicationTitle(const std::string& title) {
  ProgramState& p = Program();
  std::lock_guard<ForkSafeMutex> lock(p.mutex);
  p.title = title;
}

std::string SystemDir() { return "C:\\Windows\\System32"; }
std::string WindowsDir() { return "C:\\Windows"; }

std::string CommonAppDataDir() {
  const std::string dir = "C:\\ProgramData";
  if (!DirectoryExists(dir)) CreateDir(dir);  // a failure shows when it is used
  return dir;
}

}  // namespace winhost
