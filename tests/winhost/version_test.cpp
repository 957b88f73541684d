/*
 * Tests reading the version resource of PE files. ReadVersionResource takes the resource block
 * from a file on an emulated drive, and VersionResourceFromImage does the same for bytes in
 * memory. FindFixedFileInfo gives the offset of the fixed file-information record within a block.
 * The KIT_MAKE_PE_DLL script builds DLLs on the fly in 32-bit and 64-bit forms. The tests check
 * the record's words, the errors for files without a version, and how truncated or altered data is
 * refused.
 */
#include <cstdlib>
#include <filesystem>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;
using namespace winhost;

namespace {

// Reads the little-endian 32-bit word at off; the caller must make sure that off + 4 bytes lie
// inside b.
std::uint32_t U32(const std::string& b, std::size_t off) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[off])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24;
}

class VersionTest : public TempPrefixTest {
 protected:
  // Makes C:\<name> with the fixture script; returns its Windows path.
  std::string MakeDll(const std::string& name, const std::string& version, const std::string& arch) {
    std::string host = prefix.host("drive_c/" + name);
    // The host path is single-quoted for the shell; version may be none, which builds a DLL
    // without a version resource.
    std::string cmd = std::string(KIT_MAKE_PE_DLL) + " '" + host + "' " + version + " " + arch;
    // A failing script is reported, but the Windows path is still returned.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return "C:\\" + name;
  }
};

struct VersionCase {
  const char* arch;
  const char* version;
  // The expected file-version words: the first two parts go in ms and the last two in ls, 16 bits
  // each.
  std::uint32_t ms, ls;
};

TEST_F(VersionTest, FixedFileInfoOfPe32AndPe32Plus) {
  // For 2.5.0.26074, ms is 2 << 16 | 5 = 0x00020005 and ls is 0 << 16 | 26074 = 0x000065DA; the
  // last case fills whole half-words to show that no part spills into its neighbour.
  const VersionCase cases[] = {
      {"i686", "2.5.0.26074", 0x00020005, 0x000065DA},
      {"x86_64", "1.5.6.5026", 0x00010005, 0x000613A2},
      {"i686", "65535.0.1.65535", 0xFFFF0000, 0x0001FFFF},
  };
  for (const VersionCase& c : cases) {
    std::string dll = MakeDll(std::string("lib_") + c.arch + ".dll", c.version, c.arch);
    std::optional<std::string> block = ReadVersionResource(dll);
    ASSERT_TRUE(block) << c.version;
    std::optional<std::size_t> ffi = FindFixedFileInfo(*block);
    ASSERT_TRUE(ffi) << c.version;
    // The record must reach at least 52 bytes into the block before its words are read.
    ASSERT_LE(*ffi + 52, block->size());
    EXPECT_EQ(U32(*block, *ffi), 0xFEEF04BDu);
    EXPECT_EQ(U32(*block, *ffi + 8), c.ms) << c.version;   // dwFileVersionMS
    EXPECT_EQ(U32(*block, *ffi + 12), c.ls) << c.version;  // dwFileVersionLS
    // The high product-version word is expected to equal the high file-version word.
    EXPECT_EQ(U32(*block, *ffi + 16), c.ms) << c.version;  // dwProductVersionMS
  }
}

TEST_F(VersionTest, FilesWithoutAVersion) {
  std::string none = MakeDll("plain.dll", "none", "x86_64");
  EXPECT_EQ(ReadVersionResource(none), std::nullopt);
  // A valid DLL with no version resource fails with kErrorResourceTypeNotFound, and a missing file
  // fails with kErrorFileNotFound below.
  EXPECT_EQ(LastError(), kErrorResourceTypeNotFound);
  prefix.writeHost("drive_c/readme.txt", "This is a text file, not a program.\r\n");
  EXPECT_EQ(ReadVersionResource("C:\\readme.txt"), std::nullopt);
  prefix.writeHost("drive_c/empty.dll", "");
  EXPECT_EQ(ReadVersionResource("C:\\empty.dll"), std::nullopt);
  EXPECT_EQ(ReadVersionResource("C:\\missing.dll"), std::nullopt);
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  // A directory has no version either.
  EXPECT_EQ(ReadVersionResource("C:\\"), std::nullopt);
}

TEST_F(VersionTest, TruncatedImagesHaveNoVersion) {
  std::string dll = MakeDll("full.dll", "2.5.0.26074", "i686");
  std::string image = ReadFile(dll);
  ASSERT_TRUE(VersionResourceFromImage(image));
  std::size_t cuts = 0;
  // Steps of 7 bytes through the first kilobyte, where the headers lie, then 61 bytes, so the loop
  // stays short on a large image while still cutting inside the headers.
  for (std::size_t len = 0; len < image.size(); len += len < 1024 ? 7 : 61) {
    std::optional<std::string> block = VersionResourceFromImage(image.substr(0, len));
    if (block) {
      // A returned block can never be longer than the bytes it came from.
      EXPECT_LE(block->size(), len);
    }
    ++cuts;
  }
  EXPECT_GT(cuts, 50u);
  // Half of this image is expected to hold no usable version.
  EXPECT_FALSE(VersionResourceFromImage(image.substr(0, image.size() / 2)));
}

TEST(FixedFileInfo, BlocksTooShortOrForeign) {
  EXPECT_EQ(FindFixedFileInfo(""), std::nullopt);
  // 39 zero bytes are too short for a block header with its key, and a block of 0xFF bytes has
  // lengths far beyond its size.
  EXPECT_EQ(FindFixedFileInfo(std::string(39, '\0')), std::nullopt);
  EXPECT_EQ(FindFixedFileInfo(std::string(200, '\xFF')), std::nullopt);
}

// The block of a real PE file, changed as each case says: the record is found where the
// system's query finds it, whatever its key and its signature hold, as long as the block
// holds it up to the end of its two file-version words.
struct BlockChange {
  const char* name;
  void (*change)(std::string& block, std::size_t ffi);
  bool found;
};

TEST_F(VersionTest, FixedFileInfoAsTheSystemsQueryFindsIt) {
  std::optional<std::string> block = ReadVersionResource(MakeDll("v.dll", "1.2.3.4", "x86_64"));
  ASSERT_TRUE(block);
  std::optional<std::size_t> ffi = FindFixedFileInfo(*block);
  ASSERT_TRUE(ffi);
  // Bytes 0 and 1 hold the block's length and bytes 2 and 3 its value length, lowest byte first;
  // byte 6 is where the key begins. The record is still found with a broken signature or another
  // key. It is not found when the block or its stated lengths end before the two file-version
  // words, or when the key does not end within 36 bytes.
  const BlockChange changes[] = {
      {"EndsAfterTheVersionWords", [](std::string& b, std::size_t f) { b.resize(f + 16); }, true},
      {"EndsInsideTheSecondWord", [](std::string& b, std::size_t f) { b.resize(f + 15); }, false},
      {"DamagedSignature", [](std::string& b, std::size_t f) { b[f] = '\xBC'; }, true},
      {"OtherKey", [](std::string& b, std::size_t) { b[6] = 'X'; }, true},
      {"LengthEndsInsideTheRecord", [](std::string& b, std::size_t f) { b[0] = static_cast<char>(f + 12); b[1] = 0; }, false},
      {"ValueLengthBelowTheVersionWords", [](std::string& b, std::size_t) { b[2] = 15; b[3] = 0; }, false},
      {"KeyWithoutItsEnd", [](std::string& b, std::size_t) { b.resize(36); }, false},
  };
  for (const BlockChange& c : changes) {
    std::string changed = *block;
    c.change(changed, *ffi);
    std::optional<std::size_t> found = FindFixedFileInfo(changed);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    if (found && c.found) {
      EXPECT_EQ(*found, *ffi) << c.name;
      EXPECT_EQ(U32(changed, *found + 8), 0x00010002u) << c.name;   // dwFileVersionMS
      EXPECT_EQ(U32(changed, *found + 12), 0x00030004u) << c.name;  // dwFileVersionLS
    }
  }
}

}  // namespace
