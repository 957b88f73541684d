// Drive queries: the drive letters present, and the cluster size of a drive.
#pragma once

#include <cstdint>
#include <string>

class TStrings;

// Windows drive-type numbers; -1 selects every present drive.
constexpr std::int32_t DRIVE_ALL = -1;
constexpr std::int32_t DRIVE_UNKNOWN = 0;
constexpr std::int32_t DRIVE_NO_ROOT_DIR = 1;
constexpr std::int32_t DRIVE_REMOVABLE = 2;
constexpr std::int32_t DRIVE_FIXED = 3;
constexpr std::int32_t DRIVE_REMOTE = 4;
constexpr std::int32_t DRIVE_CDROM = 5;
constexpr std::int32_t DRIVE_RAMDISK = 6;

// Appends the letter ("C") of every present drive of the type, A to Z, behind what the
// list already holds. A negative type other than -1 selects nothing.
void GetDrives(TStrings& list, std::int32_t driveType);
// Bytes per cluster of a drive root ("C:\"); 0 when the system cannot tell.
std::int32_t GetClusterSize(const std::string& root);
