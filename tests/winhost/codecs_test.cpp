#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

using namespace winhost;

namespace {

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

TEST(Codecs, EveryByteRoundTripsThroughWindows1252) {
  std::string all = AllBytes();
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_EQ(Utf8ToAnsi(utf8), all);
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(one)), one) << b;
  }
}

TEST(Codecs, Windows1252Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x80", "€"}, {"\xE9", "é"},    {"\x9C", "œ"},     {"\x8A", "Š"},      {"\x9F", "Ÿ"},
      {"\xA0", "\xC2\xA0"}, {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"}, {"\x8F", "\xC2\x8F"},
      {"\x90", "\xC2\x90"}, {"\x9D", "\xC2\x9D"}, {"Caf\xE9", "Café"},
  };
  for (const auto& [ansi, utf8] : cases) {
    EXPECT_EQ(AnsiToUtf8(ansi), utf8);
    EXPECT_EQ(Utf8ToAnsi(utf8), ansi);
  }
}

TEST(Codecs, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a日本b"), "a??b");
  EXPECT_EQ(Utf8ToAnsi("x\xFFy"), "x?y");        // not UTF-8 at all
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82"), "??");        // a cut sequence
}

TEST(Codecs, AnsiUpperIsTheCodePagesUpperCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "ABC"}, {"éàç", "ÉÀÇ"}, {"ÿœšž", "ŸŒŠŽ"}, {"ß µ ÷", "ß µ ÷"}, {"日本", "日本"},
      {"Déjà-vu 1", "DÉJÀ-VU 1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AnsiUpper(in), out) << in;
}

TEST_F(TempPrefixTest, OemCodePage850) {
  SetSessionSetting("OemCodePage", "850");
  EXPECT_EQ(OemToUtf8("\x82t\x82"), "été");
  EXPECT_EQ(Utf8ToOem("été"), "\x82t\x82");
  EXPECT_EQ(Utf8ToOem("€"), "?");
  std::string all = AllBytes();
  EXPECT_EQ(Utf8ToOem(OemToUtf8(all)), all);
}

TEST_F(TempPrefixTest, OemCodePageFromTheSession) {
  SetSessionSetting("OemCodePage", "437");
  EXPECT_EQ(OemToUtf8("\x82"), "é");
  EXPECT_EQ(OemToUtf8("\xE1"), "ß");
  SetSessionSetting("OemCodePage", "65001");
  EXPECT_EQ(OemToUtf8("été"), "été");
  SetSessionSetting("OemCodePage", "99999");
  EXPECT_THROW(OemToUtf8("x"), WinError);
}

}  // namespace
