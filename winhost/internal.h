// Shared pieces of the host layer's implementation; not for the layer's users.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Reads a whole host file; false when it does not exist (errno kept).
bool ReadHostFile(const std::string& hostPath, std::string& bytes);
// Writes a host file through a temporary file in the same folder renamed over it.
// With noReplace an existing file is left alone (returns false). Throws on failure.
bool WriteHostFileAtomic(const std::string& hostPath, const std::string& bytes,
                         bool noReplace = false, int mode = 0644);
// Lines of a text, CR/LF stripped.
std::vector<std::string> SplitLines(const std::string& text);
// write() until everything is written; false with errno set on failure.
bool WriteAllFd(int fd, const char* data, std::size_t size);
// The host folders of the PATH environment variable, in order.
std::vector<std::string> HostSearchPath();
// fileName: the host path of the prefix file.
[[noreturn]] void ThrowMalformed(const std::string& fileName, std::size_t lineNo,
                                 const std::string& line, const std::string& expected);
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

// ---- drive map (cached until drives.txt changes)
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
bool HostIsDir(const std::string& hostPath);
// The host path of a Windows path or "" (LastError set) when no drive maps it.
std::string TryHostPath(const std::string& winPath);
// A Windows path that NormalizeWinPath gives back unchanged ("C:\\a\\b").
bool InNormalForm(const std::string& winPath);
// The host path of a Windows path from the remembered folder listings; false when they
// cannot answer (no inotify, a folder that cannot be watched, no such drive). A path not
// in normal form is normalized into normalized (which may stay empty when the listings
// cannot answer); NormalizeWinPath's errors pass through.
// stamp, when given, is set to the mark of the remembered resolutions that the answer is
// one of (0 when it is not remembered).
bool CachedHostPath(const std::string& winPath, std::string& normalized, std::string& hostPath,
                    std::uint64_t* stamp = nullptr);
// Whether every resolution remembered under stamp still holds, the file system checked.
bool CachedStampHolds(std::uint64_t stamp);
// The names in a host folder (no "." and ".."), in no particular order, from its
// remembered listing; false when it cannot be kept (the caller reads the folder itself).
bool CachedFolderNames(const std::string& hostDir, std::vector<std::string>& names);
void ForgetFolderNames();
void CountDirectoryScan();

}  // namespace winhost::detail
