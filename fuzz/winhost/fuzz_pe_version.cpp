// The PE version reader on arbitrary bytes: no crash, no read outside the input, and a
// block found always lies within the image, and a fixed record found holds its two
// file-version words within the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "winhost/winhost.h"

namespace {
// A minimal PE32 header skeleton so that mutations reach the resource tree quickly.
std::string Seeded(const std::uint8_t* data, std::size_t size) {
  std::string image(0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x40;
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  image[0x44 + 2] = 1;                           // one section
  image[0x44 + 16] = static_cast<char>(0xE0);    // optional header size
  image[0x58] = 0x0B;                            // PE32 magic 0x10B
  image[0x59] = 0x01;
  image[0x58 + 92] = 16;                         // data directories
  image[0x58 + 96 + 17] = 0x10;                  // resource RVA 0x1000
  image[0x58 + 96 + 20] = static_cast<char>(0xFF);  // resource size
  std::size_t sec = 0x58 + 0xE0;
  image[sec + 8 + 1] = 0x10;   // virtual size 0x1000
  image[sec + 12 + 1] = 0x10;  // virtual address 0x1000
  image[sec + 16 + 1] = 0x10;  // raw size 0x1000
  image[sec + 20 + 1] = 0x02;  // raw offset 0x200
  image.append(reinterpret_cast<const char*>(data), size);
  return image;
}

void Check(const std::string& image) {
  std::optional<std::string> block = winhost::VersionResourceFromImage(image);
  if (!block) return;
  if (block->size() > image.size()) std::abort();
  std::optional<std::size_t> ffi = winhost::FindFixedFileInfo(*block);
  if (ffi && *ffi + 16 > block->size()) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(std::string(reinterpret_cast<const char*>(data), size));
  Check(Seeded(data, size));
  std::optional<std::size_t> ffi =
      winhost::FindFixedFileInfo(std::string(reinterpret_cast<const char*>(data), size));
  if (ffi && *ffi + 16 > size) std::abort();
  return 0;
}
