// The settings-file reader on any bytes: writing one key and reading it back gives the
// value written, and every other key of the file keeps its value.
// Input: "<section>\n<key>\n<value>\n<file bytes>", all in Windows-1252 (files that read
// as UTF-8 text are left out).
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/shared/FuzzPrefix.h"
#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"

namespace {

const char* const kFile = "C:\\Kit\\Velkarin.ini";
const char* const kAbsent = "\x01 absent";

using Entry = std::tuple<std::string, std::string, std::string>;  // section, key, value

// Everything the reader can see in the file: each section's keys with their values.
std::vector<Entry> Snapshot(const TIniFile& ini, std::vector<std::string>& sectionNames) {
  TStringList sections;
  ini.ReadSections(sections);
  sectionNames = sections.Lines();
  std::vector<Entry> entries;
  for (const std::string& s : sectionNames) {
    TStringList keys;
    ini.ReadSection(s, keys);
    for (const std::string& k : keys.Lines()) entries.emplace_back(s, k, ini.ReadString(s, k, kAbsent));
  }
  return entries;
}

// One line of the input, without control characters nor the characters in `banned`,
// trimmed and as UTF-8 text.
std::string Field(const std::string& input, std::size_t& at, const char* banned) {
  std::size_t end = input.find('\n', at);
  std::string raw = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? input.size() : end + 1;
  std::string kept;
  for (char c : raw)
    if (static_cast<unsigned char>(c) >= 0x20 && std::string(banned).find(c) == std::string::npos) kept += c;
  return Trim(winhost::AnsiToUtf8(kept));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  // A section name ends at "]"; a key holds no "=" and is no comment nor section line;
  // a value in quotes would be read back without them.
  std::string section = Field(input, at, "]");
  std::string key = Field(input, at, "=");
  std::string value = Field(input, at, "");
  if (section.empty()) section = "S";
  if (key.empty() || key[0] == ';' || key[0] == '[') key = "K" + key;
  if (!value.empty() && (value[0] == '"' || value[0] == '\'')) value = "V" + value;
  const std::string bytes = input.substr(at);
  // The property is that of a file read in the ANSI code page, before and after the
  // write: a file whose bytes are UTF-8 or UTF-16 text is read as such, and written in ANSI.
  auto readAsAnsi = [](const std::string& b) { return winhost::EditorTextToUtf8(b) == winhost::AnsiToUtf8(b); };
  if (!readAsAnsi(bytes)) return 0;
  winhost::WriteFile(kFile, bytes);

  TIniFile ini(kFile);
  std::vector<std::string> sectionsBefore;
  const std::vector<Entry> before = Snapshot(ini, sectionsBefore);
  ini.WriteString(section, key, value);
  if (!readAsAnsi(winhost::ReadFile(kFile))) return 0;

  if (ini.ReadString(section, key, kAbsent) != value) __builtin_trap();
  std::vector<std::string> sectionsAfter;
  Snapshot(ini, sectionsAfter);
  bool sectionWasThere = false;
  for (const std::string& s : sectionsBefore) sectionWasThere = sectionWasThere || AnsiSameText(s, section);
  std::vector<std::string> expected = sectionsBefore;
  if (!sectionWasThere) expected.push_back(section);
  if (sectionsAfter != expected) __builtin_trap();
  for (const auto& [s, k, v] : before) {
    if (AnsiSameText(s, section) && AnsiSameText(k, key)) continue;
    if (ini.ReadString(s, k, kAbsent) != v) __builtin_trap();
  }
  return 0;
}
