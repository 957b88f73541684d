/*
 * Covers the shared helpers of the global unit: making a file name absolute against a base folder,
 * and expanding keyword masks in log file names. It also covers the single global file object, the
 * station name built from the session, and the lookup of program parameters. Session settings and
 * program arguments are set through the test host before each call.
 */
#include <gtest/gtest.h>

#include <regex>

#include "LoggingTest.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Computer.h"

namespace {

struct AbsoluteCase {
  std::string name;
  std::string base;
  std::string expected;  // empty: the wrapped error
};

class AbsoluteNames : public TempPrefixTest, public ::testing::WithParamInterface<AbsoluteCase> {};

// Expected names are compared directly; otherwise the call must raise, and its message carries the
// name and base exactly as passed.
TEST_P(AbsoluteNames, AgainstTheBaseFolder) {
  const AbsoluteCase& c = GetParam();
  if (!c.expected.empty()) {
    EXPECT_EQ(GlobalFile().GetAbsoluteFileName(c.name, c.base), c.expected);
    return;
  }
  try {
    GlobalFile().GetAbsoluteFileName(c.name, c.base);
    FAIL() << c.name;
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Erreur GetAbsoluteFileName(" + c.name + "," + c.base + ")");
  }
}

// Blank names give the base with a trailing backslash, and names are trimmed. "." and ".." steps
// resolve against the base, but ".." may not climb past the drive root. A root-relative name takes
// the base's drive, which a UNC base lacks, so it fails. Drive-qualified and UNC names come back
// unchanged, and the base itself is normalised.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsoluteNames,
    ::testing::Values(AbsoluteCase{"", "C:\\Prog", "C:\\Prog\\"}, AbsoluteCase{"  \t", "C:\\Prog", "C:\\Prog\\"},
                      AbsoluteCase{" log.txt ", "C:\\Prog", "C:\\Prog\\log.txt"},
                      AbsoluteCase{"log.txt", "C:\\Prog\\", "C:\\Prog\\log.txt"},
                      AbsoluteCase{".\\Logs\\a.txt", "C:\\Prog", "C:\\Prog\\Logs\\a.txt"},
                      AbsoluteCase{".\\.\\a.txt", "C:\\Prog", "C:\\Prog\\a.txt"},
                      AbsoluteCase{"..\\Logs\\a.txt", "C:\\Prog\\Bin", "C:\\Prog\\Logs\\a.txt"},
                      AbsoluteCase{"..\\..\\Logs\\a.txt", "C:\\Prog\\Bin\\Sub", "C:\\Prog\\Logs\\a.txt"},
                      AbsoluteCase{"..\\a.txt", "C:\\Prog", "C:\\a.txt"},
                      AbsoluteCase{"..\\a.txt", "C:\\", ""},
                      AbsoluteCase{"..\\..\\a.txt", "C:\\Prog", ""},
                      AbsoluteCase{"\\Logs\\a.txt", "C:\\Prog", "C:\\Logs\\a.txt"},
                      AbsoluteCase{"\\Logs\\a.txt", "\\\\srv\\share", ""},
                      AbsoluteCase{"D:\\a.txt", "C:\\Prog", "D:\\a.txt"},
                      AbsoluteCase{"\\\\srv\\share\\a.txt", "C:\\Prog", "\\\\srv\\share\\a.txt"},
                      AbsoluteCase{"a.txt", "C:\\Prog\\..\\Other\\.", "C:\\Other\\a.txt"}));

TEST(AbsoluteName, RelativeBaseIsTakenFromTheCurrentFolder) {
  TempPrefix prefix;
  winhost::CreateDir("C:\\Work");
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\Work"));
  // A relative base is first resolved against the current folder, here C:\Work, giving
  // C:\Work\Sub\x.log.
  EXPECT_EQ(GlobalFile().GetAbsoluteFileName("x.log", "Sub"), "C:\\Work\\Sub\\x.log");
}

class FileMasks : public LoggingTest {};

TEST_F(FileMasks, KeywordsAndTheDateFlag) {
  struct Case {
    std::string mask;
    std::string pattern;
    bool date;
  };
  // ?DATE? gives eight digits and ?DATEHEURE? fourteen; ?FORMATDATE applies the format written
  // after it, and an empty format yields an empty name. Each date keyword raises the flag.
  const Case cases[] = {
      {"app.log", "app\\.log", false},
      {"Log_?STATION_NAME?_?DATE?.txt", "Log_POSTE1_\\d{8}\\.txt", true},
      {"?EXENAME?.log", "Velkarin\\.log", false},
      {"?FORMATDATEyyyy-mm?", "\\d{4}-\\d{2}", true},
      {"a?DATEHEURE?b", "a\\d{14}b", true},
      {"?FORMATDATE?", "", true},
  };
  for (const Case& c : cases) {
    // The flag starts opposite to the expected value, so the check proves ExpandFileMask sets it
    // in both directions rather than leaving it alone.
    bool date = !c.date;
    std::string r = GlobalFile().ExpandFileMask(c.mask, date);
    EXPECT_TRUE(std::regex_match(r, std::regex(c.pattern))) << c.mask << " -> " << r;
    EXPECT_EQ(date, c.date) << c.mask;
    // The overload without the flag must expand the mask the same way.
    EXPECT_TRUE(std::regex_match(GlobalFile().ExpandFileMask(c.mask), std::regex(c.pattern)));
  }
}

TEST_F(FileMasks, InvalidMasksNameTheCallersMask) {
  const std::string far = "?EXENAME?" + std::string(301, 'x') + "?";
  // Rejected masks are a keyword in lower case, an empty or a 300-character unknown keyword, an
  // unclosed '?', and a '?' left over after a keyword, whether near or 301 characters further on.
  for (const std::string& mask : {std::string("?date?"), std::string("??"), std::string("a?b"),
                                  std::string("?DATE?x?"), "?" + std::string(300, 'x') + "?", far}) {
    try {
      GlobalFile().ExpandFileMask(mask);
      ADD_FAILURE() << mask;
    } catch (const Exception& e) {
      // The message quotes the whole mask as the caller gave it.
      EXPECT_EQ(e.Message(), "FileLogger : Masque de fichier invalide \"" + mask + "\"");
    }
  }
}

TEST_F(FileMasks, TextAfterAKeywordIsKeptUpTo400Characters) {
  // Text after the keyword is cut to 400 characters: the 500 'y' become 400.
  std::string r = GlobalFile().ExpandFileMask("?EXENAME?" + std::string(500, 'y'));
  EXPECT_EQ(r, "Velkarin" + std::string(400, 'y'));
}

TEST(GlobalFileInstance, OneInstanceRecreatedAfterFree) {
  TGlobalFile* first = &GlobalFile();
  EXPECT_EQ(first, &GlobalFile());
  // Freeing twice is allowed, and the next GlobalFile() call builds a new instance.
  FreeGlobalFile();
  FreeGlobalFile();  // nothing left to free
  EXPECT_NO_THROW(GlobalFile().ExpandFileMask("x"));
}

struct StationCase {
  bool remote;
  std::string client;
  std::vector<std::string> args;
  bool useClient;
  bool prefixTS;
  std::string expected;
};

class StationNames : public LoggingTest, public ::testing::WithParamInterface<StationCase> {};

TEST_P(StationNames, FromTheSession) {
  const StationCase& c = GetParam();
  winhost::SetSessionSetting("RemoteSession", c.remote ? "1" : "0");
  winhost::SetSessionSetting("ClientName", c.client);
  SetProgramArguments(c.args);
  EXPECT_EQ(GetStationName(c.useClient, c.prefixTS), c.expected);
}

// Outside a remote session the computer name POSTE1 is used. In a remote session the client name
// is used when asked, with "TS_" in front when asked. The argument NEPASUTILISERPREFIXTS_, in any
// case and with or without a value, brings back the computer name. A 19-character client gives
// "TS_" plus its first 16 characters, and an empty client leaves "TS_" or nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationNames,
    ::testing::Values(
        StationCase{false, "CLIENT7", {}, true, true, "POSTE1"}, StationCase{false, "", {}, false, false, "POSTE1"},
        StationCase{true, "CLIENT7", {}, true, true, "TS_CLIENT7"},
        StationCase{true, "CLIENT7", {}, true, false, "CLIENT7"},
        StationCase{true, "CLIENT7", {}, false, true, "POSTE1"},
        StationCase{true, "CLIENT7", {"NEPASUTILISERPREFIXTS_"}, true, true, "POSTE1"},
        StationCase{true, "CLIENT7", {"x", "nepasutiliserprefixts_=1"}, true, true, "POSTE1"},
        StationCase{true, "ABCDEFGHIJKLMNOPQRS", {}, true, true, "TS_ABCDEFGHIJKLMNOP"},
        StationCase{true, "", {}, true, true, "TS_"}, StationCase{true, "", {}, true, false, ""}));

TEST_F(StationNames, SessionInformationClasses) {
  winhost::SetSessionSetting("ClientName", "CLIENT7");
  // GetClientName answers only in a remote session, even when a client name is set.
  EXPECT_EQ(GetClientName(), "");  // not remote
  winhost::SetSessionSetting("RemoteSession", "1");
  EXPECT_TRUE(IsRemoteSession());
  EXPECT_EQ(GetClientName(), "CLIENT7");
  EXPECT_EQ(GetSessionInfo(10), "CLIENT7");
  // Of the information classes tried, only 10 returns the client name; the others return an empty
  // string.
  for (int unanswered : {1, 4, 8, 9, 12, 255}) EXPECT_EQ(GetSessionInfo(static_cast<std::uint8_t>(unanswered)), "");
}

TEST(ProgramParameters, LookUpByName) {
  // The list form holds no program name, so ParamStr(2) is the second entry "B" and ParamCount
  // counts all five.
  SetProgramArguments(std::vector<std::string>{"A=1", "B", "a=2", "X=a=b", "Blank= v "});
  // Names match without regard to case and end at the first '='. The value keeps everything after
  // it, spaces and further '=' included. A parameter without '=' has an empty value, and a missing
  // one returns false and leaves the output untouched.
  const std::tuple<const char*, bool, const char*> cases[] = {
      {"a", true, "1"}, {"B", true, ""}, {"C", false, "kept"}, {"X", true, "a=b"}, {"blank", true, " v "}};
  for (const auto& [name, found, value] : cases) {
    std::string v = "kept";
    EXPECT_EQ(GetParamValue(name, v), found) << name;
    EXPECT_EQ(v, value) << name;
  }
  EXPECT_TRUE(ParamExists("b"));
  // ParamExists compares names only, so a whole "name=value" string is not found.
  EXPECT_FALSE(ParamExists("A=1"));
  EXPECT_EQ(ParamCount(), 5);
  EXPECT_EQ(ParamStr(2), "B");
  EXPECT_EQ(SelectStr(true, "x", "y") + SelectStr(false, "x", "y"), "xy");
  EXPECT_EQ(SelectInt(false, 1, 2), 2);
  char arg0[] = "prog", arg1[] = "K=v";
  char* argv[] = {arg0, arg1};
  // The argc/argv form is read the same way: "K=v" is found by its lower-case name.
  SetProgramArguments(2, argv);
  std::string v;
  EXPECT_TRUE(GetParamValue("k", v));
  EXPECT_EQ(v, "v");
  // Clears the arguments so later tests do not see them.
  SetProgramArguments(std::vector<std::string>{});
}

}  // namespace
