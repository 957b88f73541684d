// Version resources of PE files (PE32 and PE32+), read without trusting any field.
#include <algorithm>
#include <cstdlib>

#include "winhost/internal.h"

namespace winhost {

namespace {

constexpr std::uint32_t kRtVersion = 16;
// The fixed record's file version ends 16 bytes into it (after the signature, the
// structure version and the two version words).
constexpr std::size_t kFixedFileVersionEnd = 16;

class Reader {
 public:
  explicit Reader(const std::string& data) : d_(data) {}
  bool u16(std::size_t off, std::uint32_t& v) const {
    if (off > d_.size() || d_.size() - off < 2) return false;
    v = byte(off) | byte(off + 1) << 8;
    return true;
  }
  bool u32(std::size_t off, std::uint32_t& v) const {
    if (off > d_.size() || d_.size() - off < 4) return false;
    v = byte(off) | byte(off + 1) << 8 | byte(off + 2) << 16 | byte(off + 3) << 24;
    return true;
  }
  std::size_t size() const { return d_.size(); }

 private:
  std::uint32_t byte(std::size_t off) const { return static_cast<unsigned char>(d_[off]); }
  const std::string& d_;
};

struct Section {
  std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

struct Image {
  const std::string& data;
  Reader r;
  std::vector<Section> sections;
  // File offset of an RVA range, when the whole range lies in one section's file data.
  std::optional<std::size_t> Offset(std::uint32_t rva, std::uint32_t length) const {
    for (const Section& s : sections) {
      std::uint64_t span = std::max(s.virtualSize, s.rawSize);
      if (rva < s.virtualAddress || rva - s.virtualAddress >= span) continue;
      std::uint64_t within = rva - s.virtualAddress;
      if (within + length > s.rawSize) return std::nullopt;
      std::uint64_t off = static_cast<std::uint64_t>(s.rawOffset) + within;
      if (off + length > data.size()) return std::nullopt;
      return static_cast<std::size_t>(off);
    }
    return std::nullopt;
  }
};

// Entry of a resource directory (at file offset dir) with the given id, or the first
// entry when id is nullopt. Returns the entry's OffsetToData field.
std::optional<std::uint32_t> DirectoryEntry(const Reader& r, std::size_t rsrc, std::size_t rsrcSize,
                                            std::size_t dirOff, std::optional<std::uint32_t> id) {
  std::uint32_t named = 0, ids = 0;
  if (dirOff + 16 > rsrcSize || !r.u16(rsrc + dirOff + 12, named) || !r.u16(rsrc + dirOff + 14, ids))
    return std::nullopt;
  std::size_t count = named + ids;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t e = dirOff + 16 + i * 8;
    if (e + 8 > rsrcSize) return std::nullopt;
    std::uint32_t name = 0, target = 0;
    if (!r.u32(rsrc + e, name) || !r.u32(rsrc + e + 4, target)) return std::nullopt;
    if (!id || ((name & 0x80000000u) == 0 && name == *id)) return target;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> VersionResourceFromImage(const std::string& data) {
  Reader r(data);
  std::uint32_t mz = 0, peOff = 0, sig = 0;
  if (!r.u16(0, mz) || mz != 0x5A4D || !r.u32(0x3C, peOff) || !r.u32(peOff, sig) ||
      sig != 0x00004550)
    return std::nullopt;
  std::size_t coff = std::size_t{peOff} + 4;
  std::uint32_t nSections = 0, optSize = 0, magic = 0;
  if (!r.u16(coff + 2, nSections) || !r.u16(coff + 16, optSize)) return std::nullopt;
  std::size_t opt = coff + 20;
  if (!r.u16(opt, magic)) return std::nullopt;
  std::size_t dirCountOff;
  if (magic == 0x10B)
    dirCountOff = 92;  // PE32
  else if (magic == 0x20B)
    dirCountOff = 108;  // PE32+
  else
    return std::nullopt;
  std::uint32_t nDirs = 0, rsrcRva = 0, rsrcSize = 0;
  if (dirCountOff + 4 > optSize || !r.u32(opt + dirCountOff, nDirs) || nDirs < 3 ||
      dirCountOff + 4 + 3 * 8 > optSize || !r.u32(opt + dirCountOff + 4 + 16, rsrcRva) ||
      !r.u32(opt + dirCountOff + 4 + 20, rsrcSize) || rsrcRva == 0 || rsrcSize < 16)
    return std::nullopt;

  Image img{data, r, {}};
  std::size_t secTable = opt + optSize;
  for (std::uint32_t i = 0; i < nSections; ++i) {
    std::size_t s = secTable + std::size_t{i} * 40;
    Section sec{};
    if (!r.u32(s + 8, sec.virtualSize) || !r.u32(s + 12, sec.virtualAddress) ||
        !r.u32(s + 16, sec.rawSize) || !r.u32(s + 20, sec.rawOffset))
      return std::nullopt;
    img.sections.push_back(sec);
  }
  // The resource tree must lie in the file; a shorter directory size than the section
  // holds is taken as the section's file data allows.
  std::optional<std::size_t> rsrc;
  std::uint32_t avail = rsrcSize;
  while (!(rsrc = img.Offset(rsrcRva, avail)) && avail > 16) avail /= 2;
  if (!rsrc) return std::nullopt;

  // type -> name -> language -> data entry
  auto type = DirectoryEntry(r, *rsrc, avail, 0, kRtVersion);
  if (!type || !(*type & 0x80000000u)) return std::nullopt;
  auto name = DirectoryEntry(r, *rsrc, avail, *type & 0x7FFFFFFFu, std::nullopt);
  if (!name || !(*name & 0x80000000u)) return std::nullopt;
  auto lang = DirectoryEntry(r, *rsrc, avail, *name & 0x7FFFFFFFu, std::nullopt);
  if (!lang || (*lang & 0x80000000u)) return std::nullopt;
  std::uint32_t dataRva = 0, dataSize = 0;
  if (std::size_t{*lang} + 16 > avail || !r.u32(*rsrc + *lang, dataRva) ||
      !r.u32(*rsrc + *lang + 4, dataSize) || dataSize == 0)
    return std::nullopt;
  std::optional<std::size_t> off = img.Offset(dataRva, dataSize);
  if (!off) return std::nullopt;
  return data.substr(*off, dataSize);
}

std::optional<std::string> ReadVersionResource(const std::string& winPath) {
  std::string host = detail::TryHostPath(winPath);
  std::string bytes;
  if (host.empty() || !detail::HostIsFile(host) || !detail::ReadHostFile(host, bytes)) {
    detail::SetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  std::optional<std::string> block = VersionResourceFromImage(bytes);
  if (!block) detail::SetLastError(kErrorResourceTypeNotFound);
  return block;
}

std::optional<std::size_t> FindFixedFileInfo(const std::string& block) {
  // As the system's query of "\": the record is the root's value, after its key and
  // the padding to 32 bits. Neither the key nor the record's signature is compared.
  Reader r(block);
  std::uint32_t length = 0, valueLength = 0;
  if (!r.u16(0, length) || !r.u16(2, valueLength) || valueLength < kFixedFileVersionEnd)
    return std::nullopt;
  const std::size_t end = std::min<std::size_t>(length, block.size());
  std::size_t pos = 6;  // the key in UTF-16, up to and with its NUL
  std::uint32_t ch = 0;
  do {
    if (pos + 2 > end || !r.u16(pos, ch)) return std::nullopt;
    pos += 2;
  } while (ch != 0);
  pos = (pos + 3) & ~std::size_t{3};
  if (pos > end || end - pos < kFixedFileVersionEnd) return std::nullopt;
  return pos;
}

// ---------------------------------------------------------------- libraries

std::optional<std::string> SearchLibrary(const std::string& name) {
  using namespace detail;
  std::string file = name;
  if (WinBaseName(file).find('.') == std::string::npos) file += ".dll";
  auto found = [](const std::string& host) -> std::optional<std::string> {
    if (host.empty() || !HostIsFile(host)) return std::nullopt;
    try {
      return ToWinPath(host);
    } catch (const WinError&) {
      return std::nullopt;
    }
  };
  if (file.find_first_of("\\/:") != std::string::npos) {
    if (auto r = found(TryHostPath(file))) return r;
    SetLastError(kErrorModNotFound);
    return std::nullopt;
  }
  std::vector<std::string> folders;
  try {
    folders.push_back(WinDirName(ProgramFile()));
  } catch (const WinError&) {
  }
  folders.push_back(SystemDir());
  folders.push_back(WindowsDir());
  try {
    folders.push_back(CurrentDir());
  } catch (const WinError&) {
  }
  for (const std::string& folder : folders)
    if (auto r = found(TryHostPath(folder + "\\" + file))) return r;
  for (const std::string& dir : HostSearchPath())
    if (auto r = found(HostJoin(dir, file))) return r;
  SetLastError(kErrorModNotFound);
  return std::nullopt;
}

}  // namespace winhost
