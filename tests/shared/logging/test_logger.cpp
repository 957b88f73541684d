/*
 * Tests the base logger's filtering and line layout through a subclass that records each line
 * handed to WriteLine, together with CurrentLevel at that moment. It also covers the option
 * helpers, and a logger whose WriteLine logs through another logger, checking that both outputs
 * stay whole.
 */
#include <gtest/gtest.h>

#include <regex>

#include "rtl/Classes.h"
#include "shared/uLogger.h"

namespace {

class RecordingLogger : public TLogger {
 public:
  using TLogger::TLogger;
  void WriteLine(const std::string& Line) override {
    lines.push_back(Line);
    // CurrentLevel is read inside WriteLine, so it holds the level of the line being written.
    levels.push_back(CurrentLevel);
  }
  std::vector<std::string> lines;
  std::vector<int> levels;
};

struct FilterCase {
  int niveauMax;
  int logSpecifique;
  int level;
  int number;
  bool passes;
};

class LoggerFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(LoggerFilter, ByLevelAndSpecificNumber) {
  const FilterCase& c = GetParam();
  RecordingLogger logger(static_cast<std::uint8_t>(c.niveauMax), c.logSpecifique, nullptr, false, "", false);
  logger.Log("m", static_cast<std::uint8_t>(c.level), c.number);
  EXPECT_EQ(logger.lines.size(), c.passes ? 1u : 0u);
}

// A line passes when its level does not exceed niveauMax. A logSpecifique of 0 lets any number
// through; any other value lets only that number through, so -1 blocks number 0.
INSTANTIATE_TEST_SUITE_P(Cases, LoggerFilter,
                         ::testing::Values(FilterCase{0, 0, 0, 0, true}, FilterCase{0, 0, 1, 0, false},
                                           FilterCase{255, 0, 255, 0, true}, FilterCase{50, 0, 50, 0, true},
                                           FilterCase{50, 0, 51, 0, false}, FilterCase{255, 0, 5, 7, true},
                                           FilterCase{255, 7, 5, 7, true}, FilterCase{255, 7, 5, 0, false},
                                           FilterCase{255, -1, 5, 0, false}));

struct LayoutCase {
  bool insertTime;
  bool insertLevel;
  int level;
  std::string message;
  std::string pattern;  // the whole line
};

class LoggerLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LoggerLayout, PrefixesAsSwitched) {
  const LayoutCase& c = GetParam();
  RecordingLogger logger(255, 0, nullptr, c.insertTime, kDefaultLogDateFormat, c.insertLevel);
  logger.Log(c.message, static_cast<std::uint8_t>(c.level), 0);
  ASSERT_EQ(logger.lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(logger.lines[0], std::regex(c.pattern))) << logger.lines[0];
  EXPECT_EQ(logger.levels[0], c.level);
}

// Matches year-month-day, then hours, minutes, seconds and milliseconds, as the default date
// format renders a time.
const std::string kTime = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})";

// A line is the time, then ": ", then the three-digit level in brackets and a space, then the
// message. With both switches off an empty message gives an empty line; with the level on, an
// empty message leaves the trailing space.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerLayout,
    ::testing::Values(LayoutCase{true, true, 5, "msg", kTime + R"(: \[005\] msg)"},
                      LayoutCase{false, true, 50, "msg", R"(\[050\] msg)"},
                      LayoutCase{false, true, 200, "", R"(\[200\] )"},
                      LayoutCase{false, true, 250, "x", R"(\[250\] x)"},
                      LayoutCase{true, false, 0, "msg", kTime + ": msg"},
                      LayoutCase{false, false, 9, "", ""},
                      LayoutCase{true, true, 7, "", kTime + R"(: \[007\] )"}));

TEST(Logger, CustomDateFormatAndCurrentLevelOfEachLine) {
  // The quoted literal in the format is copied as is, so 'T'hh renders as T followed by two hour
  // digits.
  RecordingLogger logger(255, 0, nullptr, true, "'T'hh", false);
  logger.Log("a", 3, 0);
  logger.Log("b", 250, 0);
  ASSERT_EQ(logger.lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(logger.lines[1], std::regex(R"(T\d{2}: b)"))) << logger.lines[1];
  EXPECT_EQ(logger.levels, (std::vector<int>{3, 250}));
  // CurrentLevel keeps the level of the last line after logging ends.
  EXPECT_EQ(logger.CurrentLevel, 250);
}

TEST(Logger, OptionValuesAndBooleans) {
  TStringList options{"FileName=a=b", "Flag", "Empty="};
  // OptionValue returns what follows the first '=' of the entry at the index; an entry without
  // '=', or index -1, gives an empty string.
  EXPECT_EQ(OptionValue(options, 0), "a=b");
  EXPECT_EQ(OptionValue(options, 1), "");
  EXPECT_EQ(OptionValue(options, -1), "");
  // OptionIsTrue is false only for the exact text "False"; other spellings, "0" and the empty
  // string count as true.
  for (const char* v : {"True", "false", "0", "", "FALSE"}) EXPECT_TRUE(OptionIsTrue(v)) << v;
  EXPECT_FALSE(OptionIsTrue("False"));
}

}  // namespace

namespace {

// A logger that, while writing a line, logs through another logger of the same thread.
class ForwardingLogger : public TLogger {
 public:
  ForwardingLogger(TLogger& next) : TLogger(255, 0, nullptr, false, "", false), next_(next) {}
  void WriteLine(const std::string& Line) override {
    // Logs into next_ at level 1 before recording, so each outer line starts a nested Log on the
    // inner logger while the outer is still inside its own Log.
    next_.Log("vu : " + Line, 1, 0);
    lines.push_back(Line);
  }
  std::vector<std::string> lines;

 private:
  TLogger& next_;
};

}  // namespace

TEST(LoggerNesting, ALineLoggedWhileAnotherIsWrittenLeavesBothWhole) {
  RecordingLogger inner(255, 0, nullptr, false, "", true);
  ForwardingLogger outer(inner);
  const std::string longMessage(100000, 'x');  // longer than any kept room
  for (const std::string& message : {std::string("première"), longMessage, std::string("dernière")})
    outer.Log(message, 2, 0);
  ASSERT_EQ(outer.lines.size(), 3u);
  EXPECT_EQ(outer.lines[0], "première");
  EXPECT_EQ(outer.lines[1], longMessage);
  EXPECT_EQ(outer.lines[2], "dernière");
  ASSERT_EQ(inner.lines.size(), 3u);
  // The inner logger has level prefixes on, so the forwarded text gains "[001] "; the outer lines
  // stay unprefixed.
  EXPECT_EQ(inner.lines[0], "[001] vu : première");
  EXPECT_EQ(inner.lines[2], "[001] vu : dernière");
}
