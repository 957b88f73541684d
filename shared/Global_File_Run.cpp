// Process launcher and command-line runner of Global_File.
#include <string>

#include "rtl/Classes.h"
#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {

// True when the console's OEM code page is UTF-8 itself (a host locale in UTF-8): a
// character may then be cut between two reads and must wait for its remaining bytes.
bool OemIsUtf8() { return winhost::OemToUtf8("\xC3\xA9") == "\xC3\xA9"; }

// Length of the bytes at the end of chunk that start a UTF-8 sequence not yet complete.
std::size_t IncompleteUtf8Tail(const std::string& chunk) {
  std::size_t n = chunk.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(chunk[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// Streams the chunks of a command's output into a line list. A line cut between two
// chunks ends up whole in one entry; a chunk that ends with a line break makes the next
// chunk start a new entry. Each entry is one line, without its CR LF, so that the list
// grows by appending: an unfinished last line is the only entry ever rewritten.
class LineFeeder {
 public:
  explicit LineFeeder(TStrings& lines) : lines_(lines) {}

  void Feed(const std::string& chunk) {
    std::size_t pos = 0;
    while (pos < chunk.size()) {
      std::size_t lf = chunk.find('\n', pos);
      std::size_t end = lf == std::string::npos ? chunk.size() : lf;
      // The unfinished line is continued in its own entry, as long as that entry is
      // still the last one: a line that somebody else added to the list while messages
      // were let through is never overwritten, the rest of the line follows it.
      if (open_ && lines_.Count() > 0 && lines_.Count() == ownCount_) {
        pending_.append(chunk, pos, end - pos);
        lines_.Put(lines_.Count() - 1, Shown());
      } else {
        pending_.assign(chunk, pos, end - pos);
        lines_.Add(Shown());
      }
      ownCount_ = lines_.Count();
      open_ = lf == std::string::npos;
      if (!open_) pending_.clear();
      pos = end + (open_ ? 0 : 1);
    }
  }

 private:
  std::string Shown() const {
    if (!pending_.empty() && pending_.back() == '\r') return pending_.substr(0, pending_.size() - 1);
    return pending_;
  }

  TStrings& lines_;
  std::string pending_;  // the text of the last entry while its line is not finished
  bool open_ = false;    // before the first chunk the note counts as ended
  int ownCount_ = -1;    // the list's length right after this runner last wrote to it
};

}  // namespace

std::uint32_t RunProgram(const std::string& program, const std::string& parameters,
                         std::uint16_t /*showWindow: no window of its own here*/, bool wait) {
  // Without quotes the system tries the words of a path with blanks one by one: for
  // "C:\Program Files\x.exe" a planted "C:\Program.exe" would start instead.
  std::string programText = Trim(program);
  if (programText.find_first_of(" \t") != std::string::npos && programText[0] != '"')
    programText = '"' + programText + '"';
  else
    programText = program;
  const std::string commandLine = Trim(programText + " " + parameters);
  std::optional<winhost::Process> process = winhost::Process::Start(commandLine, {});
  if (!process) {
    std::uint32_t error = winhost::LastError();
    if (error == winhost::kErrorFileNotFound) {
      throw Exception("Impossible d'exécuter le programme suivant :\r" + commandLine +
                      "\rProgramme non trouvé !");
    }
    throw Exception("Incapable d'exécuter le programme suivant :\r" + commandLine +
                    "\r. Code d'erreur " + std::to_string(error));
  }
  std::uint32_t exitCode = 0;
  if (wait) exitCode = process->Wait();
  return exitCode;
}

std::string RunCmdLine(const std::string& command, const std::string& workingFolder,
                       TStrings* lines) {
  winhost::Process::Options options;
  options.workingDir = workingFolder;
  options.captureOutput = true;
  options.closedInput = true;
  std::optional<winhost::Process> process =
      winhost::Process::Start("cmd /c \"" + command + "\"", options);

  LetMessagesThrough();
  std::string output;
  if (!process) return output;  // nothing started: the pipe is broken at once

  std::optional<LineFeeder> feeder;
  if (lines != nullptr) feeder.emplace(*lines);
  const bool utf8Console = OemIsUtf8();
  std::string carry;  // bytes of a character cut at the end of the previous chunk
  for (;;) {
    std::string bytes = process->ReadOutput(1024);
    if (bytes.empty()) break;
    std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
    if (utf8Console) {
      bytes.insert(0, carry);
      std::size_t tail = IncompleteUtf8Tail(bytes);
      carry = bytes.substr(bytes.size() - tail);
      bytes.resize(bytes.size() - tail);
    }
    std::string chunk = winhost::OemToUtf8(bytes);
    if (feeder) feeder->Feed(chunk);
    output += chunk;
    LetMessagesThrough();
  }
  if (winhost::LastError() != winhost::kErrorBrokenPipe) {
    throw Exception("Global_File.RunCmdLine pipe read error");
  }
  if (!carry.empty()) {
    std::string chunk = winhost::OemToUtf8(carry);
    if (feeder) feeder->Feed(chunk);
    output += chunk;
  }
  return output;
}
