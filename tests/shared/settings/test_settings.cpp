// The settings of the system: the environment first, then the machine's settings file,
// and for a password neither gives, a French error that names the setting and both
// places but never a value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "shared/Global_Settings.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// Pairs a setting's name, as the environment and the settings file spell it, with a call that
// reads it through the settings layer, so that one loop can test every setting the same way.
struct Setting {
  const char* name;
  std::function<std::string()> read;  // the setting as the programs read it
};

// Every setting that SetUp clears, TearDown restores and the loops below go over.
const Setting kSettings[] = {
    {settings::kSiteAdminPassword, [] { return settings::SiteAdminPassword(); }},
    {settings::kFactoryAdminPassword, [] { return settings::FactoryAdminPassword(); }},
    {settings::kMailDomain, [] { return settings::SenderMailDomain(); }},
    {settings::kReportMailbox, [] { return settings::ReportMailbox(); }},
    {settings::kMailHosts, [] {
       std::string joined;
       // A comma goes only between entries, so {"a.ca", "b.ca"} gives "a.ca,b.ca" and an empty
       // list gives "", which lets the host list be compared as one text like the other settings.
       for (const std::string& h : settings::PresetMailHosts()) joined += (joined.empty() ? "" : ",") + h;
       return joined;
     }},
    {settings::kInitialDatabase, [] { return settings::InitialDatabaseText(); }},
};

// The required settings and how their errors name them; the two passwords first.
struct Required {
  const char* name;
  const char* meaning;
  std::function<std::string()> read;
};
// Only the required settings: the mail hosts and the initial database answer empty without the
// file instead of failing. The password test takes entries 0 and 1, so the two passwords must stay
// first.
const Required kRequired[] = {
    {"KIT_SITE_ADMIN_PASSWORD", "le mot de passe SYSDBA du site", settings::SiteAdminPassword},
    {"KIT_FACTORY_ADMIN_PASSWORD", "le mot de passe SYSDBA d'un serveur 2.5 fraîchement installé",
     settings::FactoryAdminPassword},
    {"KIT_MAIL_DOMAIN", "le domaine de l'expéditeur du courriel", settings::SenderMailDomain},
    {"KIT_REPORT_MAILBOX", "le destinataire du courriel de rapport", settings::ReportMailbox},
};

// Each test starts with none of these settings in the environment and ends with the process's own
// values put back, so a developer's environment neither changes a result nor is lost.
class SettingsTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    for (const Setting& s : kSettings) {
      // The value is copied into a std::string at once, before unsetenv changes the environment
      // the returned pointer points into.
      if (const char* v = std::getenv(s.name)) saved_.push_back({s.name, v});
      unsetenv(s.name);
    }
  }
  void TearDown() override {
    // Unsetting first drops any setting a test set that the process did not have; only then are
    // the saved values put back.
    for (const Setting& s : kSettings) unsetenv(s.name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SettingsTest, EnvironmentWinsOverTheFileAndAnEmptyValueCountsAsNone) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    // The file value is written first, so the three reads check the file alone, the environment
    // over the file, and an empty environment value falling back to the file.
    winhost::SetSystemSetting(s.name, "du-fichier");
    EXPECT_EQ(s.read(), "du-fichier");
    setenv(s.name, "de-l-environnement", 1);
    EXPECT_EQ(s.read(), "de-l-environnement");
    setenv(s.name, "", 1);
    EXPECT_EQ(s.read(), "du-fichier");
    // Unset at the end of each round so that no environment value is left for the later checks;
    // the file line stays but names a setting the later rounds do not read.
    unsetenv(s.name);
  }
}

TEST_F(SettingsTest, OnlyTheOwnerReadsTheSettingsFile) {
  // It holds the site's passwords: written by the layer, it is never readable by others,
  // whatever mode it had before.
  prefix.writeHost("settings.txt", "KIT_MAIL_DOMAIN=clinique.ca\n");
  // The mode is opened to 0644 before the write, so the 0600 checked below comes from the write
  // itself and not from how the file was made.
  chmod(winhost::SystemSettingsFile().c_str(), 0644);
  winhost::SetSystemSetting(settings::kSiteAdminPassword, "secret");
  struct stat st {};
  ASSERT_EQ(stat(winhost::SystemSettingsFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(settings::SenderMailDomain(), "clinique.ca");
  EXPECT_EQ(settings::SiteAdminPassword(), "secret");
}

TEST_F(SettingsTest, TheFileIsReadAsTheMachineHasItNow) {
  // Name in other letters, a comment, blanks kept, the last line of a name counts.
  prefix.writeHost("settings.txt",
                   "# réglages\nkit_mail_domain=premier\nKIT_MAIL_DOMAIN= clinique.ca\n"
                   "KIT_MAIL_HOSTS= a.ca , b.ca,\nKIT_INITIAL_DATABASE=SRV1:D:\\Données\\base1.fdb\n");
  // The blank after "=" is kept as part of the value.
  EXPECT_EQ(settings::SenderMailDomain(), " clinique.ca");
  // The blanks around each host are dropped, and the empty entry after the last comma is left out.
  EXPECT_EQ(settings::PresetMailHosts(), (std::vector<std::string>{"a.ca", "b.ca"}));
  EXPECT_EQ(settings::InitialDatabaseText(), "SRV1:D:\\Données\\base1.fdb");
}

TEST_F(SettingsTest, AMalformedLineIsToldByItsNumberNeverByItsText) {
  // A password on each line: the error names the file, the line and, for a line of a
  // known setting, that setting; nothing else of the line.
  const std::string file = winhost::SystemSettingsFile();
  struct Case {
    const char* line;
    const char* setting;  // "" when the line names no known setting
  };
  // Each case line is the third of the file, after a comment and a well-formed line, so the
  // expected text always says "La ligne 3", which also shows that comment lines count in the
  // numbering.
  const Case cases[] = {
      {"KIT_FACTORY_ADMIN_PASSWORD bridgelow", "KIT_FACTORY_ADMIN_PASSWORD"},  // a forgotten "="
      {"kit_site_admin_password:bridgelow", "KIT_SITE_ADMIN_PASSWORD"},        // ":" for "="
      {"  KIT_MAIL_DOMAIN\tbridgelow", "KIT_MAIL_DOMAIN"},
      {"=bridgelow", ""},                                                     // "=" first
      {"   # ancien mot de passe bridgelow", ""},                              // an indented comment
      {"bridgelow", ""},
      {"KIT_SITE_ADMIN_PASSWORDbridgelow", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    prefix.writeHost("settings.txt", std::string("# réglages\nKIT_MAIL_DOMAIN=clinique.ca\n") + c.line + "\n");
    try {
      settings::SenderMailDomain();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // Catching std::exception and then checking the type makes an error of the wrong kind fail
      // this expectation instead of leaving the loop.
      EXPECT_NE(dynamic_cast<const Exception*>(&e), nullptr) << e.what();  // an error of the kit's own
      // For a line that names a known setting, such as "KIT_MAIL_DOMAIN\tbridgelow", the expected
      // text gets " (réglage KIT_MAIL_DOMAIN)"; otherwise nothing is inserted.
      const std::string setting = *c.setting ? std::string(" (réglage ") + c.setting + ")" : std::string();
      EXPECT_EQ(std::string(e.what()), "La ligne 3" + setting + " du fichier des réglages du système " + file +
                                           " n'est pas de la forme NOM=valeur.");
      // Every case line carries "bridgelow", so its absence shows that no text of the line reaches
      // the message.
      EXPECT_EQ(std::string(e.what()).find("bridgelow"), std::string::npos);
    }
  }
  // Writes that would produce such lines are refused: a value with a line break would add a line
  // for another setting, and a name with "=" would be split at the wrong place.
  EXPECT_THROW(winhost::SetSystemSetting(settings::kMailDomain, "a\nKIT_SITE_ADMIN_PASSWORD=x"), winhost::WinError);
  EXPECT_THROW(winhost::SetSystemSetting("KIT=A", "x"), winhost::WinError);
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsToldByItsCauseNeverTakenForNoSetting) {
  // A folder in its place: the settings are there for nobody, and the error says why.
  const std::string file = winhost::SystemSettingsFile();
  std::remove(file.c_str());
  // A folder of the same name makes the read fail with "Is a directory" rather than find no file,
  // which must not be taken for an absent setting.
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    try {
      s.read();
      ADD_FAILURE() << "no error";
    } catch (const ESettingsFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Le fichier des réglages du système " + file + " ne peut pas être lu : Is a directory.");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  EXPECT_THROW(winhost::SetSystemSetting(settings::kMailDomain, "clinique.ca"), winhost::WinError);
  struct stat st {};
  // lstat checks the path itself, so the folder must still be there, not replaced by a file or a
  // link.
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsTest, AByteOrderMarkIsSkippedAndEveryLineEndCounts) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"MarkThenSetting", "\xEF\xBB\xBFKIT_MAIL_DOMAIN=clinique.ca\r\nKIT_REPORT_MAILBOX=m@clinique.ca\r\n"},
      {"MarkThenComment", "\xEF\xBB\xBF# réglages\r\nKIT_MAIL_DOMAIN=clinique.ca\r\nKIT_REPORT_MAILBOX=m@clinique.ca"},
      {"CarriageReturnsAlone", "# réglages\rKIT_MAIL_DOMAIN=clinique.ca\r\rKIT_REPORT_MAILBOX=m@clinique.ca\r"},
      {"MixedLineEnds", "KIT_MAIL_DOMAIN=clinique.ca\n\r\nKIT_REPORT_MAILBOX=m@clinique.ca\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prefix.writeHost("settings.txt", c.text);
    EXPECT_EQ(settings::SenderMailDomain(), "clinique.ca");
    EXPECT_EQ(settings::ReportMailbox(), "m@clinique.ca");
    // A value written into such a file reads back, and the other lines stay.
    winhost::SetSystemSetting(settings::kSiteAdminPassword, "p=q r");
    EXPECT_EQ(settings::SiteAdminPassword(), "p=q r");
    EXPECT_EQ(settings::SenderMailDomain(), "clinique.ca");
    EXPECT_EQ(settings::ReportMailbox(), "m@clinique.ca");
  }
}

TEST_F(SettingsTest, WithoutTheFileOnlyTheOptionalSettingsAnswer) {
  // With the file gone, the optional settings are expected to answer empty instead of failing.
  std::remove(winhost::SystemSettingsFile().c_str());
  EXPECT_TRUE(settings::PresetMailHosts().empty());
  EXPECT_EQ(settings::InitialDatabaseText(), "");
  const std::string file = winhost::SystemSettingsFile();
  const std::string secret = "ne-pas-montrer";
  // The file exists again but gives only another name, so the required reads still fail, and the
  // value written there must not appear in their errors.
  winhost::SetSystemSetting("KIT_AUTRE", secret);  // a file that gives something else
  for (const Required& r : kRequired) {
    SCOPED_TRACE(r.name);
    try {
      r.read();
      ADD_FAILURE() << "no error";
    } catch (const ESettingMissing& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Le réglage ") + r.name + " (" + r.meaning +
                    ") n'est pas donné : inscrivez-le dans la variable d'environnement " + r.name +
                    " ou sur une ligne " + r.name + "=... du fichier des réglages du système " + file + ".");
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos);
    }
  }
}

TEST_F(SettingsTest, APasswordThatTheSiteCodePageCannotHoldIsRefusedByItsName) {
  // Every carried value fits Windows-1252 and must read back unchanged; each refused value has a
  // character outside it.
  const char* const carried[] = {"sécurité1", "Pässwörd", "€uro-cœur"};
  const char* const refused[] = {"łódź-secret", "Ωmega-secret", "clé😀secret"};
  for (const Required& p : {kRequired[0], kRequired[1]}) {
    for (bool fromFile : {false, true}) {
      SCOPED_TRACE(std::string(p.name) + (fromFile ? " in the file" : " in the environment"));
      // Gives the value through the file or through the environment, depending on the round.
      const auto give = [&](const char* value) {
        if (fromFile) winhost::SetSystemSetting(p.name, value);
        else setenv(p.name, value, 1);
      };
      for (const char* value : carried) {
        give(value);
        EXPECT_EQ(p.read(), value);
      }
      for (const char* value : refused) {
        give(value);
        try {
          p.read();
          ADD_FAILURE() << "taken: " << value;
        } catch (const ESettingInvalid& e) {
          EXPECT_EQ(std::string(e.what()),
                    std::string("Le réglage ") + p.name + " (" + p.meaning +
                        ") contient un caractère que le jeu Windows-1252 n'a pas : les programmes Windows "
                        "du site ne pourraient pas donner ce mot de passe.");
          // Each refused value contains "secret", so its absence shows that the value stays out of
          // the message.
          EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
        }
      }
      // The environment is cleared before the file round, since an environment value would
      // otherwise win over the value the file round writes.
      unsetenv(p.name);
    }
  }
}

}  // namespace
