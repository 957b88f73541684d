#include <regex>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

using namespace winhost;

namespace {

const char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

TEST_F(TempPrefixTest, ANewPrefixKnowsTheProgramFilesFolder) {
  EXPECT_EQ(RegReadString(kKey, "ProgramFilesDir"), "C:\\Program Files");
  EXPECT_TRUE(RegKeyExists("software\\microsoft"));  // a parent of a key exists
  EXPECT_TRUE(RegKeyExists("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
}

TEST_F(TempPrefixTest, StringAndDwordValues) {
  const std::string shared = std::string(kKey) + "\\SharedDlls";
  RegWriteDword(shared, "C:\\Windows\\System32\\fbclient.dll", 2);
  RegWriteString("SOFTWARE\\Kit", "Text", "tab\there\nnew line 100%");
  RegWriteString("SOFTWARE\\Kit", "", "default value");
  EXPECT_EQ(RegReadDword(shared, "c:\\windows\\system32\\FBCLIENT.DLL"), 2u);
  EXPECT_EQ(RegReadString("software\\kit", "TEXT"), "tab\there\nnew line 100%");
  EXPECT_EQ(RegReadString("SOFTWARE\\Kit", ""), "default value");
  RegWriteDword(shared, "C:\\Windows\\System32\\fbclient.dll", 4294967295u);
  EXPECT_EQ(RegReadDword(shared, "C:\\Windows\\System32\\fbclient.dll"), 4294967295u);
  EXPECT_TRUE(RegValueExists(shared, "C:\\WINDOWS\\System32\\fbclient.dll"));
  // A value of the other type is not read as this one.
  EXPECT_EQ(RegReadDword("SOFTWARE\\Kit", "Text"), std::nullopt);
  EXPECT_EQ(RegReadString(shared, "C:\\Windows\\System32\\fbclient.dll"), std::nullopt);
}

TEST_F(TempPrefixTest, MissingKeysAndValues) {
  EXPECT_FALSE(RegKeyExists("SOFTWARE\\Nothing"));
  EXPECT_FALSE(RegValueExists("SOFTWARE\\Nothing", "x"));
  EXPECT_EQ(RegReadString("SOFTWARE\\Nothing", "x"), std::nullopt);
  EXPECT_EQ(RegReadDword(kKey, "x"), std::nullopt);
  EXPECT_TRUE(RegCreateKey("SOFTWARE\\Nothing\\Sub"));
  EXPECT_TRUE(RegKeyExists("software\\nothing\\sub"));
  EXPECT_TRUE(RegKeyExists("software\\nothing"));
  EXPECT_FALSE(RegKeyExists("software\\noth"));
  EXPECT_THROW(RegCreateKey("\\"), WinError);
}

TEST_F(TempPrefixTest, AMalformedRegistryLineNamesTheFileAndTheLine) {
  for (const char* line : {"Key\tname\tbinary\t00", "Key\tname\tdword\tten", "Key\tname",
                           "Key\tname\tsz\tbad %zz escape"}) {
    prefix.writeHost("registry.txt", std::string("Good\n") + line + "\n");
    try {
      RegReadString("Good", "x");
      ADD_FAILURE() << line;
    } catch (const WinError& e) {
      EXPECT_NE(std::string(e.what()).find("registry.txt"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
  }
}

TEST_F(TempPrefixTest, TwoProcessesRaisingOneValueBothCount) {
  const std::string line = "\"Z:" + std::string(WINHOST_TEST_HELPER) + "\" reginc:100";
  std::optional<Process> a = Process::Start(line, {});
  std::optional<Process> b = Process::Start(line, {});
  ASSERT_TRUE(a && b);
  {
    // This process takes part too, nested locks included.
    for (int i = 0; i < 50; ++i) {
      RegistryLock outer;
      RegistryLock inner;
      RegWriteDword("SOFTWARE\\Test", "Counter",
                    RegReadDword("SOFTWARE\\Test", "Counter").value_or(0) + 1);
    }
  }
  EXPECT_EQ(a->Wait(), 0u);
  EXPECT_EQ(b->Wait(), 0u);
  EXPECT_EQ(RegReadDword("SOFTWARE\\Test", "Counter"), 250u);
}

TEST_F(TempPrefixTest, EventRecords) {
  EXPECT_TRUE(ReadEventLog().empty());
  ASSERT_TRUE(ReportEvent("Velkarin", kEventError, 3, 1001, "Étape 2 échouée\r\nligne\t2"));
  ASSERT_TRUE(ReportEvent("Orsabel", kEventInformation, 0, 7, ""));
  std::vector<EventRecord> log = ReadEventLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].source, "Velkarin");
  EXPECT_EQ(log[0].type, kEventError);
  EXPECT_EQ(log[0].category, 3);
  EXPECT_EQ(log[0].eventId, 1001u);
  EXPECT_EQ(log[0].text, "Étape 2 échouée\r\nligne\t2");
  EXPECT_TRUE(std::regex_match(log[0].time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(log[1].source, "Orsabel");
  EXPECT_EQ(log[1].type, kEventInformation);
  EXPECT_EQ(log[1].text, "");
  prefix.writeHost("eventlog.txt", "not a record\n");
  EXPECT_THROW(ReadEventLog(), WinError);
}

}  // namespace
