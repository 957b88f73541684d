// File versions from the version resource of a Windows program or library.
// A version is the pair (MS, LS): major and minor number in MS, release and build
// number in LS, each in 16 bits, high half first.
#pragma once

#include <cstdint>
#include <string>

// The fixed part of a version resource (VS_FIXEDFILEINFO).
struct TVSFixedFileInfo {
  std::uint32_t dwSignature;
  std::uint32_t dwStrucVersion;
  std::uint32_t dwFileVersionMS;
  std::uint32_t dwFileVersionLS;
  std::uint32_t dwProductVersionMS;
  std::uint32_t dwProductVersionLS;
  std::uint32_t dwFileFlagsMask;
  std::uint32_t dwFileFlags;
  std::uint32_t dwFileOS;
  std::uint32_t dwFileType;
  std::uint32_t dwFileSubtype;
  std::uint32_t dwFileDateMS;
  std::uint32_t dwFileDateLS;
};

// A copy of a file's whole version resource.
class TVersionInfoBlock {
 public:
  explicit TVersionInfoBlock(std::string bytes);
  const std::string& Bytes() const { return bytes_; }
  // The fixed record inside the block, or nullptr when the block holds none.
  const TVSFixedFileInfo* Fixed() const { return hasFixed_ ? &fixed_ : nullptr; }

 private:
  std::string bytes_;
  TVSFixedFileInfo fixed_{};
  bool hasFixed_ = false;
};

// A new block (release it with FreeVersionInfoBlock), or nullptr when the file has no
// version resource or cannot be read.
TVersionInfoBlock* GetVersionInfoBlock(const std::string& fileName);
void FreeVersionInfoBlock(TVersionInfoBlock* block);  // nullptr is ignored
// The fixed record of a block, valid as long as the block; raises Exception
// "Fixed file info not available" when the block has none.
const TVSFixedFileInfo* GetFixedFileInfo(const TVersionInfoBlock* block);
// True with ms and ls set; false (both left as they were) without a readable resource.
bool GetFileVersion(const std::string& fileName, std::uint32_t& ms, std::uint32_t& ls);
// "2.5.2.26540" (long form) or "2.5b" (short form: the release as a letter, no build).
std::string FormatFileVersion(std::uint32_t ms, std::uint32_t ls, bool shortForm);
