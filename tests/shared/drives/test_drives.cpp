// Drive letters and cluster sizes from the prefix's drive map.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "shared/Global_USB.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// After SetUp, the map holds A removable, C fixed, D CD-ROM and E fixed, and Z is gone.
class DrivesTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    winhost::RemoveDrive('Z');
    AddDrive('A', winhost::kDriveRemovable, 0);
    AddDrive('D', winhost::kDriveCdrom, 0);
    AddDrive('E', winhost::kDriveFixed, 8 * 512);
  }
  void AddDrive(char letter, int type, std::uint32_t clusterSize) {
    winhost::Drive drive;
    drive.letter = letter;
    drive.type = type;
    drive.clusterSize = clusterSize;
    // Each host folder is "drive_" followed by the lower-case letter. Adding 32 lowers an ASCII
    // capital, so 'E' (69) becomes 'e' (101).
    drive.hostRoot = prefix.host(std::string("drive_") + static_cast<char>(letter + 32));
    std::filesystem::create_directories(drive.hostRoot);
    winhost::SetDrive(drive);
  }
};

struct DrivesCase {
  std::int32_t type;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

// GetDrives appends the matching letters in letter order after the lines already in the list.
// Types with no drive here, such as 4 and -2, add nothing.
TEST_F(DrivesTest, SelectsByType) {
  // C: is the prefix's fixed drive.
  for (const DrivesCase& c : {DrivesCase{-1, {}, {"A", "C", "D", "E"}},
                              DrivesCase{3, {"X"}, {"X", "C", "E"}},
                              DrivesCase{5, {}, {"D"}},
                              DrivesCase{4, {"X"}, {"X"}},
                              DrivesCase{-2, {}, {}}}) {
    TStringList list;
    for (const std::string& s : c.before) list.Add(s);
    GetDrives(list, c.type);
    EXPECT_EQ(list.Lines(), c.after) << "type " << c.type;
  }
}

TEST_F(DrivesTest, ClusterSize) {
  // E was given 8 * 512 = 4096 bytes per cluster in SetUp.
  EXPECT_EQ(GetClusterSize("E:\\"), 4096);
  EXPECT_GT(GetClusterSize("C:\\"), 0);  // as the host file system reports it
  EXPECT_EQ(GetClusterSize("Q:\\"), 0);  // no such drive
}

}  // namespace
