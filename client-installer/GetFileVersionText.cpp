/*
 * Reads a file's fixed version words through GetFileVersion and formats them as text; a version
 * record that throws while being read is handled exactly like a missing one.
 */
#include "client-installer/GetFileVersionText.h"

#include "rtl/SysUtils.h"
#include "shared/FileInfo.h"

bool ReadFileVersion(const std::string& fileName, std::uint32_t& ms, std::uint32_t& ls) {
  try {
    return GetFileVersion(fileName, ms, ls);
  } catch (const Exception&) {
    return false;  // "Fixed file info not available"
  }
}

std::string GetFileVersionText(const std::string& fileName, bool shortForm) {
  std::uint32_t ms = 0;
  std::uint32_t ls = 0;
  if (!ReadFileVersion(fileName, ms, ls)) return "";
  return FormatFileVersion(ms, ls, shortForm);
}
