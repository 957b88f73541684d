/*
 * Tests the memory logger, which holds lines in its Lines list and writes them to its file in
 * blocks. In the default buffer mode it writes when MaxLigne lines have gathered and again at
 * destruction; in keep-last mode it writes only when a line reaches the dump level. Options also
 * set append behaviour. Errors in options or file name arise at construction, and a failed
 * write-out raises while keeping the lines.
 */
#include <gtest/gtest.h>

#include "LoggingTest.h"
#include "rtl/SysUtils.h"
#include "shared/uMemoryLogger.h"

namespace {

class MemoryLoggerTest : public LoggingTest {
 protected:
  static std::unique_ptr<TMemoryLogger> Make(const TStringList& options) {
    return std::make_unique<TMemoryLogger>(255, 0, &options, false, "", false);
  }
  static std::vector<std::string> Numbered(int from, int to) {
    std::vector<std::string> r;
    for (int i = from; i <= to; ++i) r.push_back("line " + std::to_string(i));
    return r;
  }
};

TEST_F(MemoryLoggerTest, WriteWhenFullWithTheDefaults) {
  auto logger = Make(Options({"FileName=mem.log"}));
  EXPECT_EQ(logger->MaxLigne, 1024);
  // The first 1023 lines stay in memory; the 1024th fills the buffer and the whole block is
  // written at once.
  for (int i = 1; i <= 1023; ++i) logger->Log("line " + std::to_string(i), 200, 0);
  EXPECT_EQ(Lines("C:\\Kit\\mem.log").size(), 0u);
  logger->Log("line 1024", 200, 0);
  EXPECT_EQ(Lines("C:\\Kit\\mem.log"), Numbered(1, 1024));
  for (int i = 1025; i <= 1500; ++i) logger->Log("line " + std::to_string(i), 200, 0);
  // The 476 lines from 1025 to 1500 wait in memory after the first block.
  EXPECT_EQ(logger->Lines.Count(), 476);
  logger.reset();  // the rest goes out at destruction
  EXPECT_EQ(Lines("C:\\Kit\\mem.log"), Numbered(1, 1500));
}

TEST_F(MemoryLoggerTest, KeepLastWritesTheLinesBeforeAnImportantOne) {
  // Keep-last mode with room for three lines: older lines are dropped as new ones arrive. A line
  // at level 5 or lower writes the kept lines, itself included, then empties the list.
  auto logger = Make(Options({"FileName=mem.log", "DumpType=Last", "MaxLigne=3", "NiveauDump=5"}));
  const int levels[] = {250, 250, 200, 250};
  for (int i = 0; i < 4; ++i) logger->Log("line " + std::to_string(i + 1), static_cast<std::uint8_t>(levels[i]), 0);
  EXPECT_EQ(logger->Lines.Lines(), Numbered(2, 4));
  EXPECT_EQ(Lines("C:\\Kit\\mem.log").size(), 0u);
  logger->Log("line 5", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\mem.log"), Numbered(3, 5));
  EXPECT_EQ(logger->Lines.Count(), 0);
  logger->Log("line 6", 250, 0);
  logger.reset();  // kept lines are dropped at destruction
  EXPECT_EQ(Lines("C:\\Kit\\mem.log"), Numbered(3, 5));
}

TEST_F(MemoryLoggerTest, ModeAndDumpLevelTable) {
  struct Case {
    std::vector<std::string> options;
    int level;
    bool written;
  };
  // In keep-last mode a line is written at once only if its level does not exceed NiveauDump. In
  // buffer mode with MaxLigne 2, one line is not enough to start a write.
  const Case cases[] = {
      {{"DumpType=buffer"}, 1, false},                 // lower case: keep-last mode, NiveauDump 0
      {{"DumpType=buffer"}, 0, true},
      {{"DumpType=x", "NiveauDump=-1"}, 0, false},    // never writes
      {{"DumpType=Buffer", "MaxLigne=1"}, 250, true},  // each line at once
      {{"MaxLigne=2"}, 250, false},
  };
  for (const Case& c : cases) {
    winhost::DeleteFile("C:\\Kit\\mem.log");
    TStringList options{"FileName=mem.log"};
    for (const auto& o : c.options) options.Add(o);
    auto logger = Make(options);
    logger->Log("l", static_cast<std::uint8_t>(c.level), 0);
    EXPECT_EQ(Lines("C:\\Kit\\mem.log").size(), c.written ? 1u : 0u) << options.CommaText();
    // Clears what stayed buffered so the logger's destruction does not write it into the file the
    // next case checks.
    logger->Lines.Clear();
  }
}

TEST_F(MemoryLoggerTest, EachBlockLosesTrailingBlanksOfItsLastLine) {
  auto logger = Make(Options({"FileName=mem.log", "MaxLigne=2"}));
  logger->Log("a  ", 5, 0);
  logger->Log("b \t ", 5, 0);
  logger->Log("c", 5, 0);
  logger->Log("d", 5, 0);
  // Only the last line of each two-line block is right-trimmed: "a  " keeps its spaces, while "b
  // \t " loses its blanks.
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\mem.log"), "a  \r\nb\r\nc\r\nd\r\n");
}

TEST_F(MemoryLoggerTest, ExistingFileIsContinuedUnlessDoAppendFalse) {
  // DoAppend=True, or no DoAppend option at all, continues the existing file.
  for (const auto& [option, kept] : {std::pair<std::string, bool>{"DoAppend=True", true}, {"X=y", true},
                                     {"DoAppend=False", false}}) {
    winhost::WriteFile("C:\\Kit\\mem.log", "earlier\r\n");
    auto logger = Make(Options({"FileName=mem.log", option, "MaxLigne=1"}));
    logger->Log("now", 5, 0);
    EXPECT_EQ(Lines("C:\\Kit\\mem.log"),
              (kept ? std::vector<std::string>{"earlier", "now"} : std::vector<std::string>{"now"}))
        << option;
  }
}

TEST_F(MemoryLoggerTest, DeletedFileIsCreatedAgainAtTheNextWriteOut) {
  auto logger = Make(Options({"FileName=mem.log", "MaxLigne=1"}));
  logger->Log("one", 5, 0);
  ASSERT_TRUE(winhost::DeleteFile("C:\\Kit\\mem.log"));
  // The write-out after the deletion creates the file again, holding only the new block.
  logger->Log("two", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\mem.log"), std::vector<std::string>{"two"});
}

TEST_F(MemoryLoggerTest, OptionErrorsAndNoFile) {
  try {
    Make(Options({"MaxLigne=many"}));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "MemoryLogger : Paramètre MaxLigne doit être un entier");
  }
  try {
    // A bad NiveauDump raises EConvertError with the conversion's own message rather than a logger
    // message.
    Make(Options({"NiveauDump=x"}));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid integer value");
  }
  EXPECT_THROW(Make(Options({"FileName=?nope?"})), Exception);
  EXPECT_THROW(Make(Options({"FileName=Missing\\mem.log"})), EInOutError);
  // Without a file the lines are buffered and discarded at each write-out.
  auto noFile = Make(Options({"MaxLigne=2"}));
  noFile->Log("a", 5, 0);
  noFile->Log("b", 5, 0);
  EXPECT_EQ(noFile->Lines.Count(), 0);
}

TEST_F(MemoryLoggerTest, FailedWriteOutKeepsTheLines) {
  auto logger = Make(Options({"FileName=mem.log", "MaxLigne=2"}));
  ASSERT_TRUE(winhost::DeleteFile("C:\\Kit\\mem.log"));
  ASSERT_TRUE(winhost::CreateDir("C:\\Kit\\mem.log"));
  logger->Log("a", 5, 0);
  // The second line fills the two-line block. The write-out fails because a folder holds the
  // file's name, so it raises EInOutError while both lines stay buffered.
  EXPECT_THROW(logger->Log("b", 5, 0), EInOutError);
  EXPECT_EQ(logger->Lines.Lines(), (std::vector<std::string>{"a", "b"}));
  logger.reset();  // the final write-out fails too, without escaping the destruction
}

}  // namespace
