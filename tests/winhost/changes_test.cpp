// The layer's answers after changes made behind its back: by another process, through
// links, by mounts, by an edit of the drive map in place, by a new current folder. Each
// answer is the one the rule gives for the disk at that moment (written out here), and
// the one ToHostPathOnDisk finds with nothing remembered.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

#if defined(__SANITIZE_ADDRESS__)
#define KIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef KIT_ADDRESS_SANITIZER
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's run-time
#endif

namespace fs = std::filesystem;
using namespace winhost;

namespace {

using Names = std::set<std::string>;

Names NamesIn(const std::vector<FindEntry>& entries) {
  Names names;
  for (const FindEntry& e : entries) names.insert(e.name);
  return names;
}

// The names in a host folder, as the host lists them.
Names HostNames(const std::string& hostDir) {
  Names names;
  for (const auto& e : fs::directory_iterator(hostDir)) names.insert(e.path().filename().string());
  return names;
}

std::string HostText(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes the program holds in allocated blocks (the sanitizer's allocator keeps its own
// count).
std::size_t AllocatedBytes() {
#ifdef KIT_ADDRESS_SANITIZER
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Lets the last changes on the disk fall a timestamp step behind, so that what is
// resolved next is remembered and confirmed at the next use, as a program's paths are.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The layer's resolution of win, which must be the one found on the disk now.
std::string Resolved(const std::string& win) {
  const std::string host = ToHostPath(win);
  EXPECT_EQ(host, ToHostPathOnDisk(win)) << win;
  return host;
}

class ChangesTest : public TempPrefixTest {};

// A folder reached through a link inside a drive, and a drive whose root is a link: the
// folder above the link's target is renamed and another takes its place; then the
// target is removed while this process holds it open.
TEST_F(ChangesTest, LinksFollowTheirTargetAsItIsNow) {
  const std::string targets = prefix.host("targets");
  prefix.writeHost("targets/Site1/Data/File.TXT", "old");
  prefix.writeHost("drive_c/Source.txt", "copied");
  fs::create_directory_symlink(targets + "/Site1/Data", prefix.host("drive_c/Lien"));
  fs::create_directory_symlink(targets + "/Site1", prefix.host("rootD"));
  SetDrive({'D', kDriveFixed, 0, prefix.host("rootD")});
  Settle();
  EXPECT_EQ(Resolved("C:\\LIEN\\FILE.TXT"), prefix.host("drive_c/Lien/File.TXT"));
  EXPECT_EQ(Resolved("D:\\DATA\\FILE.TXT"), prefix.host("rootD/Data/File.TXT"));
  EXPECT_EQ(NamesIn(FindFiles("C:\\lien\\*.txt")), Names{"File.TXT"});
  EXPECT_TRUE(FileExists("D:\\data\\file.txt"));
  EXPECT_GT(RememberedPaths(), 0u);

  Shell("mv '" + targets + "/Site1' '" + targets + "/Site0' && mkdir -p '" + targets +
        "/Site1/Data' && printf new > '" + targets + "/Site1/Data/file.txt'");
  EXPECT_EQ(Resolved("C:\\LIEN\\FILE.TXT"), prefix.host("drive_c/Lien/file.txt"));
  EXPECT_EQ(Resolved("D:\\DATA\\FILE.TXT"), prefix.host("rootD/Data/file.txt"));
  EXPECT_EQ(NamesIn(FindFiles("C:\\lien\\*.txt")), Names{"file.txt"});
  EXPECT_EQ(NamesIn(FindFiles("D:\\data\\*.txt")), Names{"file.txt"});
  ASSERT_TRUE(CopyFile("C:\\Source.txt", "C:\\LIEN\\FILE.TXT", false));
  EXPECT_EQ(HostNames(targets + "/Site1/Data"), Names{"file.txt"});  // no twin beside it
  EXPECT_EQ(HostText(targets + "/Site1/Data/file.txt"), "copied");
  EXPECT_EQ(HostText(targets + "/Site0/Data/File.TXT"), "old");
  const int log = OpenWinFile("D:\\DATA\\FILE.TXT", O_WRONLY | O_APPEND | O_CLOEXEC, 0);
  ASSERT_GE(log, 0);
  ASSERT_EQ(write(log, "+", 1), 1);
  close(log);
  EXPECT_EQ(HostText(targets + "/Site1/Data/file.txt"), "copied+");

  const int held = open((targets + "/Site1/Data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  Settle();
  EXPECT_TRUE(FileExists("C:\\LIEN\\FILE.TXT"));
  Shell("rm -r '" + targets + "/Site1'");
  EXPECT_FALSE(FileExists("C:\\LIEN\\FILE.TXT"));
  EXPECT_FALSE(FileExists("D:\\DATA\\FILE.TXT"));
  EXPECT_EQ(Resolved("C:\\LIEN\\FILE.TXT"), prefix.host("drive_c/Lien/FILE.TXT"));
  EXPECT_TRUE(FindFiles("C:\\lien\\*.txt").empty());
  EXPECT_EQ(LastError(), kErrorPathNotFound);
  close(held);
}

// drives.txt rewritten in place by another process: a drive moved to another folder (a
// line of the same length, the file's time put back), a drive added at the end, a
// drive removed.
TEST_F(ChangesTest, TheDriveMapEditedInPlaceIsSeen) {
  fs::create_directories(prefix.host("data1/Sub"));
  fs::create_directories(prefix.host("data2/Autre"));
  fs::create_directories(prefix.host("data3/Troisieme"));
  SetDrive({'D', kDriveFixed, 0, prefix.host("data1")});
  const std::string drives = prefix.host("drives.txt");
  Settle();
  EXPECT_TRUE(DirectoryExists("D:\\SUB"));
  EXPECT_EQ(Resolved("D:\\SUB"), prefix.host("data1/Sub"));
  struct stat before {};
  ASSERT_EQ(stat(drives.c_str(), &before), 0);
  Shell("cd '" + prefix.path() + "' && cp -p drives.txt saved && sed 's|/data1$|/data2|' saved > drives.txt && "
        "touch -r saved drives.txt");
  struct stat after {};
  ASSERT_EQ(stat(drives.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(DirectoryExists("D:\\SUB"));
  EXPECT_TRUE(DirectoryExists("D:\\autre"));
  EXPECT_EQ(Resolved("D:\\AUTRE"), prefix.host("data2/Autre"));
  Settle();
  Shell("printf 'E: removable 0 %s\\n' '" + prefix.host("data3") + "' >> '" + drives + "'");
  EXPECT_EQ(Resolved("E:\\TROISIEME"), prefix.host("data3/Troisieme"));
  EXPECT_TRUE(DirectoryExists("E:\\troisieme"));
  Settle();
  Shell("cd '" + prefix.path() + "' && grep -v '^D:' drives.txt > saved && cat saved > drives.txt");
  EXPECT_FALSE(DirectoryExists("D:\\autre"));
  EXPECT_THROW(ToHostPath("D:\\AUTRE"), WinError);
  EXPECT_TRUE(DirectoryExists("E:\\troisieme"));
}

// The rule for names equal but for case: exactly the name given, else the first FindFiles
// lists, whatever the order the names were made in and however they come and go.
TEST_F(ChangesTest, NamesEqualButForCaseFollowOneRule) {
  const std::string twins = prefix.host("drive_c/Twins");
  fs::create_directories(twins);
  Shell("cd '" + twins + "' && touch rapport.TXT Rapport.txt");
  struct Step {
    const char* change;  // a shell command run in the folder before the checks
    const char* asked;
    const char* found;
  };
  const Step steps[] = {
      {"true", "RAPPORT.txt", "Rapport.txt"},
      {"true", "rapport.TXT", "rapport.TXT"},  // exactly that name
      {"rm Rapport.txt && touch RAPPORT.TXT", "Rapport.txt", "RAPPORT.TXT"},
      {"rm RAPPORT.TXT && touch RAPPORT.TXT", "Rapport.txt", "RAPPORT.TXT"},  // made again
      {"rm rapport.TXT && touch rapport.TXT", "rapport.txt", "RAPPORT.TXT"},
      {"rm RAPPORT.TXT", "RAPPORT.TXT", "rapport.TXT"},
      {"touch RAPPORT.TXT", "RAPPORT.TXT", "RAPPORT.TXT"},
  };
  for (const Step& s : steps) {
    Shell("cd '" + twins + "' && " + s.change);
    for (int round = 0; round < 2; ++round) {  // the second answer may be a remembered one
      const std::string asked = std::string("C:\\twins\\") + s.asked;
      EXPECT_EQ(Resolved(asked), twins + "/" + s.found) << s.change << " / " << s.asked;
      const std::vector<FindEntry> listed = FindFiles("C:\\twins\\rapport.*");
      if (std::string(s.asked) != s.found) {
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed.front().name, s.found) << s.change;
      }
      Settle();
    }
  }
}

// A forked child of a program whose other threads resolve paths and change the drive map
// at the fork works in its turn.
TEST_F(ChangesTest, AForkedChildOfAThreadedProgramResolvesPaths) {
#ifdef KIT_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's allocator can be locked by another thread at a fork";
#endif
  prefix.writeHost("drive_c/Util/Sub/File.TXT", "x");
  fs::create_directories(prefix.host("data"));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      while (!stop) {
        try {
          ToHostPath("C:\\UTIL\\SUB\\FILE.TXT");
          FileExists("c:\\util\\sub\\file.txt");
          ProgramFile();
          if (t == 0) SetDrive({'D', kDriveFixed, 0, prefix.host("data")});
          if (t == 1) RemoveDrive('D');
        } catch (const WinError&) {
        }
      }
    });
  int hung = 0, failed = 0;
  for (int i = 0; i < 40; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = false;
      try {
        ok = ToHostPath("C:\\UTIL\\SUB\\FILE.TXT") == prefix.host("drive_c/Util/Sub/File.TXT") &&
             FileExists("C:\\Util\\Sub\\File.TXT");
      } catch (...) {
      }
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    pid_t done = 0;
    for (int wait = 0; wait < 500 && done == 0; ++wait) {  // up to 5 s
      done = waitpid(pid, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ++hung;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(failed, 0);
}

// Forgetting what is remembered gives its memory back.
TEST_F(ChangesTest, AForgetGivesTheMemoryBack) {
  fs::create_directories(prefix.host("drive_c/Util/Sub"));
  Settle();
  const std::size_t before = AllocatedBytes();
  const std::string stem = "C:\\UTIL\\SUB\\" + std::string(200, 'n');
  for (int i = 0; i < 12000; ++i) ToHostPath(stem + std::to_string(i));
  EXPECT_GE(RememberedPaths(), 12000u);
  EXPECT_GT(AllocatedBytes(), before + 4'000'000);
  ResetForTests();
  EXPECT_LT(AllocatedBytes(), before + 1'000'000);
}

// Mounts change what a folder holds without any change in it. These cases run in a mount
// namespace of their own: the test runs itself again under unshare -m.
TEST(MountsTest, MountsAndUnmountsAreSeen) {
  if (!std::getenv("KIT_PRIVATE_MOUNTS")) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no mount namespace of its own here: unshare -m is not permitted";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "KIT_PRIVATE_MOUNTS=1 unshare -m --propagation private '" + self +
                                "' --gtest_filter=MountsTest.MountsAndUnmountsAreSeen";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return;
  }
  TempPrefix prefix;
  const std::string disk = prefix.host("disk");
  const std::string sub = prefix.host("drive_c/Util/Sub");
  const std::string lot = prefix.host("drive_c/Util/Lot");
  fs::create_directories(disk);
  fs::create_directories(sub);
  fs::create_directories(lot);
  prefix.writeHost("other/Images/Coupe.Dcm", "x");
  SetDrive({'E', kDriveRemovable, 0, disk});
  Settle();
  // A backup disk on the removable drive, after its root was listed.
  EXPECT_TRUE(FindFiles("E:\\*").empty());
  EXPECT_FALSE(DirectoryExists("E:\\Sauvegardes"));
  EXPECT_EQ(Resolved("E:\\SAUVEGARDES"), disk + "/SAUVEGARDES");
  Shell("mount -t tmpfs kit-disk '" + disk + "' && mkdir '" + disk + "/Sauvegardes'");
  EXPECT_EQ(NamesIn(FindFiles("E:\\*")), Names{"Sauvegardes"});
  EXPECT_TRUE(DirectoryExists("E:\\SAUVEGARDES"));
  EXPECT_EQ(Resolved("E:\\SAUVEGARDES"), disk + "/Sauvegardes");
  EXPECT_FALSE(CreateDir("E:\\sauvegardes"));
  EXPECT_EQ(HostNames(disk), Names{"Sauvegardes"});
  // A disk mounted on a folder inside a drive.
  Settle();
  EXPECT_FALSE(DirectoryExists("C:\\UTIL\\SUB\\ARCHIVES"));
  Shell("mount -t tmpfs kit-sub '" + sub + "' && mkdir '" + sub + "/Archives'");
  EXPECT_TRUE(DirectoryExists("C:\\UTIL\\SUB\\ARCHIVES"));
  EXPECT_EQ(NamesIn(FindFiles("C:\\util\\sub\\*")), (Names{".", "..", "Archives"}));
  EXPECT_FALSE(CreateDir("C:\\util\\sub\\ARCHIVES"));
  EXPECT_EQ(HostNames(sub), Names{"Archives"});
  // A bind mount, then its removal.
  Shell("mount --bind '" + prefix.host("other") + "' '" + lot + "'");
  Settle();
  EXPECT_EQ(Resolved("C:\\UTIL\\LOT\\IMAGES\\COUPE.DCM"), lot + "/Images/Coupe.Dcm");
  EXPECT_EQ(NamesIn(FindFiles("C:\\util\\lot\\images\\*.dcm")), Names{"Coupe.Dcm"});
  Shell("umount '" + lot + "'");
  EXPECT_FALSE(FileExists("C:\\UTIL\\LOT\\IMAGES\\COUPE.DCM"));
  EXPECT_FALSE(DirectoryExists("C:\\util\\lot\\images"));
  EXPECT_EQ(Resolved("C:\\UTIL\\LOT\\IMAGES\\COUPE.DCM"), lot + "/IMAGES/COUPE.DCM");
  EXPECT_EQ(NamesIn(FindFiles("C:\\util\\lot\\*")), (Names{".", ".."}));
  Shell("umount '" + sub + "' && umount '" + disk + "'");
}

}  // namespace
