// Resolving Windows paths on the disk, and the resolutions remembered between calls.
//
// The rule, for each component of a path below its drive's root folder: the entry of
// exactly that name when the folder holds one; else, of the entries equal to it but for
// letter case (only the host can hold several), the one FindFiles lists first; else none,
// and that component and those after it keep the case given. HostPathOnDisk applies it
// directly; every resolution of the layer gives its answer.
//
// A path that exists in the case given is answered by one lstat of it, as the rule
// answers it; nothing is remembered for it. Any other path needs a scan of the folders
// where a component is not found in its case; its answer depends on every name in those
// folders. It is remembered with the stamp of each folder scanned (device, inode, size,
// modification and change times, taken before the scan) and, when its last component
// was found in its case, the need for that entry to exist. When the same path on the
// same drive root is asked for again, one stat of each scanned folder's path and that
// lstat confirm it. A folder whose path leads elsewhere now (a link changed, a mount came
// or went, a folder above moved) or whose names changed no longer matches its stamp, and
// the path is resolved again. No lstat of the path in its case is needed: while the
// first folder scanned holds, it still lacks the name given. A folder changed within the
// timestamp step of its scan could change again unseen under the same stamp: its stamp
// is not settled, and such an answer is not remembered.
//
// Nothing else is kept: no listing, no open folder, no watch.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "winhost/internal.h"

namespace winhost::detail {
namespace {

constexpr std::size_t kMaxRemembered = 16384;

// File systems whose times come from this machine's clock.
bool LocalFileSystem(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x01021994:  // tmpfs
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x794C7630:  // overlayfs
      return true;
    default:
      return false;
  }
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What a resolution found on the disk depends on.
struct Resolution {
  std::string hostRoot;  // the drive's root folder it was made on
  std::string hostPath;
  struct Scanned {
    std::size_t length;  // the folder is hostPath's first length characters
    FileStamp stamp;
  };
  std::vector<Scanned> scanned;
  bool lastMustExist = false;  // the last component was found in its case
  bool settled = true;         // every folder scanned could be stamped, settled

  bool Holds() const {
    std::string folder;
    for (const Scanned& s : scanned) {
      folder.assign(hostPath, 0, s.length);
      if (!StampHolds(folder, s.stamp)) return false;
    }
    struct stat st {};
    return !lastMustExist || lstat(hostPath.c_str(), &st) == 0;
  }
};

std::vector<std::string> Components(const std::string& norm) {
  std::vector<std::string> parts;
  for (std::size_t p = 3; p < norm.size();) {
    std::size_t e = norm.find('\\', p);
    if (e == std::string::npos) e = norm.size();
    parts.push_back(norm.substr(p, e - p));
    p = e + 1;
  }
  return parts;
}

// The entry of an open folder that stands for part: part itself when listed, else of the
// names equal to it but for case the one listed first; nullopt when there is none.
std::optional<std::string> FirstListedTwin(DIR* dir, const std::string& part) {
  CountDirectoryScan();
  std::optional<std::string> found;
  while (dirent* e = readdir(dir)) {
    if (!EqualNoCase(e->d_name, part) || std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
      continue;
    if (e->d_name == part) return part;  // made since its lstat: the listing tells
    if (!found || ListedBefore(e->d_name, *found)) found = e->d_name;
  }
  return found;
}

// The rule applied component by component from the drive's root, each found one in its
// case by an lstat, the others by a scan of their folder; what the answer depends on goes
// to r (r.hostPath is the answer). The caller saw that the path does not exist in the
// case given.
void Walk(const std::string& norm, Resolution& r) {
  std::string& cur = r.hostPath;
  cur = r.hostRoot;
  const std::vector<std::string> parts = Components(norm);
  // When the path's folder exists in the case given, so do all folders on its way: the
  // walk starts there (a new file in a known folder costs no lstat of each folder).
  std::size_t first = 0;
  if (parts.size() > 1) {
    const std::string parent = HostDirName(ExactHostPath(r.hostRoot, norm));
    struct stat st {};
    if (lstat(parent.c_str(), &st) == 0) {
      cur = parent;
      first = parts.size() - 1;
    }
  }
  bool inCase = true;  // every component so far found in the case given
  for (std::size_t i = first; i < parts.size(); ++i) {
    const std::string cand = HostJoin(cur, parts[i]);
    struct stat st {};
    const bool wholePath = inCase && i + 1 == parts.size();  // which the caller saw missing
    if (!wholePath && lstat(cand.c_str(), &st) == 0) {
      cur = cand;
      r.lastMustExist = true;
      continue;
    }
    r.lastMustExist = false;
    std::optional<std::string> twin;
    if (DIR* dir = opendir(cur.c_str())) {
      Resolution::Scanned s{cur.size(), {}};
      if (!TakeStamp(dirfd(dir), s.stamp) || !s.stamp.settled) r.settled = false;
      r.scanned.push_back(s);
      twin = FirstListedTwin(dir, parts[i]);
      closedir(dir);
    } else {
      r.settled = false;  // not a folder, or not to be read: nothing to confirm it by
    }
    if (!twin) {  // a new entry: the rest keeps the case given
      for (std::size_t k = i; k < parts.size(); ++k) cur = HostJoin(cur, parts[k]);
      return;
    }
    cur = HostJoin(cur, *twin);
    inCase = inCase && *twin == parts[i];
  }
}

}  // namespace

std::string ExactHostPath(const std::string& hostRoot, const std::string& norm) {
  if (norm.size() == 3) return hostRoot;
  std::string path = hostRoot;
  if (path.back() != '/') path += '/';
  path.append(norm, 3, std::string::npos);
  for (std::size_t i = path.size() - (norm.size() - 3); i < path.size(); ++i)
    if (path[i] == '\\') path[i] = '/';
  return path;
}

namespace {
// Resolutions that needed a scan, by normalized Windows path.
struct Remembered {
  ForkSafeMutex mutex;
  std::unordered_map<std::string, Resolution> byPath;
};

Remembered& Table() {
  static Remembered* table = new Remembered;  // never destroyed: used from atexit paths too
  return *table;
}

}  // namespace

bool TakeStamp(int fd, FileStamp& stamp) {
  // The clock is read first: a change made after it is given at least this time (the
  // kernel stamps changes from the same clock, by its coarse ticks).
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtime = st.st_mtim;
  stamp.ctime = st.st_ctim;
  // A file system that keeps whole seconds only shows no nanoseconds: the step is a second.
  if (st.st_ctim.tv_nsec == 0) now.tv_nsec = 0;
  stamp.settled = Before(st.st_ctim, now) && LocalFileSystem(fd);
  return true;
}

bool StampHolds(const std::string& hostPath, const FileStamp& stamp) {
  struct stat st {};
  return stamp.settled && stat(hostPath.c_str(), &st) == 0 && st.st_dev == stamp.dev &&
         st.st_ino == stamp.ino && st.st_size == stamp.size && SameTime(st.st_mtim, stamp.mtime) &&
         SameTime(st.st_ctim, stamp.ctime);
}

std::string HostPathOnDisk(const std::string& hostRoot, const std::string& norm) {
  std::string exact = ExactHostPath(hostRoot, norm);
  struct stat st {};
  if (norm.size() == 3 || lstat(exact.c_str(), &st) == 0) return exact;
  Resolution r;
  r.hostRoot = hostRoot;
  Walk(norm, r);
  return std::move(r.hostPath);
}

std::string RememberedHostPath(const std::string& hostRoot, const std::string& norm) {
  Remembered& table = Table();
  thread_local Resolution kept;  // a copy, confirmed without the lock; its room is reused
  bool found = false;
  {
    std::lock_guard<ForkSafeMutex> lock(table.mutex);
    auto it = table.byPath.find(norm);
    if (it != table.byPath.end() && it->second.hostRoot == hostRoot) {
      kept = it->second;
      found = true;
    }
  }
  // While its folders hold, the first of them still lacks the name given: the path does
  // not exist in its case, which would win.
  if (found && kept.Holds()) return kept.hostPath;
  std::string exact = ExactHostPath(hostRoot, norm);
  struct stat st {};
  if (norm.size() == 3 || lstat(exact.c_str(), &st) == 0) return exact;  // found in its case
  Resolution r;
  r.hostRoot = hostRoot;
  Walk(norm, r);
  std::string answer = r.hostPath;
  std::lock_guard<ForkSafeMutex> lock(table.mutex);
  if (!r.settled || r.scanned.empty()) {
    table.byPath.erase(norm);
  } else {
    if (table.byPath.size() >= kMaxRemembered && !table.byPath.count(norm))
      std::unordered_map<std::string, Resolution>().swap(table.byPath);  // its memory goes too
    table.byPath.insert_or_assign(norm, std::move(r));
  }
  return answer;
}

void ForgetResolutions() {
  Remembered& table = Table();
  std::unordered_map<std::string, Resolution> gone;
  {
    std::lock_guard<ForkSafeMutex> lock(table.mutex);
    gone.swap(table.byPath);
  }
}

std::size_t RememberedResolutions() {
  Remembered& table = Table();
  std::lock_guard<ForkSafeMutex> lock(table.mutex);
  return table.byPath.size();
}

}  // namespace winhost::detail
