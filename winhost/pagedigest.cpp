// The digest of what a database file holds, the server's own bookkeeping left out.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "winhost/internal.h"
#include "winhost/winhost.h"

namespace winhost {

namespace {
constexpr unsigned char kPageEnTete = 1;     // the header page
constexpr unsigned char kPageInventaire = 3;  // a transaction inventory page

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};
struct Md {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Md() { EVP_MD_CTX_free(ctx); }
};

// Reads up to count bytes (fewer only at the end of the file); throws WinError.
std::size_t Lit(int fd, unsigned char* to, std::size_t count, const std::string& winPath) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = read(fd, to + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw WinError(detail::ErrorFromErrno(errno), "cannot read " + winPath + ": " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}
}  // namespace

std::string DatabasePageDigest(const std::string& winPath) {
  const Fd file{OpenWinFile(winPath, O_RDONLY | O_CLOEXEC, 0)};
  if (file.fd < 0) throw WinError(detail::ErrorFromErrno(errno), "cannot read " + winPath + ": " + std::strerror(errno));
  unsigned char head[18];
  const auto notDatabase = [&] { return WinError(kErrorInvalidData, winPath + " is not a database file"); };
  if (Lit(file.fd, head, sizeof head, winPath) < sizeof head || head[0] != kPageEnTete) throw notDatabase();
  const std::size_t pageSize = head[16] | (static_cast<std::size_t>(head[17]) << 8);
  if (pageSize < 1024 || pageSize > 32768 || (pageSize & (pageSize - 1)) != 0) throw notDatabase();
  if (lseek(file.fd, 0, SEEK_SET) != 0) throw WinError(detail::ErrorFromErrno(errno), "cannot read " + winPath);

  const Md md;
  if (!md.ctx || EVP_DigestInit_ex(md.ctx, EVP_sha256(), nullptr) != 1) throw WinError(kErrorInvalidData, "no SHA-256");
  // Each page in file order: its bytes, or for a page of the server's bookkeeping only its
  // type, so that the number and the place of the pages count too.
  constexpr std::size_t kPagesLues = 64;
  std::vector<unsigned char> buffer(pageSize * kPagesLues);
  std::size_t got;
  while ((got = Lit(file.fd, buffer.data(), buffer.size(), winPath)) > 0) {
    for (std::size_t at = 0; at < got; at += pageSize) {
      const unsigned char* page = buffer.data() + at;
      const std::size_t size = std::min(pageSize, got - at);  // a short last page is taken as it is
      const bool bookkeeping = size == pageSize && (page[0] == kPageEnTete || page[0] == kPageInventaire);
      EVP_DigestUpdate(md.ctx, page, bookkeeping ? 1 : size);
    }
    if (got < buffer.size()) break;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(md.ctx, digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace winhost
