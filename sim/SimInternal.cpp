/*
 * Host-side process and file helpers for the simulated site. Host programs are started in one of
 * two ways: in the foreground with their output captured, or in the background in a session of
 * their own. A pid is judged still alive and still the same process by its /proc start time, and
 * processes are ended with SIGTERM and then SIGKILL. State files are read as name=value lines and
 * written whole through a rename. The Firebird instance helpers build on these: FbInstance runs
 * the instance script through RunHost, Services lists the server folders with their marker files,
 * and InstancePid, InstanceRunning and InstancePort read a root's pid file, that pid's environment
 * and its firebird.conf.
 */
#include "sim/SimInternal.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fib/pFIB.h"
#include "sim/Site.h"
#include "winhost/winhost.h"

extern char** environ;

namespace kitsim::detail {
namespace fs = std::filesystem;

// An unset variable and one set to the empty string both give the fallback, so KITSIM_GBAK set to
// nothing still yields /usr/bin/gbak.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::string FbInstanceScript() {
  return EnvOr("KITSIM_FBINSTANCE", std::string(KITSIM_SOURCE_DIR) + "/tests/support/firebird/fbinstance.sh");
}
std::string MakePeScript() {
  return EnvOr("KITSIM_MAKE_PE_DLL", std::string(KITSIM_SOURCE_DIR) + "/scripts/make-pe-dll.sh");
}
std::string SmtpSinkScript() {
  return EnvOr("KITSIM_SMTP_SINK", std::string(KITSIM_SOURCE_DIR) + "/tests/support/smtp_sink.py");
}
std::string GbakProgram() { return EnvOr("KITSIM_GBAK", "/usr/bin/gbak"); }

namespace {

// Each inherited entry whose name an extra entry redefines is dropped, then every extra entry is
// appended. With PATH=/a inherited and extra {"PATH=/b"}, the child sees only PATH=/b. The compare
// includes the '=', so an inherited LANG is not dropped by an extra LANGUAGE=x.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) {
      return x.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers point into the strings' own buffers, so strings must outlive the result and must
// not change size while it is used. The trailing nullptr ends the array, as exec-style argv and
// envp require.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

int RunHost(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            std::string* output) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = Environment(extraEnv);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  int pipefd[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a child that reads it gets end of file at once instead
  // of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output != nullptr) {
    // O_CLOEXEC keeps the original pipe ends out of the child; it keeps only the copies that the
    // dup2 actions put on descriptors 1 and 2, which interleave stdout and stderr.
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to be closed here; otherwise the read loop below would never see
  // end of file, because this process would still hold a writer.
  if (output != nullptr) close(pipefd[1]);
  if (rc != 0) {
    if (output != nullptr) close(pipefd[0]);
    return -1;
  }
  if (output != nullptr) {
    char buffer[4096];
    ssize_t n;
    // Reads until end of file or a real error and retries after EINTR. The pipe is drained before
    // waitpid, so a child that fills the pipe cannot block forever.
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) output->append(buffer, static_cast<std::size_t>(n));
    close(pipefd[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal gives 128 plus the signal number, the way shells report it: SIGKILL
  // (9) gives 137.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int SpawnHost(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              const std::string& outputFile, bool dieWithParent) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = Environment(extraEnv);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  // The pid is saved before fork so the child can tell whether it was orphaned before
  // PR_SET_PDEATHSIG took effect.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // In a session of its own, the child gets no signals sent to the caller's process group or
    // terminal.
    setsid();
    if (dieWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent has already died between fork and prctl, the death signal would never come,
      // so the child exits 127 at once.
      if (getppid() != parent) _exit(127);
    }
    int in = open("/dev/null", O_RDONLY);
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // Closes inherited descriptors 3 to 1023, so the background program keeps none of the caller's
    // open files or sockets.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // execvpe searches PATH for argp[0]. If it fails, _exit(127) leaves without running the
    // parent's atexit handlers or flushing its copied stdio buffers.
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  return pid;
}

unsigned long long ProcessStartTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Parsing starts after the last ')' because the command name in parentheses may hold spaces or
  // parentheses. A missing /proc entry reads as empty text and gives 0.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping two characters passes ") " and lands on the state letter.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  char state = 0;
  rest >> state;
  if (state == 'Z' || state == 'X') return 0;  // a zombie counts as gone
  // Fields after the state: ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime cutime cstime priority nice threads itrealvalue starttime.
  for (int i = 0; i < 18 && rest >> field; ++i) {
  }
  // After the 18 skipped fields, the next token is starttime (clock ticks since boot). Together
  // with the pid it tells a process apart from a later one that reuses the number.
  unsigned long long start = 0;
  rest >> start;
  return start;
}

// Sends SIGTERM, then polls every 50 ms; after 10 s it sends SIGKILL and polls up to 10 s more. It
// returns after that even if the process still exists.
void EndProcess(int pid) {
  if (pid <= 0) return;
  auto reaped = [pid]() {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // Counts as done when waitpid collected the process, or it is not our child (ECHILD), and
    // /proc shows it gone or a zombie.
    if (r == pid || (r < 0 && errno == ECHILD)) return ProcessStartTime(pid) == 0;
    return false;
  };
  // A process that is already gone is still passed to waitpid once, so a zombie child of this
  // process gets collected.
  if (ProcessStartTime(pid) == 0) {
    reaped();
    return;
  }
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {  // up to 10 s for a clean end (a server flushes its pages)
    if (reaped()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  for (int i = 0; i < 200; ++i) {
    if (reaped()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Only the first '=' splits, so values may contain '='. Lines without '=' are skipped, a later
// duplicate key overwrites an earlier one, and a missing file gives an empty map.
std::map<std::string, std::string> ReadState(const std::string& stateHost) {
  std::map<std::string, std::string> values;
  std::ifstream in(stateHost + "/site.env");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

void WriteState(const std::string& stateHost, const std::map<std::string, std::string>& values) {
  std::string text;
  // std::map iteration writes the keys in sorted order, and the whole file is replaced.
  for (const auto& [k, v] : values) text += k + "=" + v + "\n";
  WriteHostFile(stateHost + "/site.env", text);
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + hostPath);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  fs::create_directories(fs::path(hostPath).parent_path());
  // Writing to a temporary name that includes the pid and then renaming it over the target means
  // readers see either the old file or the whole new one. Two processes writing the same file
  // never share a temporary name.
  std::string temp = hostPath + ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + hostPath);
    out << bytes;
  }
  fs::rename(temp, hostPath);
}

bool HostExists(const std::string& hostPath) {
  std::error_code ec;
  // The error_code overload makes an unreadable path report false instead of throwing.
  return fs::exists(hostPath, ec);
}

// A port of 0 or less leaves out --port, and an empty password leaves out the password variable.
// The script's captured output goes into the exception message when its exit code is not 0.
void FbInstance(const std::string& command, const std::string& rootHost, int port,
                const std::string& password) {
  std::vector<std::string> argv = {"/bin/bash", FbInstanceScript(), command, rootHost};
  if (port > 0) {
    argv.push_back("--port");
    argv.push_back(std::to_string(port));
  }
  // The server turns UTF-8 file names into its locale's character set: give it UTF-8,
  // so that database paths with accented letters open.
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "LANG=C.UTF-8", kitsim::MachineMark(winhost::PrefixDir())};
  // The script sets the password from its UTF-8 bytes: the kit's one rule.
  if (!password.empty()) env.push_back("FBINSTANCE_SYSDBA_PASSWORD=" + fib::PasswordBytes(password));
  std::string output;
  int rc = RunHost(argv, env, &output);
  if (rc != 0)
    throw std::runtime_error("fbinstance.sh " + command + " " + rootHost + " failed (" +
                             std::to_string(rc) + "): " + output);
}

// Only the root's last folder name enters the marker's name: .../Firebird/Firebird_1_5 gives
// <state>/service-removed.Firebird_1_5.
std::string RemovedMarker(const std::string& stateHost, const std::string& rootHost) {
  return stateHost + "/service-removed." + fs::path(rootHost).filename().string();
}
std::string ManualMarker(const std::string& stateHost, const std::string& rootHost) {
  return stateHost + "/service-manual." + fs::path(rootHost).filename().string();
}

std::vector<ServiceState> Services(const std::string& prefixHost) {
  std::vector<ServiceState> out;
  std::error_code ec;
  // The machine's C: is the prefix's drive_c.
  const fs::path firebird = fs::path(prefixHost) / "drive_c" / "Program Files" / "Firebird";
  // With the error_code overload, a missing Firebird folder yields no services instead of an
  // exception; other listing errors are thrown below.
  for (const auto& entry : fs::directory_iterator(firebird, ec)) {
    std::error_code typeError;
    if (!entry.is_directory(typeError)) continue;
    ServiceState s;
    s.rootHost = entry.path().string();
    const std::string state = prefixHost + "/sim";
    // A folder counts as installed only when it has bin/instsvc.exe and no removed-marker; it
    // counts as automatic unless a manual-marker exists.
    s.installed = HostExists(s.rootHost + "/bin/instsvc.exe") && !HostExists(RemovedMarker(state, s.rootHost));
    s.automatic = !HostExists(ManualMarker(state, s.rootHost));
    out.push_back(s);
  }
  if (ec && ec != std::errc::no_such_file_or_directory) throw std::runtime_error("cannot list " + firebird.string() + ": " + ec.message());
  // Sorting by host path gives callers such as Boot the same order on every run.
  std::sort(out.begin(), out.end(), [](const ServiceState& a, const ServiceState& b) { return a.rootHost < b.rootHost; });
  return out;
}

int InstancePid(const std::string& rootHost) {
  try {
    std::string text = ReadHostFile(rootHost + "/firebird.pid");
    // stoi skips leading whitespace and stops at the trailing newline. A missing file, or text
    // that does not start with a number, falls to the catch and gives -1.
    return std::stoi(text);
  } catch (...) {
    return -1;
  }
}

bool InstanceRunning(const std::string& rootHost) {
  const int pid = InstancePid(rootHost);
  if (pid <= 0 || ProcessStartTime(pid) == 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  for (std::string entry; std::getline(in, entry, '\0');) {
    if (entry.rfind("FIREBIRD=", 0) != 0) continue;
    std::error_code ec;
    // The first FIREBIRD= entry decides. fs::equivalent compares the actual files, so a trailing
    // slash or a symlinked path still matches; an error such as a missing path gives false.
    return fs::equivalent(entry.substr(9), rootHost, ec);
  }
  return false;
}

int InstancePort(const std::string& rootHost) {
  std::ifstream in(rootHost + "/firebird.conf");
  std::string line;
  while (std::getline(in, line)) {
    std::size_t p = line.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is '#' are skipped, so a commented-out
    // setting never counts.
    if (p == std::string::npos || line[p] == '#') continue;
    if (Lower(line.substr(p, 17)) != "remoteserviceport") continue;
    std::size_t eq = line.find('=', p);
    if (eq == std::string::npos) continue;
    // "RemoteServicePort = 3051" gives 3051. A value that does not parse returns 0 at once instead
    // of going on to later lines.
    try {
      return std::stoi(line.substr(eq + 1));
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

bool PortInUse(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  // The check connects rather than binds, so it is true only when something listens and accepts on
  // loopback. If no socket can be created, the port is reported free.
  bool used = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return used;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // Each embedded quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
  for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Only ASCII A to Z change; every other byte, including Latin-1 letters, stays as it is.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace kitsim::detail
