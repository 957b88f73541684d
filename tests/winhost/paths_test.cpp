/*
 * Tests the mapping between Windows paths and host paths under a temporary prefix. An existing
 * entry is matched without regard to case, and a component with no match keeps the caller's case.
 * Folder listings are remembered between resolutions, yet each resolution must see renames,
 * removals and prefix changes made by this process or another. The tests also cover the drive
 * table in both directions, expansion against the current folder, the program file and title, and
 * errors for unmapped paths or a malformed drive line.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;
using namespace winhost;

namespace {

// Each test starts with drive_c holding Util/Sub/File.TXT and an empty Program Files/Firebird.
// Their mixed case and the blank give the case-blind lookups something to match.
class PathsTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    prefix.writeHost("drive_c/Util/Sub/File.TXT", "x");
    fs::create_directories(prefix.host("drive_c/Program Files/Firebird"));
  }
};

// One expected mapping: a Windows path and the host path, relative to the prefix, that it must
// resolve to.
struct Resolution {
  const char* win;
  const char* host;  // relative to drive_c
};

TEST_F(PathsTest, ResolvesEachComponentWithoutRegardToCase) {
  const Resolution cases[] = {
      {"C:\\util\\sub\\file.txt", "Util/Sub/File.TXT"},
      {"c:\\UTIL\\SUB", "Util/Sub"},
      {"C:/util/Sub/../sub/./FILE.txt", "Util/Sub/File.TXT"},
      {"C:\\util\\New Folder\\Name.Txt", "Util/New Folder/Name.Txt"},  // new parts keep their case
      {"C:\\PROGRAM FILES\\firebird\\", "Program Files/Firebird"},
      {"C:\\", ""},
  };
  // The slash is added only for a non-empty host part, so {"C:\\", ""} expects
  // prefix.host("drive_c") with nothing after it.
  for (const Resolution& c : cases)
    EXPECT_EQ(ToHostPath(c.win), prefix.host(std::string("drive_c") + (*c.host ? "/" : "") + c.host))
        << c.win;
}

TEST_F(PathsTest, AFolderCreatedAsUtilIsFoundAsUtilAndANewFileKeepsItsCase) {
  // The write goes through "util" into the existing Util folder, while the new file name keeps its
  // own case, NewFile.Txt.
  WriteFile("C:\\util\\NewFile.Txt", "abc");
  EXPECT_TRUE(fs::exists(prefix.host("drive_c/Util/NewFile.Txt")));
  EXPECT_TRUE(FileExists("C:\\UTIL\\newfile.txt"));
  EXPECT_EQ(ReadFile("c:\\util\\NEWFILE.TXT"), "abc");
}

// DirectoryScans counts folder listings read. A path whose every component exists in exact case,
// including a Z: path into the host tree, must resolve without reading any.
TEST_F(PathsTest, AnExactCasePathCostsNoDirectoryScan) {
  std::uint64_t before = DirectoryScans();
  ToHostPath("C:\\Util\\Sub\\File.TXT");
  ToHostPath("Z:" + prefix.host("drive_c/Util/Sub"));
  EXPECT_EQ(DirectoryScans(), before);
  // Only "sub" differs in case from the folder on disk, and that alone forces a listing of Util.
  ToHostPath("C:\\Util\\sub\\File.TXT");
  EXPECT_GT(DirectoryScans(), before);
}

// Listings are remembered between resolutions; a change made behind the layer's back, by
// this process or another, is seen by the very next resolution.
TEST_F(PathsTest, AFolderRenamedBehindTheLayerIsSeenAtOnce) {
  // The first call resolves through listings because the case is wrong. The second is exact and
  // must give the same path.
  ASSERT_EQ(ToHostPath("C:\\UTIL\\SUB\\FILE.TXT"), prefix.host("drive_c/Util/Sub/File.TXT"));
  ASSERT_EQ(ToHostPath("C:\\Util\\Sub\\File.TXT"), prefix.host("drive_c/Util/Sub/File.TXT"));
  fs::rename(prefix.host("drive_c/Util"), prefix.host("drive_c/Outils"));
  // Nothing on disk now matches UTIL, so every component counts as new and keeps the case it was
  // given.
  EXPECT_EQ(ToHostPath("C:\\UTIL\\SUB\\FILE.TXT"), prefix.host("drive_c/UTIL/SUB/FILE.TXT"));
  EXPECT_FALSE(FileExists("C:\\Util\\Sub\\File.TXT"));
  EXPECT_TRUE(FileExists("C:\\outils\\sub\\file.txt"));
  // Renaming through a shell command is a change by another process, not by this one.
  const std::string mv = "mv '" + prefix.host("drive_c/Outils/Sub") + "' '" + prefix.host("drive_c/Outils/Autre") + "'";
  Shell(mv);
  EXPECT_EQ(ToHostPath("C:\\OUTILS\\AUTRE\\FILE.TXT"), prefix.host("drive_c/Outils/Autre/File.TXT"));
  EXPECT_FALSE(FileExists("C:\\outils\\sub\\file.txt"));
  // With Outils and outils both present, the exact-case folder is the one chosen.
  fs::create_directories(prefix.host("drive_c/outils/SUB"));  // a second folder, in exact case
  EXPECT_EQ(ToHostPath("C:\\outils\\SUB"), prefix.host("drive_c/outils/SUB"));
  fs::remove(prefix.host("drive_c/Outils/Autre/File.TXT"));
  EXPECT_FALSE(FileExists("C:\\OUTILS\\AUTRE\\FILE.TXT"));
}

// Once a folder is listed, a name in it is answered from the listing; what another
// process adds to the folder or takes from it is seen by the next resolution.
TEST_F(PathsTest, ANameInAListedFolderFollowsWhatAnotherProcessDoes) {
  const std::string sub = prefix.host("drive_c/Util/Sub");
  ASSERT_EQ(ToHostPath("C:\\util\\sub\\file.txt"), sub + "/File.TXT");  // lists Sub
  // No Report.txt exists yet, so the name comes back exactly as asked.
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\Report.txt"), sub + "/Report.txt");  // a new name keeps its case
  Shell("touch '" + sub + "/REPORT.TXT'");
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\Report.txt"), sub + "/REPORT.TXT");
  // Both REPORT.TXT and Report.txt now exist, so each spelling resolves to its own exact-case
  // file.
  Shell("touch '" + sub + "/Report.txt'");
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\Report.txt"), sub + "/Report.txt");  // exactly that case wins
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\REPORT.TXT"), sub + "/REPORT.TXT");
  Shell("rm '" + sub + "/REPORT.TXT' && mv '" + sub + "/Report.txt' '" + sub + "/report.TXT'");
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\REPORT.TXT"), sub + "/report.TXT");
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\File.TXT"), sub + "/File.TXT");
  Shell("rm '" + sub + "/File.TXT'");
  EXPECT_FALSE(FileExists("C:\\Util\\Sub\\File.TXT"));
  // With File.TXT gone, file.txt matches nothing and is returned as a new name in the given case.
  EXPECT_EQ(ToHostPath("C:\\Util\\Sub\\file.txt"), sub + "/file.txt");
}

// Hundreds of paths are remembered at once, and all of them are forgotten at a change:
// each resolves right before and after a folder is renamed behind the layer.
TEST_F(PathsTest, ManyRememberedPathsFollowARename) {
  // Builds 3 folders of 150 files each, 450 names in all, for the layer to remember at once.
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 150; ++f)
      prefix.writeHost("drive_c/Lot" + std::to_string(d) + "/Image" + std::to_string(f) + ".Dcm", "x");
  // A failed ASSERT inside the lambda returns only from the lambda, which ends that check early.
  const auto check = [&](const std::string& hostFolder1) {
    for (int round = 0; round < 2; ++round)  // the second round finds what the first remembered
      for (int d = 0; d < 3; ++d)
        for (int f = 0; f < 150; ++f) {
          const std::string name = "Image" + std::to_string(f) + ".Dcm";
          // Only folder 1 is renamed, so it alone takes its host name from the argument.
          const std::string folder = d == 1 ? hostFolder1 : "Lot" + std::to_string(d);
          ASSERT_EQ(ToHostPath("C:\\LOT" + std::to_string(d) + "\\image" + std::to_string(f) + ".dcm"),
                    prefix.host("drive_c/" + folder + "/" + name))
              << d << " " << f;
          ASSERT_EQ(ToHostPath("c:\\Lot" + std::to_string(d) + "\\" + name),
                    prefix.host("drive_c/" + folder + "/" + name));
        }
  };
  check("Lot1");
  // The rename changes only case. A case-blind lookup still matches the folder, but the host path
  // must now read LOT1.
  fs::rename(prefix.host("drive_c/Lot1"), prefix.host("drive_c/LOT1"));
  check("LOT1");
}

// A path resolved again and again is resolved anew each time: after another process
// renames a folder on its way, for another path, or under another prefix.
TEST_F(PathsTest, APathResolvedAgainFollowsEachChange) {
  const std::string path = "C:\\util\\sub\\file.txt";
  EXPECT_EQ(ToHostPath(path), prefix.host("drive_c/Util/Sub/File.TXT"));
  EXPECT_EQ(ToHostPath(path), prefix.host("drive_c/Util/Sub/File.TXT"));
  Shell("mv '" + prefix.host("drive_c/Util") + "' '" + prefix.host("drive_c/Outils") + "'");
  // After the move nothing matches util, so the whole path comes back in the caller's lower case.
  EXPECT_EQ(ToHostPath(path), prefix.host("drive_c/util/sub/file.txt"));
  Shell("mkdir '" + prefix.host("drive_c/UTIL") + "'");
  // The new UTIL folder matches util, while sub and file.txt below it do not exist and keep their
  // case.
  EXPECT_EQ(ToHostPath(path), prefix.host("drive_c/UTIL/sub/file.txt"));
  EXPECT_EQ(ToHostPath("C:\\outils\\sub\\file.txt"), prefix.host("drive_c/Outils/Sub/File.TXT"));
  const std::string other = prefix.host("other");
  fs::create_directories(other + "/drive_c/Outils");
  // Under the other prefix only Outils exists, so Outils is found and the remaining components
  // stay as written.
  setenv("WINHOST_PREFIX", other.c_str(), 1);
  EXPECT_EQ(ToHostPath("C:\\outils\\sub\\file.txt"), other + "/drive_c/Outils/sub/file.txt");
  setenv("WINHOST_PREFIX", prefix.host("").c_str(), 1);
  EXPECT_EQ(ToHostPath("C:\\outils\\sub\\file.txt"), prefix.host("drive_c/Outils/Sub/File.TXT"));
}

// A file opened by its Windows path again and again (a log) is opened where its path is
// now: after another process moves its folder away and makes a new one of that name, in
// the new one; after the folder is removed, nowhere.
TEST_F(PathsTest, AFileOpenedAgainIsOpenedWhereThePathIsNow) {
  // Returns 0 when all of the text was written, errno when the open fails, and EIO on a short
  // write. Each call opens the file anew by its Windows path.
  const auto append = [](const std::string& win, const std::string& text) {
    const int fd = OpenWinFile(win, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written ? 0 : EIO;
  };
  const auto read = [](const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string log = "C:\\util\\sub\\kept.log";
  ASSERT_EQ(append(log, "1"), 0);
  ASSERT_EQ(append(log, "2"), 0);
  // Both steps run in one shell process: the old folder moves to Old, and an empty Util/Sub takes
  // its place.
  Shell("mv '" + prefix.host("drive_c/Util") + "' '" + prefix.host("drive_c/Old") + "' && mkdir -p '" +
        prefix.host("drive_c/Util/Sub") + "'");
  ASSERT_EQ(append(log, "3"), 0);
  EXPECT_EQ(read(prefix.host("drive_c/Old/Sub/kept.log")), "12");
  EXPECT_EQ(read(prefix.host("drive_c/Util/Sub/kept.log")), "3");
  Shell("rm -r '" + prefix.host("drive_c/Util") + "'");
  // The Util folder no longer exists, so O_CREAT has no folder to create the file in, and the open
  // fails with ENOENT.
  EXPECT_EQ(append(log, "4"), ENOENT);
  EXPECT_EQ(read(prefix.host("drive_c/Old/Sub/kept.log")), "12");
  // The existing kept.log is found in spite of the upper-case spelling, so "5" lands after "12".
  ASSERT_EQ(append("C:\\Old\\Sub\\KEPT.LOG", "5"), 0);  // an existing file in another case
  EXPECT_EQ(read(prefix.host("drive_c/Old/Sub/kept.log")), "125");
}

// Paths follow WINHOST_PREFIX as it is changed, removed and set again, while other
// variables come and go around it (its entry moves in the environment).
TEST_F(PathsTest, ThePrefixVariableIsFollowedAsItChanges) {
  const std::string first = prefix.host("");
  const std::string second = prefix.host("other");
  fs::create_directories(second + "/drive_c");
  const auto use = [](const std::string& p) { setenv("WINHOST_PREFIX", p.c_str(), 1); };
  EXPECT_EQ(ToHostPath("C:\\Util"), first + "/drive_c/Util");
  use(second);
  EXPECT_EQ(ToHostPath("C:\\Util"), second + "/drive_c/Util");
  // Sixty-four extra variables change the environment around WINHOST_PREFIX. The prefix must still
  // be read at its new value.
  for (int i = 0; i < 64; ++i) setenv(("KIT_PATHS_TEST_" + std::to_string(i)).c_str(), "x", 1);
  use(first);
  EXPECT_EQ(ToHostPath("C:\\Util"), first + "/drive_c/Util");
  // Unsetting and then setting the variable again places its entry after the 64 others.
  unsetenv("WINHOST_PREFIX");
  use(second);  // now after the others
  EXPECT_EQ(ToHostPath("C:\\Util"), second + "/drive_c/Util");
  for (int i = 0; i < 64; ++i) unsetenv(("KIT_PATHS_TEST_" + std::to_string(i)).c_str());
  EXPECT_EQ(ToHostPath("C:\\Util"), second + "/drive_c/Util");
  use(first);
  EXPECT_EQ(ToHostPath("C:\\Util"), first + "/drive_c/Util");
}

TEST_F(PathsTest, PathsNoDriveMapsAreErrors) {
  // A UNC path, a letter with no drive, and the empty string must all throw kErrorPathNotFound.
  for (const char* p : {"\\\\server\\share\\x.txt", "//server/share", "Q:\\x", ""}) {
    try {
      ToHostPath(p);
      ADD_FAILURE() << p << " was mapped";
    } catch (const WinError& e) {
      EXPECT_EQ(e.code(), kErrorPathNotFound) << p;
    }
  }
  // FileExists does not throw. It reports false and leaves the error code in LastError.
  EXPECT_FALSE(FileExists("\\\\server\\share\\x.txt"));
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

TEST_F(PathsTest, BothDirectionsOfTheDriveMapAndTheLongestRootWins) {
  fs::create_directories(prefix.host("data/deep"));
  // Drive E's root sits inside D's root and carries a trailing slash.
  SetDrive({'D', kDriveFixed, 0, prefix.host("data")});
  SetDrive({'E', kDriveRemovable, 0, prefix.host("data/deep/")});
  const Resolution cases[] = {
      {"D:\\y.txt", "data/y.txt"},
      {"E:\\x.txt", "data/deep/x.txt"},
      {"C:\\Windows", "drive_c/Windows"},
  };
  // Each case must hold in both directions.
  for (const Resolution& c : cases) {
    EXPECT_EQ(ToHostPath(c.win), prefix.host(c.host)) << c.win;
    EXPECT_EQ(ToWinPath(prefix.host(c.host)), c.win) << c.host;
  }
  // Z: maps the host tree, and E's root, being longer than D's, takes paths under data/deep.
  EXPECT_EQ(ToWinPath("/etc/passwd"), "Z:\\etc\\passwd");
  // The ".." is collapsed before a root is chosen: data/deep/../z is data/z, which lies under D
  // and not E.
  EXPECT_EQ(ToWinPath(prefix.host("data/deep/../z")), "D:\\z");
  EXPECT_EQ(ToHostPath("z:\\etc\\passwd"), "/etc/passwd");
  // With Z gone, /etc/passwd lies under no drive root, and ToWinPath throws.
  RemoveDrive('Z');
  EXPECT_THROW(ToWinPath("/etc/passwd"), WinError);
}

TEST_F(PathsTest, FullPathExpandsAgainstTheCurrentFolder) {
  fs::create_directories(prefix.host("drive_c/Prog"));
  // The folder is given in the wrong case, and CurrentDir reports the case found on disk.
  ASSERT_TRUE(SetCurrentDir("C:\\prog"));
  EXPECT_EQ(CurrentDir(), "C:\\Prog");
  // Going above the root stops at C:\. A leading backslash means the root of the current drive,
  // and a trailing backslash is kept. C:sub is relative to the current folder on C, while D:x,
  // with no current folder set on D, resolves at D's root.
  const std::pair<const char*, const char*> cases[] = {
      {"a.txt", "C:\\Prog\\a.txt"},
      {"..\\b", "C:\\b"},
      {"..\\..\\..\\b", "C:\\b"},
      {"\\x", "C:\\x"},
      {"C:/a/./b/../c", "C:\\a\\c"},
      {"c:\\a\\", "C:\\a\\"},
      {"C:sub", "C:\\Prog\\sub"},
      {"D:x", "D:\\x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FullPath(in), out) << in;
  // A relative path is expanded against the current folder and then mapped, and the new component
  // Sub2 keeps its case.
  EXPECT_EQ(ToHostPath("Sub2\\f"), prefix.host("drive_c/Prog/Sub2/f"));
  ASSERT_TRUE(SetCurrentDir("C:\\"));
  EXPECT_EQ(CurrentDir(), "C:\\");
  // A folder that does not exist is refused with kErrorFileNotFound rather than a throw.
  EXPECT_FALSE(SetCurrentDir("C:\\missing"));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

TEST_F(PathsTest, ProgramFileAndApplicationTitle) {
  EXPECT_EQ(ProgramFile().substr(0, 3), "Z:\\");
  // The 13 characters checked are exactly the length of "winhost_tests".
  EXPECT_EQ(ProgramFile().substr(ProgramFile().size() - 13), "winhost_tests");
  // The title is the file stem. An all-upper-case stem, including one with a non-ASCII letter, is
  // cased as a capital followed by lower case, while any other stem is kept as is.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Kit\\Velkarin.exe", "Velkarin"},
      {"C:\\Kit\\ORSABEL.EXE", "Orsabel"},
      {"C:\\Kit\\dunmoral.exe", "dunmoral"},
      {"C:\\Kit\\ÉTAPE.exe", "Étape"},
  };
  for (const auto& [file, title] : cases) {
    SetProgramFile(file);
    EXPECT_EQ(ProgramFile(), file);
    EXPECT_EQ(ApplicationTitle(), title) << file;
  }
  // A title that is set explicitly replaces the one taken from the file name.
  SetApplicationTitle("Migration");
  EXPECT_EQ(ApplicationTitle(), "Migration");
  EXPECT_EQ(SystemDir(), "C:\\Windows\\System32");
  EXPECT_TRUE(DirectoryExists(SystemDir()));
  EXPECT_TRUE(DirectoryExists("C:\\Program Files"));
}

TEST_F(PathsTest, AMalformedDriveLineNamesTheFileAndTheLine) {
  const char* bad[] = {"C: fixed 0 relative/path", "C fixed 0 /x", "C: floppy 0 /x",
                       "C: fixed many /x", "z: fixed 0 /tmp"};
  for (const char* line : bad) {
    prefix.writeHost("drives.txt", std::string("Z: fixed 0 /\n") + line + "\n");
    try {
      // The drive file is read when a path is resolved, so the error surfaces from ToHostPath.
      ToHostPath("C:\\x");
      ADD_FAILURE() << line;
    } catch (const WinError& e) {
      EXPECT_EQ(e.code(), kErrorInvalidData);
      EXPECT_NE(std::string(e.what()).find("drives.txt"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
