/*
 * Tests the registry and event-log emulation of winhost against a fresh temporary prefix from
 * TempPrefixTest. Keys and value names match without regard to case, and values read back with the
 * type they were written with. The host file registry.txt holds one line per key or value. Several
 * tests write registry.txt or eventlog.txt directly through prefix.writeHost to check how
 * hand-written, marked or broken lines are read. One test starts helper processes to check that
 * RegistryLock serializes a read-modify-write across processes.
 */
#include <regex>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

using namespace winhost;

namespace {

// A key that every new prefix already holds, as the first test checks.
const char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

TEST_F(TempPrefixTest, ANewPrefixKnowsTheProgramFilesFolder) {
  EXPECT_EQ(RegReadString(kKey, "ProgramFilesDir"), "C:\\Program Files");
  EXPECT_TRUE(RegKeyExists("software\\microsoft"));  // a parent of a key exists
  // Key paths match without regard to case, and a leading backslash names the same key.
  EXPECT_TRUE(RegKeyExists("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
}

TEST_F(TempPrefixTest, StringAndDwordValues) {
  const std::string shared = std::string(kKey) + "\\SharedDlls";
  // Value names may contain backslashes and still match case-insensitively; 4294967295 below
  // checks that the whole unsigned 32-bit range survives the round trip.
  RegWriteDword(shared, "C:\\Windows\\System32\\fbclient.dll", 2);
  RegWriteString("SOFTWARE\\Kit", "Text", "tab\there\nnew line 100%");
  // An empty name is the key's default value, kept apart from the named values.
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
  // Creating a key also creates its missing parents, while a mere prefix of a key name (noth) is
  // no key, so paths are compared by whole components.
  EXPECT_TRUE(RegCreateKey("SOFTWARE\\Nothing\\Sub"));
  EXPECT_TRUE(RegKeyExists("software\\nothing\\sub"));
  EXPECT_TRUE(RegKeyExists("software\\nothing"));
  EXPECT_FALSE(RegKeyExists("software\\noth"));
  // A path made only of a separator names no key and is refused with an exception rather than a
  // false result.
  EXPECT_THROW(RegCreateKey("\\"), WinError);
}

TEST_F(TempPrefixTest, AMalformedRegistryLineNamesTheFileAndTheLineButNotItsText) {
  for (const char* line : {"Key\tname\tbinary\t0", "Key\tname\tbinary\tzz", "Key\tname\tdword\tten",
                           "Key\tname", "Key\tname\tsz\tbad %zz escape", "Key\tname\tqword\t2A",
                           "Key\tname\tfloat\t1", "Key\tname\texpand_sz\tC:\\Windows", "\tname\tsz\tx",
                           "\\Key\tname\tsz\tx", "Key\\\tname\tsz\tx", "Ke\ry\tname\tsz\tx"}) {
    SCOPED_TRACE(line);
    prefix.writeHost("registry.txt", std::string("Good\n") + line + "\n");
    try {
      RegReadString("Good", "x");
      ADD_FAILURE() << line;
    } catch (const WinError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(prefix.host("registry.txt")), std::string::npos) << text;
      EXPECT_NE(text.find("line 2 "), std::string::npos) << text;
      EXPECT_EQ(text.find(line), std::string::npos) << text;
      EXPECT_EQ(e.code(), kErrorInvalidData);
    }
  }
}

TEST_F(TempPrefixTest, EveryValueTypeIsWrittenReadAndKeptInItsLine) {
  const char key[] = "SOFTWARE\\Types";
  // Each case pairs a value with the exact text RegWriteValue must leave in registry.txt after the
  // key and a tab.
  struct Case {
    const char* name;
    RegValue value;
    const char* line;  // the value's line in registry.txt
  };
  // sz text is kept readable, with % escapes for tab and percent. Qword bytes appear lowest first.
  // A multi_sz of one plain text is written as that text, and an empty list leaves the field
  // empty. Other multi_sz values are written as hexadecimal, including a single text that itself
  // looks hexadecimal, so reading cannot take it for bytes; expand_sz is hexadecimal here too.
  const Case cases[] = {
      {"Text", {kRegSz, "C:\\Program Files\t100%"}, "Text\tsz\tC:\\Program Files%09100%25"},
      {"Count", {kRegDword, RegDwordData(4294967295u)}, "Count\tdword\t4294967295"},
      {"Big", {kRegQword, RegQwordData(0x0123456789ABCDEFull)}, "Big\tqword\tEFCDAB8967452301"},
      {"Path", {kRegExpandSz, "%SystemRoot%\\é"}, "Path\texpand_sz\t2553797374656D526F6F74255CC3A9"},
      {"One", {kRegMultiSz, RegMultiSzData({"C:\\Program Files"})}, "One\tmulti_sz\tC:\\Program Files"},
      {"Two", {kRegMultiSz, RegMultiSzData({"a", ""})}, "Two\tmulti_sz\t610000"},
      {"Empty", {kRegMultiSz, RegMultiSzData({})}, "Empty\tmulti_sz\t"},
      {"OneEmpty", {kRegMultiSz, RegMultiSzData({""})}, "OneEmpty\tmulti_sz\t00"},
      {"LooksHex", {kRegMultiSz, RegMultiSzData({"6100"})}, "LooksHex\tmulti_sz\t3631303000"},
      {"Bytes", {kRegBinary, std::string("\x00\xFF\x10", 3)}, "Bytes\tbinary\t00FF10"},
      {"Nothing", {kRegNone, ""}, "Nothing\tnone\t"},
  };
  // RegCreateKey writes a line holding only the key; the values then follow in the order written,
  // each repeating the key.
  std::string expected = std::string(key) + "\n";  // the key, made by the first write
  RegCreateKey(key);
  for (const Case& c : cases) {
    RegWriteValue(key, c.name, c.value);
    expected += std::string(key) + "\t" + c.line + "\n";
  }
  // The Z: drive maps the host root, so this reads the raw bytes that the registry code wrote.
  const std::string file = ReadFile("Z:" + prefix.host("registry.txt"));
  // Lines before the key belong to the prefix's default content, so the comparison starts at the
  // key's first line.
  EXPECT_EQ(file.substr(file.find(key)), expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegReadValue(key, c.name), c.value);
    // Text from sz and expand_sz only, a number from dword only.
    const bool text = c.value.type == kRegSz || c.value.type == kRegExpandSz;
    // A refused string read also sets kErrorInvalidData in LastError, besides giving no value.
    EXPECT_EQ(RegReadString(key, c.name).has_value(), text);
    if (!text) {
      EXPECT_EQ(LastError(), kErrorInvalidData);
    }
    EXPECT_EQ(RegReadDword(key, c.name).has_value(), c.value.type == kRegDword);
  }
  // The trailing empty text survives, so a list ending in an empty string round-trips.
  EXPECT_EQ(RegMultiSzTexts(*RegReadValue(key, "Two")), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(RegQwordOf(*RegReadValue(key, "Big")), 0x0123456789ABCDEFull);
  // Hand-written lines: hexadecimal in small letters, a multi_sz of one text.
  prefix.writeHost("registry.txt", std::string(key) + "\tHand\tmulti_sz\tD:\\Progs\n" + key +
                                       "\tSmall\tbinary\tabcd\n");
  EXPECT_EQ(RegMultiSzTexts(*RegReadValue(key, "Hand")), std::vector<std::string>{"D:\\Progs"});
  // Lower-case hex digits are accepted on reading; abcd gives the two bytes 0xAB and 0xCD.
  EXPECT_EQ(RegReadValue(key, "Small")->data, "\xAB\xCD");
  // Data whose form does not fit its type is refused at write time, here data not built by
  // RegDwordData or RegMultiSzData.
  EXPECT_THROW(RegWriteValue(key, "Bad", RegValue{kRegDword, "123"}), WinError);
  EXPECT_THROW(RegWriteValue(key, "Bad", RegValue{kRegMultiSz, "a"}), WinError);
  // A text holding a NUL byte is refused by RegMultiSzData itself, before any write.
  EXPECT_THROW(RegMultiSzData({std::string("a\0b", 3)}), WinError);
}

// A byte-order mark at the start of the file, as Windows editors save one, is skipped:
// the first line is read, and a write of its value replaces that line.
TEST_F(TempPrefixTest, AByteOrderMarkAtTheStartIsSkipped) {
  // The file starts with a UTF-8 byte-order mark and ends its lines with CRLF; reading must accept
  // both.
  prefix.writeHost("registry.txt", std::string("\xEF\xBB\xBF") + kKey + "\tProgramFilesDir\tsz\tD:\\Programmes\r\n" +
                                       kKey + "\tOther\tdword\t2\r\n");
  EXPECT_EQ(RegReadString(kKey, "ProgramFilesDir"), "D:\\Programmes");
  EXPECT_TRUE(RegKeyExists("SOFTWARE\\Microsoft"));
  // Rewriting the first value must replace its line and not add a second ProgramFilesDir line
  // behind the mark.
  RegWriteString(kKey, "ProgramFilesDir", "E:\\Programmes");
  EXPECT_EQ(RegReadString(kKey, "ProgramFilesDir"), "E:\\Programmes");
  // The other line keeps its value through the rewrite.
  EXPECT_EQ(RegReadDword(kKey, "Other"), 2u);
  const std::string file = ReadFile("Z:" + prefix.host("registry.txt"));
  EXPECT_EQ(file.find("ProgramFilesDir"), file.rfind("ProgramFilesDir")) << file;  // one line for it
}

// A first key that itself begins with the mark (after the file's own) keeps it through
// every rewrite.
TEST_F(TempPrefixTest, AFirstKeyThatBeginsWithAByteOrderMarkKeepsIt) {
  const std::string bom = "\xEF\xBB\xBF";
  // With two marks, the first belongs to the file and the second to the key name; with one mark,
  // the key is plain Marque.
  for (const std::string& start : {bom + bom, bom}) {
    SCOPED_TRACE(start.size());
    prefix.writeHost("registry.txt", start + "Marque\tv\tsz\tx\n");
    // Drops the file's own mark: for bom + bom the key is bom + Marque, and for bom alone it is
    // Marque.
    const std::string key = start.substr(3) + "Marque";
    EXPECT_EQ(RegReadString(key, "v"), "x");
    // The write rewrites the file; a second identical write must leave it byte for byte the same,
    // so the mark is neither lost nor added on each rewrite.
    RegWriteDword("Autre", "n", 1);
    const std::string once = ReadFile("Z:" + prefix.host("registry.txt"));
    EXPECT_EQ(RegReadString(key, "v"), "x");
    RegWriteDword("Autre", "n", 1);
    EXPECT_EQ(ReadFile("Z:" + prefix.host("registry.txt")), once);
  }
}

TEST_F(TempPrefixTest, TwoProcessesRaisingOneValueBothCount) {
  // The helper is started by its host path through the Z: drive; the total below implies that
  // reginc:100 makes each helper raise the counter 100 times.
  const std::string line = "\"Z:" + std::string(WINHOST_TEST_HELPER) + "\" reginc:100";
  std::optional<Process> a = Process::Start(line, {});
  std::optional<Process> b = Process::Start(line, {});
  ASSERT_TRUE(a && b);
  {
    // This process takes part too, nested locks included.
    for (int i = 0; i < 50; ++i) {
      // Holding two RegistryLock objects at once checks that the lock can be taken again by its
      // holder without blocking.
      RegistryLock outer;
      RegistryLock inner;
      // Read and write both happen under the lock, so no increment from another process can fall
      // between them.
      RegWriteDword("SOFTWARE\\Test", "Counter",
                    RegReadDword("SOFTWARE\\Test", "Counter").value_or(0) + 1);
    }
  }
  EXPECT_EQ(a->Wait(), 0u);
  EXPECT_EQ(b->Wait(), 0u);
  // 100 from each helper plus the 50 made here gives 250; any lost update would leave a smaller
  // count.
  EXPECT_EQ(RegReadDword("SOFTWARE\\Test", "Counter"), 250u);
}

TEST_F(TempPrefixTest, EventRecords) {
  EXPECT_TRUE(ReadEventLog().empty());
  // Text with accents, CRLF and a tab must come back from the text-based log unchanged.
  ASSERT_TRUE(ReportEvent("Velkarin", kEventError, 3, 1001, "Étape 2 échouée\r\nligne\t2"));
  ASSERT_TRUE(ReportEvent("Orsabel", kEventInformation, 0, 7, ""));
  std::vector<EventRecord> log = ReadEventLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].source, "Velkarin");
  EXPECT_EQ(log[0].type, kEventError);
  EXPECT_EQ(log[0].category, 3);
  EXPECT_EQ(log[0].eventId, 1001u);
  EXPECT_EQ(log[0].text, "Étape 2 échouée\r\nligne\t2");
  // The time is added by ReportEvent itself, as the date and the time to the second.
  EXPECT_TRUE(std::regex_match(log[0].time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(log[1].source, "Orsabel");
  EXPECT_EQ(log[1].type, kEventInformation);
  EXPECT_EQ(log[1].text, "");
  // A line that is not a record makes the whole read fail with WinError rather than being skipped.
  prefix.writeHost("eventlog.txt", "not a record\n");
  EXPECT_THROW(ReadEventLog(), WinError);
}

}  // namespace
