// What the tests of steps 6 to 8 share, over the site fixture of the steps: the site as
// steps 1 to 4 leave it (every database file renamed to ".bkp15", the server standing
// in for the new one), a server tool in "bin" replaced for one test, the arguments the
// backup tool received, and the check that the administrator password shows nowhere.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <regex>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fib/pFIB.h"
#include "sim/Site.h"
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapesbd {

namespace fs = std::filesystem;

// A logger for the hub that runs an action at each entry of the given text, as the
// entry is written.
class AtEntry : public TLogger {
 public:
  AtEntry(std::string text, std::function<void()> action)
      : TLogger(255, 0, nullptr, false, "", false), text_(std::move(text)), action_(std::move(action)) {}
  void WriteLine(const std::string& line) override {
    if (line == text_) action_();
  }

 private:
  std::string text_;
  std::function<void()> action_;
};

class SiteBDTest : public etapes14::SiteStepTest {
 protected:
  // The site as steps 1 to 4 leave it, for every test of the suite: the database
  // files set aside under ".bkp15", blanks and accented letters in the database paths,
  // the backup folder and the program folder (the kit folder); the backup tool notes
  // its arguments.
  static void SiteAfterStep4(kitsim::SiteOptions o) {
    o.kitFolder = "D:\\Sites\\Kit de migration";
    o.backupFolder = "D:\\Sauvegardes FBK été";
    SiteOnce(o);
    for (const auto& db : o.databases)
      ASSERT_TRUE(winhost::MoveFile(db.winPath, db.winPath + ".bkp15")) << db.winPath;
    RecordToolArguments();
  }

  // The window with these databases and application folders (ticked or not), the
  // backup folder of the site in its box.
  TFormVelkarin& OpenWith(const std::vector<std::pair<std::string, bool>>& databases,
                          const std::vector<std::pair<std::string, bool>>& folders = {}) {
    Open(databases);
    TStrings& items = form->CheckListBoxRepWin->Items();
    items.Clear();
    for (const auto& [folder, ticked] : folders) form->CheckListBoxRepWin->SetChecked(items.Add(folder), ticked);
    form->cboDBBackup->SetText(site().options().backupFolder);
    return *form;
  }
  // Database i of the site, ticked or not.
  std::pair<std::string, bool> Db(std::size_t i, bool ticked) { return {site().ConnectionName(i), ticked}; }
  // Every database of the site, those given ticked.
  std::vector<std::pair<std::string, bool>> Ticked(std::initializer_list<std::size_t> ticked) {
    std::vector<std::pair<std::string, bool>> out;
    for (std::size_t n = 0; n < site().options().databases.size(); ++n)
      out.push_back(Db(n, std::find(ticked.begin(), ticked.end(), n) != ticked.end()));
    return out;
  }
  // The archived verbose files of the program folder: prefix, a time stamp of 14
  // digits, ".txt".
  std::vector<std::string> Archived(const std::string& prefix) {
    std::vector<std::string> out;
    for (const winhost::FindEntry& e : winhost::FindFiles(ProgramFolder() + prefix + "*.txt"))
      if (std::regex_match(e.name, std::regex(prefix + "[0-9]{14}\\.txt"))) out.push_back(e.name);
    return out;
  }
  // Deletes the files that a pattern of a folder names ("folder\output*.txt").
  static void DeleteAll(const std::string& folder, const std::string& pattern) {
    for (const winhost::FindEntry& e : winhost::FindFiles(folder + pattern)) winhost::DeleteFile(folder + e.name);
  }

  // Folder of the driver's program file, with its backslash (the kit folder here).
  std::string ProgramFolder() { return site().KitFolder() + "\\"; }
  std::string BackupFile(int n) { return site().options().backupFolder + "\\Database" + std::to_string(n) + ".fbk"; }

  // The backup tool of the server's "bin" goes on working but first notes its
  // arguments, one a line, for ToolArguments().
  static void RecordToolArguments() {
    const std::string bin = kitsim::Site::HostPath(kitsim::Site::OldRoot() + "bin");
    fs::rename(bin + "/gbak.exe", bin + "/gbak-site.exe");
    WriteScript(bin + "/gbak.exe", "printf '%s\\n' \"$@\" > '" + ArgumentsFile() + "'\nexec '" + bin +
                                       "/gbak-site.exe' \"$@\"\n");
  }
  static std::string ArgumentsFile() { return winhost::PrefixDir() + "/sim/gbak-arguments"; }
  static std::vector<std::string> ToolArguments() {
    std::vector<std::string> out;
    std::ifstream in(ArgumentsFile());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // For one test, the server's "bin" holds this shell script as the backup tool.
  class ToolReplaced {
   public:
    explicit ToolReplaced(const std::string& script)
        : tool_(kitsim::Site::HostPath(kitsim::Site::OldRoot() + "bin") + "/gbak.exe") {
      fs::rename(tool_, tool_ + ".kept");
      WriteScript(tool_, script);
    }
    ~ToolReplaced() { fs::rename(tool_ + ".kept", tool_); }
    ToolReplaced(const ToolReplaced&) = delete;
    ToolReplaced& operator=(const ToolReplaced&) = delete;

   private:
    std::string tool_;
  };

  // The on-screen log, every line.
  std::vector<std::string> Screen() const {
    std::vector<std::string> out;
    const TStrings& lines = form->MemoEnCours->Lines();
    for (int i = 0; i < lines.Count(); ++i) out.push_back(lines.Get(i));
    return out;
  }

  // The administrator password is in no line of the on-screen log, of the application
  // log or of a log file of the kit folder, nor in the failure text.
  void ExpectNoPassword(const std::string& failure = "") {
    const std::string password = settings::SiteAdminPassword();
    for (const std::string& l : Screen()) EXPECT_EQ(l.find(password), std::string::npos) << l;
    for (const auto& [level, text] : log->lines) EXPECT_EQ(text.find(password), std::string::npos) << level << text;
    for (const winhost::FindEntry& e : winhost::FindFiles(site().KitFolder() + "\\*.log"))
      EXPECT_EQ(ReadAnsi(site().KitFolder() + "\\" + e.name).find(password), std::string::npos) << e.name;
    EXPECT_EQ(failure.find(password), std::string::npos) << failure;
  }

 private:
  static void WriteScript(const std::string& host, const std::string& body) {
    std::ofstream(host) << "#!/bin/sh\n" << body;
    fs::permissions(host, fs::perms::owner_all);
  }
};

}  // namespace etapesbd
