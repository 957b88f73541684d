// The line lists' loading of site files on any bytes and line ends: the lines are the text
// between CR LF, CR or LF; saving writes them back with CR LF, and loading that again gives
// the same lines. A file already in that form comes back byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/shared/FuzzPrefix.h"
#include "rtl/Classes.h"

namespace {

const char* const kSiteFile = "C:\\Kit\\Firebird.conf";
const char* const kSavedFile = "C:\\Kit\\Firebird.conf.saved";

// The file's bytes with every line end made CR LF, the last line ended too.
std::string WithCrLf(const std::string& bytes) {
  std::string r;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' || bytes[i] == '\n') {
      r += "\r\n";
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      r += bytes[i];
    }
  }
  if (!r.empty() && r.back() != '\n') r += "\r\n";
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  winhost::WriteFile(kSiteFile, bytes);
  TStringList lines;
  lines.LoadFromFile(kSiteFile);

  // Each line is the text of one line of the file, as UTF-8.
  const std::string normal = WithCrLf(bytes);
  std::vector<std::string> expected;
  for (std::size_t start = 0, end; (end = normal.find("\r\n", start)) != std::string::npos; start = end + 2)
    expected.push_back(winhost::AnsiToUtf8(normal.substr(start, end - start)));
  if (lines.Lines() != expected) __builtin_trap();

  lines.SaveToFile(kSavedFile);
  if (winhost::ReadFile(kSavedFile) != normal) __builtin_trap();
  TStringList again;
  again.LoadFromFile(kSavedFile);
  if (again.Lines() != lines.Lines()) __builtin_trap();
  return 0;
}
