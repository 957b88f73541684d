// Files and folders by Windows path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "winhost/internal.h"

namespace winhost {
using namespace detail;

namespace {

bool Fail(std::uint32_t code) {
  SetLastError(code);
  return false;
}

bool FailErrno(int err) { return Fail(ErrorFromErrno(err)); }

// errno ENOENT means "file not found" when the folder exists, else "path not found".
std::uint32_t MissingCode(const std::string& hostPath) {
  return HostIsDir(HostDirName(hostPath)) ? kErrorFileNotFound : kErrorPathNotFound;
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Copies the bytes of in to out, then gives out the mode and the times of in (st).
// A regular file is copied up to the size it had when opened; one larger than a buffer
// is copied inside the kernel where the file systems allow it (for a small one, a read
// and a write cost less).
int CopyHostData(int in, int out, const struct stat& st) {
  char buf[1 << 16];
  const bool sized = S_ISREG(st.st_mode);
  off_t done = 0;
  bool inKernel = sized && st.st_size > static_cast<off_t>(sizeof buf);
  while (inKernel && done < st.st_size) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(st.st_size - done), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                               errno == EPERM || errno == ETXTBSY)) {
      inKernel = false;  // not between these two: the bytes pass through here
      break;
    }
    if (n < 0) return errno;
    if (n == 0) break;
    done += n;
  }
  while (!inKernel && (!sized || done < st.st_size)) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    if (!WriteAllFd(out, buf, static_cast<std::size_t>(n))) return errno;
    done += n;
  }
  if (fchmod(out, st.st_mode & 07777) != 0) return errno;  // keeps the run bit
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out, times) != 0) return errno;
  return 0;
}

// Opens the source of a copy and reads its status: 0, or errno (EISDIR for a folder).
int OpenCopySource(const std::string& src, int& in, struct stat& st) {
  in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(in);
    in = -1;
    return e;
  }
  return 0;
}

// Copies the open source in (status st) to dst, and closes in. A dst that does not exist
// yet is created and written in place, as Windows writes a copy. An existing dst is
// replaced by a complete copy written beside it and renamed over it, so that it is never
// seen half-written and a program running from it keeps its file. A dst that is a folder
// is never replaced (EISDIR); with noReplace no existing dst is (EEXIST). The copy and
// its name are on the disk when it returns 0.
int CopyOpenHostFile(int in, const struct stat& st, const std::string& dst, bool noReplace) {
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out >= 0) {
    int err = CopyHostData(in, out, st);
    close(in);
    if (!err) err = FlushFile(out);
    if (close(out) != 0 && !err) err = errno;
    if (!err) err = FlushFolderOf(dst);
    if (err) unlink(dst.c_str());
    return err;
  }
  int e = errno;
  if (e == EEXIST) {
    struct stat target {};
    if (stat(dst.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) e = EISDIR;
  }
  if (e != EEXIST || noReplace) {
    close(in);
    return e;
  }
  std::string tmp = HostJoin(HostDirName(dst), ".copy.tmpXXXXXX");
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  out = mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    e = errno;
    close(in);
    return e;
  }
  tmp = name.data();
  int err = CopyHostData(in, out, st);
  close(in);
  if (!err) err = FlushFile(out);
  if (close(out) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), dst.c_str()) != 0) err = errno;
  if (err) unlink(tmp.c_str());
  if (!err) err = FlushFolderOf(dst);
  return err;
}

int CopyHostFile(const std::string& src, const std::string& dst, bool noReplace) {
  int in = -1;
  struct stat st {};
  if (int err = OpenCopySource(src, in, st)) return err;
  return CopyOpenHostFile(in, st, dst, noReplace);
}

// The key Windows lists a folder by: the name upper-cased, as UTF-16 code units compared
// one by one (a character beyond U+FFFF is a surrogate pair, below U+E000).
std::u16string ListingKey(const std::string& name) {
  std::u16string key;
  key.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = FoldChar(DecodeUtf8(name, i));
    if (c > 0xFFFF) {
      key.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      key.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      key.push_back(static_cast<char16_t>(c));
    }
  }
  return key;
}

// Puts names in the order FindFiles lists them.
template <typename T, typename NameOf>
void SortAsListed(std::vector<T>& items, NameOf nameOf) {
  std::vector<std::pair<std::u16string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(ListingKey(nameOf(items[i])), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return nameOf(items[a.second]) < nameOf(items[b.second]);
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

// The result of a deletion in folder hostDir once the folder is flushed: what was
// deleted stays deleted.
bool Flushed(const std::string& hostDir, bool ok) {
  const int err = FlushFolder(hostDir);
  return err ? FailErrno(err) : ok;
}

// Removes a file or a whole folder tree (links are removed, not followed). A mount point
// is left as it is, with nothing below it touched, and counts as a failure.
bool RemoveTree(const std::string& hostPath) {
  struct stat st {};
  if (lstat(hostPath.c_str(), &st) != 0) return FailErrno(errno);
  if (!S_ISLNK(st.st_mode) && HostIsMountPoint(hostPath)) return Fail(kErrorAccessDenied);
  if (!S_ISDIR(st.st_mode)) return unlink(hostPath.c_str()) == 0 || FailErrno(errno);
  bool ok = true;
  if (DIR* dir = opendir(hostPath.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    closedir(dir);
    SortAsListed(names, [](const std::string& n) -> const std::string& { return n; });
    for (const std::string& n : names) ok = RemoveTree(HostJoin(hostPath, n)) && ok;
  } else {
    return FailErrno(errno);
  }
  if (rmdir(hostPath.c_str()) != 0) return FailErrno(errno);
  return ok;
}

FindEntry MakeEntry(const std::string& hostDir, const std::string& name) {
  FindEntry e;
  e.name = name;
  struct stat st {};
  if (HostStat(HostJoin(hostDir, name), st)) {
    e.directory = S_ISDIR(st.st_mode);
    e.readOnly = (st.st_mode & S_IWUSR) == 0;
  }
  e.hidden = name.size() > 1 && name[0] == '.' && name != "..";
  return e;
}

// Windows name matching: '*' any run, '?' one character (or none before a dot or at the
// end), a trailing ".*" or "." also matching a name without an extension.
bool MatchCodes(const std::vector<char32_t>& name, const std::vector<char32_t>& mask) {
  const std::size_t n = name.size(), m = mask.size();
  // ok[i][j]: name[i..] matches mask[j..]
  std::vector<std::vector<char>> ok(n + 1, std::vector<char>(m + 1, 0));
  ok[n][m] = 1;
  for (std::size_t j = m; j-- > 0;) {
    char32_t mc = mask[j];
    for (std::size_t i = n + 1; i-- > 0;) {
      bool r = false;
      if (mc == '*') {
        r = ok[i][j + 1] || (i < n && ok[i + 1][j]);
      } else if (mc == '?') {
        r = (i < n && ok[i + 1][j + 1]) || ((i == n || name[i] == '.') && ok[i][j + 1]);
      } else if (mc == '.') {
        r = (i < n && name[i] == '.' && ok[i + 1][j + 1]);
        if (!r && i == n) {  // "x.*" and "x." match "x"
          bool rest = true;
          for (std::size_t k = j + 1; k < m; ++k) rest = rest && (mask[k] == '*' || mask[k] == '?');
          r = rest;
        }
      } else {
        r = i < n && name[i] == mc && ok[i + 1][j + 1];
      }
      ok[i][j] = r;
    }
  }
  return ok[0][0];
}

std::vector<char32_t> FoldedCodes(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(FoldChar(DecodeUtf8(s, i)));
  return out;
}

}  // namespace

// The order SortAsListed puts names in, for two names.
bool detail::ListedBefore(const std::string& a, const std::string& b) {
  const std::u16string ka = ListingKey(a), kb = ListingKey(b);
  return ka != kb ? ka < kb : a < b;
}

bool FileExists(const std::string& winPath) {
  std::string host = TryHostPath(winPath);
  return !host.empty() && HostIsFile(host);
}

bool DirectoryExists(const std::string& winPath) {
  std::string host = TryHostPath(winPath);
  return !host.empty() && HostIsDir(host);
}

bool CreateDir(const std::string& winPath) {
  std::string host = TryHostPath(winPath);
  if (host.empty()) return false;
  const int err = DurableMkdir(host, 0755);
  if (err == 0) return true;
  if (err == EEXIST) return Fail(kErrorAlreadyExists);
  if (err == ENOENT) return Fail(kErrorPathNotFound);
  return FailErrno(err);
}

bool RemoveDir(const std::string& winPath) {
  std::string host = TryHostPath(winPath);
  if (host.empty()) return false;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return Fail(MissingCode(host));
  if (!S_ISDIR(st.st_mode)) return Fail(kErrorDirectory);
  const int err = DurableRmdir(host);
  return err == 0 || FailErrno(err);
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  std::string src = TryHostPath(from);
  if (src.empty()) return false;
  std::string dst = TryHostPath(to);
  if (dst.empty()) return false;
  int in = -1;
  struct stat st {};
  if (int err = OpenCopySource(src, in, st)) {
    struct stat any {};
    return stat(src.c_str(), &any) != 0 ? Fail(MissingCode(src)) : FailErrno(err);
  }
  int err = CopyOpenHostFile(in, st, dst, failIfExists);
  if (err == EEXIST) return Fail(kErrorFileExists);
  // A new target is in a folder that exists: creating it tells (ENOENT, ENOTDIR).
  if ((err == ENOENT || err == ENOTDIR) && !HostIsDir(HostDirName(dst))) return Fail(kErrorPathNotFound);
  return err == 0 || FailErrno(err);
}

bool MoveFile(const std::string& from, const std::string& to) {
  std::string src = TryHostPath(from);
  if (src.empty()) return false;
  std::string dst = TryHostPath(to);
  if (dst.empty()) return false;
  struct stat sst {}, dstst {};
  if (lstat(src.c_str(), &sst) != 0) return Fail(MissingCode(src));
  if (lstat(dst.c_str(), &dstst) == 0) {
    if (sst.st_dev != dstst.st_dev || sst.st_ino != dstst.st_ino)
      return Fail(kErrorAlreadyExists);
    // The same entry named again: a change of letter case only.
    dst = HostJoin(HostDirName(dst), WinBaseName(to));
    if (dst == src) return true;
  }
  if (!HostIsDir(HostDirName(dst))) return Fail(kErrorPathNotFound);
  int err = DurableRename(src, dst);
  if (err == 0) return true;
  if (err == EEXIST) return Fail(kErrorAlreadyExists);
  if (err == EXDEV) {
    // To another file system: the copy is on the disk before the source goes.
    if (S_ISDIR(sst.st_mode)) return Fail(kErrorNotSameDevice);
    err = CopyHostFile(src, dst, true);
    if (err == EEXIST) return Fail(kErrorAlreadyExists);
    if (err) return FailErrno(err);
    err = DurableUnlink(src);
    return err == 0 || FailErrno(err);
  }
  return FailErrno(err);
}

bool DeleteFile(const std::string& winPath) {
  std::string host = TryHostPath(winPath);
  if (host.empty()) return false;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return Fail(MissingCode(host));
  if (S_ISDIR(st.st_mode)) return Fail(kErrorAccessDenied);
  const int err = DurableUnlink(host);
  return err == 0 || FailErrno(err);
}

bool ShellDelete(const std::string& winPathOrPattern) {
  if (HasWildcards(WinBaseName(winPathOrPattern))) {
    std::string folder = WinDirName(winPathOrPattern);
    std::string hostDir = TryHostPath(folder.empty() ? CurrentDir() : folder);
    if (hostDir.empty()) return false;
    bool any = false, ok = true;
    for (const FindEntry& e : FindFiles(winPathOrPattern)) {
      if (e.name == "." || e.name == "..") continue;
      any = true;
      ok = RemoveTree(HostJoin(hostDir, e.name)) && ok;
    }
    if (!any) return Fail(kErrorFileNotFound);
    return Flushed(hostDir, ok);
  }
  std::string host = TryHostPath(winPathOrPattern);
  if (host.empty()) return false;
  struct stat st {};
  if (lstat(host.c_str(), &st) != 0) return Fail(MissingCode(host));
  return Flushed(HostDirName(host), RemoveTree(host));
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (mask == "*" || mask == "*.*") return !name.empty();
  return MatchCodes(FoldedCodes(name), FoldedCodes(mask));
}

std::vector<FindEntry> FindFiles(const std::string& winPattern) {
  std::vector<FindEntry> found;
  std::string mask = WinBaseName(winPattern);
  if (mask.empty()) {
    SetLastError(kErrorFileNotFound);
    return found;
  }
  std::string folder = WinDirName(winPattern);
  std::string winFolder;
  try {
    winFolder = NormalizeWinPath(folder.empty() ? CurrentDir() : folder, "");
  } catch (const WinError& e) {
    SetLastError(e.code());
    return found;
  }
  std::string hostDir = TryHostPath(winFolder);
  if (hostDir.empty()) return found;
  if (!HasWildcards(mask)) {
    std::string host = TryHostPath(winPattern);
    struct stat st {};
    if (host.empty() || !HostStat(host, st)) {
      SetLastError(host.empty() ? LastError() : MissingCode(host));
      return found;
    }
    found.push_back(MakeEntry(HostDirName(host), host.substr(host.find_last_of('/') + 1)));
    return found;
  }
  std::vector<std::string> names;
  DIR* dir = opendir(hostDir.c_str());
  if (!dir) {
    SetLastError(kErrorPathNotFound);
    return found;
  }
  while (dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(dir);
  if (winFolder.size() > 3) {  // "C:\" lists no "." and ".."
    for (const char* dot : {".", ".."})
      if (MatchesMask(dot, mask)) found.push_back(MakeEntry(hostDir, dot));
  }
  std::vector<FindEntry> entries;
  for (const std::string& name : names)
    if (MatchesMask(name, mask)) entries.push_back(MakeEntry(hostDir, name));
  SortAsListed(entries, [](const FindEntry& e) -> const std::string& { return e.name; });
  found.insert(found.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  if (found.empty()) SetLastError(kErrorFileNotFound);
  return found;
}

std::string ReadFile(const std::string& winPath) {
  std::string host = ToHostPath(winPath);
  std::string bytes;
  if (!ReadHostFile(host, bytes)) {
    int err = errno;
    std::uint32_t code = err == ENOENT ? MissingCode(host) : ErrorFromErrno(err);
    SetLastError(code);
    throw WinError(code, "cannot read " + winPath + ": " + std::strerror(err));
  }
  return bytes;
}

std::string ReadFileStart(const std::string& winPath, std::size_t count) {
  std::string host = ToHostPath(winPath);
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  bool ok = fd >= 0;
  // Only a file holds bytes of its own: a pipe or a device gives none (and is not waited on).
  struct stat st {};
  if (ok && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) count = 0;
  while (ok && got < count) {
    const ssize_t n = read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  const int err = errno;
  if (fd >= 0) close(fd);
  if (!ok) {
    std::uint32_t code = err == ENOENT ? MissingCode(host) : ErrorFromErrno(err);
    SetLastError(code);
    throw WinError(code, "cannot read " + winPath + ": " + std::strerror(err));
  }
  bytes.resize(got);
  return bytes;
}

void WriteFile(const std::string& winPath, const std::string& bytes) {
  std::string host = ToHostPath(winPath);
  if (HostIsDir(host)) {
    SetLastError(kErrorAccessDenied);
    throw WinError(kErrorAccessDenied, "cannot write " + winPath + ": it is a folder");
  }
  if (!HostIsDir(HostDirName(host))) {
    SetLastError(kErrorPathNotFound);
    throw WinError(kErrorPathNotFound, "cannot write " + winPath + ": the folder does not exist");
  }
  struct stat st {};
  int mode = stat(host.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : 0644;
  try {
    WriteHostFileAtomic(host, bytes, false, mode);
  } catch (const WinError& e) {
    throw WinError(e.code(), "cannot write " + winPath + ": " + e.what());
  }
}

void AppendFile(const std::string& winPath, const std::string& bytes) {
  std::string host = ToHostPath(winPath);
  int fd = open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    int err = errno;
    std::uint32_t code = err == ENOENT ? kErrorPathNotFound : ErrorFromErrno(err);
    SetLastError(code);
    throw WinError(code, "cannot append to " + winPath + ": " + std::strerror(err));
  }
  bool ok = WriteAllFd(fd, bytes.data(), bytes.size());
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) ThrowErrno("cannot append to " + winPath, err);
}

}  // namespace winhost
