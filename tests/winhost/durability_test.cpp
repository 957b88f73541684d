// The layer's changes of files and folders are on the disk when its call returns: the bytes
// of a file written or copied are flushed before it takes its name, and the folder of
// every name created, renamed or removed after it (both folders for a move); a flush that
// fails is a failure of the call. This program's own fsync stands before the system's: it
// notes what each flushed descriptor is (a file, a folder, and where) and fails those a
// test asks it to.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/PrivateMounts.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

enum class Kind { None, File, Folder };

struct Flushes {
  bool noting = false;
  std::vector<std::pair<Kind, std::string>> seen;  // what each flush named
  Kind failing = Kind::None;                        // the flushes that fail (EIO)
};
Flushes& TheFlushes() {
  static Flushes flushes;
  return flushes;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
  Flushes& f = TheFlushes();
  struct stat st {};
  const Kind kind = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
  if (f.noting) {
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    f.seen.emplace_back(kind, n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string());
  }
  if (f.failing == kind) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

namespace {

namespace fs = std::filesystem;
using namespace winhost;

// Notes the flushes, and fails those of one kind, for its life.
class FlushWatch {
 public:
  explicit FlushWatch(Kind failing = Kind::None) {
    TheFlushes() = Flushes{true, {}, failing};
  }
  ~FlushWatch() { TheFlushes() = Flushes{}; }
  FlushWatch(const FlushWatch&) = delete;
  FlushWatch& operator=(const FlushWatch&) = delete;

  // The flushes as "file C:/Kit/<temporary>" or "folder C:/Kit": host paths under drive_c
  // as "C:", a file without a name of its own yet, or under a temporary one, as
  // "<temporary>".
  std::vector<std::string> Seen(const std::string& driveC) const {
    std::vector<std::string> out;
    for (const auto& [kind, path] : TheFlushes().seen) {
      std::string shown = path;
      if (shown.rfind(driveC, 0) == 0) shown = "C:" + shown.substr(driveC.size());
      const std::string name = fs::path(shown).filename().string();
      if (kind == Kind::File && (name[0] == '#' || (name[0] == '.' && name.find(".tmp") != std::string::npos)))
        shown = fs::path(shown).parent_path().string() + "/<temporary>";
      out.push_back((kind == Kind::Folder ? "folder " : "file ") + shown);
    }
    return out;
  }
};

// The files and folders the cases change.
void MakeFiles(const TempPrefix& prefix) {
  prefix.writeHost("drive_c/Kit/Velkarin.ini", "[ancien]\r\n");
  prefix.writeHost("drive_c/Kit/Database.ini", "DatabaseName=x\r\n");
  prefix.writeHost("drive_c/Racine/Aliases.conf", "a");
  prefix.writeHost("drive_c/Racine/UDF/extra.dll", "u");
  prefix.writeHost("drive_c/Kit/WinUtil/gds32.dll", "g");
  fs::create_directories(prefix.host("drive_c/Kit/Vide"));
}

struct ChangeCase {
  const char* what;
  std::function<bool()> change;
  std::vector<std::string> flushes;
};

TEST(Durability, EachChangeFlushesItsBytesThenItsFolders) {
  const ChangeCase cases[] = {
      {"a file written whole, over the old one",
       [] { return WriteFile("C:\\Kit\\Velkarin.ini", "[nouveau]\r\n"), true; },
       {"file C:/Kit/<temporary>", "folder C:/Kit"}},
      {"a new file written whole",
       [] { return WriteFile("C:\\Kit\\Velkarin_Etat.ini", "[Étape 2]\r\n"), true; },
       {"file C:/Kit/<temporary>", "folder C:/Kit"}},
      {"a move into another folder", [] { return MoveFile("C:\\Racine\\Aliases.conf", "C:\\Kit\\FB15_Aliases.conf"); },
       {"folder C:/Kit", "folder C:/Racine"}},
      {"a rename in its folder", [] { return MoveFile("C:\\Kit\\Database.ini", "C:\\Kit\\Database.ini.bkp15"); },
       {"folder C:/Kit"}},
      {"a copy to a new name", [] { return CopyFile("C:\\Kit\\WinUtil\\gds32.dll", "C:\\Kit\\gds32.dll", true); },
       {"file C:/Kit/gds32.dll", "folder C:/Kit"}},
      {"a copy over a file", [] { return CopyFile("C:\\Kit\\WinUtil\\gds32.dll", "C:\\Kit\\Velkarin.ini", false); },
       {"file C:/Kit/<temporary>", "folder C:/Kit"}},
      {"a file deleted", [] { return DeleteFile("C:\\Racine\\UDF\\extra.dll"); }, {"folder C:/Racine/UDF"}},
      {"a folder made", [] { return CreateDir("C:\\Kit\\Util"); }, {"folder C:/Kit"}},
      {"a folder removed", [] { return RemoveDir("C:\\Kit\\Vide"); }, {"folder C:/Kit"}},
      {"a tree deleted", [] { return ShellDelete("C:\\Racine\\"); }, {"folder C:"}},
  };
  TempPrefix prefix;
  MakeFiles(prefix);
  const std::string driveC = fs::canonical(prefix.driveC()).string();
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    FlushWatch watch;
    EXPECT_TRUE(c.change());
    EXPECT_EQ(watch.Seen(driveC), c.flushes);
  }
}

// To another file system a move is a copy, then the source's deletion: the copy and its
// name are on the disk before the source goes.
TEST(DurabilityMountsTest, AMoveToAnotherFileSystemFlushesTheCopyBeforeTheSourceGoes) {
  KIT_IN_PRIVATE_MOUNTS();
  TempPrefix prefix;
  kittest::FullDisk kit(prefix.host("drive_c/Kit"), 256 * 1024);
  prefix.writeHost("drive_c/Sauvegardes/Database0.fbk", "backup");
  const std::string driveC = fs::canonical(prefix.driveC()).string();
  FlushWatch watch;
  EXPECT_TRUE(MoveFile("C:\\Sauvegardes\\Database0.fbk", "C:\\Kit\\Database0.fbk"));
  EXPECT_EQ(watch.Seen(driveC), (std::vector<std::string>{"file C:/Kit/Database0.fbk", "folder C:/Kit",
                                                          "folder C:/Sauvegardes"}));
  EXPECT_EQ(ReadFile("C:\\Kit\\Database0.fbk"), "backup");
  EXPECT_FALSE(FileExists("C:\\Sauvegardes\\Database0.fbk"));
}

// A flush that fails is the failure of the call, with the system's error; what the call
// had not yet replaced stays as it was.
TEST(Durability, AFlushThatFailsIsAFailureOfTheCall) {
  struct FailureCase {
    const char* what;
    Kind failing;
    std::function<bool()> change;
    std::function<bool()> left;  // what the machine holds afterwards
  };
  auto written = [] {
    try {
      WriteFile("C:\\Kit\\Velkarin.ini", "[nouveau]\r\n");
      return true;
    } catch (const WinError&) {
      return false;  // LastError says why
    }
  };
  const FailureCase cases[] = {
      {"a file written whole, its bytes", Kind::File, written,
       [] { return ReadFile("C:\\Kit\\Velkarin.ini") == "[ancien]\r\n"; }},
      {"a file written whole, its folder", Kind::Folder, written,
       [] { return ReadFile("C:\\Kit\\Velkarin.ini") == "[nouveau]\r\n"; }},
      {"a move, its folders", Kind::Folder, [] { return MoveFile("C:\\Racine\\Aliases.conf", "C:\\Kit\\FB15_Aliases.conf"); },
       [] { return FileExists("C:\\Kit\\FB15_Aliases.conf"); }},
      {"a copy, its bytes", Kind::File, [] { return CopyFile("C:\\Kit\\WinUtil\\gds32.dll", "C:\\Kit\\gds32.dll", true); },
       [] { return !FileExists("C:\\Kit\\gds32.dll"); }},
      {"a copy over a file, its bytes", Kind::File,
       [] { return CopyFile("C:\\Kit\\WinUtil\\gds32.dll", "C:\\Kit\\Velkarin.ini", false); },
       [] { return ReadFile("C:\\Kit\\Velkarin.ini") == "[ancien]\r\n"; }},
      {"a file deleted, its folder", Kind::Folder, [] { return DeleteFile("C:\\Racine\\UDF\\extra.dll"); },
       [] { return !FileExists("C:\\Racine\\UDF\\extra.dll"); }},
      {"a folder made, its parent", Kind::Folder, [] { return CreateDir("C:\\Kit\\Util"); },
       [] { return DirectoryExists("C:\\Kit\\Util"); }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempPrefix prefix;
    MakeFiles(prefix);
    {
      FlushWatch watch(c.failing);
      EXPECT_FALSE(c.change());
      EXPECT_EQ(LastError(), kErrorIoDevice);
    }
    EXPECT_TRUE(c.left());
  }
}

}  // namespace
