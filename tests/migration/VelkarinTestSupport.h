// What the driver's window tests share: a fresh prefix with a kit folder that is the
// program's folder and the current folder, the application log caught in memory, the
// scripted operator, and the window built as the program builds it.
#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "migration/AjustementFIB_Migration.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/uApplicationLogger.h"
#include "shared/uLogger.h"
#include "tests/support/TempPrefix.h"
#include "vcl/Dialogs.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

namespace velkarintest {

// Every message of the application log with its level.
class CaptureLogger : public TLogger {
 public:
  CaptureLogger() : TLogger(255, 0, nullptr, false, "", false) {}
  void WriteLine(const std::string& Line) override { lines.emplace_back(CurrentLevel, Line); }
  std::vector<std::pair<int, std::string>> lines;
  bool Has(int level, const std::string& text) const {
    for (const auto& l : lines)
      if (l.first == level && l.second == text) return true;
    return false;
  }
};

inline const char* const kKit = "C:\\Site\\Kit";

// Makes the kit folder the driver's program folder and working folder, and gives the
// application log one logger that keeps every line (owned by the hub).
inline void OpenKitFolder(const std::string& kit, CaptureLogger*& log) {
  winhost::SetProgramFile(kit + "\\Velkarin.exe");
  ASSERT_TRUE(winhost::SetCurrentDir(kit));
  FreeAppLogger();
  AppLogger()->ClearLoggers();
  log = new CaptureLogger;
  AppLogger()->AddLogger(log);
}

class VelkarinTest : public TempPrefixTest {
 protected:
  void SetUp() override {
    ForceDirectories(kKit);
    OpenKitFolder(kKit, log);
  }
  // A fixed drive D: for the databases of the list (a run refuses a database on a drive
  // that the machine does not have).
  void MapDriveD() {
    std::filesystem::create_directories(prefix.host("drive_d"));
    winhost::SetDrive({'D', winhost::kDriveFixed, 0, prefix.host("drive_d")});
  }
  void TearDown() override {
    form.reset();
    FreeAppLogger();
  }

  // Writes an 8-bit text file (Windows path; UTF-8 text stored as Windows-1252).
  static void WriteAnsi(const std::string& winPath, const std::string& text) {
    ForceDirectories(ExtractFileDir(winPath));
    winhost::WriteFile(winPath, winhost::Utf8ToAnsi(text));
  }
  // An application folder beside the kit with its two site files.
  static void MakeAppFolder(const std::string& winFolder, const std::string& databaseName,
                            const std::string& ibServer2) {
    WriteAnsi(winFolder + "\\exec\\Database.ini", "[Database]\r\nDatabaseName=" + databaseName + "\r\n");
    WriteAnsi(winFolder + "\\exec\\IBServer2.in", ibServer2 + "\r\n");
  }

  // The window as the program makes it (its FormCreate runs here).
  TFormVelkarin& Open() { return Open(std::make_unique<TFormVelkarin>()); }
  TFormVelkarin& Open(std::unique_ptr<TFormVelkarin> f) {
    form = std::move(f);
    form->DoCreate();
    return *form;
  }

  std::vector<std::string> Items(const TStrings& list) const {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
    return out;
  }
  std::vector<bool> Ticks(const TCheckListBox& box) const {
    std::vector<bool> out;
    for (int i = 0; i < box.Items().Count(); ++i) out.push_back(box.Checked(i));
    return out;
  }
  // The on-screen log lines without their "hh:nn:ss : " time.
  std::vector<std::string> Screen() const {
    std::vector<std::string> out;
    const TStrings& lines = form->MemoEnCours->Lines();
    for (int i = 0; i < lines.Count(); ++i) {
      std::string l = lines.Get(i);
      if (l.size() > 11 && l[2] == ':' && l[5] == ':' && l.compare(8, 3, " : ") == 0) l = l.substr(11);
      out.push_back(l);
    }
    return out;
  }
  bool OnScreen(const std::string& text) const {
    for (const std::string& l : Screen())
      if (l == text) return true;
    return false;
  }

  // The operator presses the execute button (errors go to the standard error box).
  void Press() {
    RunHandler([this] { form->ButtonExecute->Click(); });
  }

  TScriptedOperator op;
  CaptureLogger* log = nullptr;
  std::unique_ptr<TFormVelkarin> form;
};

}  // namespace velkarintest
