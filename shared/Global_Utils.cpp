/*
 * Keeps one list of program arguments under a mutex, set by SetProgramArguments or else filled
 * once from /proc/self/cmdline on first read; ParamCount, ParamStr and GetParamValue each read a
 * copy taken under that lock.
 */
#include "shared/Global_Utils.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

#include "rtl/SysUtils.h"

namespace {
std::mutex argumentsMutex;
std::optional<std::vector<std::string>> arguments;

std::vector<std::string> OwnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t start = 0;
  // Each word ends with a NUL: "prog\0a\0b\0" gives prog, a and b, and the loop stops at the end
  // without adding an empty word.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    words.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  // The program's own name is dropped so the list matches what SetProgramArguments is given.
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::vector<std::string> Arguments() {
  std::lock_guard<std::mutex> guard(argumentsMutex);
  if (!arguments) arguments = OwnCommandLine();
  return *arguments;
}
}  // namespace

void SetProgramArguments(const std::vector<std::string>& list) {
  std::lock_guard<std::mutex> guard(argumentsMutex);
  arguments = list;
}

void SetProgramArguments(int argc, char** argv) {
  std::vector<std::string> list;
  for (int i = 1; i < argc; ++i) list.emplace_back(argv[i]);
  SetProgramArguments(list);
}

int ParamCount() { return static_cast<int>(Arguments().size()); }

std::string ParamStr(int index) {
  // A local copy, so another thread setting the arguments cannot change the list between the
  // bounds check and the read.
  std::vector<std::string> args = Arguments();
  return index >= 1 && index <= static_cast<int>(args.size()) ? args[static_cast<std::size_t>(index) - 1] : "";
}

bool GetParamValue(const std::string& Name, std::string& Value) {
  for (const std::string& arg : Arguments()) {
    std::size_t eq = arg.find('=');
    // Only the text before the first '=' is the name: "mode=a=b" matches Name "MODE" with the
    // value "a=b".
    std::string name = eq == std::string::npos ? arg : arg.substr(0, eq);
    if (SameText(name, Name)) {
      Value = eq == std::string::npos ? "" : arg.substr(eq + 1);
      return true;
    }
  }
  return false;
}

bool ParamExists(const std::string& Name) {
  std::string scratch;
  return GetParamValue(Name, scratch);
}

std::string SelectStr(bool Condition, const std::string& S1, const std::string& S2) { return Condition ? S1 : S2; }

std::int32_t SelectInt(bool Condition, std::int32_t A, std::int32_t B) { return Condition ? A : B; }
