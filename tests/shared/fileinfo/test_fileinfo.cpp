// File versions read from real PE files (PE32 and PE32+) and written as text.
#include <gtest/gtest.h>

#include <string>

#include "rtl/SysUtils.h"
#include "shared/FileInfo.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// Turns the name of a fixture in the PE_FIXTURES build folder into a Windows path the prefix can
// open.
std::string Fixture(const std::string& name) { return winhost::ToWinPath(std::string(PE_FIXTURES) + "/" + name); }

// ms and ls are the two 32-bit version words, each holding two 16-bit parts with the high half
// first.
struct VersionCase {
  const char* file;
  std::uint32_t ms, ls;
  const char* longForm;
  const char* shortForm;
};

class FileInfoTest : public TempPrefixTest {};

class FileVersionOfPe : public TempPrefixTest, public ::testing::WithParamInterface<VersionCase> {};

// The long form prints all four 16-bit parts. The short form prints the first two and writes the
// third as a letter.
TEST_P(FileVersionOfPe, ReadsAndFormats) {
  const VersionCase& c = GetParam();
  std::uint32_t ms = 0, ls = 0;
  ASSERT_TRUE(GetFileVersion(Fixture(c.file), ms, ls));
  EXPECT_EQ(ms, c.ms);
  EXPECT_EQ(ls, c.ls);
  EXPECT_EQ(FormatFileVersion(ms, ls, false), c.longForm);
  EXPECT_EQ(FormatFileVersion(ms, ls, true), c.shortForm);
}

// For fb25.dll, ms = 2<<16|5 and ls = 2<<16|26540 give 2.5.2.26540. The short form keeps 2.5, and
// the third part, 2, becomes b.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FileVersionOfPe,
    ::testing::Values(VersionCase{"fb25.dll", (2u << 16) | 5u, (2u << 16) | 26540u, "2.5.2.26540", "2.5b"},
                      VersionCase{"old64.dll", (1u << 16) | 5u, 4306u, "1.5.0.4306", "1.5"},
                      VersionCase{"max64.dll", 0xFFFFFFFFu, 0xFFFFFFFFu, "65535.65535.65535.65535",
                                  "65535.65535_"},
                      // A damaged signature word: the two version words are read all the same.
                      VersionCase{"badsig.dll", (1u << 16) | 5u, (6u << 16) | 5026u, "1.5.6.5026", "1.5f"},
                      VersionCase{"badsig64.dll", (2u << 16) | 5u, (2u << 16) | 26540u, "2.5.2.26540", "2.5b"}));

// A PE file without a version resource, a text file that starts with MZ, and a missing file each
// return false, keep ms and ls at 11 and 22, and give no block.
TEST_F(FileInfoTest, NoVersionLeavesOutputsUnchanged) {
  winhost::WriteFile("C:\\notes.txt", "MZ but only text\r\n");
  for (const std::string& file : {Fixture("nover.dll"), std::string("C:\\notes.txt"), std::string("C:\\missing.dll")}) {
    std::uint32_t ms = 11, ls = 22;
    EXPECT_FALSE(GetFileVersion(file, ms, ls)) << file;
    EXPECT_EQ(ms, 11u);
    EXPECT_EQ(ls, 22u);
    EXPECT_EQ(GetVersionInfoBlock(file), nullptr) << file;
  }
}

struct RecordCase {
  const char* file;
  std::uint32_t signature, ms, ls;
};

// The record as the file holds it: a damaged signature word is not compared.
TEST_F(FileInfoTest, BlockOfPeHoldsFixedRecordAsItIs) {
  for (const RecordCase& c : {RecordCase{"fb25.dll", 0xFEEF04BDu, (2u << 16) | 5u, (2u << 16) | 26540u},
                              RecordCase{"badsig.dll", 0xFEEF04BCu, (1u << 16) | 5u, (6u << 16) | 5026u}}) {
    TVersionInfoBlock* block = GetVersionInfoBlock(Fixture(c.file));
    ASSERT_NE(block, nullptr) << c.file;
    const TVSFixedFileInfo* fixed = GetFixedFileInfo(block);
    EXPECT_EQ(fixed->dwSignature, c.signature) << c.file;
    EXPECT_EQ(fixed->dwFileVersionMS, c.ms) << c.file;
    EXPECT_EQ(fixed->dwFileVersionLS, c.ls) << c.file;
    FreeVersionInfoBlock(block);
  }
  FreeVersionInfoBlock(nullptr);
}

// cut.dll has a version resource too short for the fixed record. Getting the block succeeds, but
// reading the record raises. GetFileVersion passes that error on and leaves ms and ls untouched.
TEST_F(FileInfoTest, RecordCutShortRaisesAndLeavesOutputsUnchanged) {
  TVersionInfoBlock* block = GetVersionInfoBlock(Fixture("cut.dll"));
  ASSERT_NE(block, nullptr);  // there is a version resource, without a whole record
  EXPECT_THROW(GetFixedFileInfo(block), Exception);
  FreeVersionInfoBlock(block);
  std::uint32_t ms = 11, ls = 22;
  try {
    GetFileVersion(Fixture("cut.dll"), ms, ls);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Fixed file info not available");
  }
  EXPECT_EQ(ms, 11u);
  EXPECT_EQ(ls, 22u);
}

// A bare file name resolves against the current folder in the prefix.
TEST_F(FileInfoTest, RelativeNameAgainstCurrentFolder) {
  winhost::CreateDir("C:\\lib");
  ASSERT_TRUE(winhost::CopyFile(Fixture("fb25.dll"), "C:\\lib\\fbclient.dll", false));
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\lib"));
  std::uint32_t ms = 0, ls = 0;
  EXPECT_TRUE(GetFileVersion("fbclient.dll", ms, ls));
  EXPECT_EQ(FormatFileVersion(ms, ls, false), "2.5.2.26540");
}

TEST(FixedFileInfo, BlockWithoutFixedRecordRaises) {
  // A block of forty zero bytes holds no fixed record, so reading it raises the same error as
  // cut.dll.
  TVersionInfoBlock block(std::string(40, '\0'));
  try {
    GetFixedFileInfo(&block);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Fixed file info not available");
  }
}

struct FormatCase {
  std::uint32_t release;
  const char* shortForm;
};

TEST(FormatFileVersion, ReleaseLetters) {
  for (const FormatCase& c : {FormatCase{0, "3.1"}, FormatCase{1, "3.1a"}, FormatCase{2, "3.1b"},
                              FormatCase{26, "3.1z"}, FormatCase{128, "3.1à"}}) {
    // Only the release part changes between cases. The build part, 77, never shows in the short
    // form.
    EXPECT_EQ(FormatFileVersion((3u << 16) | 1u, (c.release << 16) | 77u, true), c.shortForm) << c.release;
  }
  // All-zero words still print four parts.
  EXPECT_EQ(FormatFileVersion(0, 0, false), "0.0.0.0");
}

}  // namespace
