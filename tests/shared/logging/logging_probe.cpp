// Logs through the hub as a program of the kit does: the title first, then each
// argument "<level>:<message>". Prints the loading or logging error and exits 1.
#include <cstdio>
#include <string>

#include "rtl/SysUtils.h"
#include "shared/Global_Utils.h"
#include "shared/uApplicationLogger.h"
#include "winhost/winhost.h"

int main(int argc, char** argv) {
  SetProgramArguments(argc, argv);
  if (argc > 1 && argv[1][0] != '\0') winhost::SetApplicationTitle(argv[1]);
  try {
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      std::size_t colon = arg.find(':');
      AppLogger()->Log(arg.substr(colon + 1), static_cast<std::uint8_t>(StrToInt(arg.substr(0, colon))), 0);
    }
  } catch (const Exception& e) {
    std::printf("%s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
