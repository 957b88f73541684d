// The hub's loading of "AppLogger.xml": any bytes give loggers or the hub's error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzPrefix.h"
#include "rtl/SysUtils.h"
#include "shared/uApplicationLogger.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitFuzzPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  winhost::WriteFile("C:\\Kit\\AppLogger.xml", std::string(reinterpret_cast<const char*>(data), size));
  FreeAppLogger();
  try {
    AppLogger()->Log("fuzz", 5, 0);
  } catch (const Exception& e) {
    if (e.Message().empty()) __builtin_trap();
  }
  FreeAppLogger();
  return 0;
}
