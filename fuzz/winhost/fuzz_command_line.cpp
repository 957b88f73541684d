// The Microsoft run-time argument splitter on arbitrary command lines: no crash, no
// argument longer than the line it came from; and the arguments it finds, put back on a
// line by the kit's rule for the backup tool's command line (a path between double
// quotes, its closing backslashes doubled), split again into the same arguments,
// whenever the rule accepts them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "migration/AjustementFIB_Migration_BD.h"
#include "winhost/winhost.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The arguments after the program, each as a path.
void CheckRequoted(const std::vector<std::string>& args) {
  sauvegardebd::LigneGbak line;
  line.Mots("gbak.exe");
  for (std::size_t i = 1; i < args.size(); ++i) line.Chemin("Chemin", args[i]);
  if (!line.Refus().empty()) return;  // a value the rule refuses never reaches a line
  std::vector<std::string> again = winhost::SplitCommandLine(line.Texte());
  Check(!again.empty() && again[0] == "gbak.exe");
  again[0] = args[0];
  Check(again == args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = winhost::SplitCommandLine(line);
  std::size_t total = 0;
  for (const std::string& a : args) total += a.size();
  if (total > line.size()) std::abort();
  if (!args.empty() && line.find_first_not_of(" \t") == std::string::npos) std::abort();
  if (!args.empty()) CheckRequoted(args);
  return 0;
}
