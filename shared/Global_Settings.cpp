#include "shared/Global_Settings.h"

#include <cstdlib>

#include "rtl/SysUtils.h"

namespace settings {
namespace {
std::string FromEnvironment(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}
}  // namespace

std::string SiteAdminPassword() { return FromEnvironment("KIT_SITE_ADMIN_PASSWORD", "plumtavern"); }
std::string FactoryAdminPassword() { return FromEnvironment("KIT_FACTORY_ADMIN_PASSWORD", "bridgelow"); }
std::string SenderMailDomain() { return FromEnvironment("KIT_MAIL_DOMAIN", "example.com"); }
std::string ReportMailbox() { return FromEnvironment("KIT_REPORT_MAILBOX", "migrations@example.com"); }

std::vector<std::string> PresetMailHosts() {
  std::string text = FromEnvironment("KIT_MAIL_HOSTS", "mail1.example.com,mail2.example.com");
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

std::string InitialDatabaseText() { return FromEnvironment("KIT_INITIAL_DATABASE", "localhost:C:\\Data\\Base.fdb"); }

}  // namespace settings
