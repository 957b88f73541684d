// A whole simulated site upgraded from its 1.5 server to its 2.5 server by one press of
// the driver, and the same site resumed after a backup that failed because the server
// stopped: afterwards the data, the users, the client files, the client library and the
// report mail are all there, and no password was written anywhere.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "shared/FileInfo.h"
#include "shared/Global_File.h"
#include "shared/Global_Settings.h"
#include "sim/Site.h"
#include "tests/site/SiteRun.h"
#include "tests/site/OffscreenQt.h"
#include "tests/support/TempPrefix.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;
using kitsim::Site;

const char kKitClientVersion[] = "2.5.9.27139";

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The stored code of a short password: base64 of the first 12 bytes of its SHA-256.
std::string StoredCode(const std::string& password) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (int i = 0; i < 12; i += 3) {
    const unsigned v = (digest[i] << 16) | (digest[i + 1] << 8) | digest[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  return out;
}

using Summaries = std::map<std::string, kitsim::TableSummary>;
using Passwords = std::map<std::string, kitsim::Value>;  // SECURITE: ID -> MOTDEPASSE

// The program's window, watched: the data as they stand once the users are gone, and
// the backup server stopped when the test asks for it.
class WatchedForm : public TFormVelkarin {
 public:
  explicit WatchedForm(const Site& s) : site(s) {}
  void DeconnexionUsers() override {
    TFormVelkarin::DeconnexionUsers();
    for (std::size_t i = 0; i < site.options().databases.size(); ++i) {
      const std::string path = site.DatabasePath(i);
      before[path] = site.Summaries(path, settings::SiteAdminPassword());
      passwords[path] = Securite(site, path);
    }
  }
  void BackupBD() override {
    if (stopServerInBackup) {
      const std::string out = RunCmdLine("instsvc.exe stop", Site::NewRoot() + "bin", nullptr);
      EXPECT_TRUE(HasPhrase(out, "successfully stopped")) << out;
    }
    TFormVelkarin::BackupBD();
  }
  static Passwords Securite(const Site& site, const std::string& path) {
    kitsim::Connection db(site.server(), Site::HostPath(path), site.Admin(settings::SiteAdminPassword()));
    Passwords out;
    for (const kitsim::Row& r : db.Query("SELECT ID_SECURITE, MOTDEPASSE FROM SECURITE")) out[*r[0]] = r[1];
    return out;
  }

  const Site& site;
  bool stopServerInBackup = false;
  std::map<std::string, Summaries> before;
  std::map<std::string, Passwords> passwords;
};

class SiteMigrationTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    site = std::make_unique<Site>(siterun::StandardSite());
    auto f = std::make_unique<WatchedForm>(*site);
    watched = f.get();
    driver = std::make_unique<siterun::Driver>(site->KitFolder(), site->options().backupFolder,
                                               site->smtpPort(), std::move(f));
    ASSERT_EQ(watched->CheckListBoxRepWin->Items().Count(), 2);
    ASSERT_EQ(watched->CheckListBoxDatabases->Items().Count(), 3);
    driver->TickAll();
  }
  void TearDown() override {
    driver.reset();
    site.reset();
  }

  std::vector<fs::path> Mails() const {
    std::vector<fs::path> out;
    if (fs::exists(site->smtpFolderHost()))
      for (const auto& e : fs::directory_iterator(site->smtpFolderHost()))
        if (e.path().extension() == ".eml") out.push_back(e.path());
    return out;
  }
  std::string ScreenText() const {
    std::string all;
    for (const std::string& l : driver->Screen()) all += l + "\n";
    return all;
  }
  static std::string Version(const std::string& winPath) {
    std::uint32_t ms = 0, ls = 0;
    return GetFileVersion(winPath, ms, ls) ? FormatFileVersion(ms, ls, false) : "none";
  }
  // Relative path (lower case) -> bytes of every file under a host folder.
  static std::map<std::string, std::string> Files(const std::string& hostFolder) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(hostFolder))
      if (e.is_regular_file()) out[Lower(fs::relative(e.path(), hostFolder).string())] = ReadHost(e.path());
    return out;
  }

  void ExpectMigrated();

  std::unique_ptr<Site> site;
  WatchedForm* watched = nullptr;
  std::unique_ptr<siterun::Driver> driver;
};

void SiteMigrationTest::ExpectMigrated() {
  const std::string password = settings::SiteAdminPassword();
  SCOPED_TRACE(ScreenText());

  // The run went through: every step unticked, the report sent.
  EXPECT_TRUE(driver->OnScreen("Fin - Envoi Email"));
  for (int i = 0; i < TFormVelkarin::kStepCount; ++i) EXPECT_FALSE(watched->CheckListBoxToDo->Checked(i)) << i;
  EXPECT_EQ(watched->LabelEtapeEnCours->Caption().rfind("Terminé à ", 0), 0u);

  // The 2.5 server on the old port, with the site administrator password only.
  EXPECT_EQ(site->ServiceRoot(password), Site::NewRoot());
  EXPECT_FALSE(site->ServerAnswers(settings::FactoryAdminPassword()));

  // Every database at its own path with the same data; its 1.5 file and its backup kept.
  ASSERT_EQ(watched->before.size(), 3u);
  ASSERT_EQ(watched->DatabaseCount(), 3);
  for (int n = 0; n < watched->DatabaseCount(); ++n) {
    // The backup file is named by the item's number in the window's list.
    const std::string item = watched->DatabaseItem(n);
    const std::string path = item.substr(item.find(':') + 1);
    const auto spec = *std::find_if(site->options().databases.begin(), site->options().databases.end(),
                                    [&](const kitsim::SiteDatabase& d) { return d.winPath == path; });
    SCOPED_TRACE(path);
    EXPECT_TRUE(winhost::FileExists(path + ".bkp15"));
    EXPECT_TRUE(winhost::FileExists(site->KitFolder() + "\\Database" + std::to_string(n) + ".fbk"));
    Summaries now = site->Summaries(path, password);
    Summaries was = watched->before.at(path);
    ASSERT_EQ(now.size(), was.size());
    ASSERT_GT(now.at("PATIENT").rows, 0u);
    EXPECT_EQ(now.at("SECURITE").rows, was.at("SECURITE").rows);
    if (!spec.interface) {  // the role-grant tool changed the short passwords only
      now.erase("SECURITE");
      was.erase("SECURITE");
    }
    EXPECT_EQ(now, was);
  }

  // Users user_N with their role; short stored passwords re-encoded, the others unchanged.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string path = site->DatabasePath(i);
    const Passwords& old = watched->passwords.at(path);
    ASSERT_FALSE(old.empty());
    const Passwords now = WatchedForm::Securite(*site, path);
    for (const auto& [id, stored] : old) {
      SCOPED_TRACE(path + " " + id);
      const std::string text = stored.value_or("");
      const bool encoded = text.size() < 16 && std::stoi(id) < 90000;
      EXPECT_EQ(now.at(id), encoded ? kitsim::Value(StoredCode(text)) : stored);
      kitsim::Credentials user{"USER_" + id, password, "ROLE_ADMINISTRATEUR"};
      kitsim::Connection db(site->server(), Site::HostPath(path), user);
      const std::vector<kitsim::Row> role = db.Query("SELECT CURRENT_ROLE FROM RDB$DATABASE");
      ASSERT_EQ(role.size(), 1u);
      EXPECT_EQ(role[0][0].value_or(""), "ROLE_ADMINISTRATEUR");
    }
  }
  EXPECT_EQ(StoredCode(""), "47DEQpj8HBSa+/TI");

  // The kit's client files in every application folder's "Util".
  const auto kitFiles = Files(Site::HostPath(site->KitFolder() + "\\WinUtil"));
  ASSERT_EQ(kitFiles.size(), 8u);
  for (const std::string& folder : site->AppFolders()) {
    auto util = Files(Site::HostPath(folder + "\\Util"));
    for (const auto& [name, bytes] : kitFiles) EXPECT_EQ(util[name], bytes) << folder << " " << name;
  }

  // The kit's client library in the system folder; the old one set aside; the 2.5
  // client's runtime package run once by the Windows Installer.
  const std::string systemLibrary = winhost::SystemDir() + "\\fbclient.dll";
  EXPECT_EQ(Version(systemLibrary), kKitClientVersion);
  EXPECT_EQ(Version(systemLibrary + ".del"), site->options().systemClientVersion);
  const std::string firstFolder = watched->FolderItem(0);
  EXPECT_EQ(site->MsiexecCalls(),
            std::vector<std::string>{"/i " + firstFolder + "\\util\\Firebird\\vccrt8_Win32.msi /passive"});

  // The report mail.
  const std::vector<fs::path> mails = Mails();
  ASSERT_EQ(mails.size(), 1u);
  const std::string mail = ReadHost(mails[0]);
  EXPECT_NE(mail.find("Nouveau client Firebird 2.5"), std::string::npos);
  fs::path from = mails[0];
  from.replace_extension(".from");
  const auto folderSpec = *std::find_if(site->options().appFolders.begin(), site->options().appFolders.end(),
                                        [&](const kitsim::SiteAppFolder& f) { return f.winPath == firstFolder; });
  EXPECT_EQ(ReadHost(from), folderSpec.noClient + "@" + settings::SenderMailDomain());

  // No password in any file of the machine but the databases and the machine's settings
  // file, where the passwords are given.
  const std::set<std::string> binary = {".fdb", ".fbk", ".bkp15", ".exe", ".dll", ".msg", ".msi", ".so"};
  int scanned = 0;
  for (const auto& e : fs::recursive_directory_iterator(prefix.path())) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    if (fs::relative(e.path(), prefix.path()).string().rfind("sim/", 0) == 0) continue;  // the simulation's own
    if (e.path() == fs::path(winhost::SystemSettingsFile())) continue;
    if (binary.count(Lower(e.path().extension().string())) || e.file_size() > 16 * 1024 * 1024) continue;
    const std::string text = ReadHost(e.path());
    if (text.find("\x7f" "ELF") == 0) continue;
    ++scanned;
    // The kit's files are UTF-8 or Windows-1252 text: neither form of either password.
    for (const std::string& secret : {password, settings::FactoryAdminPassword()})
      for (const std::string& form : {secret, winhost::Utf8ToAnsi(secret)})
        EXPECT_EQ(text.find(form), std::string::npos) << e.path();
  }
  EXPECT_GT(scanned, 10);
  EXPECT_EQ(ScreenText().find(password), std::string::npos);
}

// The site's SYSDBA password: the example one of the settings file, or one with accented
// letters (given in the environment, as every program of the run then reads it).
class SiteMigrationWithPassword : public SiteMigrationTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv(settings::kSiteAdminPassword)) saved_ = v;
    if (*GetParam() != '\0') setenv(settings::kSiteAdminPassword, GetParam(), 1);
    SiteMigrationTest::SetUp();
  }
  void TearDown() override {
    SiteMigrationTest::TearDown();
    if (saved_) setenv(settings::kSiteAdminPassword, saved_->c_str(), 1);
    else unsetenv(settings::kSiteAdminPassword);
  }
  std::optional<std::string> saved_;
};

TEST_P(SiteMigrationWithPassword, OnePressMigratesTheWholeSite) {
  if (*GetParam() != '\0') {
    ASSERT_EQ(settings::SiteAdminPassword(), GetParam());
  }
  driver->Press();
  ExpectMigrated();
  EXPECT_EQ(driver->op().Texts(),
            std::vector<std::string>{"Avez-vous reconfiguré le path du gbak dans Ferrosk et redémarré tous les services ?"});
}

INSTANTIATE_TEST_SUITE_P(SitePasswords, SiteMigrationWithPassword, ::testing::Values("", "sécurité1"),
                         [](const auto& p) { return std::string(*p.param != '\0' ? "Accented" : "Example"); });

TEST_F(SiteMigrationTest, FailedBackupIsResumedFromItsStep) {
  watched->stopServerInBackup = true;
  driver->Press();
  {
    SCOPED_TRACE(ScreenText());
    EXPECT_EQ(watched->LabelEtapeEnCours->Caption(), "Backup des BD");
    for (int i = 0; i < TFormVelkarin::kStepCount; ++i) EXPECT_EQ(watched->CheckListBoxToDo->Checked(i), i >= 5) << i;
    EXPECT_FALSE(driver->OnScreen("Fin - Envoi Email"));
    EXPECT_TRUE(driver->OnScreen(" >>>>>>>>>>>>>>>>>> ERREUR :"));
    EXPECT_TRUE(Mails().empty());
  }

  // The fault cleared: the service runs again; the next press starts at the backup.
  watched->stopServerInBackup = false;
  const std::string out = RunCmdLine("instsvc.exe start", Site::NewRoot() + "bin", nullptr);
  ASSERT_TRUE(TFormVelkarin::HasPhrase(out, "successfully started")) << out;
  const int firstRunLines = static_cast<int>(driver->Screen().size());
  driver->Press();
  const std::vector<std::string> screen = driver->Screen();
  const std::vector<std::string> second(screen.begin() + firstRunLines, screen.end());
  auto started = [&](const std::string& caption) {
    return std::find(second.begin(), second.end(), "Début Étape " + caption) != second.end();
  };
  for (int i = 0; i < TFormVelkarin::kStepCount; ++i)
    EXPECT_EQ(started(TFormVelkarin::kStepCaptions[i]), i >= 5) << TFormVelkarin::kStepCaptions[i];
  ExpectMigrated();
}

}  // namespace
