// Hand-written lines of the machine's settings file that are no "NAME=value", each with
// a password on it, and the error the programs give for them.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "winhost/winhost.h"

struct MalformedSettingsLine {
  const char* name;
  std::string line;
  const char* setting;  // the known setting the line names; "" for none
};

inline std::vector<MalformedSettingsLine> MalformedSettingsLines(const std::string& password) {
  return {
      {"NoEqualsSign", "KIT_FACTORY_ADMIN_PASSWORD " + password, "KIT_FACTORY_ADMIN_PASSWORD"},
      {"ColonForEqualsSign", "kit_site_admin_password:" + password, "KIT_SITE_ADMIN_PASSWORD"},
      {"EqualsSignFirst", "=" + password, ""},
      {"IndentedComment", "   # ancien mot de passe " + password, ""},
  };
}

// Takes a setting out of the environment for the object's life, so that the programs
// read it from the settings file.
class SettingFromTheFile {
 public:
  explicit SettingFromTheFile(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    unsetenv(name);
  }
  ~SettingFromTheFile() {
    if (!saved_.empty()) setenv(name_, saved_.c_str(), 1);
  }
  SettingFromTheFile(const SettingFromTheFile&) = delete;
  SettingFromTheFile& operator=(const SettingFromTheFile&) = delete;

 private:
  const char* name_;
  std::string saved_;
};

// Adds the line at the end of the settings file; answers its line number.
inline std::size_t AppendSettingsLine(const std::string& line) {
  std::string text = winhost::ReadFile("Z:" + winhost::SystemSettingsFile());
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::size_t number = 1;
  for (char c : text) number += c == '\n';
  winhost::WriteFile("Z:" + winhost::SystemSettingsFile(), text + line + "\n");
  return number;
}

inline std::string SettingsLineErrorText(std::size_t lineNo, const std::string& setting) {
  return "La ligne " + std::to_string(lineNo) + (setting.empty() ? "" : " (réglage " + setting + ")") +
         " du fichier des réglages du système " + winhost::SystemSettingsFile() +
         " n'est pas de la forme NOM=valeur.";
}
