// The command runner's feeder: a tool's output cut into reads of any sizes gives the same
// returned text and the same line-list entries as the whole output in one read, with a
// UTF-8 console and with the 8-bit OEM code page 850. Input: the output bytes (a NUL byte
// ends the read that holds it, so NUL bytes are left out of the comparison).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzPrefix.h"
#include "rtl/Classes.h"
#include "shared/CommandOutputFeeder.h"
#include "winhost/winhost.h"

namespace {

struct Result {
  std::string output;
  std::vector<std::string> lines;
};

Result FeedInReads(const std::string& bytes, const std::vector<std::size_t>& sizes) {
  TStringList lines;
  CommandOutputFeeder feeder(&lines);
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < bytes.size(); ++i) {
    std::size_t n = sizes.empty() ? bytes.size() : sizes[i % sizes.size()];
    feeder.Feed(std::string_view(bytes).substr(pos, n));
    pos += n;
  }
  feeder.Finish();
  return {feeder.TakeOutput(), lines.Lines()};
}

// Read sizes from 1 to 1024 drawn from the input itself, so that a run can be replayed.
std::vector<std::size_t> DrawnSizes(const std::string& bytes) {
  std::uint64_t state = 1469598103934665603ull;
  for (unsigned char b : bytes) state = (state ^ b) * 1099511628211ull;
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 16; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Mostly short reads, now and then a full one.
    sizes.push_back(state % 4 == 0 ? 1024 : 1 + static_cast<std::size_t>((state >> 8) % 7));
  }
  return sizes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i)
    if (data[i] != 0) bytes += static_cast<char>(data[i]);
  const std::vector<std::vector<std::size_t>> cuts = {{1}, {2, 3}, {1024}, DrawnSizes(bytes)};
  for (const char* codePage : {"65001", "850"}) {
    winhost::SetSessionSetting("OemCodePage", codePage);
    const Result whole = FeedInReads(bytes, {});
    for (const std::vector<std::size_t>& sizes : cuts) {
      const Result cut = FeedInReads(bytes, sizes);
      if (cut.output != whole.output || cut.lines != whole.lines) __builtin_trap();
    }
    // Text that is already well formed passes through unchanged.
    if (codePage[0] == '6' && winhost::OemToUtf8(whole.output) != whole.output) __builtin_trap();
  }
  return 0;
}
