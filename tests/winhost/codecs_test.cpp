#include <cstdint>
#include <vector>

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

// A file a text editor may have saved: UTF-8 when it says so (a byte-order mark) or when
// its bytes can only be UTF-8 text; otherwise the ANSI code page.
TEST(Codecs, AnsiOrUtf8Text) {
  const std::pair<std::string, std::string> cases[] = {
      {"[R\xC3\xA9pertoires]", "[Répertoires]"},             // well-formed UTF-8 with a byte above 0x7F
      {"\xEF\xBB\xBF[R\xC3\xA9pertoires]", "[Répertoires]"},  // the same with a byte-order mark
      {"\xEF\xBB\xBF" "Databases", "Databases"},                // a mark before ASCII only
      {"[R\xE9pertoires]", "[Répertoires]"},                  // ANSI: E9 starts no UTF-8 character
      {"\xC9tapes \xC3\xA9t\xC3\xA9", "Étapes Ã©tÃ©"},       // one byte that is no UTF-8: all ANSI
      {"\xEF\xBB\xBF\xC9t\xC3\xA9", "Été"},                  // marked: only that byte in ANSI
      {"Databases", "Databases"},                              // ASCII
      {"\xC3\xA9\xED\xA0\x80", "Ã©í\xC2\xA0€"},               // a surrogate is no UTF-8
      {"\xEF\xBB", "ï»"},                                     // a mark cut short
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(AnsiOrUtf8ToUtf8(bytes), text) << bytes;
}

// A text saved as "Unicode" by an editor: UTF-16 with its byte-order mark, either byte
// order; any other file as AnsiOrUtf8ToUtf8 reads it.
TEST(Codecs, EditorTextInUtf16) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string("\xFF\xFE[\0\xC9\0t\0]\0\r\0\n\0", 14), "[Ét]\r\n"},    // little-endian
      {std::string("\xFE\xFF\0[\0\xC9\0t\0]\0\r\0\n", 14), "[Ét]\r\n"},    // big-endian
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},          // a surrogate pair
      {std::string("\xFF\xFE\x3D\xD8" "a\0", 6), "\xEF\xBF\xBD" "a"},              // a lone high surrogate
      {std::string("\xFF\xFE\x00\xDE", 4), "\xEF\xBF\xBD"},                         // a lone low surrogate
      {std::string("\xFF\xFE" "a\0b", 5), "a\xEF\xBF\xBD"},                          // an odd last byte
      {"\xFF\xFE", ""},                                                              // the mark alone
      {"\xFF" "a", "\xC3\xBF" "a"},                                                  // no mark: ANSI
      {"\xEF\xBB\xBF\xC3\xA9", "é"},                                                // UTF-8 as before
      {"[R\xE9pertoires]", "[Répertoires]"},                                         // ANSI as before
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(EditorTextToUtf8(bytes), text) << bytes;
}

TEST(Codecs, UnmappableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a日本b"), "a??b");
  EXPECT_EQ(Utf8ToAnsi("x\xFFy"), "x?y");        // not UTF-8 at all
  EXPECT_EQ(Utf8ToAnsi("\xE2\x82"), "??");        // a cut sequence
}

// AppendAnsi is the in-place form of Utf8ToAnsi: the same bytes for every input, valid
// UTF-8 or not, added after what the output already holds.
TEST(Codecs, AppendAnsiGivesTheBytesOfUtf8ToAnsi) {
  std::vector<std::string> inputs;
  for (char32_t c = 0; c < 0x110000; c += (c < 0x3000 ? 1 : 97)) {  // characters, one by one
    std::string one;
    if (c < 0x80) {
      one += static_cast<char>(c);
    } else if (c < 0x800) {
      one += static_cast<char>(0xC0 | (c >> 6));
      one += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      one += static_cast<char>(0xE0 | (c >> 12));
      one += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      one += static_cast<char>(0xF0 | (c >> 18));
      one += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      one += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      one += static_cast<char>(0x80 | (c & 0x3F));
    }
    inputs.push_back("a" + one + "b");
  }
  for (int a = 0; a < 256; ++a)  // every pair of bytes: cut, overlong and stray sequences
    for (int b = 0; b < 256; ++b) inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
  std::uint32_t seed = 12345;  // strings of bytes mostly above 0x7F, some surrogates and C1
  for (int k = 0; k < 20000; ++k) {
    std::string s;
    for (int len = static_cast<int>(seed % 9); len > 0; --len) {
      seed = seed * 1103515245u + 12345u;
      const unsigned pick = (seed >> 16) % 8;
      s += static_cast<char>(pick == 0 ? 'x' : pick == 1 ? 0xED : pick == 2 ? 0xC2 : 0x80 + (seed >> 8) % 0x80);
    }
    inputs.push_back(s);
  }
  inputs.push_back("Étape 6 : sauvegarde de la base C:\\Data\\Base.fdb en cours — 5 € œuvre ™");
  inputs.push_back("");
  for (const std::string& in : inputs) {
    std::string out = "\xE9t\xE9 ";
    AppendAnsi(out, in);
    ASSERT_EQ(out, "\xE9t\xE9 " + Utf8ToAnsi(in)) << testing::PrintToString(in);
  }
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

// A console on code page 1252 maps its bytes as Windows does, the five the code page
// leaves undefined to the C1 controls of the same number, as AnsiToUtf8 does.
TEST_F(TempPrefixTest, OemCodePage1252IsWindows1252) {
  SetSessionSetting("OemCodePage", "1252");
  const std::pair<const char*, const char*> cases[] = {
      {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"}, {"\x8F", "\xC2\x8F"}, {"\x90", "\xC2\x90"},
      {"\x9D", "\xC2\x9D"}, {"\x80", "€"},         {"Caf\xE9", "Café"},
  };
  for (const auto& [oem, utf8] : cases) {
    EXPECT_EQ(OemToUtf8(oem), utf8);
    EXPECT_EQ(Utf8ToOem(utf8), oem);
  }
  const std::string all = AllBytes();
  EXPECT_EQ(OemToUtf8(all), AnsiToUtf8(all));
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

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

std::string Fffd(int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += kFffd;
  return s;
}

// A UTF-8 console: each ill-formed sequence (a byte that cannot start a character, or the
// longest start of a character that is not followed as it must be) is one U+FFFD.
struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string text;
};

const Utf8Case kUtf8Cases[] = {
    {"WellFormedKept", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80", "déjà € 😀"},
    {"SixByteForm", "\xFD\xB7\xB7\xB7\xB7\xB7", Fffd(6)},
    {"FiveByteForm", "a\xF8\x88\x80\x80\x80z", "a" + Fffd(5) + "z"},
    {"OverlongTwoBytes", "\xC0\xAF", Fffd(2)},
    {"OverlongThreeBytes", "\xE0\x80\xAF", Fffd(3)},
    {"Surrogate", "\xED\xA0\x80", Fffd(3)},
    {"AboveUnicode", "\xF4\x90\x80\x80", Fffd(4)},
    {"LoneContinuation", "x\x80y", "x" + kFffd + "y"},
    {"CutThreeByteThenAscii", "\xE2\x82" "A", kFffd + "A"},
    {"CutFourByteThenLead", "\xF0\x9F\x98\xC3\xA9", kFffd + "é"},
    {"CutAtTheEnd", "ab\xF0\x9F", "ab" + kFffd},
    {"NoLeadAllowed", "\xC1\xBF\xF5\x80\xFF", Fffd(5)},
};

class OemUtf8 : public TempPrefixTest, public ::testing::WithParamInterface<Utf8Case> {
 protected:
  void SetUp() override { SetSessionSetting("OemCodePage", "65001"); }
};

TEST_P(OemUtf8, OneReplacementPerIllFormedSequence) {
  EXPECT_EQ(OemToUtf8(GetParam().bytes), GetParam().text);
}

TEST_P(OemUtf8, SameTextWhereverThePiecesAreCut) {
  const std::string& bytes = GetParam().bytes;
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    for (std::size_t cut2 = cut; cut2 <= bytes.size(); ++cut2) {
      OemStreamDecoder decoder;
      std::string text;
      decoder.Decode(std::string_view(bytes).substr(0, cut), text);
      decoder.Decode(std::string_view(bytes).substr(cut, cut2 - cut), text);
      decoder.Decode(std::string_view(bytes).substr(cut2), text);
      decoder.Finish(text);
      EXPECT_EQ(text, GetParam().text) << "cut at " << cut << " and " << cut2;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, OemUtf8, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& p) { return std::string(p.param.name); });

TEST_F(TempPrefixTest, OemStreamTakesTheCodePageWhenMade) {
  SetSessionSetting("OemCodePage", "850");
  OemStreamDecoder decoder;
  SetSessionSetting("OemCodePage", "65001");
  std::string text;
  decoder.Decode("\x82t", text);
  decoder.Decode("\x82", text);
  decoder.Finish(text);
  EXPECT_EQ(text, "été");
  SetSessionSetting("OemCodePage", "99999");
  EXPECT_THROW(OemStreamDecoder{}, WinError);
}

}  // namespace
