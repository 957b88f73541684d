/*
 * Reads a file's version resource into a block, finds the fixed record inside it, and gives the
 * file version as two 32-bit words or formats such a pair as text. GetVersionInfoBlock returns a
 * heap block that FreeVersionInfoBlock must release. GetFileVersion does that pairing itself
 * through a smart pointer.
 */
#include "shared/FileInfo.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

TVersionInfoBlock::TVersionInfoBlock(std::string bytes) : bytes_(std::move(bytes)) {
  // The block holds at least the record's two version words; fields past the block's
  // end read as 0.
  std::optional<std::size_t> offset = winhost::FindFixedFileInfo(bytes_);
  // Only as many bytes as remain after the offset are copied, so a short block is never read past
  // its end.
  if (offset && *offset <= bytes_.size()) {
    // The resource is little-endian, as is every host the kit runs on.
    std::memcpy(&fixed_, bytes_.data() + *offset, std::min(sizeof fixed_, bytes_.size() - *offset));
    hasFixed_ = true;
  }
}

TVersionInfoBlock* GetVersionInfoBlock(const std::string& fileName) {
  std::optional<std::string> resource = winhost::ReadVersionResource(fileName);
  if (!resource || resource->empty()) return nullptr;
  return new TVersionInfoBlock(std::move(*resource));
}

void FreeVersionInfoBlock(TVersionInfoBlock* block) { delete block; }

const TVSFixedFileInfo* GetFixedFileInfo(const TVersionInfoBlock* block) {
  const TVSFixedFileInfo* fixed = block != nullptr ? block->Fixed() : nullptr;
  if (fixed == nullptr) throw Exception("Fixed file info not available");
  return fixed;
}

bool GetFileVersion(const std::string& fileName, std::uint32_t& ms, std::uint32_t& ls) {
  // The deleter frees the block even when GetFixedFileInfo throws for a block without a fixed
  // record.
  std::unique_ptr<TVersionInfoBlock, void (*)(TVersionInfoBlock*)> block(
      GetVersionInfoBlock(fileName), FreeVersionInfoBlock);
  if (!block) return false;
  const TVSFixedFileInfo* fixed = GetFixedFileInfo(block.get());
  ms = fixed->dwFileVersionMS;
  ls = fixed->dwFileVersionLS;
  return true;
}

// Example: ms 0x00020005 and ls 0x000267AC give "2.5.2.26540". The short form turns release 2 into
// code 98, "b", which gives "2.5b".
std::string FormatFileVersion(std::uint32_t ms, std::uint32_t ls, bool shortForm) {
  const std::string major = std::to_string(ms >> 16);
  const std::string minor = std::to_string(ms & 0xFFFF);
  const std::uint32_t release = ls >> 16;
  if (!shortForm) {
    return major + "." + minor + "." + std::to_string(release) + "." + std::to_string(ls & 0xFFFF);
  }
  std::string letter;
  if (release != 0) {
    // A release of 160 wraps to code 0 and gives no letter. Codes above 127 go through the ANSI to
    // UTF-8 conversion.
    char code = static_cast<char>((96 + release) % 256);
    if (code != '\0') letter = winhost::AnsiToUtf8(std::string(1, code));
  }
  return major + "." + minor + letter;
}
