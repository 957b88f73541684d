// What the tests of steps 1 to 4 share: a simulated site in a fresh prefix, the kit
// folder as the program's folder and the current folder, the application log caught
// in memory, the scripted operator and the window as the program builds it, with its
// service component set up as a run sets it up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fib/pFIB.h"
#include "shared/Global_Settings.h"
#include "sim/Site.h"
#include "tests/migration/VelkarinTestSupport.h"
#include "tests/support/SmtpServer.h"
#include "vcl/Forms.h"

namespace etapes14 {

using velkarintest::CaptureLogger;

// Sets an environment variable for its lifetime (child programs inherit it).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_.empty())
      unsetenv(name_);
    else
      setenv(name_, old_.c_str(), 1);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
};

// The site: two databases, the kit beside them.
inline kitsim::SiteOptions TwoDatabases() {
  kitsim::SiteOptions o;
  o.databases = {{"D:\\Données\\PACS été.fdb"}, {"D:\\Données\\Interface RIS.fdb", true}};
  return o;
}

class SiteStepTest : public ::testing::Test {
 protected:
  // A site for every test of the suite (SiteOnce) or for each test (SiteEach).
  static void SiteOnce(const kitsim::SiteOptions& o) { MakeSite(o, sharedPrefix_, sharedSite_); }
  static void NoSite() {
    sharedSite_.reset();
    sharedPrefix_.reset();
  }
  static void TearDownTestSuite() { NoSite(); }

  void SiteEach(const kitsim::SiteOptions& o) { MakeSite(o, prefix_, site_); }

  kitsim::Site& site() { return site_ ? *site_ : *sharedSite_; }

  void SetUp() override {
    ASSERT_TRUE(site_ || sharedSite_) << "no site";
    OpenKitFolder(site().KitFolder(), log);
  }
  void TearDown() override {
    form.reset();
    FreeAppLogger();
    site_.reset();
    prefix_.reset();
  }

  // The window as the program makes it, its database list set to the given items
  // (connection names, ticked or not) and its service component set up as a run does.
  TFormVelkarin& Open(const std::vector<std::pair<std::string, bool>>& databases) {
    form = std::make_unique<TFormVelkarin>();
    form->DoCreate();
    TStrings& items = form->CheckListBoxDatabases->Items();
    items.Clear();
    for (const auto& [name, ticked] : databases) form->CheckListBoxDatabases->SetChecked(items.Add(name), ticked);
    form->IBServerProperties->ServerName = site().server();
    form->IBServerProperties->Params.Clear();
    form->IBServerProperties->Params.Add("user_name=SYSDBA");
    form->IBServerProperties->Params.Add("password=" + settings::SiteAdminPassword());
    return *form;
  }
  // Both databases of the site, ticked.
  TFormVelkarin& OpenBoth() { return Open({{site().ConnectionName(0), true}, {site().ConnectionName(1), true}}); }

  // Only the given steps (numbers from 1) stay ticked for the next press; the report
  // mail goes to a port where nobody listens.
  void TickOnly(const std::vector<int>& steps) {
    for (int i = 0; i < TFormVelkarin::kStepCount; ++i) {
      bool ticked = false;
      for (int s : steps) ticked = ticked || s == i + 1;
      form->CheckListBoxToDo->SetChecked(i, ticked);
    }
    form->cboSMTP->SetText("127.0.0.1");
    form->FReportMailPort = kittest::SmtpServer::UnusedPort();
  }
  void Press() {
    RunHandler([this] { form->ButtonExecute->Click(); });
  }

  // The lines the step logged through AjouteLog, in order (errors as "!" + text).
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : log->lines) {
      if (level == 200) out.push_back(text);
      if (level == 5) out.push_back("!" + text);
    }
    return out;
  }
  bool WasLogged(const std::string& text) const {
    for (const std::string& l : Logged())
      if (l == text) return true;
    return false;
  }
  // Runs a step routine; the message of its failure, or "" when it went through.
  template <typename F>
  static std::string Failure(F step) {
    try {
      step();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Text files of the site (Windows paths; UTF-8 inside, Windows-1252 on disk).
  static void WriteAnsi(const std::string& winPath, const std::string& text) {
    winhost::WriteFile(winPath, winhost::Utf8ToAnsi(text));
  }
  static std::string ReadAnsi(const std::string& winPath) { return winhost::AnsiToUtf8(winhost::ReadFile(winPath)); }
  static std::vector<std::string> Lines(const std::string& winPath) {
    TStringList l;
    l.LoadFromFile(winPath);
    return l.Lines();
  }

  TScriptedOperator op;
  CaptureLogger* log = nullptr;
  std::unique_ptr<TFormVelkarin> form;

 private:
  static void MakeSite(const kitsim::SiteOptions& o, std::unique_ptr<TempPrefix>& prefix,
                       std::unique_ptr<kitsim::Site>& site) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application->Initialize();
    prefix = std::make_unique<TempPrefix>();
    site = std::make_unique<kitsim::Site>(o);
  }
  std::unique_ptr<TempPrefix> prefix_;
  std::unique_ptr<kitsim::Site> site_;
  static inline std::unique_ptr<TempPrefix> sharedPrefix_;
  static inline std::unique_ptr<kitsim::Site> sharedSite_;
};

}  // namespace etapes14
