/*
 * Tests the run-time helpers the kit uses: date formatting and encoding, the printf-like Format,
 * integer parsing, trimming and letter case, Windows path parts, exception classes and their
 * messages, variant conversions, the message hook and a text-file type. Expected messages are the
 * exact texts that callers show or log, so any change to one shows here. Sample gives the one date
 * that the format cases and the round trip share.
 */
#include <gtest/gtest.h>

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "rtl/TextFile.h"
#include "rtl/Variants.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// 5 March 2024, 14:07:09.042
TDateTime Sample() { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 42); }

// A format, and the text it must give for Sample().
struct DateCase {
  const char* format;
  const char* expected;
};

class FormatDateTimeCases : public ::testing::TestWithParam<DateCase> {};

TEST_P(FormatDateTimeCases, FormatsTheSample) {
  EXPECT_EQ(FormatDateTime(GetParam().format, Sample()), GetParam().expected);
}

// mm means minutes right after an hour code and months elsewhere. Text in double or single quotes
// is copied as it is. Single-letter codes drop leading zeros, so z gives 42 milliseconds.
// Characters that are no code pass through.
INSTANTIATE_TEST_SUITE_P(Codes, FormatDateTimeCases,
                         ::testing::Values(DateCase{"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.042"},
                                           DateCase{"yyyymmdd", "20240305"},
                                           DateCase{"yyyymmddhhnnss", "20240305140709"},
                                           DateCase{"hh:mm", "14:07"},          // minutes after an hour code
                                           DateCase{"hh\"h\"mm", "14h07"},      // quoted text between
                                           DateCase{"mm/dd", "03/05"},
                                           DateCase{"d/m/yy h:n:s.z", "5/3/24 14:7:9.42"},
                                           DateCase{"'at' hh", "at 14"},
                                           DateCase{"yyyy_X-", "2024_X-"}));

// The log stamp has a quicker way than the other formats; the same format made longer by
// an empty quote takes the general one, and both must give the same text.
TEST(Dates, LogStampIsTheGeneralLayout) {
  // Values at the ends of the range and in between: the first and last days, 0.4 ms past the last
  // millisecond of a year, a leap day, a quarter day before day zero, a five-digit year and a year
  // before the era.
  const TDateTime values[] = {Sample(),
                              EncodeDate(1, 1, 1),
                              EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999),
                              EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 999) + 0.4 / 86400000,
                              EncodeDate(2000, 2, 29) + EncodeTime(0, 0, 0, 5),
                              EncodeDate(1899, 12, 30) - 0.25,
                              EncodeDate(9999, 12, 31) + 2.5,  // a five-digit year
                              -2.9e6};                         // a year before the era
  for (TDateTime v : values) {
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v), FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz''", v)) << v;
    std::string stamped = "x";
    // AppendDateTime adds after what the string already holds, hence the leading x in the expected
    // text.
    AppendDateTime(stamped, "yyyy-mm-dd hh:nn:ss.zzz", v);
    EXPECT_EQ(stamped, "x" + FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz''", v)) << v;
  }
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", EncodeDate(1, 1, 1)), "0001-01-01 00:00:00.000");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999)),
            "9999-12-31 23:59:59.999");
}

TEST(Dates, EncodeAndDecodeRoundTrip) {
  int y, m, d, h, n, s, z;
  DecodeDate(Sample(), y, m, d);
  DecodeTime(Sample(), h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2024, 3, 5, 14, 7, 9, 42}));
  // Day zero of TDateTime is 30 December 1899. A day that does not exist, such as 29 February of a
  // year that is not a leap year, raises EConvertError.
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

struct FormatCase {
  std::string expected;
  std::string actual;
};

// %3.3d pads to three digits with zeros but does not cut a longer number. %-3s pads on the right.
// %1:s and %0:s pick arguments by their index.
TEST(Format, PrintfFormsOfTheKit) {
  const FormatCase cases[] = {
      {"[005] ", Format("[%3.3d] ", 5)},
      {"[250] ", Format("[%3.3d] ", 250)},
      {"[1234]", Format("[%3.3d]", 1234)},
      {"2.5.0.4063", Format("%d.%d.%d.%d", 2, 5, 0, 4063)},
      {"a-b", Format("%s-%s", "a", std::string("b"))},
      {"  -7|x  |", Format("%4d|%-3s|", -7, "x")},
      {"100%", Format("%d%%", 100)},
      {"ff FF", Format("%x %X", 255, 255)},
      {"3.14", Format("%.2f", 3.14159)},
      {"b a", Format("%1:s %0:s", "a", "b")},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// A %d given text raises EConvertError quoting the format, and so do too few arguments.
TEST(Format, MismatchedArgumentRaisesConversionError) {
  try {
    Format("%d", "text");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
  EXPECT_THROW(Format("%s %s", "one"), EConvertError);
}

// StrToInt takes an optional sign, hexadecimal written with $ or 0x, and the whole signed 32-bit
// range. It refuses blanks at either end, trailing letters, a lone sign or prefix, and any value
// past the range. The message quotes the text as given.
TEST(StrToInt, ValidAndInvalidTexts) {
  const std::pair<const char*, std::int32_t> valid[] = {
      {"0", 0}, {"42", 42}, {"-5", -5}, {"+7", 7}, {"$1F", 31}, {"0x10", 16}, {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : valid) EXPECT_EQ(StrToInt(text), value) << text;
  for (const char* text : {"", " 1", "1 ", "abc", "12a", "2147483648", "-", "$", "99999999999999999999"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid integer value");
      EXPECT_EQ(e.ClassName(), "EConvertError");
    }
  }
  EXPECT_EQ(StrToIntDef("x", -1), -1);
}

TEST(Texts, TrimCutsEverythingUpToTheBlank) {
  // Every character up to the blank is cut at both ends, control characters included.
  EXPECT_EQ(Trim(" \t\r\n\x01 a b \x1f "), "a b");
  EXPECT_EQ(TrimLeft("  a  "), "a  ");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9");  // 8-bit letters are kept
}

// UpperCase changes ASCII letters only, while AnsiUpperCase changes the 8-bit letters too.
// SameText ignores ASCII letter case and needs equal lengths, while AnsiSameText also matches
// 8-bit letters in either case.
TEST(Texts, UpperCaseAsciiAndAnsi) {
  TempPrefix prefix;
  EXPECT_EQ(UpperCase("velkarin.exe \xc3\xa9"), "VELKARIN.EXE \xc3\xa9");
  EXPECT_EQ(AnsiUpperCase("r\xc3\xa9pertoires"), "R\xc3\x89PERTOIRES");
  EXPECT_TRUE(SameText("AllStations", "ALLSTATIONS"));
  EXPECT_FALSE(SameText("a", "ab"));
  EXPECT_TRUE(AnsiSameText("\xc3\x89tapes", "\xc3\xa9TAPES"));
}

TEST(FileNames, WindowsPathParts) {
  EXPECT_EQ(ExtractFilePath("C:\\Kit\\Velkarin.exe"), "C:\\Kit\\");
  EXPECT_EQ(ExtractFileName("C:\\Kit\\Velkarin.exe"), "Velkarin.exe");
  // A dot in a folder name is not an extension, so c gives none.
  EXPECT_EQ(ExtractFileExt("C:\\a.b\\c"), "");
  EXPECT_EQ(ChangeFileExt("C:\\Kit\\x.exe", ".log"), "C:\\Kit\\x.log");
  EXPECT_EQ(ExtractFileDir("C:\\Kit\\x"), "C:\\Kit");
  // The drive root keeps its backslash, while other folders lose it.
  EXPECT_EQ(ExtractFileDir("C:\\x"), "C:\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\Kit"), "C:\\Kit\\");
}

TEST(Exceptions, ClassNamesAndMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {Exception("m").ClassName(), "Exception"},
      {EConvertError("m").ClassName(), "EConvertError"},
      {EInOutError("m", 2).ClassName(), "EInOutError"},
      {EOSError(5, "m").ClassName(), "EOSError"},
      {EListError("m").ClassName(), "EListError"},
      {EVariantTypeCastError("m").ClassName(), "EVariantTypeCastError"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
  try {
    // The message is built from the code and the system's text for it.
    RaiseLastOSError(5);
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), 5u);
    EXPECT_EQ(e.Message(), "System Error.  Code: 5.\r\nAccess is denied.");
  }
}

// An input/output error says what happened: the run-time library's own text for its
// codes, the system's text for a Windows error passed on as the code, else the number.
TEST(Exceptions, InOutErrorTexts) {
  // Codes 2, 5 and 103 take the library's own texts, and 112 and 1117 take the system's texts.
  // 4321, known to neither, becomes "I/O error 4321", though SysErrorMessage alone gives its own
  // text for it.
  const std::pair<int, std::string> cases[] = {
      {2, "File not found"},
      {5, "File access denied"},
      {103, "File not open"},
      {112, "There is not enough space on the disk."},
      {1117, "The request could not be performed because of an I/O device error."},
      {4321, "I/O error 4321"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(InOutErrorMessage(code), text) << code;
    try {
      RaiseInOutError(code);
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), text);
      EXPECT_EQ(e.ErrorCode(), code);
    }
  }
  EXPECT_EQ(SysErrorMessage(4321), "Unknown error 4321.");
}

TEST(Variants, ConversionsOfAttributeValues) {
  // Attribute values arrive as strings. VarToBool takes true or false in any letter case, and 0,
  // but raises on yes. Null, text that is not a number, and a number out of range each raise with
  // the variant type named.
  EXPECT_EQ(VarToInt(OleVariant("250")), 250);
  EXPECT_TRUE(VarToBool(OleVariant("true")));
  EXPECT_FALSE(VarToBool(OleVariant("False")));
  EXPECT_FALSE(VarToBool(OleVariant("0")));
  const std::pair<OleVariant, std::string> failing[] = {
      {std::nullopt, "Could not convert variant of type (Null) into type (Integer)"},
      {OleVariant("x"), "Could not convert variant of type (OleStr) into type (Integer)"},
      {OleVariant("99999999999"), "Could not convert variant of type (OleStr) into type (Integer)"},
  };
  for (const auto& [value, text] : failing) {
    try {
      VarToInt(value);
      ADD_FAILURE() << text;
    } catch (const EVariantTypeCastError& e) {
      EXPECT_EQ(e.Message(), text);
    }
  }
  EXPECT_THROW(VarToStrStrict(std::nullopt), EVariantTypeCastError);
  EXPECT_THROW(VarToBool(OleVariant("yes")), EVariantTypeCastError);
}

// While a hook is set, each LetMessagesThrough calls it once. Setting nullptr removes it, so the
// count stops at 2.
TEST(Messages, HookIsCalledWhenSet) {
  LetMessagesThrough();  // no hook: nothing happens
  int calls = 0;
  SetMessagesHook([&] { ++calls; });
  LetMessagesThrough();
  LetMessagesThrough();
  SetMessagesHook(nullptr);
  LetMessagesThrough();
  EXPECT_EQ(calls, 2);
}

TEST(TextFileTest, RewriteAppendAndErrors) {
  TempPrefix prefix;
  TextFile f;
  f.Assign("C:\\t.log");
  try {
    // Append on a missing file raises code 2 instead of creating it. Rewrite creates the file,
    // Write puts its bytes as given, and Append adds after what Close left.
    f.Append();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
    EXPECT_EQ(e.Message(), "File not found");
  }
  f.Rewrite();
  f.Write("a\xe9\r\n");
  f.Close();
  f.Append();
  f.Write("b\r\n");
  f.Close();
  EXPECT_EQ(winhost::ReadFile("C:\\t.log"), "a\xe9\r\nb\r\n");
  f.Assign("C:\\missing\\folder\\t.log");
  EXPECT_THROW(f.Rewrite(), EInOutError);
}

// A relative name is taken against the current folder at each opening.
TEST(TextFileTest, ARelativeNameFollowsTheCurrentFolder) {
  TempPrefix prefix;
  winhost::CreateDir("C:\\A");
  winhost::CreateDir("C:\\B");
  TextFile f;
  f.Assign("kit.log");
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\A"));
  f.Rewrite();
  f.Write("a1");
  f.Close();
  f.Append();
  f.Write("a2");
  f.Close();
  // After moving to B, Rewrite makes a new file there and leaves A's untouched, and Append then
  // follows B as well.
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\B"));
  f.Rewrite();
  f.Write("b");
  f.Close();
  f.Append();
  f.Write("c");
  f.Close();
  EXPECT_EQ(winhost::ReadFile("C:\\A\\kit.log"), "a1a2");
  EXPECT_EQ(winhost::ReadFile("C:\\B\\kit.log"), "bc");
}

}  // namespace
