/*
 * Exercises the file logger: where a relative log name lands, how lines are encoded and prefixed,
 * and what the DoAppend and RenameFileTo options do. It also covers recovery after the file
 * vanishes or cannot be written, and the errors raised at construction or at the first line. Each
 * test builds a logger from an options list, logs a few lines and reads the file back through the
 * fixture's helpers.
 */
#include <gtest/gtest.h>

#include "LoggingTest.h"
#include "rtl/SysUtils.h"
#include "shared/uFileLogger.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PrivateMounts.h"

namespace {

class FileLoggerTest : public LoggingTest {
 protected:
  // Accepts levels up to 255 with no specific-number filter, no time stamp and no level prefix, so
  // file lines hold only the message.
  static std::unique_ptr<TFileLogger> Make(const TStringList& options) {
    return std::make_unique<TFileLogger>(255, 0, &options, false, "", false);
  }
};

TEST_F(FileLoggerTest, RelativeNameLiesInTheProgramFolder) {
  winhost::CreateDir("C:\\Kit\\Logs");
  winhost::CreateDir("C:\\Work");
  winhost::SetCurrentDir("C:\\Work");
  // The current folder is C:\Work, yet the relative name resolves under C:\Kit; the last check
  // proves nothing was created under the current folder.
  auto logger = Make(Options({"FileName=Logs\\app.log"}));
  EXPECT_EQ(logger->LogFileName, "C:\\Kit\\Logs\\app.log");
  EXPECT_TRUE(winhost::FileExists("C:\\Kit\\Logs\\app.log"));  // ready when created
  logger->Log("caf\xc3\xa9", 5, 0);
  logger->Log("two", 5, 0);
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\Logs\\app.log"), "caf\xe9\r\ntwo\r\n");  // Windows-1252
  EXPECT_FALSE(winhost::FileExists("C:\\Work\\Logs\\app.log"));
}

TEST_F(FileLoggerTest, LinesAreWrittenInWindows1252WithTheirLevel) {
  struct Case {
    std::string line;
    std::uint8_t level;
    std::string bytes;
  };
  // The last two cases hold input that cannot be mapped into the single-byte code page, including
  // a cut sequence; it comes out as '?' bytes instead of raising.
  const Case cases[] = {
      {"plain", 0, "[000] plain"},
      {"\xc3\x89tape 6 : termin\xc3\xa9" "e", 7, "[007] \xc9tape 6 : termin\xe9" "e"},
      {"\xe2\x82\xac \xc5\x93uvre", 42, "[042] \x80 \x9cuvre"},
      {"hors page \xe4\xb8\xad!", 200, "[200] hors page ?!"},
      {"coup\xc3 \xc3\xa9\xa9", 255, "[255] coup? \xe9?"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty file and a fresh logger with level prefixes on, so the file
    // holds exactly one line.
    winhost::WriteFile("C:\\Kit\\levels.log", "");
    TStringList options{"FileName=levels.log"};
    TFileLogger logger(255, 0, &options, false, "", true);
    logger.Log(c.line, c.level, 0);
    EXPECT_EQ(winhost::ReadFile("C:\\Kit\\levels.log"), c.bytes + "\r\n") << c.line;
  }
}

TEST_F(FileLoggerTest, DoAppendOnlyFalseEmptiesTheFile) {
  // Only the exact value "False" empties the file; spellings such as "false" or "0" keep it, and
  // when the option is repeated the later entry decides.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false}, {{"DoAppend=True"}, true}, {{"DoAppend=false"}, true}, {{"DoAppend=0"}, true},
      {{"DoAppend=False"}, false}, {{"DoAppend=False", "DoAppend=1"}, true}};
  for (const auto& [extra, kept] : cases) {
    winhost::WriteFile("C:\\Kit\\app.log", "earlier run\r\n");
    TStringList options{"FileName=app.log"};
    for (const auto& o : extra) options.Add(o);
    auto logger = Make(options);
    logger->Log("new", 5, 0);
    EXPECT_EQ(Lines("C:\\Kit\\app.log"),
              (kept ? std::vector<std::string>{"earlier run", "new"} : std::vector<std::string>{"new"}))
        << options.CommaText();
  }
}

TEST_F(FileLoggerTest, RenameFileToSetsThePreviousLogAside) {
  winhost::SetCurrentDir("C:\\Kit");
  winhost::WriteFile("C:\\Kit\\app.log", "previous\r\n");
  {
    // The scope destroys this logger before the second one below opens the same files.
    auto logger = Make(Options({"RenameFileTo=old.log", "FileName=app.log"}));
    logger->Log("new", 5, 0);
  }
  EXPECT_EQ(Lines("C:\\Kit\\old.log"), std::vector<std::string>{"previous"});
  EXPECT_EQ(Lines("C:\\Kit\\app.log"), std::vector<std::string>{"new"});
  // The target exists now: the rename fails silently and the log is emptied.
  auto logger = Make(Options({"RenameFileTo=old.log", "FileName=app.log"}));
  EXPECT_EQ(Lines("C:\\Kit\\old.log"), std::vector<std::string>{"previous"});
  EXPECT_EQ(Lines("C:\\Kit\\app.log"), std::vector<std::string>{});
}

TEST_F(FileLoggerTest, DeletedFileIsCreatedAgainAtTheNextLine) {
  auto logger = Make(Options({"FileName=app.log", "DoAppend=True"}));
  logger->Log("one", 5, 0);
  ASSERT_TRUE(winhost::DeleteFile("C:\\Kit\\app.log"));
  // Deleting the file between lines is not counted as a loss: this line creates the file again and
  // LostLines stays 0.
  logger->Log("two", 5, 0);
  logger->Log("three", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\app.log"), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(logger->LostLines, 0);
}

// A line that cannot be written is lost alone: the logger tries again at the next line,
// and the first line written again says how many were lost and why.
TEST_F(FileLoggerTest, LineThatCannotBeWrittenIsLostAloneAndCounted) {
  auto logger = Make(Options({"FileName=app.log", "DoAppend=True"}));
  logger->Log("one", 5, 0);
  ASSERT_TRUE(winhost::DeleteFile("C:\\Kit\\app.log"));
  ASSERT_TRUE(winhost::CreateDir("C:\\Kit\\app.log"));  // neither appended to nor created
  EXPECT_NO_THROW(logger->Log("lost", 5, 0));
  EXPECT_NO_THROW(logger->Log("lost too", 5, 0));
  ASSERT_TRUE(winhost::RemoveDir("C:\\Kit\\app.log"));
  // The first line that succeeds after the failures is preceded by a report giving the count of
  // lost lines, the file name and the system's error text.
  logger->Log("two", 5, 0);
  logger->Log("three", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\app.log"),
            (std::vector<std::string>{"2 ligne(s) du journal perdue(s) : le fichier C:\\Kit\\app.log n'a pas pu "
                                      "être écrit (Access is denied.)",
                                      "two", "three"}));
}

// The disk of the log fills and is freed again: the lines meanwhile are lost, none in
// part, nothing raises, and the file keeps what it held.
TEST_F(FileLoggerTest, FullDiskLosesItsLinesAndTellsTheirCount) {
  KIT_IN_PRIVATE_MOUNTS();
  kittest::FullDisk disk(winhost::ToHostPath("C:\\Kit\\Logs"));
  TStringList options{"FileName=Logs\\app.log", "DoAppend=True"};
  // Level prefixes are on here, unlike in Make, so every expected line carries one.
  TFileLogger logger(255, 0, &options, false, "", true);
  // Each line needs room of its own on the disk, beyond what the file has taken.
  const std::string tail(5000, '.');
  logger.Log("one " + tail, 200, 0);
  disk.Fill();
  for (const char* lost : {"lost ", "lost too "}) EXPECT_NO_THROW(logger.Log(lost + tail, 200, 0));
  disk.Free();
  logger.Log("two " + tail, 200, 0);
  logger.Log("three", 5, 0);
  // The loss report is logged at level 50, as its "[050]" prefix shows, right before the first
  // line written after the disk is freed.
  EXPECT_EQ(Lines("C:\\Kit\\Logs\\app.log"),
            (std::vector<std::string>{"[200] one " + tail,
                                      "[050] 2 ligne(s) du journal perdue(s) : le fichier C:\\Kit\\Logs\\app.log "
                                      "n'a pas pu être écrit (There is not enough space on the disk.)",
                                      "[200] two " + tail, "[005] three"}));
}

TEST_F(FileLoggerTest, CreationErrors) {
  // No "FileName": every line raises.
  auto noFile = Make(Options({"DoAppend=True"}));
  // A logger with no FileName is built without error; the missing file is only reported when a
  // line is logged, with this message.
  try {
    noFile->Log("x", 5, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Le fichier n'a pas été assigné au FileLogger");
  }
  // A null options list behaves the same: logging raises.
  auto none = std::make_unique<TFileLogger>(255, 0, nullptr, false, "", false);
  EXPECT_THROW(none->Log("x", 5, 0), Exception);
  // Bad masks in FileName or RenameFileTo and a missing folder fail at construction instead; a
  // missing folder raises an in/out error.
  EXPECT_THROW(Make(Options({"FileName=?bad?"})), Exception);
  EXPECT_THROW(Make(Options({"FileName=a.log", "RenameFileTo=?x"})), Exception);
  EXPECT_THROW(Make(Options({"FileName=NoFolder\\a.log"})), EInOutError);
}

TEST_F(FileLoggerTest, LaterOptionWinsAndDatedNamesAreExpandedPerLine) {
  // With FileName given twice the later entry wins, and its ?DATE? keyword sets DateInMask so the
  // name is expanded for each line.
  auto logger = Make(Options({"FileName=first.log", "FileName=?EXENAME?_?DATE?.log"}));
  EXPECT_TRUE(logger->DateInMask);
  std::string today = FormatDateTime("yyyymmdd", Now());
  logger->Log("x", 1, 0);
  EXPECT_FALSE(winhost::FileExists("C:\\Kit\\first.log"));
  // The day may turn between the two readings of the clock: either file holds the line.
  std::string name = "C:\\Kit\\Velkarin_" + today + ".log";
  std::string next = "C:\\Kit\\Velkarin_" + FormatDateTime("yyyymmdd", Now()) + ".log";
  EXPECT_TRUE(Lines(name) == std::vector<std::string>{"x"} || Lines(next) == std::vector<std::string>{"x"});
}

}  // namespace
