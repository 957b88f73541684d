// The digest of a database file's pages: what the pages hold counts, the header page and
// the transaction inventory pages do not; a file that is no database is refused.
#include <gtest/gtest.h>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

using namespace winhost;

namespace {

// A database file of pages of pageSize bytes: the header page (type 1, the page size at
// offset 16, little-endian), then one page of each given type, filled with fill.
std::string Database(std::size_t pageSize, const std::string& types, char fill = 'x') {
  std::string bytes(pageSize, '\0');
  bytes[0] = 1;
  bytes[16] = static_cast<char>(pageSize & 0xFF);
  bytes[17] = static_cast<char>(pageSize >> 8);
  for (char type : types) {
    std::string page(pageSize, fill);
    page[0] = type;
    bytes += page;
  }
  return bytes;
}

class PageDigestTest : public TempPrefixTest {
 protected:
  std::string DigestOf(const std::string& bytes) {
    WriteFile("C:\\base.fdb", bytes);
    return DatabasePageDigest("C:\\base.fdb");
  }
};

TEST_F(PageDigestTest, OnlyTheBookkeepingPagesMayChange) {
  struct Case {
    const char* name;
    std::size_t page;       // the page whose byte changes (0: the header page)
    std::size_t offset;     // the byte in that page
    bool counts;            // whether the digest changes
  };
  // Pages: 0 header, 1 pointer (2), 2 TIP (3), 3 data (5), 4 index (7), 5 TIP again.
  const std::string types = {2, 3, 5, 7, 3};
  for (std::size_t pageSize : {1024u, 4096u, 8192u, 16384u, 32768u}) {
    const std::string base = Database(pageSize, types);
    const std::string digest = DigestOf(base);
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    for (const Case& c : {Case{"header page", 0, 40, false}, Case{"header's next transaction", 0, 24, false},
                          Case{"first TIP", 2, 100, false}, Case{"second TIP", 5, pageSize - 1, false},
                          Case{"pointer page", 1, 20, true}, Case{"data page", 3, 200, true},
                          Case{"data page's last byte", 3, pageSize - 1, true}, Case{"index page", 4, 8, true}}) {
      SCOPED_TRACE(std::string(c.name) + " of pages of " + std::to_string(pageSize));
      std::string changed = base;
      changed[c.page * pageSize + c.offset] ^= 0x5A;
      EXPECT_EQ(DigestOf(changed) != digest, c.counts);
    }
    // A data page that becomes a TIP, a page more, a page less: what the file holds differs.
    std::string retyped = base;
    retyped[3 * pageSize] = 3;
    EXPECT_NE(DigestOf(retyped), digest);
    EXPECT_NE(DigestOf(base + std::string(pageSize, '\0')), digest);
    EXPECT_NE(DigestOf(base.substr(0, base.size() - pageSize)), digest);
    EXPECT_NE(DigestOf(Database(pageSize, types, 'y')), digest);
  }
}

TEST_F(PageDigestTest, AFileThatIsNoDatabaseIsRefused) {
  std::string badSize = Database(4096, {5});
  badSize[16] = 0;
  badSize[17] = 0x30;  // 12288: no page size
  std::string notHeader = Database(4096, {5});
  notHeader[0] = 5;
  for (const std::string& bytes : {std::string(), std::string("short"), badSize, notHeader}) {
    WriteFile("C:\\autre.fdb", bytes);
    try {
      DatabasePageDigest("C:\\autre.fdb");
      ADD_FAILURE() << "no refusal for " << bytes.size() << " bytes";
    } catch (const WinError& e) {
      EXPECT_EQ(e.code(), kErrorInvalidData);
      EXPECT_NE(std::string(e.what()).find("C:\\autre.fdb"), std::string::npos);
    }
  }
  EXPECT_THROW(DatabasePageDigest("C:\\absente.fdb"), WinError);
}

}  // namespace
