// File-name masks and absolute names: any text gives a name or the routine's own error.
// Input: "<mask or file name>\n<base folder>".
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzPrefix.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // Everything before the first newline is the name; with no newline the whole input is the name
  // and the base is C:\Kit.
  std::size_t cut = input.find('\n');
  std::string name = input.substr(0, cut);
  std::string base = cut == std::string::npos ? "C:\\Kit" : input.substr(cut + 1);
  try {
    std::string r = GlobalFile().GetAbsoluteFileName(name, base);
    // A name with any non-blank character must give a non-empty absolute name; a blank name may
    // give an empty one.
    if (!Trim(name).empty() && r.empty()) __builtin_trap();
  } catch (const Exception& e) {
    // The only error accepted is the routine's own message, which repeats the name and the base as
    // given.
    if (e.Message() != "Erreur GetAbsoluteFileName(" + name + "," + base + ")") __builtin_trap();
  }
  try {
    bool date = false;
    std::string r = GlobalFile().ExpandFileMask(name, date);
    // A name with no '?' must come back unchanged; with a '?', only the error text is checked.
    if (name.find('?') == std::string::npos && r != name) __builtin_trap();
  } catch (const Exception& e) {
    if (e.Message() != "FileLogger : Masque de fichier invalide \"" + name + "\"") __builtin_trap();
  }
  return 0;
}
