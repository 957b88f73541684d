#include "shared/Global_Settings.h"

#include <cstdlib>
#include <optional>

#include "fib/pFIB.h"
#include "winhost/winhost.h"

namespace settings {
namespace {

const std::vector<std::string> kKnownNames = {kSiteAdminPassword, kFactoryAdminPassword, kMailDomain,
                                               kReportMailbox,     kMailHosts,            kInitialDatabase};

// The line of the settings file: a malformed line anywhere is told by its number and,
// for a line of a known setting, that setting's name; a file that is there but cannot be
// read, by the system's cause.
std::optional<std::string> FromFile(const char* name) {
  try {
    return winhost::SystemSetting(name, kKnownNames);
  } catch (const winhost::FileReadError& e) {
    throw ESettingsFileError("Le fichier des réglages du système " + e.file() + " ne peut pas être lu : " +
                             e.cause() + ".");
  } catch (const winhost::SettingsLineError& e) {
    throw ESettingsFileError("La ligne " + std::to_string(e.line()) +
                             (e.setting().empty() ? std::string() : " (réglage " + e.setting() + ")") +
                             " du fichier des réglages du système " + e.file() +
                             " n'est pas de la forme NOM=valeur.");
  }
}

// The environment wins over the settings file; an empty value counts as none given.
std::optional<std::string> Given(const char* name) {
  const char* v = std::getenv(name);
  if (v != nullptr && *v != '\0') return std::string(v);
  std::optional<std::string> line = FromFile(name);
  if (line && !line->empty()) return line;
  return std::nullopt;
}

std::string Required(const char* name, const char* meaning) {
  if (std::optional<std::string> v = Given(name)) return *v;
  throw ESettingMissing(std::string("Le réglage ") + name + " (" + meaning +
                        ") n'est pas donné : inscrivez-le dans la variable d'environnement " + name +
                        " ou sur une ligne " + name + "=... du fichier des réglages du système " +
                        winhost::SystemSettingsFile() + ".");
}

// A password that the server could not get from a Windows program of the site
// (fib::PasswordBytes) is refused here, before anything uses it; the error names the
// setting, never its value.
std::string RequiredPassword(const char* name, const char* meaning) {
  std::string password = Required(name, meaning);
  if (!fib::PasswordCarried(password))
    throw ESettingInvalid(std::string("Le réglage ") + name + " (" + meaning +
                          ") contient un caractère que le jeu Windows-1252 n'a pas : "
                          "les programmes Windows du site ne pourraient pas donner ce mot de passe.");
  return password;
}

}  // namespace

std::string SiteAdminPassword() { return RequiredPassword(kSiteAdminPassword, "le mot de passe SYSDBA du site"); }
std::string FactoryAdminPassword() {
  return RequiredPassword(kFactoryAdminPassword, "le mot de passe SYSDBA d'un serveur 2.5 fraîchement installé");
}
std::string SenderMailDomain() { return Required(kMailDomain, "le domaine de l'expéditeur du courriel"); }
std::string ReportMailbox() { return Required(kReportMailbox, "le destinataire du courriel de rapport"); }

std::vector<std::string> PresetMailHosts() {
  const std::string text = Given(kMailHosts).value_or("");
  std::vector<std::string> hosts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string host = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!host.empty()) hosts.push_back(host);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return hosts;
}

std::string InitialDatabaseText() { return Given(kInitialDatabase).value_or(""); }

}  // namespace settings
