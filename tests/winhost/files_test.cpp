/*
 * Tests the layer's Windows-style file calls against a temporary prefix whose C: drive is the host
 * folder prefix.host("drive_c"). Each test calls a winhost function with a Windows path, often
 * spelled in another letter case, and checks the result twice: once through the layer and once on
 * the host disk with std::filesystem, stat or shell commands. A failing call is followed at once
 * by LastError, because that code belongs to the most recent call. The FilesTest fixture creates a
 * small Sites folder for each test, and the mount test builds its own prefixes.
 */
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/PrivateMounts.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;
using namespace winhost;

namespace {

// Collects the entry names into a set, so comparisons ignore listing order; order is checked on
// its own in the ordering test.
std::set<std::string> Names(const std::vector<FindEntry>& entries) {
  std::set<std::string> names;
  for (const FindEntry& e : entries) names.insert(e.name);
  return names;
}

// One row of the mask table: a name, a mask, and whether the name should match the mask.
struct MaskCase {
  const char* name;
  const char* mask;
  bool matches;
};

TEST(MatchesMask, WindowsWildcardRules) {
  // Cases worth noting: "readme" matches "*." and "file.dat" matches "file?.dat", so a name with
  // no extension meets a mask ending in a dot, and "?" can match nothing before the dot. "x.win"
  // fails "*.wi" because the extension must match whole. "Été.txt" matches "éTÉ.*", so letter case
  // is ignored beyond ASCII too.
  const MaskCase cases[] = {
      {"A.WIN", "*.win", true},        {"readme", "*.*", true},
      {"readme", "*", true},           {"readme", "*.", true},
      {"a.txt", "*.TXT", true},        {"a.txt.bak", "*.txt", false},
      {"file1.dat", "file?.dat", true}, {"file.dat", "file?.dat", true},
      {"file12.dat", "file?.dat", false}, {"abc", "a*c", true},
      {"abd", "a*c", false},           {"Été.txt", "éTÉ.*", true},
      {"name", "name.*", true},        {"x.win", "*.wi", false},
      {"Velkarin.ini", "velkarin.ini", true}, {"a b.c", "a?b.c", true},
  };
  // Streaming the name and mask identifies which row failed.
  for (const MaskCase& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

// A.WIN is created as a folder, so the "*.win" mask matches a folder as well as files. The leading
// dot in ".hidden.win" is what the listing reports as hidden.
class FilesTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    fs::create_directories(prefix.host("drive_c/Sites/A.WIN"));
    prefix.writeHost("drive_c/Sites/b.win", "b");
    prefix.writeHost("drive_c/Sites/.hidden.win", "h");
    prefix.writeHost("drive_c/Sites/c.txt", "c");
  }
};

TEST_F(FilesTest, FindFilesByPattern) {
  // "sites" finds the host folder "Sites", and each name comes back as the disk holds it.
  std::vector<FindEntry> wins = FindFiles("C:\\sites\\*.win");
  EXPECT_EQ(Names(wins), (std::set<std::string>{"A.WIN", "b.win", ".hidden.win"}));
  for (const FindEntry& e : wins) {
    EXPECT_EQ(e.directory, e.name == "A.WIN") << e.name;
    EXPECT_EQ(e.hidden, e.name == ".hidden.win") << e.name;
  }
  // The six entries are ".", "..", A.WIN, b.win, .hidden.win and c.txt, with the two dot entries
  // first.
  std::vector<FindEntry> all = FindFiles("C:\\Sites\\*");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].name, ".");
  EXPECT_EQ(all[1].name, "..");
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(Names(FindFiles("C:\\*")).count("."), 0u);  // a drive root lists no dots
  // A pattern without wildcards returns the one matching entry under its stored name, not under
  // the case it was asked with.
  EXPECT_EQ(Names(FindFiles("C:\\SITES\\C.TXT")), std::set<std::string>{"c.txt"});

  // An existing folder with no match gives file-not-found; a missing folder gives path-not-found.
  EXPECT_TRUE(FindFiles("C:\\Sites\\*.none").empty());
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_TRUE(FindFiles("C:\\Missing\\*.win").empty());
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

// A folder is listed in the order of its names upper-cased and compared as UTF-16 code
// units, whatever order the host keeps them in.
TEST_F(FilesTest, FindFilesListsNamesInUpperCaseOrdinalOrder) {
  // Ordering is by upper case, so "b" sorts as "B" after "A_". "Z" (0x5A) comes before "_x"
  // (0x5F), and "été" comes after both because "É" is U+00C9.
  const std::vector<std::string> sorted = {
      "A_", "b", "PACS.win", "RIS.win", "Z", "_x", "été",
      "\xF0\x9F\x98\x80",  // U+1F600: a surrogate pair, before U+FB00 in UTF-16 order
      "\xEF\xAC\x80",       // U+FB00
  };
  // Files are written in a shuffled order, so a correct result cannot come from creation order.
  for (const char* name : {"RIS.win", "\xEF\xAC\x80", "été", "b", "PACS.win", "_x", "Z",
                           "\xF0\x9F\x98\x80", "A_"})
    prefix.writeHost(std::string("drive_c/Order/") + name, "x");
  std::vector<std::string> names;
  for (const FindEntry& e : FindFiles("C:\\Order\\*")) names.push_back(e.name);
  std::vector<std::string> expected = {".", ".."};
  expected.insert(expected.end(), sorted.begin(), sorted.end());
  EXPECT_EQ(names, expected);
}

// A folder listed once is listed again from what was kept; whatever another process
// changes in it, or above it, shows in the next listing.
TEST_F(FilesTest, FindFilesSeesWhatAnotherProcessChanges) {
  const std::string lot = prefix.host("drive_c/Archives/Lot");
  fs::create_directories(lot);
  // Changes are made by a shell process, not through the layer, so any listing the layer kept goes
  // stale.
  Shell("touch '" + lot + "/a.dcm' '" + lot + "/b.dcm'");
  using Set = std::set<std::string>;
  EXPECT_EQ(Names(FindFiles("C:\\archives\\lot\\*.dcm")), (Set{"a.dcm", "b.dcm"}));
  // One file is added in upper case, one is deleted and one is renamed out of the mask.
  Shell("touch '" + lot + "/C.DCM' && rm '" + lot + "/a.dcm' && mv '" + lot + "/b.dcm' '" + lot + "/b.old'");
  EXPECT_EQ(Names(FindFiles("C:\\archives\\lot\\*.dcm")), (Set{"C.DCM"}));
  EXPECT_EQ(Names(FindFiles("C:\\archives\\lot\\*.*")), (Set{".", "..", "C.DCM", "b.old"}));
  // The folder above is renamed and another one takes its name.
  Shell("mv '" + prefix.host("drive_c/Archives") + "' '" + prefix.host("drive_c/Anciennes") + "' && mkdir -p '" +
        lot + "' && touch '" + lot + "/nouveau.dcm'");
  // After the rename, the same Windows path must name the new folder. A listing kept for the old
  // folder now answers for "Anciennes".
  EXPECT_EQ(Names(FindFiles("C:\\archives\\lot\\*.dcm")), (Set{"nouveau.dcm"}));
  EXPECT_EQ(Names(FindFiles("C:\\anciennes\\lot\\*.dcm")), (Set{"C.DCM"}));
  Shell("rm -r '" + lot + "'");
  // Once the folder is removed, the earlier listing must not be served again.
  EXPECT_TRUE(FindFiles("C:\\archives\\lot\\*.dcm").empty());
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

TEST_F(FilesTest, FindFilesFlagsReadOnlyEntries) {
  // Mode 0444 clears every write bit, which the listing reports as readOnly.
  chmod(prefix.host("drive_c/Sites/c.txt").c_str(), 0444);
  std::vector<FindEntry> e = FindFiles("C:\\Sites\\c.*");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].readOnly);
}

TEST_F(FilesTest, CopyKeepsTheRunBitAndHonoursFailIfExists) {
  std::string src = prefix.writeHost("drive_c/tool.exe", "#!/bin/sh\n");
  chmod(src.c_str(), 0755);
  // The source is named in upper case and resolves to "tool.exe". The third argument true refuses
  // to overwrite an existing target.
  ASSERT_TRUE(CopyFile("C:\\TOOL.EXE", "C:\\Sites\\copy.exe", true));
  struct stat st {};
  ASSERT_EQ(stat(prefix.host("drive_c/Sites/copy.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(ReadFile("C:\\Sites\\copy.exe"), "#!/bin/sh\n");

  // With that flag set, the copy fails and the target keeps its content "c".
  EXPECT_FALSE(CopyFile("C:\\Sites\\b.win", "C:\\Sites\\c.txt", true));
  EXPECT_EQ(LastError(), kErrorFileExists);
  EXPECT_EQ(ReadFile("C:\\Sites\\c.txt"), "c");
  // "C.TXT" resolves to the existing "c.txt", which is overwritten in place; no second, upper-case
  // file appears.
  EXPECT_TRUE(CopyFile("C:\\Sites\\b.win", "C:\\Sites\\C.TXT", false));  // same file, any case
  EXPECT_EQ(ReadFile("C:\\Sites\\c.txt"), "b");
  EXPECT_FALSE(fs::exists(prefix.host("drive_c/Sites/C.TXT")));

  EXPECT_FALSE(CopyFile("C:\\missing", "C:\\x", false));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(CopyFile("C:\\Sites\\b.win", "C:\\NoFolder\\x", false));
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

// Watches a host folder and returns the names created in it while fn runs.
template <typename Fn>
std::vector<std::string> NamesCreatedWhile(const std::string& hostDir, Fn fn) {
  // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop ends
  // instead of waiting. IN_MOVED_TO also catches a temporary file renamed into place.
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(inotify_add_watch(fd, hostDir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  fn();
  std::vector<std::string> names;
  // The buffer is aligned so its bytes can be viewed as inotify_event headers.
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      // Events with no name (len 0) are skipped.
      if (ev->len) names.push_back(ev->name);
      // Each event is a fixed header followed by len bytes of padded name, so the offset advances
      // by both.
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  close(fd);
  return names;
}

TEST_F(FilesTest, ACopyToANewNameWritesThatFileOnlyAndKeepsTimeAndMode) {
  std::string src = prefix.writeHost("drive_c/Sites/data.bin", std::string(100000, 'd'));
  chmod(src.c_str(), 0640);
  // Access time is 1500000000 s and modification time 1500000000.25 s. The copy must keep the
  // latter down to 250000000 ns.
  struct timespec old[2] = {{1500000000, 0}, {1500000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), old, 0), 0);
  const std::string dir = prefix.host("drive_c/Sites");
  // Only "new.bin" may appear, so a copy to a new name writes that file directly and uses no
  // temporary name.
  EXPECT_EQ(NamesCreatedWhile(dir, [] { ASSERT_TRUE(CopyFile("C:\\Sites\\DATA.BIN", "C:\\Sites\\new.bin", true)); }),
            std::vector<std::string>{"new.bin"});
  struct stat st {};
  ASSERT_EQ(stat((dir + "/new.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
  EXPECT_EQ(ReadFile("C:\\Sites\\new.bin"), std::string(100000, 'd'));
  // Overwriting keeps the target whole until the copy is complete.
  EXPECT_TRUE(CopyFile("C:\\Sites\\b.win", "C:\\Sites\\new.bin", false));
  EXPECT_EQ(ReadFile("C:\\Sites\\new.bin"), "b");
  // A path through a file used as a folder gives path-not-found.
  EXPECT_FALSE(CopyFile("C:\\Sites\\b.win", "C:\\Sites\\new.bin\\x", false));
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

TEST_F(FilesTest, MoveNeverReplacesAnExistingTarget) {
  // The move fails with already-exists, and both files keep their contents.
  EXPECT_FALSE(MoveFile("C:\\Sites\\b.win", "C:\\Sites\\c.txt"));
  EXPECT_EQ(LastError(), kErrorAlreadyExists);
  EXPECT_EQ(ReadFile("C:\\Sites\\b.win"), "b");
  EXPECT_EQ(ReadFile("C:\\Sites\\c.txt"), "c");

  EXPECT_TRUE(MoveFile("C:\\Sites\\b.win", "C:\\Sites\\moved.win"));
  EXPECT_FALSE(FileExists("C:\\Sites\\b.win"));
  EXPECT_EQ(ReadFile("C:\\Sites\\moved.win"), "b");
  EXPECT_TRUE(MoveFile("C:\\Sites\\A.WIN", "C:\\Renamed.win"));  // a folder
  EXPECT_TRUE(DirectoryExists("C:\\Renamed.win"));
  // A change of letter case alone is allowed, even though both names resolve to the same file.
  EXPECT_TRUE(MoveFile("C:\\Sites\\moved.win", "C:\\Sites\\MOVED.WIN"));  // letter case only
  EXPECT_TRUE(fs::exists(prefix.host("drive_c/Sites/MOVED.WIN")));
  EXPECT_FALSE(MoveFile("C:\\Sites\\gone", "C:\\Sites\\x"));
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

TEST_F(FilesTest, DeleteAndShellDelete) {
  // DeleteFile refuses a folder with access-denied; the folder stays for the ShellDelete check
  // below.
  EXPECT_FALSE(DeleteFile("C:\\Sites\\A.WIN"));  // a folder
  EXPECT_EQ(LastError(), kErrorAccessDenied);
  EXPECT_TRUE(DeleteFile("C:\\sites\\C.txt"));
  // The second delete finds nothing, so it fails with file-not-found.
  EXPECT_FALSE(DeleteFile("C:\\sites\\C.txt"));
  EXPECT_EQ(LastError(), kErrorFileNotFound);

  prefix.writeHost("drive_c/Sites/A.WIN/exec/Database.ini", "x");
  // The wildcard removes the non-empty folder A.WIN with its subtree, plus b.win and .hidden.win.
  // c.txt is already gone, so only the dot entries remain.
  EXPECT_TRUE(ShellDelete("C:\\Sites\\*.win"));
  EXPECT_EQ(Names(FindFiles("C:\\Sites\\*.*")), (std::set<std::string>{".", ".."}));
  // With nothing left to match, ShellDelete reports failure.
  EXPECT_FALSE(ShellDelete("C:\\Sites\\*.win"));
  prefix.writeHost("drive_c/Tree/a/b/c.txt", "x");
  EXPECT_TRUE(ShellDelete("C:\\tree"));
  EXPECT_FALSE(DirectoryExists("C:\\Tree"));
  EXPECT_FALSE(ShellDelete("C:\\tree"));
}

// RemoveDirectory: an empty folder goes; a folder that holds something, a file, or a link
// to a folder (even an empty one) stays, and so does what the link leads to.
TEST_F(FilesTest, RemoveDirTakesOnlyAnEmptyFolder) {
  prefix.writeHost("drive_c/Plein/a.txt", "x");
  fs::create_directories(prefix.host("drive_c/Vide"));
  fs::create_directories(prefix.host("drive_c/Cible"));
  // Lien is a link to the empty folder Cible.
  fs::create_directory_symlink(prefix.host("drive_c/Cible"), prefix.host("drive_c/Lien"));
  EXPECT_FALSE(RemoveDir("C:\\Plein"));
  EXPECT_TRUE(FileExists("C:\\Plein\\a.txt"));
  EXPECT_FALSE(RemoveDir("C:\\Plein\\a.txt"));
  // A link is refused even though the folder it leads to is empty.
  EXPECT_FALSE(RemoveDir("C:\\Lien"));
  EXPECT_TRUE(fs::is_symlink(prefix.host("drive_c/Lien")));
  EXPECT_TRUE(DirectoryExists("C:\\Cible"));
  EXPECT_TRUE(RemoveDir("C:\\vide"));
  EXPECT_FALSE(DirectoryExists("C:\\Vide"));
  EXPECT_FALSE(RemoveDir("C:\\Vide"));
}

// A folder mounted inside a tree (a mounted folder or junction on Windows) is not the
// tree's own: the deletion neither enters nor removes it, deletes the rest and reports
// failure, and the link test is true for it. Bind mounts of the same file system and
// mounts of another one alike.
TEST(FilesMountsTest, ADeletionStopsAtAMountPoint) {
  KIT_IN_PRIVATE_MOUNTS();
  struct Case {
    const char* name;
    const char* mount;  // the shell command that mounts; %s is the mount point
  };
  // "%d" stands for the Donnees folder. The tmpfs case writes its own Base.fdb, so
  // Racine\Data\Base.fdb exists in both cases.
  const Case cases[] = {
      {"a bind mount of a folder of the same file system", "mount --bind '%d' '%s'"},
      {"a file system of its own", "mount -t tmpfs kit-data '%s' && printf x > '%s/Base.fdb'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh prefix, because the previous case deleted its Racine tree.
    TempPrefix prefix;
    prefix.writeHost("drive_c/Donnees/Base.fdb", "x");
    prefix.writeHost("drive_c/Racine/Aliases.conf", "a");
    prefix.writeHost("drive_c/Racine/bin/gbak.exe", "g");
    fs::create_directories(prefix.host("drive_c/Racine/Data"));
    std::string command = c.mount;
    // Both loops replace every occurrence, since the tmpfs command holds "%s" twice.
    for (std::size_t p; (p = command.find("%d")) != std::string::npos;) command.replace(p, 2, prefix.host("drive_c/Donnees"));
    for (std::size_t p; (p = command.find("%s")) != std::string::npos;) command.replace(p, 2, prefix.host("drive_c/Racine/Data"));
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    EXPECT_TRUE(IsLink("C:\\Racine\\Data"));
    // Lower case and a trailing backslash still name the mount point.
    EXPECT_TRUE(IsLink("c:\\racine\\data\\"));
    EXPECT_FALSE(IsLink("C:\\Racine"));
    EXPECT_FALSE(IsLink("C:\\Racine\\bin"));
    EXPECT_FALSE(IsLink("C:\\Racine\\Data\\Base.fdb"));
    EXPECT_TRUE(IsMountPoint("C:\\Racine\\Data"));
    EXPECT_FALSE(IsMountPoint("C:\\Racine"));
    // The tree root, a wildcard inside it, and the mount point itself each fail without touching
    // what the mount holds.
    for (const char* deletion : {"C:\\Racine\\", "C:\\Racine\\*", "C:\\Racine\\Data"}) {
      SCOPED_TRACE(deletion);
      EXPECT_FALSE(ShellDelete(deletion));
      EXPECT_TRUE(FileExists("C:\\Racine\\Data\\Base.fdb"));
      EXPECT_TRUE(DirectoryExists("C:\\Racine\\Data"));
    }
    // The first deletion already removed everything outside the mount.
    EXPECT_FALSE(FileExists("C:\\Racine\\Aliases.conf"));
    EXPECT_FALSE(DirectoryExists("C:\\Racine\\bin"));
    // The bind mount's source folder is untouched.
    EXPECT_TRUE(FileExists("C:\\Donnees\\Base.fdb"));
    const std::string umount = "umount '" + prefix.host("drive_c/Racine/Data") + "'";
    ASSERT_EQ(std::system(umount.c_str()), 0);
    EXPECT_FALSE(IsLink("C:\\Racine\\Data"));
    // Once unmounted, Data is an ordinary empty folder, so the same deletion now succeeds.
    EXPECT_TRUE(ShellDelete("C:\\Racine\\"));
    EXPECT_FALSE(DirectoryExists("C:\\Racine"));
  }
}

TEST_F(FilesTest, CreateDirMakesOneLevel) {
  EXPECT_TRUE(CreateDir("C:\\Sites\\New"));
  EXPECT_TRUE(fs::is_directory(prefix.host("drive_c/Sites/New")));
  // A name differing only in case counts as existing.
  EXPECT_FALSE(CreateDir("C:\\SITES\\new"));
  EXPECT_EQ(LastError(), kErrorAlreadyExists);
  // Only one level is made; a missing parent gives path-not-found.
  EXPECT_FALSE(CreateDir("C:\\A\\B"));
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

TEST_F(FilesTest, WholeFileReadsWritesAndAppends) {
  // The length 6 is given explicitly because the literal holds a NUL; CR LF and 0xFF check that no
  // byte is translated.
  std::string bytes("a\0b\r\n\xFF", 6);
  WriteFile("C:\\Sites\\data.bin", bytes);
  EXPECT_EQ(ReadFile("C:\\Sites\\data.bin"), bytes);
  AppendFile("C:\\Sites\\data.bin", "tail");
  EXPECT_EQ(ReadFile("C:\\Sites\\data.bin"), bytes + "tail");
  chmod(prefix.host("drive_c/Sites/data.bin").c_str(), 0750);
  // Writing through the upper-case name keeps the existing entry's mode 0750 and its lower-case
  // name.
  WriteFile("C:\\Sites\\DATA.BIN", "new");
  struct stat st {};
  ASSERT_EQ(stat(prefix.host("drive_c/Sites/data.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(Names(FindFiles("C:\\Sites\\*.*")).count("DATA.BIN"), 0u);

  // The WinError must carry file-not-found and name the Windows path in its message.
  try {
    ReadFile("C:\\Sites\\none.txt");
    ADD_FAILURE();
  } catch (const WinError& e) {
    EXPECT_EQ(e.code(), kErrorFileNotFound);
    EXPECT_NE(std::string(e.what()).find("C:\\Sites\\none.txt"), std::string::npos);
  }
  try {
    WriteFile("C:\\NoSuch\\x.txt", "x");
    ADD_FAILURE();
  } catch (const WinError& e) {
    EXPECT_EQ(e.code(), kErrorPathNotFound);
  }
  // AppendFile into a missing folder throws as WriteFile does.
  EXPECT_THROW(AppendFile("C:\\NoSuch\\x.txt", "x"), WinError);
}

}  // namespace
