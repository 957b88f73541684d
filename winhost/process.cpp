// Processes from Windows command lines, and the part of cmd that the kit uses.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "winhost/internal.h"

extern char** environ;

namespace winhost {
using namespace detail;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// End of the program name at the start of a command line (quotes group, no escapes).
std::size_t ProgramNameEnd(const std::string& s, std::size_t i, std::string* name) {
  bool quoted = false;
  for (; i < s.size(); ++i) {
    if (s[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsBlank(s[i])) break;
    if (name) *name += s[i];
  }
  return i;
}

bool HasExtension(const std::string& name) {
  std::string base = WinBaseName(name);
  return base.find('.') != std::string::npos;
}

bool HostIsExecutableFile(const std::string& host) {
  return HostIsFile(host) && access(host.c_str(), X_OK) == 0;
}

// The host file a program name stands for. firstDir (a Windows folder) is searched
// first and is the base of a relative path with folders, as cmd does with its
// working folder; without it CreateProcess's order applies.
std::optional<std::string> SearchProgramHost(const std::string& name,
                                             const std::optional<std::string>& firstDir) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> names;
  if (!HasExtension(name)) names.push_back(name + ".exe");
  names.push_back(name);
  auto tryWin = [](const std::string& winPath) -> std::optional<std::string> {
    std::string host = TryHostPath(winPath);
    if (!host.empty() && HostIsFile(host)) return host;
    return std::nullopt;
  };
  if (name.find_first_of("\\/:") != std::string::npos) {
    for (const std::string& n : names) {
      try {
        std::string full = NormalizeWinPath(n, firstDir ? NormalizeWinPath(*firstDir, "") : "");
        if (auto host = tryWin(full)) return host;
      } catch (const WinError&) {
      }
    }
    return std::nullopt;
  }
  std::vector<std::string> folders;
  if (firstDir) folders.push_back(*firstDir);
  try {
    folders.push_back(WinDirName(ProgramFile()));
  } catch (const WinError&) {
  }
  try {
    folders.push_back(CurrentDir());
  } catch (const WinError&) {
  }
  folders.push_back(SystemDir());
  folders.push_back(WindowsDir());
  for (const std::string& folder : folders)
    for (const std::string& n : names)
      if (auto host = tryWin(folder + "\\" + n)) return host;
  for (const std::string& dir : HostSearchPath())
    for (const std::string& n : names)
      if (std::string host = HostJoin(dir, n); HostIsExecutableFile(host)) return host;
  return std::nullopt;
}

// cmd /c's treatment of quotes around the command: kept only when there are exactly two,
// with blanks and no special character between them, naming a program; otherwise the
// first and the last quote go.
std::string CmdCommandText(std::string rest, const std::string& workDir) {
  std::size_t b = rest.find_first_not_of(" \t");
  rest = b == std::string::npos ? "" : rest.substr(b);
  if (rest.empty() || rest[0] != '"') return rest;
  std::size_t last = rest.find_last_of('"');
  std::size_t quotes = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '"'));
  if (quotes == 2) {
    std::string inner = rest.substr(1, last - 1);
    if (inner.find_first_of("&<>()@^|") == std::string::npos &&
        inner.find_first_of(" \t") != std::string::npos && SearchProgramHost(inner, workDir))
      return rest;
  }
  if (last == 0) return rest.substr(1);
  return rest.substr(1, last - 1) + rest.substr(last + 1);
}

// CreateProcess without an application name: a quoted first word is the program; an
// unquoted one that holds blanks is tried word by word ("C:\Program", then
// "C:\Program Files\x.exe", ...), the first program found taking what it covers.
std::optional<std::pair<std::string, std::vector<std::string>>> ResolveModule(
    const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  std::string text = line.substr(start);
  if (text[0] == '"') {
    std::vector<std::string> args = SplitCommandLine(text);
    if (auto host = SearchProgramHost(args[0], std::nullopt))
      return std::make_pair(*host, std::move(args));
    return std::nullopt;
  }
  for (std::size_t pos = 0;;) {
    pos = text.find_first_of(" \t", pos);
    if (auto host = SearchProgramHost(text.substr(0, pos), std::nullopt)) {
      std::vector<std::string> args =
          SplitCommandLine("p" + (pos == std::string::npos ? std::string() : text.substr(pos)));
      args[0] = text.substr(0, pos);
      return std::make_pair(*host, std::move(args));
    }
    if (pos == std::string::npos) return std::nullopt;
    pos = text.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return std::nullopt;
  }
}

struct CStrings {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  char** get() {
    pointers.clear();
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers.data();
  }
};

CStrings ChildEnvironment(const std::string& programWinPath) {
  CStrings env;
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, "WINHOST_PROGRAM=", 16) == 0 || std::strncmp(*e, "WINHOST_PREFIX=", 15) == 0)
      continue;
    env.strings.emplace_back(*e);
  }
  // The child knows its program by the Windows path it was started as, and its prefix.
  if (!programWinPath.empty()) env.strings.push_back("WINHOST_PROGRAM=" + programWinPath);
  env.strings.push_back("WINHOST_PREFIX=" + PrefixDir());
  return env;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The standard channels of a child: -1 keeps the caller's.
struct Channels {
  int input = -1;   // standard input
  int output = -1;  // standard output and errors, mixed
  int held = -1;    // a lock's descriptor that the program inherits, as its descriptor 3
};

// Starts a program with posix_spawn, which runs the child in the caller's memory until
// the program is loaded. A fork would copy the caller's page tables and write-protect
// every page it has, so that each page the caller writes afterwards costs a fault.
// Returns 0, or the error of the start (of the folder change or the program's loading).
int SpawnProgram(const std::string& hostProgram, char** argv, char** envp,
                 const std::string& workHost, const Channels& channels, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t byDefault;  // the caller may ignore a broken pipe; the program does not
  sigemptyset(&byDefault);
  sigaddset(&byDefault, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &byDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (channels.input >= 0) posix_spawn_file_actions_adddup2(&actions, channels.input, 0);
  if (channels.output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, channels.output, 1);
    posix_spawn_file_actions_adddup2(&actions, channels.output, 2);
  }
  // Nothing but the standard channels (and a lock handed over) passes to the program.
  if (channels.held >= 0) posix_spawn_file_actions_adddup2(&actions, channels.held, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, channels.held >= 0 ? 4 : 3);
  if (!workHost.empty()) posix_spawn_file_actions_addchdir_np(&actions, workHost.c_str());
  const int error = posix_spawn(&pid, hostProgram.c_str(), &actions, &attributes, argv, envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

// A child that writes the interpreter's text to its errors and ends with exitCode. The
// child only calls async-signal-safe functions. Returns its pid, or -1 with errno set.
pid_t SpawnAnswer(const std::string& text, int exitCode, const Channels& channels) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (channels.input >= 0) dup2(channels.input, 0);
  if (channels.output >= 0) {
    dup2(channels.output, 1);
    dup2(channels.output, 2);
  }
  ssize_t written = write(2, text.data(), text.size());
  (void)written;
  _exit(exitCode);
}

void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A child nobody waits for: reaped at once when it has ended, else by a thread of its own
// that waits for its end (and does nothing else meanwhile).
void LetGo(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != 0) return;  // reaped, or not ours
  try {
    std::thread([pid] { Reap(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: reaped now if it has ended.
    waitpid(pid, &status, WNOHANG);
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> args;
  const std::string& s = commandLine;
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size()) return args;
  std::string program;
  i = ProgramNameEnd(s, i, &program);
  args.push_back(program);
  for (;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < s.size()) {
      std::size_t slashes = 0;
      while (i < s.size() && s[i] == '\\') {
        ++slashes;
        ++i;
      }
      if (i < s.size() && s[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
          ++i;
        } else if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes: a quote, and still inside
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.append(slashes, '\\');
      if (i >= s.size()) break;
      if (!quoted && IsBlank(s[i])) break;
      arg += s[i++];
    }
    args.push_back(arg);
  }
  return args;
}

std::optional<std::string> FindProgram(const std::string& name) {
  std::optional<std::string> host = SearchProgramHost(name, std::nullopt);
  if (!host) {
    SetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  try {
    return ToWinPath(*host);
  } catch (const WinError& e) {
    SetLastError(e.code());
    return std::nullopt;
  }
}

struct Process::Impl {
  pid_t pid = -1;
  int outFd = -1;     // never blocks: a read waits in poll, with cancelFd
  int cancelFd = -1;  // readable once the reads are cancelled
  std::atomic<bool> cancelled{false};
  bool waited = false;
  std::uint32_t exitCode = 0;
};

std::optional<Process> Process::Start(const std::string& commandLine, const Options& options) {
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty() || commandLine.find('\0') != std::string::npos) {
    SetLastError(kErrorInvalidParameter);
    return std::nullopt;
  }
  std::string workHost;
  std::string workWin;
  try {
    workWin = options.workingDir.empty() ? CurrentDir() : FullPath(options.workingDir);
    if (!options.workingDir.empty()) {
      workHost = TryHostPath(options.workingDir);
      if (workHost.empty() || !HostIsDir(workHost)) {
        SetLastError(kErrorDirectory);
        return std::nullopt;
      }
    }
  } catch (const WinError& e) {
    SetLastError(e.code());
    return std::nullopt;
  }

  // "cmd /c <command>": this layer is the command interpreter.
  bool cmdMode = false;
  std::string base = WinBaseName(args[0]);
  if (EqualNoCase(base, "cmd") || EqualNoCase(base, "cmd.exe")) {
    std::size_t i = commandLine.find_first_not_of(" \t");
    i = ProgramNameEnd(commandLine, i, nullptr);
    i = commandLine.find_first_not_of(" \t", i);
    if (i != std::string::npos && i + 2 <= commandLine.size() && commandLine[i] == '/' &&
        (commandLine[i + 1] == 'c' || commandLine[i + 1] == 'C') &&
        (i + 2 == commandLine.size() || IsBlank(commandLine[i + 2]) || commandLine[i + 2] == '"')) {
      cmdMode = true;
      args = SplitCommandLine(CmdCommandText(commandLine.substr(i + 2), workWin));
    }
  }

  std::string message;  // what the interpreter says instead of running anything
  std::string hostProgram;
  std::string winProgram;
  if (cmdMode) {
    if (args.empty()) {
      // nothing to run: the interpreter ends at once with code 0
    } else if (auto host = SearchProgramHost(args[0], workWin)) {
      hostProgram = *host;
    } else {
      message = "'" + args[0] +
                "' is not recognized as an internal or external command,\r\n"
                "operable program or batch file.\r\n";
      try {
        message = Utf8ToOem(message);
      } catch (const WinError&) {
      }
    }
  } else if (auto found = ResolveModule(commandLine)) {
    hostProgram = found->first;
    args = std::move(found->second);
  } else {
    SetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  if (!hostProgram.empty()) {
    try {
      winProgram = ToWinPath(hostProgram);
    } catch (const WinError&) {
    }
  }
  const std::string cannotRun = "The system cannot execute the specified program.\r\n";

  CStrings argv;
  argv.strings = args;
  if (!argv.strings.empty()) argv.strings[0] = hostProgram;
  CStrings env = ChildEnvironment(winProgram);

  Channels channels;
  int outPipe[2] = {-1, -1};
  int nullFd = -1;
  int cancelFd = -1;
  int heldFd = -1;
  auto cleanup = [&]() {
    CloseFd(outPipe[0]);
    CloseFd(outPipe[1]);
    CloseFd(nullFd);
    CloseFd(cancelFd);
    CloseFd(heldFd);
  };
  if (options.heldLock != nullptr) {
    // A copy above 3, so that putting it at 3 in the program always clears close-on-exec.
    heldFd = fcntl(options.heldLock->fd_, F_DUPFD_CLOEXEC, 4);
    if (heldFd < 0) {
      SetLastError(ErrorFromErrno(errno));
      cleanup();
      return std::nullopt;
    }
    channels.held = heldFd;
  }
  if (options.captureOutput) {
    // Only this end of the pipe is non-blocking; the program's end is as usual.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || fcntl(outPipe[0], F_SETFL, O_NONBLOCK) != 0 ||
        (cancelFd = eventfd(0, EFD_CLOEXEC)) < 0) {
      SetLastError(ErrorFromErrno(errno));
      cleanup();
      return std::nullopt;
    }
    channels.output = outPipe[1];
  }
  if (cmdMode || options.closedInput) {
    nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0) {
      SetLastError(ErrorFromErrno(errno));
      cleanup();
      return std::nullopt;
    }
    channels.input = nullFd;
  }

  pid_t pid = -1;
  int error = 0;
  if (!hostProgram.empty()) {
    error = SpawnProgram(hostProgram, argv.get(), env.get(), workHost, channels, pid);
  }
  if (cmdMode && (hostProgram.empty() || error != 0)) {
    // The interpreter answers itself: the program is not found, or cannot run.
    const bool nothingToRun = hostProgram.empty() && args.empty();
    pid = SpawnAnswer(hostProgram.empty() ? message : cannotRun, nothingToRun ? 0 : 1, channels);
    error = pid < 0 ? errno : 0;
  }
  if (error != 0) {
    SetLastError(error == ENOENT ? kErrorFileNotFound : ErrorFromErrno(error));
    cleanup();
    return std::nullopt;
  }
  CloseFd(outPipe[1]);
  CloseFd(nullFd);
  CloseFd(heldFd);
  Process p;
  p.impl_ = new Impl;
  p.impl_->pid = pid;
  p.impl_->outFd = outPipe[0];
  p.impl_->cancelFd = cancelFd;
  return p;
}

Process::Process(Process&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Process& Process::operator=(Process&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}

Process::~Process() {
  if (!impl_) return;
  CloseFd(impl_->cancelFd);
  // The reader's end closed, a program still writing finds the pipe broken (SIGPIPE, or
  // EPIPE when it ignores that signal), as when a Windows reader closes its handle.
  CloseFd(impl_->outFd);
  if (!impl_->waited) LetGo(impl_->pid);
  delete impl_;
}

std::string Process::ReadOutput(std::size_t max) {
  std::string buf(max, '\0');
  buf.resize(ReadOutput(buf.data(), max));
  return buf;
}

std::size_t Process::ReadOutput(char* buffer, std::size_t max) {
  if (!impl_ || impl_->outFd < 0 || max == 0) {
    SetLastError(kErrorBrokenPipe);
    return 0;
  }
  for (;;) {
    if (impl_->cancelled.load(std::memory_order_acquire)) {
      SetLastError(kErrorOperationAborted);
      return 0;
    }
    const ssize_t n = read(impl_->outFd, buffer, max);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) {
      SetLastError(kErrorBrokenPipe);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      SetLastError(ErrorFromErrno(errno));
      return 0;
    }
    // Nothing written yet: wait for output, the end of it, or the cancellation.
    pollfd waits[2] = {{impl_->outFd, POLLIN, 0}, {impl_->cancelFd, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) {
      SetLastError(ErrorFromErrno(errno));
      return 0;
    }
  }
}

void Process::CancelRead() {
  if (!impl_ || impl_->cancelFd < 0) return;
  impl_->cancelled.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  ssize_t written = write(impl_->cancelFd, &one, sizeof one);
  (void)written;
}

std::uint32_t Process::Wait() {
  if (!impl_) return 0;
  if (impl_->waited) return impl_->exitCode;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(impl_->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  impl_->waited = true;
  if (r < 0) {
    impl_->exitCode = kWaitFailed;  // no end to be seen: SIGCHLD ignored, or not a child
    SetLastError(ErrorFromErrno(errno));
  } else if (WIFEXITED(status)) {
    impl_->exitCode = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    impl_->exitCode = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  return impl_->exitCode;
}

int Process::pid() const { return impl_ ? impl_->pid : -1; }

}  // namespace winhost
