// The registry file on any bytes, and values of every type made from them. A file that
// cannot be read gives an error that names the file and the line and nothing of its
// text; a file that can be read keeps every value through a rewrite, and its rewritten
// form is stable. A value of any type reads back as it was written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/shared/FuzzPrefix.h"
#include "winhost/internal.h"
#include "winhost/winhost.h"

namespace {

using winhost::RegValue;

constexpr winhost::RegType kTypes[] = {winhost::kRegSz,     winhost::kRegExpandSz, winhost::kRegMultiSz,
                                       winhost::kRegDword,  winhost::kRegQword,    winhost::kRegBinary,
                                       winhost::kRegNone};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::string RegistryFile() { return winhost::PrefixDir() + "/registry.txt"; }

// The error of an unreadable line 1, less its number: the same for every line.
std::string& ErrorTail() {
  static std::string tail;
  return tail;
}

// The (key, value name) of every value line of the file (after its byte-order mark).
std::vector<std::pair<std::string, std::string>> ValueNames(std::string bytes) {
  std::vector<std::pair<std::string, std::string>> names;
  if (bytes.starts_with(winhost::detail::kByteOrderMark)) bytes.erase(0, winhost::detail::kByteOrderMark.size());
  for (const std::string& line : winhost::detail::SplitLines(bytes)) {
    const std::size_t t1 = line.find('\t');
    if (t1 == std::string::npos) continue;
    const std::size_t t2 = line.find('\t', t1 + 1);
    std::string name;
    if (t2 != std::string::npos && winhost::detail::UnescapeField(line.substr(t1 + 1, t2 - t1 - 1), name))
      names.emplace_back(line.substr(0, t1), name);
  }
  return names;
}

// The value as written: the data fitted to what its type holds.
RegValue ValueOf(const std::string& bytes) {
  RegValue v;
  v.type = kTypes[bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) % std::size(kTypes)];
  v.data = bytes.empty() ? std::string() : bytes.substr(1);
  if (v.type == winhost::kRegDword) v.data.resize(4);
  if (v.type == winhost::kRegQword) v.data.resize(8);
  if (v.type == winhost::kRegMultiSz && !v.data.empty() && v.data.back() != '\0') v.data += '\0';
  return v;
}

void WriteAndReadBack(const RegValue& v) {
  winhost::RegWriteValue("Fuzz\\Value", "v", v);
  Check(winhost::RegReadValue("fuzz\\value", "V") == v);
  const bool text = v.type == winhost::kRegSz || v.type == winhost::kRegExpandSz;
  Check(winhost::RegReadString("Fuzz\\Value", "v") == (text ? std::optional(v.data) : std::nullopt));
  Check(winhost::RegReadDword("Fuzz\\Value", "v") == winhost::RegDwordOf(v));
  if (v.type == winhost::kRegMultiSz) Check(winhost::RegMultiSzData(winhost::RegMultiSzTexts(v)) == v.data);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  WriteHostFile(RegistryFile(), "\tnot a key\n");
  try {
    winhost::RegKeyExists("K");
  } catch (const winhost::WinError& e) {
    const std::string head = "line 1 of " + RegistryFile();
    const std::string text = e.what();
    Check(text.rfind(head, 0) == 0);
    ErrorTail() = text.substr(head.size());
  }
  Check(!ErrorTail().empty());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  WriteHostFile(RegistryFile(), bytes);
  bool readable = true;
  try {
    winhost::RegKeyExists("K");
  } catch (const winhost::WinError& e) {
    readable = false;
    Check(e.code() == winhost::kErrorInvalidData);
    const std::string text = e.what();
    const std::size_t digits = text.find_first_not_of("0123456789", 5);
    Check(text.rfind("line ", 0) == 0 && digits > 5 && digits != std::string::npos);
    Check(text.substr(digits) == " of " + RegistryFile() + ErrorTail());
  }

  if (readable) {
    // Every value survives the rewrite that a write makes, and the rewrite is stable.
    const auto names = ValueNames(bytes);
    std::vector<std::optional<RegValue>> before;
    for (const auto& [key, name] : names) before.push_back(winhost::RegReadValue(key, name));
    winhost::RegWriteDword("Fuzz\\Probe", "n", 1);
    const std::string rewritten = ReadHostFile(RegistryFile());
    for (std::size_t i = 0; i < names.size(); ++i)
      Check(winhost::RegReadValue(names[i].first, names[i].second) == before[i]);
    winhost::RegWriteDword("Fuzz\\Probe", "n", 1);
    Check(ReadHostFile(RegistryFile()) == rewritten);
    WriteAndReadBack(ValueOf(bytes));
  }
  // The same value in a registry of its own.
  std::remove(RegistryFile().c_str());
  WriteAndReadBack(ValueOf(bytes));
  return 0;
}
