// This test program's child processes as /proc shows them, for tests that check that
// every program started is reaped (no zombie is left) and that none outlives the test.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct ChildProcess {
  int pid = 0;
  char state = '?';  // 'Z' for a zombie: ended, not reaped
};

// The parent and the state of a process, from /proc/<pid>/stat; false when it is gone.
inline bool ReadProcStat(int pid, int& parent, char& state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const std::size_t close = stat.rfind(')');  // the program name may hold anything
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  return static_cast<bool>(rest >> state >> parent);
}

inline std::vector<ChildProcess> ChildrenOfThisProcess() {
  std::vector<ChildProcess> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int parent = 0;
    char state = '?';
    if (ReadProcStat(std::stoi(name), parent, state) && parent == getpid())
      children.push_back({std::stoi(name), state});
  }
  return children;
}

inline int ZombieChildren() {
  int zombies = 0;
  for (const ChildProcess& child : ChildrenOfThisProcess()) zombies += child.state == 'Z';
  return zombies;
}

// Whether the child pid has ended and been reaped (it is no child of this process then).
inline bool Reaped(int pid) {
  int parent = 0;
  char state = '?';
  return !ReadProcStat(pid, parent, state) || parent != getpid();
}

inline bool Running(int pid) {
  int parent = 0;
  char state = '?';
  return ReadProcStat(pid, parent, state) && parent == getpid() && state != 'Z';
}

// Waits, 10 s at the most, until condition holds; whether it does.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Ends the child pid at the end of a test if it is still running, so that no test leaves
// a program behind, whatever went wrong.
class EndsChildAtExit {
 public:
  void Watch(int pid) { pid_ = pid; }
  ~EndsChildAtExit() {
    if (pid_ > 0 && Running(pid_)) kill(pid_, SIGKILL);
  }

 private:
  int pid_ = 0;
};
