// Shared pieces of the host layer's implementation; not for the layer's users.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winhost/atomicfile.h"
#include "winhost/winhost.h"

namespace winhost::detail {

void SetLastError(std::uint32_t code);
// The Windows error for an errno value.
std::uint32_t ErrorFromErrno(int err);
// Raises WinError with the errno's Windows code and "<what>: <strerror>".
[[noreturn]] void ThrowErrno(const std::string& what, int err);

// ---- prefix files
// Host path of a file inside the prefix (creates the prefix on first use).
std::string PrefixFile(const std::string& name);
// Reads a whole host file; false when it cannot be read (errno kept).
bool ReadHostFile(const std::string& hostPath, std::string& bytes);
// Reads a whole host file of the machine (settings.txt, registry.txt): false (and no
// bytes) when it does not exist; any other failure to read it raises FileReadError.
bool ReadMachineFile(const std::string& hostPath, std::string& bytes);
// The UTF-8 byte-order mark that Windows editors put at the start of a text file; the
// machine's files skip it there.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Lines of a text, CR/LF stripped.
std::vector<std::string> SplitLines(const std::string& text);
// write() until everything is written; false with errno set on failure.
bool WriteAllFd(int fd, const char* data, std::size_t size);
// The host folders of the PATH environment variable, in order.
std::vector<std::string> HostSearchPath();
// fileName: the host path of the prefix file.
[[noreturn]] void ThrowMalformed(const std::string& fileName, std::size_t lineNo,
                                 const std::string& line, const std::string& expected);
// A mutex that leaves a forked child usable: fork() waits until no other thread holds
// one, and the child starts with all of them free. One is never held while another is
// taken (the fork takes them all, in no particular order). Only for objects that live as
// long as the program.
class ForkSafeMutex {
 public:
  ForkSafeMutex();
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};
// Exclusive lock on a lock file of the prefix, held for the object's life.
class PrefixFileLock {
 public:
  explicit PrefixFileLock(const std::string& lockName);
  ~PrefixFileLock();
  PrefixFileLock(const PrefixFileLock&) = delete;
  PrefixFileLock& operator=(const PrefixFileLock&) = delete;

 private:
  int fd_ = -1;
};
// %XX escaping of '%', tab, CR and LF, for fields of tab-separated prefix files.
std::string EscapeField(const std::string& s);
bool UnescapeField(const std::string& s, std::string& out);

// ---- drive map (read again whenever drives.txt may have changed)
std::shared_ptr<const std::vector<Drive>> CachedDrives();
void ResetPrefixState();

// ---- name=value prefix files (session.txt)
// The value of the last line of that name (letter case ignored); nullopt when the file
// or the name is absent. problem, when given, answers "" for a suitable value, else the
// form expected, and a line it refuses raises WinError.
std::optional<std::string> NameValue(const std::string& fileName, const std::string& name,
                                     const std::function<std::string(const std::string&, const std::string&)>& problem);
// Replaces the line of that name (or adds one) under the prefix lock lockName; the file
// is written with the given mode.
void SetNameValue(const std::string& fileName, const std::string& lockName, const std::string& name,
                  const std::string& value, int mode = 0644);

// ---- session settings
std::string SessionSetting(const std::string& name, const std::string& fallback);
// "" when the value suits the setting, else the form expected.
std::string SessionValueProblem(const std::string& name, const std::string& value);

// ---- text
// Upper case of one code point, as Windows compares names.
char32_t FoldChar(char32_t c);
// Decodes one UTF-8 sequence at s[i]; an invalid byte yields 0xDC00+byte and advances by one.
char32_t DecodeUtf8(std::string_view s, std::size_t& i);
void AppendUtf8(std::string& out, char32_t c);
bool EqualNoCase(std::string_view a, std::string_view b);
std::string UpperNoCase(std::string_view s);

// ---- paths
// Normalized absolute Windows path "X:\a\b" (letter upper case) or throws WinError.
std::string NormalizeWinPath(const std::string& winPath, const std::string& baseDir);
std::string HostJoin(const std::string& dir, const std::string& name);
std::string HostDirName(const std::string& hostPath);
std::string WinDirName(const std::string& winPath);   // "" when there is no folder part
std::string WinBaseName(const std::string& winPath);
bool HostStat(const std::string& hostPath, struct stat& st);  // lstat, then stat for links
bool HostIsFile(const std::string& hostPath);
// What a stat tells of a file's identity and last change. Two equal stamps of one path
// mean the same file, unchanged in between, when the first was settled: its last change
// lay behind the moment it was taken by at least the file system's timestamp step, so
// that any later change is given a later change time (ctime, which no program can set).
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {}, ctime {};
  bool settled = false;
};
// The stamp of an open file; it is settled only on a local file system (whose times come
// from this machine's clock). False when fstat fails.
bool TakeStamp(int fd, FileStamp& stamp);
// Whether hostPath (stat, links followed) is still the settled file of that stamp.
bool StampHolds(const std::string& hostPath, const FileStamp& stamp);
bool HostIsDir(const std::string& hostPath);
// Whether the entry itself (not followed when it is a link) is a mount point: it lies on
// another mount than the folder that holds it (another device, or another mount of the
// same device, as a bind mount is).
bool HostIsMountPoint(const std::string& hostPath);
// The host path of a Windows path or "" (LastError set) when no drive maps it.
std::string TryHostPath(const std::string& winPath);
// hostPath with every link, "." and ".." of its existing part resolved (realpath of its
// deepest existing entry, the names below it appended), or "" when nothing of it exists.
std::string CanonicalHostPath(const std::string& hostPath);
// A Windows path that NormalizeWinPath gives back unchanged ("C:\\a\\b").
bool InNormalForm(const std::string& winPath);
// Whether name a comes before name b in a folder's listing as FindFiles gives it: by the
// names upper-cased, compared as UTF-16 code units one by one, and names equal but for
// case by their bytes.
bool ListedBefore(const std::string& a, const std::string& b);
// The host path of norm's components in the case given, below a drive's root folder.
std::string ExactHostPath(const std::string& hostRoot, const std::string& norm);
// The host path of a normalized Windows path on the drive rooted at hostRoot, found on the
// disk now, component by component: the entry of exactly that name when the folder holds
// one, else of the names equal to it but for case the one listed first (ListedBefore),
// else none, and that component and those after it keep the case given.
// The layer's resolutions all give this answer; remembered ones are confirmed against it.
std::string HostPathOnDisk(const std::string& hostRoot, const std::string& norm);
// The host path of a normalized Windows path on the drive rooted at hostRoot, from the
// remembered resolutions when one still holds, else found on the disk (and remembered).
std::string RememberedHostPath(const std::string& hostRoot, const std::string& norm);
// Forgets every remembered resolution and gives their memory back.
void ForgetResolutions();
// How many resolutions are remembered (for tests).
std::size_t RememberedResolutions();
void CountDirectoryScan();

}  // namespace winhost::detail
