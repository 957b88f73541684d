/*
 * Tests the emulated system queries of winhost on a fresh prefix. These cover the drive map with
 * its drive types, roots and cluster sizes, and the computer name and remote-session settings kept
 * in session.txt. They also cover the processor count, Sleep, and the search order for libraries
 * named without a full path. Settings change through SetDrive and SetSessionSetting, and the later
 * queries must see each change at once.
 */
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;
using namespace winhost;

namespace {

TEST_F(TempPrefixTest, TheDefaultDriveMap) {
  std::vector<Drive> drives = Drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].letter, 'C');
  EXPECT_EQ(drives[0].hostRoot, prefix.host("drive_c"));
  EXPECT_EQ(drives[1].letter, 'Z');
  EXPECT_EQ(drives[1].hostRoot, "/");
  EXPECT_EQ(GetDriveType("C:\\"), kDriveFixed);
  EXPECT_EQ(GetDriveType("Z:\\"), kDriveRemote);  // the host's root: never a fixed drive
  // Bit n stands for the letter 'A' + n, so C is bit 2 and Z is bit 25.
  EXPECT_EQ(LogicalDrives(), (1u << 2) | (1u << 25));
}

TEST_F(TempPrefixTest, DriveTypes) {
  const std::pair<char, int> cases[] = {{'A', kDriveRemovable}, {'D', kDriveCdrom},
                                        {'M', kDriveRemote},    {'R', kDriveRamdisk},
                                        {'U', kDriveUnknown},   {'E', kDriveFixed}};
  // A cluster size of 0 leaves the size to the host file system, as the cluster test shows; every
  // drive here points at the prefix directory.
  for (const auto& [letter, type] : cases) SetDrive({letter, type, 0, prefix.path()});
  for (const auto& [letter, type] : cases) {
    std::string root = std::string(1, letter) + ":\\";
    EXPECT_EQ(GetDriveType(root), type) << root;
  }
  // A lower-case letter without the trailing backslash still names the root.
  EXPECT_EQ(GetDriveType("d:"), kDriveCdrom);
  EXPECT_EQ(GetDriveType("Q:\\"), kDriveNoRootDir);
  // A path below a root is not a root and gets kDriveNoRootDir, as an unmapped letter does.
  EXPECT_EQ(GetDriveType("C:\\Windows"), kDriveNoRootDir);
  EXPECT_EQ(GetDriveType(""), kDriveNoRootDir);
  RemoveDrive('d');
  EXPECT_EQ(GetDriveType("D:\\"), kDriveNoRootDir);
  // A letter that is not A to Z and a host root that is not absolute are both refused.
  EXPECT_THROW(SetDrive({'1', kDriveFixed, 0, "/"}), WinError);
  EXPECT_THROW(SetDrive({'F', kDriveFixed, 0, "relative"}), WinError);
}

TEST_F(TempPrefixTest, ClusterSizesFromTheHostOrOverridden) {
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(prefix.host("drive_c").c_str(), &vfs), 0);
  std::uint32_t spc = 0, bps = 0;
  ASSERT_TRUE(GetDiskGeometry("C:\\", spc, bps));
  // Without an override, sectors per cluster times bytes per sector equals the host block size
  // from statvfs; the product is taken in 64 bits.
  EXPECT_EQ(std::uint64_t{spc} * bps, vfs.f_bsize);
  // 256 checks that a cluster smaller than 512 bytes is still reported as given.
  for (std::uint32_t cluster : {512u, 4096u, 65536u, 256u}) {
    SetDrive({'E', kDriveFixed, cluster, prefix.path()});
    ASSERT_TRUE(GetDiskGeometry("E:\\", spc, bps));
    EXPECT_EQ(spc * bps, cluster);
  }
  EXPECT_FALSE(GetDiskGeometry("Q:\\", spc, bps));
  // An unmapped drive fails and sets kErrorPathNotFound in LastError.
  EXPECT_EQ(LastError(), kErrorPathNotFound);
}

TEST_F(TempPrefixTest, ComputerNameAndSession) {
  std::string name = ComputerName();
  EXPECT_FALSE(name.empty());
  // The default name has at most 15 characters and no lower-case letters.
  EXPECT_LE(name.size(), 15u);
  for (char c : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << name;
  SetSessionSetting("ComputerName", "SRV-IMAGERIE");
  EXPECT_EQ(ComputerName(), "SRV-IMAGERIE");

  EXPECT_FALSE(IsRemoteSession());
  EXPECT_EQ(SessionInfo(10), "");
  SetSessionSetting("RemoteSession", "1");
  SetSessionSetting("ClientName", "POSTE12");
  EXPECT_TRUE(IsRemoteSession());
  EXPECT_EQ(SessionInfo(10), "POSTE12");
  // Once the session is remote, these info classes give a value and the others give none; only
  // class 10, the client name, is checked for its text.
  for (int answered : {0, 2, 3, 5, 6, 7, 10, 11}) EXPECT_TRUE(SessionInfo(answered)) << answered;
  for (int unanswered : {-1, 1, 4, 8, 9, 12, 255}) EXPECT_FALSE(SessionInfo(unanswered)) << unanswered;
  SetSessionSetting("ClientName", "POSTE13");  // replaces, does not add
  EXPECT_EQ(SessionInfo(10), "POSTE13");
}

TEST_F(TempPrefixTest, BadSessionSettingsAreRefusedAndLoseNothing) {
  SetSessionSetting("ClientName", "POSTE12");
  // The file is saved so that the refused settings below can be shown to leave it byte for byte as
  // it was.
  std::string before = ReadFile("Z:" + prefix.host("session.txt"));
  // A flag and a count that are not numbers, a name holding '=' and a value holding a line break
  // are each refused before anything is written.
  EXPECT_THROW(SetSessionSetting("RemoteSession", "yes"), WinError);
  EXPECT_THROW(SetSessionSetting("ProcessorCount", "many"), WinError);
  EXPECT_THROW(SetSessionSetting("Client=Name", "x"), WinError);
  EXPECT_THROW(SetSessionSetting("ClientName", "two\nlines"), WinError);
  EXPECT_EQ(ReadFile("Z:" + prefix.host("session.txt")), before);

  prefix.writeHost("session.txt", "# comment\nno equals sign here\n");
  try {
    IsRemoteSession();
    ADD_FAILURE();
  } catch (const WinError& e) {
    EXPECT_NE(std::string(e.what()).find("session.txt"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos);
  }
}

TEST_F(TempPrefixTest, ProcessorCountAndSleep) {
  // Without a setting, the count is the host's number of online processors.
  EXPECT_EQ(ProcessorCount(), static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN)));
  SetSessionSetting("ProcessorCount", "4");
  EXPECT_EQ(ProcessorCount(), 4u);
  Sleep(5);
  // Sleep(0) only has to return.
  Sleep(0);
}

TEST_F(TempPrefixTest, LibrarySearchByBareName) {
  EXPECT_EQ(SearchLibrary("fbclient.dll"), std::nullopt);
  EXPECT_EQ(LastError(), kErrorModNotFound);
  fs::create_directories(prefix.host("drive_c/Work"));
  fs::create_directories(prefix.host("drive_c/Kit"));
  ASSERT_TRUE(SetCurrentDir("C:\\Work"));
  // The program file's directory, C:\Kit, takes part in the search together with the current
  // directory, C:\Work.
  SetProgramFile("C:\\Kit\\Orsabel.exe");
  // Each stage adds a copy earlier in the order; the earliest one present must win.
  const std::pair<const char*, const char*> stages[] = {
      {"drive_c/Work/fbclient.dll", "C:\\Work\\fbclient.dll"},
      {"drive_c/Windows/FBCLIENT.DLL", "C:\\Windows\\FBCLIENT.DLL"},
      {"drive_c/Windows/System32/fbclient.dll", "C:\\Windows\\System32\\fbclient.dll"},
      {"drive_c/Kit/fbclient.dll", "C:\\Kit\\fbclient.dll"},
  };
  // The stages run from last to first in the search order, so the order is the program's
  // directory, System32, the Windows directory, then the current directory. Each new copy must win
  // at once and be reported with the case of its name on disk.
  for (const auto& [host, win] : stages) {
    prefix.writeHost(host, "MZ");
    EXPECT_EQ(SearchLibrary("fbclient.dll"), win);
    EXPECT_EQ(SearchLibrary("FBClient"), win);  // ".dll" added
  }
  // A full Windows path is matched without regard to case and comes back with the spelling found
  // on disk.
  EXPECT_EQ(SearchLibrary("C:\\Windows\\fbclient.dll"), "C:\\Windows\\FBCLIENT.DLL");
}

}  // namespace
