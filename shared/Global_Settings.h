// The settings of the system, read in this one place from the environment, with the
// example values as defaults. A password read here is never written to a log, an
// on-screen log, a settings file or a message.
#pragma once

#include <string>
#include <vector>

namespace settings {

std::string SiteAdminPassword();     // KIT_SITE_ADMIN_PASSWORD, default "plumtavern"
std::string FactoryAdminPassword();  // KIT_FACTORY_ADMIN_PASSWORD, default "bridgelow"
std::string SenderMailDomain();      // KIT_MAIL_DOMAIN, default "example.com"
std::string ReportMailbox();         // KIT_REPORT_MAILBOX, default "migrations@example.com"
std::vector<std::string> PresetMailHosts();  // KIT_MAIL_HOSTS ("a,b"), default mail1/mail2.example.com
std::string InitialDatabaseText();   // KIT_INITIAL_DATABASE, default "localhost:C:\Data\Base.fdb"

}  // namespace settings
