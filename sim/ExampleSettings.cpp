/*
 * Copies the example settings file into the system settings, skipping blank lines, lines starting
 * with '#' and lines without '='.
 */
#include "sim/ExampleSettings.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include "winhost/winhost.h"

namespace kitsim {

void WriteExampleSettings() {
  const std::string file = KITSIM_SOURCE_DIR "/sim/example-settings.txt";
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    // Only the first '=' splits the line, so a value may itself contain '='.
    const std::string name = line.substr(0, eq);
    if (!winhost::SystemSetting(name)) winhost::SetSystemSetting(name, line.substr(eq + 1));
  }
}

}  // namespace kitsim
