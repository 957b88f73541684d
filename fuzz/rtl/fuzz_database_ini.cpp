// "Database.ini" on any bytes, as the role-grant tool reads it beside its program and the
// driver reads it in the application folders: both find the same connection name, the
// value of the first line whose name (the text before its first "=") is DatabaseName in
// any letter case, lines ending at CR LF, CR or LF. The file the driver writes for a name
// gives that name back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/shared/FuzzPrefix.h"
#include "rtl/Classes.h"

namespace {

const char* const kFile = "C:\\Kit\\Database.ini";

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool IsDatabaseName(const std::string& name) {
  const std::string wanted = "DATABASENAME";
  if (name.size() != wanted.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]) != wanted[i]) return false;
  return true;
}

// The value of the first DatabaseName line of the bytes, as UTF-8.
std::optional<std::string> FirstDatabaseName(const std::string& bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(pos, end - pos);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && IsDatabaseName(line.substr(0, eq)))
      return winhost::AnsiToUtf8(line.substr(eq + 1));
    pos = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  winhost::WriteFile(kFile, bytes);
  TStringList lines;
  lines.LoadFromFile(kFile);
  const std::optional<std::string> expected = FirstDatabaseName(bytes);
  // The role-grant tool's reading, and the driver's.
  Check(lines.Values("DatabaseName") == expected.value_or(""));
  const int at = lines.IndexOfName("DatabaseName");
  Check((at >= 0) == expected.has_value());
  if (at >= 0) Check(lines.ValueFromIndex(at) == *expected);

  // The driver writes one line for a connection name; it reads back the same.
  const std::string name = winhost::AnsiToUtf8(bytes.substr(0, bytes.find_first_of("\r\n")));
  TStringList ini;
  ini.Add("DatabaseName=" + name);
  ini.SaveToFile(kFile);
  Check(winhost::ReadFile(kFile) == "DatabaseName=" + winhost::Utf8ToAnsi(name) + "\r\n");
  TStringList again;
  again.LoadFromFile(kFile);
  Check(again.Values("DatabaseName") == name);
  return 0;
}
