// Process launcher and command-line runner of Global_File.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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

// Each line ends at a LF, a CR LF or a CR alone (a tool's progress shown on one line):
// the list gets the same entries however the output is cut into reads, and never a line
// break of its own to split (a multi-line text box would split an entry at one).
void CommandOutputFeeder::LineFeeder::Feed(std::string_view text) {
  std::size_t pos = 0;
  if (afterCr_) {
    afterCr_ = false;
    if (!text.empty() && text.front() == '\n') pos = 1;  // a CR LF cut between two reads
  }
  while (pos < text.size()) {
    const std::size_t brk = text.find_first_of("\r\n", pos);
    const bool ended = brk != std::string_view::npos;
    const std::size_t end = ended ? brk : text.size();
    std::size_t next = ended ? brk + 1 : text.size();
    if (ended && text[brk] == '\r') {
      if (next == text.size())
        afterCr_ = true;  // whether a LF follows is for the next read to say
      else if (text[next] == '\n')
        ++next;  // CR LF is one line end
    }
    const std::string_view piece = text.substr(pos, end - pos);
    // The unfinished line is continued in its own entry, as long as that entry is still
    // the last one: a line that somebody else added to the list while messages were let
    // through is never overwritten, the rest of the line follows it.
    if (open_ && lines_.Count() > 0 && lines_.Count() == ownCount_)
      lines_.Extend(lines_.Count() - 1, piece);
    else
      lines_.Add(piece);
    ownCount_ = lines_.Count();
    open_ = !ended;
    pos = next;
  }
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

namespace {

// Reads a command's output on a thread of its own, read by read as the runner would, and
// hands the reads over in their order. The pipe is emptied while the reads before are
// decoded, listed and shown: the tool never waits on the window, and the runner's reads
// are not slowed by waking the tool at every one of them.
class OutputPump {
 public:
  explicit OutputPump(winhost::Process& process) : process_(process), slots_(new Slot[kSlots]) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the runner reads for itself.
    }
  }

  ~OutputPump() {
    if (!thread_.joinable()) return;
    stop_.store(true, std::memory_order_release);
    process_.CancelRead();
    taken_.store(filled_.load(std::memory_order_acquire), std::memory_order_release);
    taken_.notify_one();
    thread_.join();
  }

  OutputPump(const OutputPump&) = delete;
  OutputPump& operator=(const OutputPump&) = delete;

  // The bytes of the next read, valid until the next call; nothing at the end of the
  // output, whose error EndError() then gives (kErrorBrokenPipe: the output is complete).
  std::optional<std::string_view> Next() {
    if (ended_) return std::nullopt;
    if (!thread_.joinable()) return ReadHere();
    if (holding_) {
      taken_.store(next_, std::memory_order_release);
      if (next_ % kWakeEvery == 0) taken_.notify_one();
    }
    for (std::uint32_t filled; (filled = filled_.load(std::memory_order_acquire)) == next_;)
      filled_.wait(filled, std::memory_order_acquire);
    const Slot& slot = slots_[next_ % kSlots];
    ++next_;
    holding_ = true;
    ended_ = slot.size == 0;
    if (ended_) return std::nullopt;
    return std::string_view(slot.bytes, slot.size);
  }

  std::uint32_t EndError() const { return endError_; }

 private:
  static constexpr std::size_t kReadSize = 1024;  // the runner's reads
  static constexpr std::uint32_t kSlots = 256;    // reads taken ahead at most
  static constexpr std::uint32_t kWakeEvery = kSlots / 4;  // a full pump waits for a quarter

  struct Slot {
    std::size_t size = 0;  // 0: the end of the output
    char bytes[kReadSize];
  };

  // The pump's thread: fills the slots in turn, while the runner has given them back.
  void Run() {
    for (std::uint32_t n = 0;; ++n) {
      for (std::uint32_t taken; n - (taken = taken_.load(std::memory_order_acquire)) == kSlots;) {
        if (stop_.load(std::memory_order_acquire)) return;
        taken_.wait(taken, std::memory_order_acquire);
      }
      if (stop_.load(std::memory_order_acquire)) return;
      Slot& slot = slots_[n % kSlots];
      slot.size = process_.ReadOutput(slot.bytes, kReadSize);
      if (slot.size == 0) endError_ = winhost::LastError();
      filled_.store(n + 1, std::memory_order_release);
      filled_.notify_one();
      if (slot.size == 0) return;
    }
  }

  std::optional<std::string_view> ReadHere() {
    Slot& slot = slots_[0];
    slot.size = process_.ReadOutput(slot.bytes, kReadSize);
    if (slot.size == 0) {
      endError_ = winhost::LastError();
      ended_ = true;
      return std::nullopt;
    }
    return std::string_view(slot.bytes, slot.size);
  }

  winhost::Process& process_;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<std::uint32_t> filled_{0};  // reads the pump has made, in all
  std::atomic<std::uint32_t> taken_{0};   // reads the runner has given back, in all
  std::atomic<bool> stop_{false};
  std::uint32_t endError_ = winhost::kErrorBrokenPipe;  // set before the last read is handed over
  std::uint32_t next_ = 0;  // the runner's next read
  bool holding_ = false;    // the runner still holds the read it was given last
  bool ended_ = false;      // the end of the output was handed over
  std::thread thread_;
};

}  // namespace

std::string RunCmdLine(const std::string& command, const std::string& workingFolder,
                       TStrings* lines, int* exitCode, const winhost::FileLock* heldLock) {
  if (exitCode != nullptr) *exitCode = -1;
  // What could stop the reads half way is settled before the command starts: the
  // console's code page (an unknown one throws here).
  CommandOutputFeeder feeder(lines);
  winhost::Process::Options options;
  options.workingDir = workingFolder;
  options.captureOutput = true;
  options.closedInput = true;
  options.heldLock = heldLock;
  std::optional<winhost::Process> process =
      winhost::Process::Start("cmd /c \"" + command + "\"", options);

  LetMessagesThrough();
  if (!process) return {};  // nothing started: the pipe is broken at once

  // Leaving early (a handler fails), the runner closes its end of the pipe: the command
  // finds the pipe broken at its next write, as on Windows, and is reaped when it ends.
  {
    OutputPump pump(*process);
    while (std::optional<std::string_view> bytes = pump.Next()) {
      feeder.Feed(*bytes);
      LetMessagesThrough();
    }
    if (pump.EndError() != winhost::kErrorBrokenPipe) {
      throw Exception("Global_File.RunCmdLine pipe read error");
    }
  }
  feeder.Finish();
  if (exitCode != nullptr) *exitCode = static_cast<int>(process->Wait());
  return feeder.TakeOutput();
}
