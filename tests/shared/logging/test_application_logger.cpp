/*
 * Tests the logging hub that AppLogger builds from C:\\Kit\\AppLogger.xml. Each test installs a
 * fixture as that file, then checks the number of loggers, the exact error text when loading
 * fails, or the lines that reach each log file. With no file, the hub is empty and still accepts
 * Log calls. A failed load keeps no hub, so the next AppLogger call reads the file again.
 */
#include <gtest/gtest.h>

#include "LoggingTest.h"
#include "rtl/SysUtils.h"
#include "shared/uFileLogger.h"
#include "shared/uMemoryLogger.h"
#include "shared/uWindowsEventLogger.h"

namespace {

class HubTest : public LoggingTest {
 protected:
  // Writes the fixture's bytes where the hub looks for its configuration, beside the program file
  // that LoggingTest sets.
  void Install(const std::string& fixture) { winhost::WriteFile("C:\\Kit\\AppLogger.xml", Fixture(fixture)); }
};

struct LoadCase {
  std::string fixture;
  int loggers;        // -1: the loading fails
  std::string error;  // the whole error text when it fails
};

class HubLoading : public HubTest, public ::testing::WithParamInterface<LoadCase> {};

// Success cases check only the logger count. Failure cases call AppLogger twice. An empty error
// field means only the "TApplicationLogger : " prefix is compared.
TEST_P(HubLoading, LoggersOrError) {
  const LoadCase& c = GetParam();
  Install(c.fixture);
  if (c.loggers >= 0) {
    ASSERT_NO_THROW(AppLogger()) << c.fixture;
    EXPECT_EQ(AppLogger()->LoggerCount(), c.loggers) << c.fixture;
    return;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {  // no hub is kept: each call loads again
    try {
      AppLogger();
      FAIL() << c.fixture;
    } catch (const Exception& e) {
      if (c.error.empty())
        EXPECT_EQ(e.Message().rfind("TApplicationLogger : ", 0), 0u) << e.Message();
      else
        EXPECT_EQ(e.Message(), c.error);
    }
  }
}

// Errors from the loggers themselves and from value conversions reach the caller with the same
// "TApplicationLogger : " prefix. A value too large for an integer fails as a string-to-integer
// conversion.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, HubLoading,
    ::testing::Values(
        LoadCase{"v12_allstations.xml", 1, ""}, LoadCase{"station_other_app.xml", 1, ""},
        LoadCase{"station_empty_app.xml", 0, ""}, LoadCase{"exename_lower.xml", 0, ""},
        LoadCase{"title_section_1.1.xml", 1, ""}, LoadCase{"title_section_1.2.xml", 0, ""},
        LoadCase{"attribute_filename_1.0.xml", 2, ""}, LoadCase{"attribute_filename_1.2.xml", 2, ""},
        LoadCase{"unknown_class_2.0.xml", 1, ""}, LoadCase{"three_levels.xml", 3, ""},
        LoadCase{"empty.xml", 0, ""},
        LoadCase{"unknown_class_1.2.xml", -1, "TApplicationLogger : Configuration inattendue (TFileLoggers)"},
        LoadCase{"not_well_formed.xml", -1, ""},
        LoadCase{"no_version.xml", -1,
                 "TApplicationLogger : Could not convert variant of type (Null) into type (String)"},
        LoadCase{"no_niveaumax.xml", -1,
                 "TApplicationLogger : Could not convert variant of type (Null) into type (Integer)"},
        LoadCase{"huge_niveaumax.xml", -1,
                 "TApplicationLogger : Could not convert variant of type (OleStr) into type (Integer)"},
        LoadCase{"comment_among_loggers.xml", -1,
                 "TApplicationLogger : Could not convert variant of type (Null) into type (String)"},
        LoadCase{"empty_option.xml", -1,
                 "TApplicationLogger : Element \"FileName\" does not contain a single text node"},
        LoadCase{"bad_maxligne.xml", -1,
                 "TApplicationLogger : MemoryLogger : Paramètre MaxLigne doit être un entier"},
        LoadCase{"bad_boolean.xml", -1,
                 "TApplicationLogger : Could not convert variant of type (OleStr) into type (Boolean)"}));

// GetLogger returns null for an index past the end but raises a list error for a negative index.
TEST_F(HubTest, WithoutTheFileNothingIsLogged) {
  ASSERT_EQ(AppLogger()->LoggerCount(), 0);
  EXPECT_NO_THROW(AppLogger()->Log("nothing", 5, 0));
  EXPECT_EQ(AppLogger()->GetLogger(0), nullptr);
  EXPECT_THROW(AppLogger()->GetLogger(-1), EListError);
}

// Level 250 is written and 251 is filtered out, and the file takes the program's base name with
// .log.
TEST_F(HubTest, EveryProgramWritesAFileNamedAfterItself) {
  Install("v12_allstations.xml");
  AppLogger()->Log("kept", 250, 0);
  AppLogger()->Log("filtered", 251, 0);
  EXPECT_EQ(Lines("C:\\Kit\\Velkarin.log"), std::vector<std::string>{"[250] kept"});
}

// Under version 1.0, a FileName attribute names the log file. Under 1.2 it does not, so the file
// logger has no file and Log raises without creating attr.log. Under 1.0, an option also names the
// file, and option.log receives the line.
TEST_F(HubTest, FileNameAttributeCountsOnlyUnderVersion10) {
  Install("attribute_filename_1.0.xml");
  AppLogger()->Log("v10", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\attr.log"), std::vector<std::string>{"[005] v10"});
  EXPECT_EQ(Lines("C:\\Kit\\mem.log").size(), 1u);  // "MaxLigne" 1 from its attribute
  FreeAppLogger();
  winhost::DeleteFile("C:\\Kit\\attr.log");
  Install("attribute_filename_1.2.xml");
  try {
    AppLogger()->Log("v12", 5, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Le fichier n'a pas été assigné au FileLogger");
  }
  EXPECT_FALSE(winhost::FileExists("C:\\Kit\\attr.log"));
  FreeAppLogger();
  Install("option_overrides_attribute_1.0.xml");
  AppLogger()->Log("option", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\option.log").size(), 1u);
}

// Loggers keep the configuration's order, and each keeps its own maximum level. The third one
// writes nothing at level 5, and these loggers write no level prefix.
TEST_F(HubTest, LoggersInConfigurationOrderWithTheirLevels) {
  Install("three_levels.xml");
  AppLogger()->Log("five", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\a.log"), std::vector<std::string>{"five"});
  EXPECT_EQ(Lines("C:\\Kit\\b.log"), std::vector<std::string>{"five"});
  EXPECT_EQ(Lines("C:\\Kit\\c.log"), std::vector<std::string>{});
  ASSERT_EQ(AppLogger()->LoggerCount(), 3);
  EXPECT_EQ(AppLogger()->GetLogger(1)->NiveauMax, 50);
  EXPECT_EQ(AppLogger()->GetLogger(3), nullptr);
}

// The failing middle logger does not stop the later one: the line reaches a.log and c.log, and the
// error is raised afterwards.
TEST_F(HubTest, AnErrorOfOneLoggerReachesTheCallerOnceTheLaterOnesHaveTheLine) {
  Install("failing_middle.xml");
  try {
    AppLogger()->Log("one", 5, 0);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Le fichier n'a pas été assigné au FileLogger");
  }
  EXPECT_EQ(Lines("C:\\Kit\\a.log"), std::vector<std::string>{"[005] one"});
  EXPECT_EQ(Lines("C:\\Kit\\c.log"), std::vector<std::string>{"[005] one"});
}

// A failed load leaves no hub behind, so replacing the file is enough for the next call to
// succeed.
TEST_F(HubTest, BrokenFileIsReadAgainUntilItLoads) {
  Install("not_well_formed.xml");
  EXPECT_THROW(AppLogger(), Exception);
  Install("v12_allstations.xml");
  ASSERT_EQ(AppLogger()->LoggerCount(), 1);
}

// This fixture sends the first program's line to all.log. After the hub is freed and the program
// file changes to Orsabel.exe, the next load writes orsabel.log instead.
TEST_F(HubTest, StationSectionComesFirst) {
  Install("station_other_app.xml");
  AppLogger()->Log("x", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\all.log"), std::vector<std::string>{"[005] x"});
  EXPECT_FALSE(winhost::FileExists("C:\\Kit\\orsabel.log"));
  FreeAppLogger();
  winhost::SetProgramFile("C:\\Kit\\Orsabel.exe");
  AppLogger()->Log("y", 5, 0);
  EXPECT_EQ(Lines("C:\\Kit\\orsabel.log").size(), 1u);
}

// The fixture picks the Windows event logger and sets the time, level-prefix and date-format
// settings through attributes.
TEST_F(HubTest, LoggerSettingsFromTheAttributes) {
  Install("low_eight_bits.xml");
  ASSERT_EQ(AppLogger()->LoggerCount(), 1);
  TLogger* logger = AppLogger()->GetLogger(0);
  EXPECT_EQ(logger->NiveauMax, 5);  // 261 keeps its low eight bits
  EXPECT_TRUE(logger->InsertTime);
  EXPECT_TRUE(logger->InsertNiveauLog);
  EXPECT_EQ(logger->FormatDateTime, "yyyy-mm-dd hh:nn:ss.zzz");
  EXPECT_NE(dynamic_cast<TWindowsEventLogger*>(logger), nullptr);
}

// Constructing the hub directly raises. AppLogger returns the same hub on each call until it is
// freed.
TEST_F(HubTest, CreatedOnlyThroughAppLogger) {
  try {
    TApplicationLogger hub(nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Vous devez accéder à la classe TApplicationLogger par le biais de la fonction AppLogger");
  }
  EXPECT_EQ(AppLogger(), AppLogger());
}

// Adding the same pointer twice and adding null both leave a single logger. The memory logger's
// line reaches added.log only when the hub is freed, and it carries no level prefix.
TEST_F(HubTest, AddLoggerIgnoresNoneAndDuplicates) {
  TStringList options{"FileName=added.log"};
  auto* logger = new TMemoryLogger(255, 0, &options, false, "", false);
  AppLogger()->AddLogger(logger);
  AppLogger()->AddLogger(logger);
  AppLogger()->AddLogger(nullptr);
  EXPECT_EQ(AppLogger()->LoggerCount(), 1);
  AppLogger()->Log("at the end", 5, 0);
  FreeAppLogger();  // the memory logger writes out when the hub frees it
  EXPECT_EQ(Lines("C:\\Kit\\added.log"), std::vector<std::string>{"at the end"});
}

// In these cases, a title is used only when the program file's base name begins with it, ignoring
// case. Otherwise the upper-cased base name is used.
TEST_F(HubTest, ApplicationNameFromProgramFileAndTitle) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\Kit\\Velkarin.exe", "", "VELKARIN"},
      {"C:\\Kit\\Velkarin2.exe", "Velkarin", "VELKARIN"},
      {"C:\\Kit\\velkarin_test.exe", "VELKARIN", "VELKARIN"},
      {"C:\\Kit\\Orsabel.exe", "Velkarin", "ORSABEL"},
      {"C:\\Kit\\dunmoral.exe", "", "DUNMORAL"}};
  for (const auto& [file, title, expected] : cases) {
    winhost::SetProgramFile(file);
    winhost::SetApplicationTitle(title);
    EXPECT_EQ(TApplicationLogger::ApplicationName(), expected) << file;
  }
}

}  // namespace
