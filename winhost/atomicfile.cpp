// Durable changes of files and folders: the one place where the layer flushes.
#include "winhost/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "winhost/internal.h"

namespace winhost::detail {

int FlushFile(int fd) { return fsync(fd) == 0 ? 0 : errno; }

int FlushFolder(const std::string& hostDir) {
  const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = FlushFile(fd);
  close(fd);
  return err;
}

int FlushFolderOf(const std::string& hostPath) { return FlushFolder(HostDirName(hostPath)); }

namespace {
// The two folders of a move, flushed: the new name's first. One folder is flushed once.
int FlushFolders(const std::string& from, const std::string& to) {
  const std::string toDir = HostDirName(to), fromDir = HostDirName(from);
  if (const int err = FlushFolder(toDir)) return err;
  struct stat a {}, b {};
  if (stat(toDir.c_str(), &a) == 0 && stat(fromDir.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return 0;
  return FlushFolder(fromDir);
}
}  // namespace

int DurableRename(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE.
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) return EEXIST;
    if (rename(from.c_str(), to.c_str()) != 0) return errno;
  }
  return FlushFolders(from, to);
}

int DurableUnlink(const std::string& hostPath) {
  if (unlink(hostPath.c_str()) != 0) return errno;
  return FlushFolderOf(hostPath);
}

int DurableMkdir(const std::string& hostPath, int mode) {
  if (mkdir(hostPath.c_str(), static_cast<mode_t>(mode)) != 0) return errno;
  return FlushFolderOf(hostPath);
}

int DurableRmdir(const std::string& hostPath) {
  if (rmdir(hostPath.c_str()) != 0) return errno;
  return FlushFolderOf(hostPath);
}

namespace {

// The file a write of hostPath replaces: hostPath, or the last target of the links it
// names (the links stay, their target gets the new bytes).
std::string WrittenPath(const std::string& hostPath) {
  std::string path = hostPath;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) ThrowErrno("cannot write " + hostPath, ELOOP);
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n < 0 || static_cast<std::size_t>(n) == sizeof target)
      ThrowErrno("cannot write " + hostPath, n < 0 ? errno : ENAMETOOLONG);
    const std::string to(target, static_cast<std::size_t>(n));
    path = to[0] == '/' ? to : HostJoin(HostDirName(path), to);
  }
}

// The new bytes of a file are written to a file of a name of ours beside it,
// "." <name> ".tmp" and six letters or digits, which the rename then gives the file's
// name. The writer holds an flock on it until the rename (from before it has a name,
// where the file system makes files without one): a file of that name that nobody holds
// is what a writer killed part-way left.
constexpr std::size_t kTempLetters = 6;

std::string TempStem(const std::string& base) { return "." + base + ".tmp"; }

std::string TempLetters() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[kTempLetters] = {};
  if (getentropy(random, sizeof random) != 0) {
    const auto seed = static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(time(nullptr)) ^
                      reinterpret_cast<std::uintptr_t>(&random);
    for (std::size_t i = 0; i < kTempLetters; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::string letters;
  for (unsigned char r : random) letters += kLetters[r % (sizeof kLetters - 1)];
  return letters;
}

// Removes the temporary files of base in dir that no writer holds any more.
void RemoveLeftovers(const std::string& dir, const std::string& base) {
  const std::string stem = TempStem(base);
  DIR* folder = opendir(dir.c_str());
  if (!folder) return;
  const int dirFd = dirfd(folder);
  while (const dirent* e = readdir(folder)) {
    const std::string_view name = e->d_name;
    if (name.size() != stem.size() + kTempLetters || name.substr(0, stem.size()) != stem) continue;
    const int fd = openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    // Still the file of that name once it is held: another cleaner may have removed it.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      unlinkat(dirFd, e->d_name, 0);
    close(fd);
  }
  closedir(folder);
}

// A new file in dir for the bytes, held (flock) by the caller: with unnamed, made without
// a name where the file system can (O_TMPFILE; name is then "" until NameTempFile), else
// under a temporary name. -1 with errno on failure.
int OpenTempFile(const std::string& dir, const std::string& base, bool unnamed, std::string& name) {
  name.clear();
  if (unnamed) {
    const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX) == 0) return fd;
    if (fd >= 0) close(fd);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HostJoin(dir, TempStem(base) + TempLetters());
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
      const int e = errno;
      close(fd);
      unlink(name.c_str());
      errno = e;
      return -1;
    }
    // Named before it was held, it may have been taken for a leftover meanwhile.
    struct stat held {}, named {};
    if (fstat(fd, &held) == 0 && stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file fd a temporary name in dir, just before the rename; false with
// errno when the system cannot.
bool NameTempFile(int fd, const std::string& dir, const std::string& base, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HostJoin(dir, TempStem(base) + TempLetters());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// Writes the bytes into a new file of dir, flushed to the disk, with the given mode;
// answers its descriptor (held) and temporary name. Throws on failure.
int WriteTempFile(const std::string& hostPath, const std::string& dir, const std::string& base,
                  const std::string& bytes, int mode, std::string& name) {
  for (bool named = false;; named = true) {
    const int fd = OpenTempFile(dir, base, !named, name);
    if (fd < 0) ThrowErrno("cannot write " + hostPath, errno);
    int err = WriteAllFd(fd, bytes.data(), bytes.size()) ? 0 : errno;
    if (!err && fchmod(fd, static_cast<mode_t>(mode)) != 0) err = errno;
    if (!err) err = FlushFile(fd);
    if (!err && name.empty() && !NameTempFile(fd, dir, base, name)) {
      close(fd);
      if (named) ThrowErrno("cannot write " + hostPath, errno);
      continue;  // no name to be had for it (no /proc): a named one then
    }
    if (err) {
      if (!name.empty()) unlink(name.c_str());
      close(fd);
      ThrowErrno("cannot write " + hostPath, err);
    }
    return fd;
  }
}

}  // namespace

bool WriteHostFileAtomic(const std::string& hostPath, const std::string& bytes, bool noReplace,
                         int mode) {
  const std::string path = WrittenPath(hostPath);
  if (noReplace && access(path.c_str(), F_OK) == 0) return false;
  const std::string dir = HostDirName(path);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  RemoveLeftovers(dir, base);
  std::string tmp;
  const int fd = WriteTempFile(hostPath, dir, base, bytes, mode, tmp);
  int err = 0;
  bool written = true;
  if (noReplace) {
    // link() fails when the name exists: the first writer wins, nothing is replaced.
    if (link(tmp.c_str(), path.c_str()) != 0) err = errno;
    unlink(tmp.c_str());
    if (err == EEXIST) {
      err = 0;
      written = false;
    }
  } else if (rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(tmp.c_str());
  }
  // The new name on the disk before the caller goes on.
  if (!err && written) err = FlushFolder(dir);
  close(fd);  // held until it has the file's name: never taken for a leftover
  if (err) ThrowErrno("cannot write " + hostPath, err);
  return written;
}


}  // namespace winhost::detail
