/*
 * Turns the system's bitmask of present drives into drive letters, keeping each one whose reported
 * type matches unless every drive is asked for, and multiplies the disk geometry into bytes per
 * cluster.
 */
#include "shared/Global_USB.h"

#include "rtl/Classes.h"
#include "winhost/winhost.h"

void GetDrives(TStrings& list, std::int32_t driveType) {
  const std::uint32_t mask = winhost::LogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    // Bit 0 is A and bit 25 is Z: a mask of 5 (binary 101) gives A and C.
    if ((mask & (1u << bit)) == 0) continue;
    const std::string letter(1, static_cast<char>('A' + bit));
    if (driveType == DRIVE_ALL) {
      list.Add(letter);
      continue;
    }
    // The reported type is unsigned: no negative request can equal it.
    const auto reported = static_cast<std::uint32_t>(winhost::GetDriveType(letter + ":\\"));
    if (driveType >= 0 && static_cast<std::uint32_t>(driveType) == reported) list.Add(letter);
  }
}

std::int32_t GetClusterSize(const std::string& root) {
  std::uint32_t sectorsPerCluster = 0;
  std::uint32_t bytesPerSector = 0;
  if (!winhost::GetDiskGeometry(root, sectorsPerCluster, bytesPerSector)) return 0;
  return static_cast<std::int32_t>(sectorsPerCluster * bytesPerSector);
}
