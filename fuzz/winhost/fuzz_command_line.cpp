// The Microsoft run-time argument splitter on arbitrary command lines: no crash, and no
// argument longer than the line it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "winhost/winhost.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = winhost::SplitCommandLine(line);
  std::size_t total = 0;
  for (const std::string& a : args) total += a.size();
  if (total > line.size()) std::abort();
  if (!args.empty() && line.find_first_not_of(" \t") == std::string::npos) std::abort();
  return 0;
}
