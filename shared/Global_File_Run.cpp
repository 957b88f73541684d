// Process launcher and command-line runner of Global_File.
#include <algorithm>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "shared/CommandOutputFeeder.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

CommandOutputFeeder::CommandOutputFeeder(TStrings* lines) {
  if (lines != nullptr) lines_.emplace(*lines);
}

void CommandOutputFeeder::Feed(std::string_view bytes) {
  std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::size_t from = output_.size();
  // The text's room grows fourfold: a long output is then copied a third of its length in
  // all as it grows, instead of once its length, and room never written is never mapped.
  if (output_.capacity() - from < bytes.size()) output_.reserve(std::max(from + bytes.size(), 4 * from));
  decoder_.Decode(bytes, output_);
  Take(from);
}

void CommandOutputFeeder::Finish() {
  std::size_t from = output_.size();
  decoder_.Finish(output_);
  Take(from);
}

// The text appended to the output since from goes to the line list as well.
void CommandOutputFeeder::Take(std::size_t from) {
  if (lines_ && from < output_.size()) lines_->Feed(std::string_view(output_).substr(from));
}

void CommandOutputFeeder::LineFeeder::Feed(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    const bool ended = lf != std::string_view::npos;
    const std::string_view piece = text.substr(pos, (ended ? lf : text.size()) - pos);
    // The unfinished line is continued in its own entry, as long as that entry is still
    // the last one: a line that somebody else added to the list while messages were let
    // through is never overwritten, the rest of the line follows it.
    if (open_ && lines_.Count() > 0 && lines_.Count() == ownCount_) {
      pending_.append(piece);
      Show(true, pending_);
    } else if (ended) {
      Show(false, piece);  // a whole line: no need to keep it
    } else {
      pending_.assign(piece);
      Show(false, pending_);
    }
    ownCount_ = lines_.Count();
    open_ = !ended;
    if (ended) pending_.clear();
    pos = ended ? lf + 1 : text.size();
  }
}

// The entry shows the line without the CR of its line break.
void CommandOutputFeeder::LineFeeder::Show(bool replaceLast, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (replaceLast)
    lines_.Put(lines_.Count() - 1, line);
  else
    lines_.Add(line);
}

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

  CommandOutputFeeder feeder(lines);
  char buffer[1024];
  for (;;) {
    std::size_t n = process->ReadOutput(buffer, sizeof buffer);
    if (n == 0) break;
    feeder.Feed(std::string_view(buffer, n));
    LetMessagesThrough();
  }
  if (winhost::LastError() != winhost::kErrorBrokenPipe) {
    throw Exception("Global_File.RunCmdLine pipe read error");
  }
  feeder.Finish();
  return feeder.TakeOutput();
}
