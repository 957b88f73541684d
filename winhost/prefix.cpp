// The prefix folder: its creation, its files, the drive map and the session settings.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "winhost/internal.h"

namespace winhost {
namespace detail {

namespace {
// Each thread has its own last error. It starts at kErrorSuccess and changes only through
// SetLastError; LastError reads it back for the calling thread.
thread_local std::uint32_t t_lastError = kErrorSuccess;

// All fields are read and written under mutex. When ready is false, the next PrefixDirLocked works
// out the folder again. When drives is null, the next CachedDrives reads drives.txt again.
struct PrefixState {
  ForkSafeMutex mutex;
  bool ready = false;
  std::string envValue;  // WINHOST_PREFIX as last seen ("\x01" when unset)
  std::string dir;
  // the drive map as last read, from the file of that path with that stamp
  std::shared_ptr<const std::vector<Drive>> drives;
  std::string drivesFile;  // the prefix's drives.txt
  FileStamp drivesStamp;
};

PrefixState& State() {
  static PrefixState* state = new PrefixState;  // never destroyed: used from atexit paths too
  return *state;
}

// An unset variable and an empty one both give the fallback.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// XDG_DATA_HOME wins when set. Otherwise HOME is used, with /tmp when HOME is unset. For example,
// HOME=/home/u gives /home/u/.local/share/winhost.
std::string DefaultPrefix() {
  std::string data = EnvOr("XDG_DATA_HOME", "");
  if (data.empty()) data = EnvOr("HOME", "/tmp") + "/.local/share";
  return data + "/winhost";
}

// A relative path is joined to the current folder without applying "." or "..". For example, "p"
// run from /w gives "/w/p".
std::string MakeAbsolute(std::string path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) ThrowErrno("getcwd", errno);
  return std::string(buf) + "/" + path;
}

// Creates each leading piece of the path in turn, so "/a/b" tries "/a" and then "/a/b". The search
// starts at pos+1, so a leading "/" never yields an empty first piece. EEXIST is accepted, so
// folders that already exist pass.
void MakeDirs(const std::string& path) {
  std::string cur;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    std::size_t next = path.find('/', pos + 1);
    cur = path.substr(0, next);
    if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
      ThrowErrno("cannot create the prefix folder " + cur, errno);
    pos = next;
  }
}

// Every line here is a comment, so NameValue finds no setting and each SessionSetting gets its
// fallback until the file is edited.
const char kDefaultSession[] =
    "# Session settings, name=value a line: ComputerName, RemoteSession (0/1), ClientName,\n"
    "# UserName, DomainName, WinStationName, InitialProgram, WorkingDirectory, OEMId,\n"
    "# ClientDirectory, OemCodePage, AnsiCodePage (1252), ProcessorCount.\n";

// Runs each time PrefixDirLocked sees a new or changed prefix. The folders are made first because
// drive_c must exist before drives.txt points C: at it. The drives.txt lines follow the
// ParseDrives format.
void CreatePrefix(const std::string& dir) {
  MakeDirs(dir + "/drive_c/Windows/System32");
  MakeDirs(dir + "/drive_c/Program Files");
  // Z: gives every host path a Windows name; it is typed as a network drive so that the
  // host's root folder is never taken where a fixed (local) drive is asked for.
  WriteHostFileAtomic(dir + "/drives.txt",
                      "C: fixed 0 " + dir + "/drive_c\nZ: remote 0 /\n", true);
  // One line of four tab-separated fields: key, value name, type and data.
  WriteHostFileAtomic(dir + "/registry.txt",
                      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\tProgramFilesDir\tsz\t"
                      "C:\\Program Files\n",
                      true);
  WriteHostFileAtomic(dir + "/session.txt", kDefaultSession, true);
}

// The prefix folder for WINHOST_PREFIX as it is now; made when first seen. Compared with
// the value last seen in place, so that an unchanged prefix costs no copy.
const std::string& PrefixDirLocked(PrefixState& s) {
  // The caller must hold s.mutex.
  const char* env = std::getenv("WINHOST_PREFIX");
  const std::string_view envValue = env && *env ? std::string_view(env) : std::string_view("\x01");
  if (!s.ready || envValue != s.envValue) {
    std::string dir = MakeAbsolute(env && *env ? std::string(env) : DefaultPrefix());
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    CreatePrefix(dir);
    s.envValue = envValue;
    s.dir = dir;
    s.drivesFile = dir + "/drives.txt";
    // The map read from the previous prefix's drives.txt must not be served for the new prefix.
    s.drives.reset();
    s.ready = true;
  }
  return s.dir;
}

// Lines have the form "<letter>: <type> <cluster> <host folder>", and blank or "#" lines are
// skipped. lineNo still counts skipped lines, so errors name the file's real line. For example,
// "c: fixed 4096 /srv/c/" gives letter C, type 3, cluster 4096 and root /srv/c. The result is
// sorted by letter.
std::vector<Drive> ParseDrives(const std::string& text, const std::string& file) {
  std::vector<Drive> drives;
  static const char* const kTypes[] = {"unknown", "noroot", "removable", "fixed",
                                       "remote",  "cdrom",  "ramdisk"};
  const std::string expected = "\"<letter>: <type> <cluster size or 0> <host folder>\"";
  std::size_t lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    Drive d;
    char letter = line[0];
    if (line.size() < 3 || !std::isalpha(static_cast<unsigned char>(letter)) || line[1] != ':' ||
        line[2] != ' ')
      ThrowMalformed(file, lineNo, line, expected);
    d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::size_t p = 3;
    std::size_t sp = line.find(' ', p);
    if (sp == std::string::npos) ThrowMalformed(file, lineNo, line, expected);
    std::string type = line.substr(p, sp - p);
    // The type is its index in kTypes, so this list must stay in the same order as the one in
    // FormatDrives.
    d.type = -1;
    for (int i = 0; i < 7; ++i)
      if (type == kTypes[i]) d.type = i;
    if (d.type < 0) ThrowMalformed(file, lineNo, line, "a drive type of " + expected);
    p = sp + 1;
    sp = line.find(' ', p);
    // sp == p means two spaces in a row, an empty cluster field.
    if (sp == std::string::npos || sp == p) ThrowMalformed(file, lineNo, line, expected);
    std::string cluster = line.substr(p, sp - p);
    // With at most nine digits and nothing but digits, stoul cannot fail and the value stays below
    // 10^9, so it fits in 32 bits.
    if (cluster.size() > 9 || cluster.find_first_not_of("0123456789") != std::string::npos)
      ThrowMalformed(file, lineNo, line, "a cluster size of " + expected);
    d.clusterSize = static_cast<std::uint32_t>(std::stoul(cluster));
    // The host folder is everything after the third field, so it may contain spaces.
    d.hostRoot = line.substr(sp + 1);
    if (d.hostRoot.empty() || d.hostRoot[0] != '/')
      ThrowMalformed(file, lineNo, line, "an absolute host folder in " + expected);
    while (d.hostRoot.size() > 1 && d.hostRoot.back() == '/') d.hostRoot.pop_back();
    // Letters are already upper case here, so "c:" and "C:" count as the same drive.
    for (Drive& old : drives)
      if (old.letter == d.letter) ThrowMalformed(file, lineNo, line, "one line per drive");
    drives.push_back(d);
  }
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  return drives;
}

// Writes lines that ParseDrives reads back to the same drives. A type outside 0..6 is written as
// "unknown".
std::string FormatDrives(const std::vector<Drive>& drives) {
  static const char* const kTypes[] = {"unknown", "noroot", "removable", "fixed",
                                       "remote",  "cdrom",  "ramdisk"};
  std::string text;
  for (const Drive& d : drives) {
    int type = d.type >= 0 && d.type <= 6 ? d.type : 0;
    text += std::string(1, d.letter) + ": " + kTypes[type] + " " + std::to_string(d.clusterSize) +
            " " + d.hostRoot + "\n";
  }
  return text;
}

}  // namespace

// Affects only the calling thread.
void SetLastError(std::uint32_t code) { t_lastError = code; }

// Any errno not listed, including unusual ones, becomes kErrorInvalidParameter.
std::uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case EPIPE: return kErrorBrokenPipe;
    case ENAMETOOLONG: return kErrorBadPathName;
    case ENOEXEC: return kErrorBadExeFormat;
    case EIO: return kErrorIoDevice;
    default: return kErrorInvalidParameter;
  }
}

// Sets the thread's last error, then throws with the errno text. For example, ENOENT gives
// kErrorFileNotFound and "what: No such file or directory".
void ThrowErrno(const std::string& what, int err) {
  SetLastError(ErrorFromErrno(err));
  throw WinError(ErrorFromErrno(err), what + ": " + std::strerror(err));
}

namespace {
// Every ForkSafeMutex, taken by a fork in the parent and freed after it on both sides.
struct ForkSafeMutexes {
  // registering guards all. It is also held across a fork, so no mutex can register while every
  // other one is held.
  std::mutex registering;
  std::vector<ForkSafeMutex*> all;
};
ForkSafeMutexes& AllForkSafe() {
  static ForkSafeMutexes* all = new ForkSafeMutexes;
  return *all;
}
// This is the prepare handler: it takes registering first, then each mutex in registration order.
// The parent and child handlers both run UnlockAllAfterFork, which frees them in the same order,
// so neither side inherits a held lock.
void LockAllForFork() {
  ForkSafeMutexes& a = AllForkSafe();
  a.registering.lock();
  for (ForkSafeMutex* m : a.all) m->lock();
}
void UnlockAllAfterFork() {
  ForkSafeMutexes& a = AllForkSafe();
  for (ForkSafeMutex* m : a.all) m->unlock();
  a.registering.unlock();
}
}  // namespace

// The static makes pthread_atfork install the handlers only once, on the first ForkSafeMutex
// constructed. Each later mutex only adds itself to the list.
ForkSafeMutex::ForkSafeMutex() {
  static const int registered = pthread_atfork(LockAllForFork, UnlockAllAfterFork, UnlockAllAfterFork);
  (void)registered;
  ForkSafeMutexes& a = AllForkSafe();
  std::lock_guard<std::mutex> lock(a.registering);
  a.all.push_back(this);
}

// Goes through PrefixDir, so the first call may create the prefix.
std::string PrefixFile(const std::string& name) { return PrefixDir() + "/" + name; }

namespace {
// Reads an open file to its end; false with errno set on failure.
bool ReadAllFd(int fd, std::string& bytes) {
  bytes.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}
}  // namespace

// errno is saved across close, so a false return reports the open or read error, not one from
// close.
bool ReadHostFile(const std::string& hostPath, std::string& bytes) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadAllFd(fd, bytes);
  const int e = errno;
  close(fd);
  errno = e;
  return ok;
}

// A missing file returns false with empty bytes. Any other failure sets the last error and throws,
// so callers can tell "absent" from "unreadable".
bool ReadMachineFile(const std::string& hostPath, std::string& bytes) {
  bytes.clear();
  if (ReadHostFile(hostPath, bytes)) return true;
  const int err = errno;
  bytes.clear();
  if (err == ENOENT) return false;
  SetLastError(ErrorFromErrno(err));
  throw FileReadError(ErrorFromErrno(err), hostPath, std::strerror(err));
}

// A write that returns 0 is treated as failure, so the loop cannot spin forever on a stuck
// descriptor.
bool WriteAllFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Empty entries are dropped. For example, "/bin::/usr/bin:" gives {"/bin", "/usr/bin"}, and an
// unset PATH gives nothing.
std::vector<std::string> HostSearchPath() {
  std::vector<std::string> dirs;
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "";
  std::size_t pos = 0;
  while (pos <= p.size()) {
    std::size_t colon = p.find(':', pos);
    if (colon == std::string::npos) colon = p.size();
    if (colon > pos) dirs.push_back(p.substr(pos, colon - pos));
    pos = colon + 1;
  }
  return dirs;
}

// Empty lines are kept so line numbers match the file. A final newline adds no empty line, and one
// trailing "\r" is removed. For example, "a\r\nb\n" gives {"a", "b"}.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

// lineNo counts from 1, as the parsers count it.
void ThrowMalformed(const std::string& fileName, std::size_t lineNo, const std::string& line,
                    const std::string& expected) {
  SetLastError(kErrorInvalidData);
  throw WinError(kErrorInvalidData, "malformed line " + std::to_string(lineNo) + " of " +
                                        fileName + ": \"" + line +
                                        "\" (expected " + expected + ")");
}

// Opens the lock file in the prefix, creating it if needed, then blocks until it gets an exclusive
// flock, retrying on EINTR. The lock is held for the object's lifetime, so read-modify-write of
// prefix files is serialized between processes.
PrefixFileLock::PrefixFileLock(const std::string& lockName) {
  std::string path = PrefixFile(lockName);
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) ThrowErrno("cannot open the lock file " + path, errno);
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    close(fd_);
    ThrowErrno("cannot lock " + path, e);
  }
}

PrefixFileLock::~PrefixFileLock() {
  if (fd_ >= 0) close(fd_);  // closing releases the lock
}

// Replaces "%", tab, CR and LF with "%" and two uppercase hex digits; for example, a tab becomes
// "%09". An escaped field then never breaks a tab-separated line.
std::string EscapeField(const std::string& s) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reverses EscapeField and accepts hex digits in either case. A "%" without two hex digits after
// it returns false and leaves out partly filled.
bool UnescapeField(const std::string& s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int h = hex(s[i + 1]), l = hex(s[i + 2]);
    if (h < 0 || l < 0) return false;
    out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return true;
}

// Returns the form expected for key, or an empty string when v is acceptable. Keys are compared
// without case, and any key not listed accepts any value.
std::string SessionValueProblem(const std::string& key, const std::string& v) {
  if (EqualNoCase(key, "RemoteSession") && v != "0" && v != "1")
    return "RemoteSession=0 or RemoteSession=1";
  if ((EqualNoCase(key, "OemCodePage") || EqualNoCase(key, "AnsiCodePage") ||
       EqualNoCase(key, "ProcessorCount")) &&
      (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos))
    return key + "=<number>";
  return "";
}

// A file that cannot be read gives nullopt. Otherwise every line is checked, even after a match. A
// line with no "=" or starting with "=" throws, and the last matching line wins.
std::optional<std::string> NameValue(const std::string& fileName, const std::string& name,
                                     const std::function<std::string(const std::string&, const std::string&)>& problem) {
  std::string text;
  const std::string file = PrefixFile(fileName);
  if (!ReadHostFile(file, text)) return std::nullopt;
  std::optional<std::string> value;
  std::size_t lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      ThrowMalformed(file, lineNo, line, "\"<name>=<value>\"");
    std::string key = line.substr(0, eq);
    std::string v = line.substr(eq + 1);
    std::string why = problem ? problem(key, v) : std::string();
    if (!why.empty()) ThrowMalformed(file, lineNo, line, why);
    if (EqualNoCase(key, name)) value = v;
  }
  return value;
}

// Under the lock, the file is rebuilt line by line. The first line whose name matches is replaced
// and later matches are dropped. Comments and other lines are kept, and the setting is appended if
// no line matched. A missing file starts out empty.
void SetNameValue(const std::string& fileName, const std::string& lockName, const std::string& name,
                  const std::string& value, int mode) {
  PrefixFileLock lock(lockName);
  std::string file = PrefixFile(fileName);
  std::string text;
  ReadMachineFile(file, text);  // a file that cannot be read is never replaced
  std::string out;
  bool done = false;
  for (const std::string& line : SplitLines(text)) {
    std::size_t eq = line.find('=');
    if (!line.empty() && line[0] != '#' && line[0] != ';' && eq != std::string::npos &&
        EqualNoCase(line.substr(0, eq), name)) {
      if (!done) out += name + "=" + value + "\n";
      done = true;
      continue;
    }
    out += line + "\n";
  }
  if (!done) out += name + "=" + value + "\n";
  WriteHostFileAtomic(file, out, false, mode);
}

// The fallback applies when the file is missing or the name is absent. A malformed file throws
// instead.
std::string SessionSetting(const std::string& name, const std::string& fallback) {
  return NameValue("session.txt", name, SessionValueProblem).value_or(fallback);
}

// The drive map is read again unless drives.txt is, by its stamp, the settled file it
// was read from: a new file put in its place, an edit in place, a mount over it or over
// a folder above it is seen by the next call.
std::shared_ptr<const std::vector<Drive>> CachedDrives() {
  // The mutex is held for the whole check and reread, so two threads never read the file at once.
  // Callers keep their own shared_ptr, which stays valid after a reread replaces the map.
  PrefixState& s = State();
  std::lock_guard<ForkSafeMutex> lock(s.mutex);
  PrefixDirLocked(s);
  const std::string& file = s.drivesFile;
  if (s.drives && StampHolds(file, s.drivesStamp)) return s.drives;
  // Dropped before the reread, so a failed read or parse leaves no map and the next call tries
  // again.
  s.drives.reset();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot read " + file, errno);
  FileStamp stamp;
  std::string text;
  // The stamp comes before the read, so that no change made during it goes unseen.
  const bool ok = TakeStamp(fd, stamp) && ReadAllFd(fd, text);
  const int err = errno;
  close(fd);
  if (!ok) ThrowErrno("cannot read " + file, err);
  s.drives = std::make_shared<const std::vector<Drive>>(ParseDrives(text, file));
  s.drivesStamp = stamp;
  return s.drives;
}

// Only drops the map; the next CachedDrives reads drives.txt again.
void ForgetDrives() {
  PrefixState& s = State();
  std::lock_guard<ForkSafeMutex> lock(s.mutex);
  s.drives.reset();
}

// The cache is dropped after writing, so this process sees the new file on its next call whatever
// its stamp.
void StoreDrives(const std::vector<Drive>& drives) {
  WriteHostFileAtomic(PrefixFile("drives.txt"), FormatDrives(drives));
  ForgetDrives();
}

// The next PrefixDir reads WINHOST_PREFIX again and runs CreatePrefix on the result.
void ResetPrefixState() {
  PrefixState& s = State();
  std::lock_guard<ForkSafeMutex> lock(s.mutex);
  s.ready = false;
  s.drives.reset();
}

}  // namespace detail

std::uint32_t LastError() { return detail::t_lastError; }

// Returns a copy taken under the lock, so a later prefix change cannot alter it.
std::string PrefixDir() {
  detail::PrefixState& s = detail::State();
  std::lock_guard<detail::ForkSafeMutex> lock(s.mutex);
  return detail::PrefixDirLocked(s);
}

std::vector<Drive> Drives() { return *detail::CachedDrives(); }

// Checks the drive, upper-cases the letter and trims trailing "/". Then, holding drives.lock, it
// reads the map, replaces or adds this letter, sorts and stores the result. For example, {'d', 3,
// 0, "/mnt/d/"} is stored as "D: fixed 0 /mnt/d".
void SetDrive(const Drive& drive) {
  Drive d = drive;
  d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(d.letter)));
  // A newline would split the drive into two lines of drives.txt.
  if (d.letter < 'A' || d.letter > 'Z' || d.hostRoot.empty() || d.hostRoot[0] != '/' ||
      d.hostRoot.find('\n') != std::string::npos || d.type < 0 || d.type > 6) {
    detail::SetLastError(kErrorInvalidParameter);
    throw WinError(kErrorInvalidParameter, "invalid drive " + std::string(1, drive.letter) +
                                               ": -> " + drive.hostRoot);
  }
  while (d.hostRoot.size() > 1 && d.hostRoot.back() == '/') d.hostRoot.pop_back();
  detail::PrefixFileLock lock("drives.lock");
  std::vector<Drive> drives = *detail::CachedDrives();
  bool replaced = false;
  for (Drive& old : drives)
    if (old.letter == d.letter) {
      old = d;
      replaced = true;
    }
  if (!replaced) drives.push_back(d);
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  detail::StoreDrives(drives);
}

// A letter with no drive still rewrites the file, unchanged, under the same lock SetDrive takes.
void RemoveDrive(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  detail::PrefixFileLock lock("drives.lock");
  std::vector<Drive> drives = *detail::CachedDrives();
  std::erase_if(drives, [letter](const Drive& d) { return d.letter == letter; });
  detail::StoreDrives(drives);
}

}  // namespace winhost
