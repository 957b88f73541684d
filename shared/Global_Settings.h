// The settings of the system, read in this one place. Each one comes from its
// environment variable when that is set and not empty, else from its line of the
// machine's settings file (winhost::SystemSettingsFile(), "NAME=value" lines, UTF-8).
// No program holds a value of its own: a password that neither gives raises
// ESettingMissing, whose French message names the setting and both places, never a
// value. A line of the file that is no "NAME=value" raises ESettingsFileError, whose
// French message names the file, the line number and the setting when the line begins
// with one of the names below, never the line's text. A settings file that is there but
// cannot be read (no right to it, a folder in its place, an I/O error) raises
// ESettingsFileError too, whose message names the file and the system's cause; only a
// file that does not exist gives nothing. A password holding a character that the
// site's code page, Windows-1252, lacks (the rule of fib::PasswordBytes) raises
// ESettingInvalid, which names the setting, never its value. A password read here is
// never written to a log, an on-screen log, a settings file of the kit or a message.
#pragma once

#include <string>
#include <vector>

#include "rtl/SysUtils.h"

RTL_EXCEPTION_CLASS(ESettingMissing, Exception)
RTL_EXCEPTION_CLASS(ESettingsFileError, Exception)
RTL_EXCEPTION_CLASS(ESettingInvalid, Exception)

namespace settings {

// Names of the settings: the environment variable and the line of the settings file.
inline constexpr const char* kSiteAdminPassword = "KIT_SITE_ADMIN_PASSWORD";
inline constexpr const char* kFactoryAdminPassword = "KIT_FACTORY_ADMIN_PASSWORD";
inline constexpr const char* kMailDomain = "KIT_MAIL_DOMAIN";
inline constexpr const char* kReportMailbox = "KIT_REPORT_MAILBOX";
inline constexpr const char* kMailHosts = "KIT_MAIL_HOSTS";
inline constexpr const char* kInitialDatabase = "KIT_INITIAL_DATABASE";

// Required: ESettingMissing when not given; the two passwords ESettingInvalid as above.
std::string SiteAdminPassword();
std::string FactoryAdminPassword();
std::string SenderMailDomain();
std::string ReportMailbox();
// Optional: nothing given is no host, and an empty database field.
std::vector<std::string> PresetMailHosts();  // "a,b": blanks around each host removed
std::string InitialDatabaseText();

}  // namespace settings
