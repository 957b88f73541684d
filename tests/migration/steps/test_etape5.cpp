// Step 5 of the driver: the kit's client files into the "Util" folder of every ticked
// application folder, with the count of 8 files as the test of success.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "migration/AjustementFIB_Migration.h"
#include "tests/migration/VelkarinTestSupport.h"
#include "vcl/Forms.h"

namespace {

using velkarintest::kKit;

const char kPacs[] = "C:\\Site\\PACS été.win";
const char kOff[] = "C:\\Site\\Archive.win";
const char kRis[] = "C:\\Site\\RIS 2.win";

// The kit's client files; the first 8 are the kit's, the 9th one too many.
const char* const kKitFiles[] = {
    "Orsabel.exe",           "AppLogger.xml",          "firebird\\fbclient.dll",
    "firebird\\firebird.msg", "firebird\\vccrt8_Win32.msi", "firebird\\icudt30.dll",
    "firebird\\icuin30.dll", "firebird\\icuuc30.dll",   "firebird\\en trop.dll",
};

class CopieDLLTest : public velkarintest::VelkarinTest {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application->Initialize();
    VelkarinTest::SetUp();
  }
  // A "WinUtil" with the first n kit files (none at all: no "WinUtil").
  static void MakeKit(int n) {
    for (int i = 0; i < n; ++i)
      WriteAnsi(std::string(kKit) + "\\WinUtil\\" + kKitFiles[i], std::string("kit:") + kKitFiles[i]);
  }
  // The window with these application folders (created with their "exec") and ticks.
  TFormVelkarin& OpenWith(const std::vector<std::pair<std::string, bool>>& folders) {
    Open();
    TStrings& items = form->CheckListBoxRepWin->Items();
    items.Clear();
    for (const auto& [folder, ticked] : folders) {
      ForceDirectories(folder + "\\exec");
      form->CheckListBoxRepWin->SetChecked(items.Add(folder), ticked);
    }
    return *form;
  }
  // The progress lines of the step (AjouteLog without error), in order.
  std::vector<std::string> Logged() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : log->lines)
      if (level == 200) out.push_back(text);
    return out;
  }
  std::string Failure() {
    try {
      form->CopieDLL();
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }
  static std::string Read(const std::string& winPath) { return winhost::AnsiToUtf8(winhost::ReadFile(winPath)); }
};

struct KitCase {
  const char* name;
  int kitFiles;
  bool utilExists;      // the first folder has its "Util" already
  bool folderGone;      // the first folder was removed after the list was made
  std::string failure;  // "" when the step goes through; else the start of its text
  int copiedThere;      // files in the first folder's "Util" afterwards
};

class CopieDLLCases : public CopieDLLTest, public ::testing::WithParamInterface<KitCase> {};

TEST_P(CopieDLLCases, CountsTheFilesOfEachTickedFolder) {
  const KitCase& c = GetParam();
  MakeKit(c.kitFiles);
  OpenWith({{kPacs, true}, {kOff, false}, {kRis, true}});
  const std::string util = std::string(kPacs) + "\\Util";
  if (c.utilExists) ForceDirectories(util);
  if (c.folderGone) winhost::ShellDelete(kPacs);

  const std::string failure = Failure();
  std::vector<std::string> expected = {"=> Copie des DLL (sous-répertoires Util)"};
  if (!c.utilExists) expected.push_back("Création du répertoire " + util);
  if (c.failure.empty()) {
    EXPECT_EQ(failure, "");
    expected.push_back("Les 8 fichiers obligatoires ont été copiés dans " + util);
    expected.push_back("Création du répertoire " + std::string(kRis) + "\\Util");
    expected.push_back("Les 8 fichiers obligatoires ont été copiés dans " + std::string(kRis) + "\\Util");
  } else {
    EXPECT_EQ(failure, c.failure + " fichier(s) obligatoire(s) n'a pas été copié dans " + util);
  }
  EXPECT_EQ(Logged(), expected);
  // A file that could not be copied leaves the copy's own error line.
  bool copyError = false;
  for (const auto& [level, text] : log->lines) copyError = copyError || (level == 5 && text.rfind("TGlobalFile.Copie(", 0) == 0);
  EXPECT_EQ(copyError, c.folderGone);

  // The files keep their places below "Util"; the unticked folder is never touched and
  // a failure stops before the next ticked folder.
  int there = 0;
  for (int i = 0; i < c.kitFiles; ++i) {
    const std::string copy = util + "\\" + kKitFiles[i];
    if (winhost::FileExists(copy)) {
      EXPECT_EQ(Read(copy), std::string("kit:") + kKitFiles[i]);
      ++there;
    }
  }
  EXPECT_EQ(there, c.copiedThere);
  EXPECT_FALSE(winhost::DirectoryExists(std::string(kOff) + "\\Util"));
  EXPECT_EQ(winhost::FileExists(std::string(kRis) + "\\Util\\firebird\\fbclient.dll"), c.failure.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kits, CopieDLLCases,
    ::testing::Values(KitCase{"EightFilesNewUtil", 8, false, false, "", 8},
                      KitCase{"EightFilesExistingUtil", 8, true, false, "", 8},
                      KitCase{"SevenFiles", 7, false, false, "1", 7},
                      KitCase{"NineFiles", 9, false, false, "-1", 9},
                      KitCase{"NoWinUtil", 0, false, false, "8", 0},
                      KitCase{"ApplicationFolderGone", 8, false, true, "8", 0}),
    [](const ::testing::TestParamInfo<KitCase>& p) { return std::string(p.param.name); });

TEST_F(CopieDLLTest, NoTickedFolderLogsOnlyTheFirstLine) {
  MakeKit(8);
  OpenWith({{kPacs, false}, {kRis, false}});
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(Logged(), std::vector<std::string>{"=> Copie des DLL (sous-répertoires Util)"});
  EXPECT_FALSE(winhost::DirectoryExists(std::string(kPacs) + "\\Util"));
}

TEST_F(CopieDLLTest, OverwritesTheCopiesAndLeavesOtherFilesAlone) {
  MakeKit(8);
  OpenWith({{kPacs, true}});
  const std::string util = std::string(kPacs) + "\\Util";
  WriteAnsi(util + "\\firebird\\fbclient.dll", "ancienne version");
  WriteAnsi(util + "\\Lisez-moi du site.txt", "à garder");
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(Read(util + "\\firebird\\fbclient.dll"), "kit:firebird\\fbclient.dll");
  EXPECT_EQ(Read(util + "\\Lisez-moi du site.txt"), "à garder");
  // A second run copies the kit again over its own copies.
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(Logged().back(), "Les 8 fichiers obligatoires ont été copiés dans " + util);
}

}  // namespace
