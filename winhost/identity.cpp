// What paths name on the machine: the same file or folder, one folder inside another,
// whatever drive letter, link, letter case or separators the paths are written with.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "winhost/internal.h"

namespace winhost {
namespace detail {

namespace {

// A host path split into the deepest entry that exists (links followed) and the names
// below it that do not exist (yet).
struct Located {
  std::string existing;            // canonical host path (no link, ".", ".." or "//")
  std::vector<std::string> rest;   // names below it, as written
};

std::string RealPath(const std::string& hostPath) {
  char buf[PATH_MAX];
  if (!realpath(hostPath.c_str(), buf)) return "";
  return buf;
}

// Splits hostPath at its deepest existing entry; false when not even "/" answers.
bool Locate(const std::string& hostPath, Located& out) {
  std::string cur = hostPath;
  while (cur.size() > 1 && cur.back() == '/') cur.pop_back();
  out.rest.clear();
  for (;;) {
    struct stat st {};
    if (stat(cur.c_str(), &st) == 0) {
      out.existing = RealPath(cur);
      if (out.existing.empty()) return false;
      std::reverse(out.rest.begin(), out.rest.end());
      return true;
    }
    const std::size_t slash = cur.find_last_of('/');
    if (slash == std::string::npos || cur == "/") return false;
    out.rest.push_back(cur.substr(slash + 1));
    cur = slash == 0 ? "/" : cur.substr(0, slash);
  }
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder with identity dir is hostPath or one of the real folders above it.
bool UnderFolder(std::string hostPath, const struct stat& dir) {
  for (;;) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) == 0 && SameEntry(st, dir)) return true;
    if (hostPath == "/" || hostPath.empty()) return false;
    hostPath = HostDirName(hostPath);
  }
}

// The host path of a Windows path, or "" when no drive maps it.
std::string HostOf(const std::string& winPath) {
  try {
    return ToHostPath(winPath);
  } catch (const WinError&) {
    return "";
  }
}

// The mount an entry lies on (the entry itself, not where a link leads); false when the
// system cannot say.
bool MountOf(const std::string& hostPath, int flags, dev_t& dev, std::uint64_t& mount, bool& hasMount) {
  struct statx sx {};
  if (statx(AT_FDCWD, hostPath.c_str(), flags, STATX_INO | STATX_MNT_ID, &sx) != 0) return false;
  dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  hasMount = (sx.stx_mask & STATX_MNT_ID) != 0;
  mount = sx.stx_mnt_id;
  return true;
}

}  // namespace

bool HostIsMountPoint(const std::string& hostPath) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return false;
  dev_t dev = 0, parentDev = 0;
  std::uint64_t mount = 0, parentMount = 0;
  bool hasMount = false, parentHasMount = false;
  if (!MountOf(path, AT_SYMLINK_NOFOLLOW, dev, mount, hasMount)) return false;
  if (!MountOf(HostDirName(path), 0, parentDev, parentMount, parentHasMount)) return false;
  if (dev != parentDev) return true;
  return hasMount && parentHasMount && mount != parentMount;
}

std::string CanonicalHostPath(const std::string& hostPath) {
  Located at;
  if (!Locate(hostPath, at)) return "";
  std::string out = at.existing;
  for (const std::string& name : at.rest) out = HostJoin(out, name);
  return out;
}

}  // namespace detail

using namespace detail;

bool SameFile(const std::string& a, const std::string& b) {
  const std::string ha = HostOf(a), hb = HostOf(b);
  if (ha.empty() || hb.empty()) return false;
  Located la, lb;
  if (!Locate(ha, la) || !Locate(hb, lb) || la.rest.size() != lb.rest.size()) return false;
  struct stat sa {}, sb {};
  if (stat(la.existing.c_str(), &sa) != 0 || stat(lb.existing.c_str(), &sb) != 0 || !SameEntry(sa, sb))
    return false;
  for (std::size_t i = 0; i < la.rest.size(); ++i)
    if (!EqualNoCase(la.rest[i], lb.rest[i])) return false;
  return true;
}

bool LiesInside(const std::string& path, const std::string& folder) {
  const std::string hp = HostOf(path), hf = HostOf(folder);
  if (hp.empty() || hf.empty()) return false;
  struct stat dir {};
  if (stat(hf.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return false;
  Located at;
  if (!Locate(hp, at)) return false;
  if (UnderFolder(at.existing, dir)) return true;
  // A link lies where its own entry lies, as well as where it leads.
  struct stat st {};
  if (at.rest.empty() && lstat(hp.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    const std::string parent = RealPath(HostDirName(hp));
    return !parent.empty() && UnderFolder(parent, dir);
  }
  return false;
}

bool IsLink(const std::string& winPath) {
  std::string host = HostOf(winPath);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  struct stat st {};
  if (host.empty() || lstat(host.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode) || HostIsMountPoint(host);
}

bool IsMountPoint(const std::string& winPath) {
  const std::string host = HostOf(winPath);
  struct stat st {};
  return !host.empty() && lstat(host.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && HostIsMountPoint(host);
}

namespace {
// A time of the host as a FILETIME: 100-ns units since 1 January 1601.
std::int64_t FileTimeOf(const struct statx_timestamp& t) {
  constexpr std::int64_t kFrom1601 = 116444736000000000;  // 1 January 1970, as a FILETIME
  return kFrom1601 + t.tv_sec * 10000000 + t.tv_nsec / 100;
}
}  // namespace

std::optional<FileInformation> GetFileInformation(const std::string& winPath) {
  const std::string host = HostOf(winPath);
  struct statx sx {};
  if (host.empty() || statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      !S_ISREG(sx.stx_mode))
    return std::nullopt;
  FileInformation info;
  info.volume = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  info.index = sx.stx_ino;
  if ((sx.stx_mask & STATX_BTIME) != 0) info.creationTime = FileTimeOf(sx.stx_btime);
  info.size = sx.stx_size;
  info.lastWriteTime = FileTimeOf(sx.stx_mtime);
  return info;
}

}  // namespace winhost
