// Folder copy and deletion over real files in a fresh prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "shared/uApplicationLogger.h"
#include "shared/uLogger.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// Keeps the lines the hub hands it: "[lvl] message".
class CaptureLogger : public TLogger {
 public:
  // WriteLine receives each line already formatted, so overriding it stores the lines in the
  // test's vector and writes them nowhere else.
  explicit CaptureLogger(std::vector<std::string>& lines)
      : TLogger(255, 0, nullptr, false, kDefaultLogDateFormat, true), lines_(lines) {}
  void WriteLine(const std::string& Line) override { lines_.push_back(Line); }

 private:
  // This refers to the fixture's log_, so TearDown frees the hub before that vector goes away.
  std::vector<std::string>& lines_;
};

class CopieTest : public TempPrefixTest {
 protected:
  // FreeAppLogger runs first so that AppLogger builds a fresh hub whose only logger is the capture
  // logger. The hook counts each time the copy code lets pending messages run.
  void SetUp() override {
    FreeAppLogger();
    AppLogger()->AddLogger(new CaptureLogger(log_));
    SetMessagesHook([this] { ++messageCalls_; });
    // The kit folder becomes the current folder, so a relative source such as ".\\WinUtil\\*.*"
    // resolves under it.
    for (const char* folder : {"C:\\kit", "C:\\kit\\WinUtil", "C:\\dest"}) winhost::CreateDir(folder);
    ASSERT_TRUE(winhost::SetCurrentDir("C:\\kit"));
  }
  void TearDown() override {
    SetMessagesHook(nullptr);
    FreeAppLogger();
  }

  // Creates each missing parent folder before writing the file. The search starts at index 3, past
  // "C:\\", and stops at the last backslash. For example, C:\\kit\\WinUtil\\sub\\c.txt creates
  // C:\\kit, then C:\\kit\\WinUtil, then C:\\kit\\WinUtil\\sub.
  static void Write(const std::string& path, const std::string& text) {
    std::size_t cut = path.rfind('\\');
    for (std::size_t p = path.find('\\', 3); p != std::string::npos && p <= cut; p = path.find('\\', p + 1)) {
      winhost::CreateDir(path.substr(0, p));
    }
    winhost::WriteFile(path, text);
  }
  static std::string Read(const std::string& path) { return winhost::ReadFile(path); }

  // WinUtil: two files, a hidden one, a subfolder with a file and a deeper subfolder.
  static void MakeWinUtil() {
    // These five files are the count of 5 that the copy tests expect.
    Write("C:\\kit\\WinUtil\\a.txt", "A");
    Write("C:\\kit\\WinUtil\\b.dll", "B");
    Write("C:\\kit\\WinUtil\\.hidden", "H");
    Write("C:\\kit\\WinUtil\\sub\\c.txt", "C");
    Write("C:\\kit\\WinUtil\\sub\\deeper\\d.txt", "D");
  }

  // The lines the capture logger received, in order.
  std::vector<std::string> log_;
  // The number of times the messages hook ran since SetUp or since the test last reset it.
  int messageCalls_ = 0;
};

class CopieDestinations : public CopieTest, public ::testing::WithParamInterface<const char*> {};

// The count includes the hidden file and the files in both subfolder levels, and the pre-existing
// a.txt in the destination is replaced.
TEST_P(CopieDestinations, CopiesTreeAndCountsFiles) {
  MakeWinUtil();
  Write("C:\\dest\\a.txt", "old content");  // overwritten
  std::int32_t count = 7;                   // increased from the caller's value
  TGlobalFile::Copie(".\\WinUtil\\*.*", GetParam(), count);
  EXPECT_EQ(count, 7 + 5);
  EXPECT_EQ(Read("C:\\dest\\a.txt"), "A");
  EXPECT_EQ(Read("C:\\dest\\b.dll"), "B");
  EXPECT_EQ(Read("C:\\dest\\.hidden"), "H");
  EXPECT_EQ(Read("C:\\dest\\sub\\c.txt"), "C");
  EXPECT_EQ(Read("C:\\dest\\sub\\deeper\\d.txt"), "D");
  EXPECT_TRUE(log_.empty());
}

// A bare folder, a folder with a wildcard pattern, and a folder spelled in another case must all
// give the same result.
INSTANTIATE_TEST_SUITE_P(Forms, CopieDestinations,
                         ::testing::Values("C:\\dest", "C:\\dest\\*.*", "c:\\DEST"));

// Copying into a subfolder that already exists merges: the file already there stays and the new
// one is added.
TEST_F(CopieTest, ExistingSubfolderIsReused) {
  MakeWinUtil();
  Write("C:\\dest\\sub\\keep.txt", "K");
  EXPECT_EQ(TGlobalFile::CopieFichiers("C:\\kit\\WinUtil\\*.*", "C:\\dest"), 5);
  EXPECT_EQ(Read("C:\\dest\\sub\\keep.txt"), "K");
  EXPECT_EQ(Read("C:\\dest\\sub\\c.txt"), "C");
}

TEST_F(CopieTest, PatternSelectsTopEntriesOnly) {
  Write("C:\\kit\\WinUtil\\one.dll", "1");
  Write("C:\\kit\\WinUtil\\two.txt", "2");
  Write("C:\\kit\\WinUtil\\plugins.dll\\inner.txt", "3");  // a folder matching the pattern
  Write("C:\\kit\\WinUtil\\other\\three.dll", "4");
  EXPECT_EQ(TGlobalFile::CopieFichiers("C:\\kit\\WinUtil\\*.dll", "C:\\dest"), 2);
  EXPECT_TRUE(winhost::FileExists("C:\\dest\\one.dll"));
  EXPECT_TRUE(winhost::FileExists("C:\\dest\\plugins.dll\\inner.txt"));
  EXPECT_FALSE(winhost::FileExists("C:\\dest\\two.txt"));
  EXPECT_FALSE(winhost::DirectoryExists("C:\\dest\\other"));
}

// An empty folder, a pattern with no match and a missing source folder all leave the count
// unchanged, and each still runs the hook exactly once.
TEST_F(CopieTest, NothingToCopyStillLetsMessagesThrough) {
  for (const char* source : {"C:\\kit\\WinUtil\\*.*", "C:\\kit\\WinUtil\\*.none", "C:\\kit\\missing\\*.*"}) {
    messageCalls_ = 0;
    std::int32_t count = 3;
    TGlobalFile::Copie(source, "C:\\dest", count);
    EXPECT_EQ(count, 3) << source;
    EXPECT_EQ(messageCalls_, 1) << source;
  }
}

TEST_F(CopieTest, MessagesAfterEveryTenthFileAndAtFolderEnd) {
  for (int i = 0; i < 25; ++i) Write("C:\\kit\\WinUtil\\f" + std::to_string(i) + ".txt", "x");
  EXPECT_EQ(TGlobalFile::CopieFichiers("C:\\kit\\WinUtil\\*.*", "C:\\dest"), 25);
  EXPECT_EQ(messageCalls_, 3);  // after the 10th, after the 20th, at the end
}

// With a missing destination folder, the first file copy fails. Copie logs one level-5 line naming
// both paths, then raises, and count stays 0. CopieFichiers on the same input returns 0 instead of
// raising.
TEST_F(CopieTest, MissingDestinationLogsAndRaises) {
  Write("C:\\kit\\WinUtil\\a.txt", "A");
  std::int32_t count = 0;
  try {
    TGlobalFile::Copie("C:\\kit\\WinUtil\\*.*", "C:\\nodest", count);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              "Le fichier \"C:\\kit\\WinUtil\\a.txt\" ne peut pas être copié vers \"C:\\nodest\\a.txt\"");
  }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(log_, std::vector<std::string>{
                      "[005] TGlobalFile.Copie(C:\\kit\\WinUtil\\a.txt,C:\\nodest\\a.txt) a échoué."});
  EXPECT_EQ(TGlobalFile::CopieFichiers("C:\\kit\\WinUtil\\*.*", "C:\\nodest"), 0);
}

// A folder in place of sub\\c.txt makes that copy fail one level down. The error leaves the
// recursion, and only that one failure is logged.
TEST_F(CopieTest, FailureDeepInTreeEndsWholeCopy) {
  Write("C:\\kit\\WinUtil\\sub\\c.txt", "C");
  Write("C:\\dest\\sub\\c.txt\\blocker", "");  // a folder where the file should go
  std::int32_t count = 0;
  EXPECT_THROW(TGlobalFile::Copie("C:\\kit\\WinUtil\\*.*", "C:\\dest", count), Exception);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "[005] TGlobalFile.Copie(C:\\kit\\WinUtil\\sub\\c.txt,C:\\dest\\sub\\c.txt) a échoué.");
}

// The files are taken in the order FindFiles lists them, so the blocked one is the third listed.
// Copying stops there: the first two are counted and the fourth is never copied.
TEST_F(CopieTest, ThirdOfFiveFailingLeavesTwoCounted) {
  for (const char* name : {"f1", "f2", "f3", "f4", "f5"}) Write(std::string("C:\\kit\\WinUtil\\") + name, name);
  std::vector<winhost::FindEntry> order = winhost::FindFiles("C:\\kit\\WinUtil\\*.*");
  std::vector<std::string> files;
  for (const auto& e : order) {
    if (!e.directory) files.push_back(e.name);
  }
  ASSERT_EQ(files.size(), 5u);
  winhost::CreateDir("C:\\dest\\" + files[2]);  // the third one in listing order cannot be written
  EXPECT_EQ(TGlobalFile::CopieFichiers("C:\\kit\\WinUtil\\*.*", "C:\\dest"), 2);
  EXPECT_TRUE(winhost::FileExists("C:\\dest\\" + files[1]));
  EXPECT_FALSE(winhost::FileExists("C:\\dest\\" + files[3]));
}

// Listing follows upper-cased names, so RIS.win comes after the blocked PACS.win and is never
// reached.
TEST_F(CopieTest, FilesAreCopiedInTheOrderWindowsListsThem) {
  for (const char* name : {"RIS.win", "b", "PACS.win", "A_"}) Write(std::string("C:\\kit\\WinUtil\\") + name, name);
  winhost::CreateDir("C:\\dest\\PACS.win");  // third in upper-case order: "A_", "b", "PACS.win"
  EXPECT_EQ(TGlobalFile::CopieFichiers("C:\\kit\\WinUtil\\*.*", "C:\\dest"), 2);
  EXPECT_TRUE(winhost::FileExists("C:\\dest\\A_"));
  EXPECT_TRUE(winhost::FileExists("C:\\dest\\b"));
  EXPECT_FALSE(winhost::FileExists("C:\\dest\\RIS.win"));
}

// DeleteFiles removes the folder with everything in it. It returns false once the folder is gone
// or when the path is empty, and the parent folder is left alone.
TEST_F(CopieTest, DeleteFilesRemovesTreeSilently) {
  MakeWinUtil();
  EXPECT_TRUE(DeleteFiles("C:\\kit\\WinUtil"));
  EXPECT_FALSE(winhost::DirectoryExists("C:\\kit\\WinUtil"));
  EXPECT_FALSE(DeleteFiles("C:\\kit\\WinUtil"));
  EXPECT_FALSE(DeleteFiles(""));
  EXPECT_TRUE(winhost::DirectoryExists("C:\\kit"));
}

// Only a delete that carries both the silent and no-confirmation flags runs. A delete without
// them, and any other operation, return false and leave the file in place. The delete also accepts
// a wildcard.
TEST_F(CopieTest, ShellFileOperationOnlyDeletesUnattended) {
  Write("C:\\kit\\x.txt", "x");
  EXPECT_FALSE(ShellFileOperation(FO_DELETE, 0, "C:\\kit\\x.txt", ""));  // would ask
  EXPECT_FALSE(ShellFileOperation(2 /* copy */, FOF_SILENT | FOF_NOCONFIRMATION, "C:\\kit\\x.txt", "C:\\dest"));
  EXPECT_TRUE(winhost::FileExists("C:\\kit\\x.txt"));
  EXPECT_TRUE(ShellFileOperation(FO_DELETE, FOF_SILENT | FOF_NOCONFIRMATION, "C:\\kit\\*.txt", ""));
  EXPECT_FALSE(winhost::FileExists("C:\\kit\\x.txt"));
}

}  // namespace
