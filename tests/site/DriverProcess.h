// The driver as a process of its own (kit-sweep-driver, SWEEP_DRIVER_EXE), started in the
// test's prefix and pressed through its input, for the tests that run real drivers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/Site.h"
#include "tests/support/Children.h"
#include "winhost/winhost.h"

namespace sitetest {

inline const char kPressEnded[] = "== press ended";
inline const char kEntry[] = "== entry ";

// Kills pid and every process below it (as /proc shows their parents), by pid.
inline void KillTree(int pid) {
  std::vector<int> tree = {pid};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      int parent = 0;
      char state = '?';
      if (ReadProcStat(std::stoi(name), parent, state) && parent == tree[i]) tree.push_back(std::stoi(name));
    }
  for (int p : tree) kill(p, SIGKILL);
}

class DriverProcess {
 public:
  // extra: more arguments of kit-sweep-driver (--kit, --pause-after-entry, --power-cut,
  // --list-entries: the entries it lists are kept apart, and Entries() gives them).
  DriverProcess(int smtpPort, bool tickAll, long killAfterEntry, const std::vector<std::string>& extra = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {SWEEP_DRIVER_EXE, "--smtp-port", std::to_string(smtpPort)};
    if (tickAll) args.push_back("--tick-all");
    if (killAfterEntry > 0) args.insert(args.end(), {"--kill-after-entry", std::to_string(killAfterEntry)});
    args.insert(args.end(), extra.begin(), extra.end());
    // The driver is a process of the machine: a power cut ends it and what it started.
    std::vector<std::string> env = {kitsim::MachineMark(winhost::PrefixDir())};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string(*e).rfind("KITSIM_MACHINE=", 0) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string errors = winhost::PrefixDir() + "/driver-stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) dup2(err, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = fdopen(in[1], "w");
    output_ = out[0];
  }
  ~DriverProcess() {
    Wait();
    close(output_);
  }
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  int pid() const { return pid_; }
  // The entries listed so far: "N R: first line".
  const std::vector<std::string>& Entries() const { return entries_; }

  // One press: the lines it showed, until its end or the end of the process.
  std::vector<std::string> Press(bool& stuck) {
    Send("press");
    return ReadUntil(kPressEnded, stuck);
  }
  // A line to its input ("press", "go").
  void Send(const std::string& line) {
    std::fputs((line + "\n").c_str(), input_);
    std::fflush(input_);
  }
  // The lines it shows until one that begins with marker (not among them), or the end of
  // the process. Nothing shown for five minutes (a box of a program it started waits for
  // a person, say) ends the driver and what it started; stuck tells.
  std::vector<std::string> ReadUntil(const std::string& marker, bool& stuck) {
    std::vector<std::string> lines;
    stuck = false;
    for (;;) {
      for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
        const std::string l = pending_.substr(0, eol);
        pending_.erase(0, eol + 1);
        if (l.rfind(marker, 0) == 0) return lines;
        if (l.rfind(kEntry, 0) == 0)
          entries_.push_back(l.substr(sizeof kEntry - 1));
        else
          lines.push_back(l);
      }
      pollfd p{output_, POLLIN, 0};
      const int ready = poll(&p, 1, 5 * 60 * 1000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        stuck = true;
        KillTree(pid_);
        return lines;
      }
      char buffer[4096];
      const ssize_t n = read(output_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return lines;
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Ends its input and waits for its end; whether SIGKILL ended it.
  bool Wait() {
    if (pid_ <= 0) return killed_;
    if (input_) {
      fclose(input_);
      input_ = nullptr;
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    pid_ = 0;
    return killed_;
  }

 private:
  int pid_ = 0;
  bool killed_ = false;
  FILE* input_ = nullptr;
  int output_ = -1;
  std::string pending_;  // read, not yet taken as lines
  std::vector<std::string> entries_;
};

}  // namespace sitetest
