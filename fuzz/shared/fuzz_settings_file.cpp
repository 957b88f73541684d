// The machine's settings file on any bytes. An error about it is made of the file's name,
// a line number and at most the name of a known setting: no value of any line can be in
// it. A value written into the file reads back unchanged, and the other settings keep
// what they read before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "FuzzPrefix.h"
#include "shared/Global_Settings.h"

namespace {

const std::vector<std::string> kNames = {settings::kSiteAdminPassword, settings::kFactoryAdminPassword,
                                         settings::kMailDomain,        settings::kReportMailbox,
                                         settings::kMailHosts,         settings::kInitialDatabase};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::size_t LineEnds(const std::string& bytes) {
  std::size_t n = 0;
  for (char c : bytes) n += c == '\r' || c == '\n';
  return n;
}

// "La ligne <n>[ (réglage <known name>)] du fichier des réglages du système <file> n'est
// pas de la forme NOM=valeur.", with 1 <= n <= the lines the file can have.
void CheckErrorText(const std::string& text, const std::string& bytes) {
  const std::string start = "La ligne ";
  const std::string end = " du fichier des réglages du système " + winhost::SystemSettingsFile() +
                          " n'est pas de la forme NOM=valeur.";
  Check(text.rfind(start, 0) == 0 && text.size() > start.size() + end.size() &&
        text.compare(text.size() - end.size(), end.size(), end) == 0);
  std::string middle = text.substr(start.size(), text.size() - start.size() - end.size());
  const std::size_t digits = middle.find_first_not_of("0123456789");
  const std::string number = middle.substr(0, digits);
  Check(!number.empty() && number.size() < 10 && number[0] != '0');
  Check(std::stoul(number) <= LineEnds(bytes) + 1);
  if (digits == std::string::npos) return;
  const std::string setting = middle.substr(digits);
  bool known = false;
  for (const std::string& name : kNames) known = known || setting == " (réglage " + name + ")";
  Check(known);
}

// Each known setting as the file gives it, or nullopt for all when the file is refused.
std::optional<std::vector<std::optional<std::string>>> ReadAll() {
  std::vector<std::optional<std::string>> values;
  try {
    for (const std::string& name : kNames) values.push_back(winhost::SystemSetting(name, kNames));
  } catch (const winhost::SettingsLineError&) {
    return std::nullopt;
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  for (const std::string& name : kNames) unsetenv(name.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  WriteHostFile(winhost::SystemSettingsFile(), bytes);

  // The error the programs show, built from the file.
  try {
    settings::InitialDatabaseText();
  } catch (const ESettingsFileError& e) {
    CheckErrorText(e.Message(), bytes);
  }

  // A value made of the input's first line, written as the setting the input's size names.
  const std::optional<std::vector<std::optional<std::string>>> before = ReadAll();
  const std::size_t chosen = size % kNames.size();
  const std::string value = bytes.substr(0, bytes.find_first_of("\r\n"));
  winhost::SetSystemSetting(kNames[chosen], value);
  const std::optional<std::vector<std::optional<std::string>>> after = ReadAll();
  Check(before.has_value() == after.has_value());  // the other lines are kept as they were
  if (after) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
      Check((*after)[i] == (i == chosen ? std::optional<std::string>(value) : (*before)[i]));
  }
  // Writing the same value again changes nothing.
  const std::string written = ReadHostFile(winhost::SystemSettingsFile());
  winhost::SetSystemSetting(kNames[chosen], value);
  Check(ReadHostFile(winhost::SystemSettingsFile()) == written);
  return 0;
}
