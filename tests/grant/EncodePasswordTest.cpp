// The stored code of a password: 16 printable characters, fixed for a given password.
#include <gtest/gtest.h>

#include "grant/Dunmorala.h"

namespace {

TEST(EncodePassword, IsSixteenPrintableCharactersAndDeterministic) {
  for (const std::string p : {"", "abc", "x", "été", "0123456789abcde"}) {
    const std::string code = TFormGrantRoleToUser::EncodePassword(p);
    ASSERT_EQ(code.size(), 16u) << p;
    for (char c : code) EXPECT_TRUE(c > 32 && c < 127) << p;
    EXPECT_EQ(code, TFormGrantRoleToUser::EncodePassword(p));
    EXPECT_NE(code, p);
  }
  EXPECT_NE(TFormGrantRoleToUser::EncodePassword("abc"), TFormGrantRoleToUser::EncodePassword("abd"));
}

TEST(EncodePassword, KnownValues) {
  // SHA-256 of the Windows-1252 bytes, first 12 bytes in base64.
  // sha256("") = e3b0c442 98fc1c14 9afbf4c8 ...; sha256("abc") = ba7816bf 8f01cfea 414140de ...
  EXPECT_EQ(TFormGrantRoleToUser::EncodePassword(""), "47DEQpj8HBSa+/TI");
  EXPECT_EQ(TFormGrantRoleToUser::EncodePassword("abc"), "ungWv48Bz+pBQUDe");
  // "é" is the one byte E9 in the site's code page, not its two UTF-8 bytes.
  EXPECT_NE(TFormGrantRoleToUser::EncodePassword("é"), TFormGrantRoleToUser::EncodePassword("Ã©"));
}

TEST(EncodePassword, ColumnCharacterAndSiteLetterOfOneByteGiveOneCode) {
  // Through the ISO8859_1 connection the stored byte 9C reads as U+009C; the same byte
  // typed as the site's letter is "œ". Both are the one byte 9C, never "?".
  struct Case { const char* fromColumn; const char* typed; };
  for (const Case& c : {Case{"c\u009Cur", "cœur"}, Case{"\u0080uro", "€uro"}, Case{"\u008Cuvre", "Œuvre"},
                        Case{"\u00E9t\u00E9", "été"}}) {
    EXPECT_EQ(TFormGrantRoleToUser::EncodePassword(c.fromColumn), TFormGrantRoleToUser::EncodePassword(c.typed))
        << c.typed;
  }
  EXPECT_NE(TFormGrantRoleToUser::EncodePassword("c\u009Cur"), TFormGrantRoleToUser::EncodePassword("c?ur"));
}

}  // namespace
