// Remembered folder listings for resolving path components without regard to letter case.
//
// Resolving a Windows path compares each component with the entries of its host folder.
// Listing the folders again for every path would cost a scan per component, so the
// listings are kept, and kept true: every folder kept is watched with inotify, and the
// queue of changes is read before every answer. A change made by any process (another
// program, gbak, a tool stand-in) is queued by the kernel before that process's call
// returns, so it is seen at the next resolution. The drive map is kept the same way (the
// prefix folder is watched for a new "drives.txt"), and so are the folders above each
// drive's root, whose renaming would move the whole drive.
//
// Where inotify is not to be trusted (network and pseudo file systems) or not available,
// or a folder cannot be listed, the cache says so and the caller resolves the slow way.
#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "winhost/internal.h"

namespace winhost::detail {
namespace {

constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t kWatchMask = kNameEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::size_t kMaxFolders = 8192;      // watches are shared by all programs of the user
constexpr std::size_t kMaxResolved = 65536;

// File systems whose changes all pass through this kernel, so inotify reports them all.
bool WatchableFileSystem(const struct statfs& fs) {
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

struct Folder {
  int wd = -1;
  bool listed = false;  // only watched until a name in it is looked for
  // Entry names by their upper-case form, in listing order.
  std::unordered_map<std::string, std::vector<std::string>> byUpper;

  void Add(const std::string& name) {
    std::vector<std::string>& same = byUpper[UpperNoCase(name)];
    for (const std::string& n : same)
      if (n == name) return;
    same.push_back(name);
  }
  // The entry a name means: the one in exactly that case, else the first listed; null
  // when the folder holds none.
  const std::string* Find(const std::string& name) const {
    auto it = byUpper.find(UpperNoCase(name));
    if (it == byUpper.end()) return nullptr;
    for (const std::string& n : it->second)
      if (n == name) return &n;
    return &it->second.front();
  }
  void Remove(const std::string& name) {
    auto it = byUpper.find(UpperNoCase(name));
    if (it == byUpper.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) byUpper.erase(it);
  }
};

// Host paths of the normalized Windows paths resolved since the last change: an
// open-addressed table whose slots hold a hash and one text, the Windows path followed by
// the host path, so that a lookup reads one slot and one text. Forgetting them all starts
// a new generation; the slots keep their room for the next ones.
class ResolvedPaths {
 public:
  bool Find(const std::string& win, std::string& host) const {
    if (slots_.empty()) return false;
    const Slot& s = slots_[SlotOf(win, std::hash<std::string>{}(win))];
    if (s.generation != generation_) return false;
    host.assign(s.text, win.size());
    return true;
  }

  // Remembers the host path of win (the first one stays when win is there already).
  void Add(const std::string& win, const std::string& host) {
    if (count_ >= kMaxResolved) Clear();
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const std::size_t hash = std::hash<std::string>{}(win);
    Slot& s = slots_[SlotOf(win, hash)];
    if (s.generation == generation_) return;
    s.generation = generation_;
    s.hash = hash;
    s.winLength = win.size();
    s.text.assign(win).append(host);
    ++count_;
  }

  void Clear() {
    ++generation_;
    count_ = 0;
  }

  // Changes whenever what is remembered is forgotten; never 0.
  std::uint64_t Generation() const { return generation_; }

 private:
  struct Slot {
    std::uint64_t generation = 0;  // empty unless it is the table's
    std::size_t hash = 0;
    std::size_t winLength = 0;
    std::string text;
    bool Holds(const std::string& win) const {
      return winLength == win.size() && text.compare(0, winLength, win) == 0;
    }
  };

  // The slot that holds win, or the empty one where it would go (the table is never full).
  std::size_t SlotOf(const std::string& win, std::size_t hash) const {
    std::size_t i = hash & mask_;
    while (slots_[i].generation == generation_ && !(slots_[i].hash == hash && slots_[i].Holds(win)))
      i = (i + 1) & mask_;
    return i;
  }

  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(std::max<std::size_t>(64, old.size() * 2));
    mask_ = slots_.size() - 1;
    for (Slot& s : old) {  // each one is there once: the first empty slot takes it
      if (s.generation != generation_) continue;
      std::size_t i = s.hash & mask_;
      while (slots_[i].generation == generation_) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;  // a power of two of them, at most half in use
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::uint64_t generation_ = 1;
};

class NameCache {
 public:
  NameCache() {
    pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                   [] {
                     // The child must not share the parent's queue of changes: reading it
                     // would take changes away from the parent.
                     NameCache& c = Instance();
                     c.ClearAll();
                     c.mutex_.unlock();
                   });
  }

  static NameCache& Instance() {
    static NameCache* cache = new NameCache;
    return *cache;
  }

  bool Resolve(const std::string& win, std::string& normalized, std::string& out, std::uint64_t* stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!UpToDate() || !DrivesUpToDate()) return false;
    bool remembered = false;
    const bool found = ResolveUpToDate(win, normalized, out, remembered);
    if (stamp) *stamp = found && remembered ? resolved_.Generation() : 0;
    return found;
  }

  bool StampHolds(std::uint64_t stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    return UpToDate() && DrivesUpToDate() && stamp == resolved_.Generation();
  }

  // The names in a host folder (without "." and ".."), in no particular order. A listing
  // is kept true only while the folders above it are watched too (a folder renamed above
  // it would move it unseen): the folder must be a drive's root or lie in a watched one,
  // as it does right after its path was resolved.
  bool Names(const std::string& hostDir, std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!UpToDate() || !drives_) return false;
    const bool driveRoot =
        std::any_of(drives_->begin(), drives_->end(), [&](const Drive& d) { return d.hostRoot == hostDir; });
    if (!driveRoot && !folders_.count(HostDirName(hostDir))) return false;
    Folder* folder = nullptr;
    if (Listing(hostDir, folder) != kListed) return false;
    for (const auto& [upper, same] : folder->byUpper) names.insert(names.end(), same.begin(), same.end());
    return true;
  }

  void Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearAll();
    unavailable_ = false;
  }

 private:
  enum { kListed, kNotAFolder, kCannot };

  // The prefix follows WINHOST_PREFIX: while the variable keeps the value the drive map
  // was loaded under, the prefix is the same and its drives.txt is guarded by a watch.
  bool DrivesUpToDate() {
    const char* prefixEnv = std::getenv("WINHOST_PREFIX");
    if (!drives_ || !prefixEnv || !*prefixEnv || prefixEnv_ != prefixEnv) {
      const std::string drivesFile = PrefixFile("drives.txt");
      if (!drives_ || drivesFile != drivesFile_) {
        if (!LoadDrives(drivesFile)) return false;
      }
      prefixEnv_ = prefixEnv ? prefixEnv : "";
    }
    return true;
  }

  // Resolves with the queue read and the drive map current; remembered tells whether the
  // answer is among the remembered resolutions.
  bool ResolveUpToDate(const std::string& win, std::string& normalized, std::string& out, bool& remembered) {
    remembered = true;
    // Only paths in normal form are remembered, so a path found as given is one.
    if (resolved_.Find(win, out)) return true;
    if (!InNormalForm(win)) {
      normalized = NormalizeWinPath(win, "");
      if (resolved_.Find(normalized, out)) return true;
    }
    const std::string& norm = normalized.empty() ? win : normalized;
    const Drive* drive = nullptr;
    for (const Drive& d : *drives_)
      if (d.letter == norm[0]) drive = &d;
    if (!drive) return false;  // the caller raises the error
    // An entry that exists in exactly the case given is the one meant: one lstat decides,
    // once the folders on its way are watched.
    std::string direct = drive->hostRoot;
    std::string parent;
    bool watched = true;
    std::size_t last = 3;  // where the last component begins
    for (std::size_t p = 3; p < norm.size();) {
      std::size_t e = norm.find('\\', p);
      if (e == std::string::npos) e = norm.size();
      if (watched) watched = Watch(direct);
      parent = direct;
      last = p;
      direct = HostJoin(direct, norm.substr(p, e - p));
      p = e + 1;
    }
    // Every folder on the way is watched, so each exists in exactly the case given; when
    // the last one is listed already, its listing tells what the last name is.
    if (watched && norm.size() > 3) {
      auto it = folders_.find(parent);
      if (it != folders_.end() && it->second.listed) {
        const std::string* entry = it->second.Find(norm.substr(last));
        const std::string found = entry ? HostJoin(parent, *entry) : direct;  // a new one keeps its case
        Remember(norm, found);
        out = found;
        return true;
      }
    }
    struct stat st {};
    if (norm.size() == 3 || lstat(direct.c_str(), &st) == 0) {
      if (watched) Remember(norm, direct);
      remembered = watched;
      out = direct;
      return true;
    }
    std::string cur = drive->hostRoot;
    std::size_t pos = 3;
    while (pos < norm.size()) {
      std::size_t end = norm.find('\\', pos);
      if (end == std::string::npos) end = norm.size();
      const std::string part = norm.substr(pos, end - pos);
      Folder* folder = nullptr;
      int r = Listing(cur, folder);
      if (r == kCannot) return false;
      const std::string* entry = r == kListed ? folder->Find(part) : nullptr;
      if (!entry) {  // a new entry: the rest keeps the case given
        for (std::size_t p = pos; p < norm.size();) {
          std::size_t e = norm.find('\\', p);
          if (e == std::string::npos) e = norm.size();
          cur = HostJoin(cur, norm.substr(p, e - p));
          p = e + 1;
        }
        break;
      }
      cur = HostJoin(cur, *entry);
      pos = end + 1;
    }
    Remember(norm, cur);
    out = cur;
    return true;
  }

  // Opens the queue of changes if need be and applies what it holds; false when the
  // listings cannot be kept.
  bool UpToDate() {
    if (unavailable_) return false;
    if (fd_ < 0) {
      fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ < 0) {
        unavailable_ = errno != EMFILE && errno != ENFILE;  // an instance may free up later
        return false;
      }
    }
    Drain();
    return fd_ >= 0;  // after an overflow everything is forgotten, the queue too
  }

  void ClearAll() {
    if (fd_ >= 0) close(fd_);  // drops every watch
    fd_ = -1;
    folders_.clear();
    byWatch_.clear();
    guards_.clear();
    resolved_.Clear();
    drives_.reset();
    drivesFile_.clear();
    prefixEnv_.clear();
  }

  // Watches the folders above a host path, for the names that lead to it.
  bool Guard(const std::string& hostPath) {
    std::string dir = hostPath;
    while (dir.size() > 1) {
      std::string parent = HostDirName(dir);
      std::string name = dir.substr(dir.find_last_of('/') + 1);
      int wd = inotify_add_watch(fd_, parent.c_str(), kWatchMask);
      if (wd < 0) return false;
      guards_[wd].insert(name);
      dir = parent;
    }
    return true;
  }

  bool LoadDrives(const std::string& drivesFile) {
    resolved_.Clear();
    if (!Guard(drivesFile)) {
      ClearAll();
      return false;
    }
    std::shared_ptr<const std::vector<Drive>> drives = CachedDrives();  // read after the watch
    for (const Drive& d : *drives) {
      if (!Guard(d.hostRoot)) {
        ClearAll();
        return false;
      }
    }
    drives_ = drives;
    drivesFile_ = drivesFile;
    return true;
  }

  void Remember(const std::string& norm, const std::string& hostPath) {
    resolved_.Add(norm, hostPath);
  }

  // Watches a folder (without listing it); false when it cannot be watched.
  bool Watch(const std::string& hostDir) {
    if (folders_.count(hostDir)) return true;
    if (folders_.size() >= kMaxFolders) return false;
    int wd = inotify_add_watch(fd_, hostDir.c_str(), kWatchMask);
    if (wd < 0) return false;
    struct statfs fs {};
    if (statfs(hostDir.c_str(), &fs) != 0 || !WatchableFileSystem(fs)) {
      Unwatch(wd);
      return false;
    }
    Folder f;
    f.wd = wd;
    folders_.emplace(hostDir, std::move(f));
    byWatch_.emplace(wd, hostDir);
    return true;
  }

  int Listing(const std::string& hostDir, Folder*& folder) {
    auto it = folders_.find(hostDir);
    if (it == folders_.end()) {
      // The watch comes before the listing, so that no change made meanwhile is missed.
      if (!Watch(hostDir)) {
        struct stat st {};
        return stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ? kNotAFolder : kCannot;
      }
      it = folders_.find(hostDir);
    }
    folder = &it->second;
    if (folder->listed) return kListed;
    DIR* dir = opendir(hostDir.c_str());
    if (!dir) return errno == ENOENT || errno == ENOTDIR ? kNotAFolder : kCannot;
    CountDirectoryScan();
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      folder->Add(e->d_name);
    }
    closedir(dir);
    folder->listed = true;
    return kListed;
  }

  void Unwatch(int wd) {
    if (guards_.count(wd) || byWatch_.count(wd)) return;
    inotify_rm_watch(fd_, wd);
  }

  // Forgets a folder and every folder below it.
  void DropTree(const std::string& hostDir) {
    std::vector<int> wds;
    auto erase = [&](std::map<std::string, Folder>::iterator it) {
      int wd = it->second.wd;
      auto range = byWatch_.equal_range(wd);
      for (auto w = range.first; w != range.second; ++w)
        if (w->second == it->first) {
          byWatch_.erase(w);
          break;
        }
      wds.push_back(wd);
      return folders_.erase(it);
    };
    if (auto it = folders_.find(hostDir); it != folders_.end()) erase(it);
    const std::string below = hostDir == "/" ? "/" : hostDir + "/";
    for (auto it = folders_.lower_bound(below);
         it != folders_.end() && it->first.compare(0, below.size(), below) == 0;)
      it = erase(it);
    for (int wd : wds) Unwatch(wd);
  }

  void Drain() {
    alignas(inotify_event) char buf[1 << 16];
    constexpr ssize_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) ClearAll();
        return;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (!Apply(*ev)) {
          ClearAll();
          return;
        }
      }
      // A read takes every queued event that fits: with room left for the largest one,
      // the queue was empty after it.
      if (n <= static_cast<ssize_t>(sizeof buf) - kLargestEvent) return;
    }
  }

  // Brings the listings up to date with one change; false when everything must go.
  bool Apply(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) return false;
    const std::string name = ev.len ? std::string(ev.name) : std::string();
    if (auto g = guards_.find(ev.wd); g != guards_.end()) {
      if ((ev.mask & kSelfEvents) || g->second.count(name)) return false;
    }
    std::vector<std::string> dirs;
    auto range = byWatch_.equal_range(ev.wd);
    for (auto it = range.first; it != range.second; ++it) dirs.push_back(it->second);
    if (!dirs.empty()) resolved_.Clear();
    for (const std::string& dir : dirs) {
      if (ev.mask & kSelfEvents) {
        DropTree(dir);
        continue;
      }
      if (name.empty()) continue;
      DropTree(HostJoin(dir, name));  // whatever was below that name is another folder now
      auto it = folders_.find(dir);
      if (it == folders_.end() || !it->second.listed) continue;
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) it->second.Add(name);
      if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) it->second.Remove(name);
    }
    return true;
  }

  std::mutex mutex_;
  int fd_ = -1;
  bool unavailable_ = false;
  std::map<std::string, Folder> folders_;               // by host path, ordered for DropTree
  std::unordered_multimap<int, std::string> byWatch_;   // a folder reached by two paths
  std::unordered_map<int, std::unordered_set<std::string>> guards_;
  ResolvedPaths resolved_;
  std::shared_ptr<const std::vector<Drive>> drives_;
  std::string drivesFile_;
  std::string prefixEnv_;  // WINHOST_PREFIX when drivesFile_ was found
};

}  // namespace

bool CachedHostPath(const std::string& winPath, std::string& normalized, std::string& hostPath,
                    std::uint64_t* stamp) {
  return NameCache::Instance().Resolve(winPath, normalized, hostPath, stamp);
}

bool CachedStampHolds(std::uint64_t stamp) { return NameCache::Instance().StampHolds(stamp); }

bool CachedFolderNames(const std::string& hostDir, std::vector<std::string>& names) {
  return NameCache::Instance().Names(hostDir, names);
}

void ForgetFolderNames() { NameCache::Instance().Forget(); }

}  // namespace winhost::detail
