#include "client-installer/GetFileVersionText.h"

#include <cstdint>

#include "shared/FileInfo.h"

std::string GetFileVersionText(const std::string& fileName, bool shortForm) {
  std::uint32_t ms = 0;
  std::uint32_t ls = 0;
  if (!GetFileVersion(fileName, ms, ls)) return "";
  return FormatFileVersion(ms, ls, shortForm);
}
