// Test helper started by the process tests. Each argument is one action, done in order:
//   out:TEXT   TEXT on standard output        err:TEXT   TEXT on standard error
//   sleep:MS   pauses MS milliseconds
//   exit:N     ends with exit code N           stdin      reads its input to the end, prints "stdin:<bytes>"
//   args       prints every later argument as "[arg]" a line, then ends
//   program    prints the program's file as this layer sees it
//   cwd        prints the current folder
//   reginc:N   raises HKLM SOFTWARE\Test\Counter by one, N times, each under the registry lock
//   state      prints what it started with: "fds:" and its open handles beyond the standard
//              channels, "blocked:" and its count of blocked signals, "pipe:" and whether
//              a broken pipe is ignored
//   setting:NAME       reads a system setting        setsetting:NAME=VALUE  writes one
//   regread:NAME       reads HKLM SOFTWARE\Test\NAME  regwrite:NAME=VALUE    writes it (sz)
//              each prints "value:<value>", "absent", "ok" or "error:<the layer's error>"
//   setloop    writes the system setting KIT_LOOP, a new value each time, until killed
//   regloop    writes HKLM SOFTWARE\Test\Loop, a new value each time, until killed
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "winhost/winhost.h"

namespace {
void Put(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("out:", 0) == 0) {
      Put(1, a.substr(4));
    } else if (a.rfind("err:", 0) == 0) {
      Put(2, a.substr(4));
    } else if (a.rfind("sleep:", 0) == 0) {
      usleep(static_cast<useconds_t>(std::atoi(a.c_str() + 6)) * 1000);
    } else if (a.rfind("exit:", 0) == 0) {
      return std::atoi(a.c_str() + 5);
    } else if (a == "stdin") {
      std::size_t total = 0;
      char buf[4096];
      ssize_t n;
      while ((n = read(0, buf, sizeof buf)) > 0) total += static_cast<std::size_t>(n);
      Put(1, "stdin:" + std::to_string(total));
    } else if (a == "args") {
      for (int k = i + 1; k < argc; ++k) Put(1, std::string("[") + argv[k] + "]\n");
      return 0;
    } else if (a == "program") {
      Put(1, winhost::ProgramFile());
    } else if (a == "cwd") {
      Put(1, winhost::CurrentDir());
    } else if (a.rfind("reginc:", 0) == 0) {
      int times = std::atoi(a.c_str() + 7);
      for (int k = 0; k < times; ++k) {
        winhost::RegistryLock lock;
        auto v = winhost::RegReadDword("SOFTWARE\\Test", "Counter");
        winhost::RegWriteDword("SOFTWARE\\Test", "Counter", v.value_or(0) + 1);
      }
    } else if (a == "state") {
      std::string fds;
      if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
          const int fd = std::atoi(e->d_name);
          if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d)) fds += " " + std::to_string(fd);
        }
        closedir(d);
      }
      sigset_t blocked;
      sigprocmask(SIG_BLOCK, nullptr, &blocked);
      int count = 0;
      for (int s = 1; s < NSIG; ++s) count += sigismember(&blocked, s) == 1 ? 1 : 0;
      struct sigaction pipe {};
      sigaction(SIGPIPE, nullptr, &pipe);
      Put(1, "fds:" + fds + " blocked:" + std::to_string(count) +
                 " pipe:" + (pipe.sa_handler == SIG_IGN ? "ignored" : "default"));
    } else if (a.rfind("setting:", 0) == 0 || a.rfind("regread:", 0) == 0) {
      try {
        const std::string name = a.substr(8);
        const auto value = a[0] == 's' ? winhost::SystemSetting(name) : winhost::RegReadString("SOFTWARE\\Test", name);
        Put(1, value ? "value:" + *value : "absent");
      } catch (const winhost::WinError& e) {
        Put(1, std::string("error:") + e.what());
      }
    } else if (a.rfind("setsetting:", 0) == 0 || a.rfind("regwrite:", 0) == 0) {
      try {
        const std::string nameValue = a.substr(a.find(':') + 1);
        const std::string name = nameValue.substr(0, nameValue.find('='));
        const std::string value = nameValue.substr(nameValue.find('=') + 1);
        if (a[0] == 's')
          winhost::SetSystemSetting(name, value);
        else
          winhost::RegWriteString("SOFTWARE\\Test", name, value);
        Put(1, "ok");
      } catch (const winhost::WinError& e) {
        Put(1, std::string("error:") + e.what());
      }
    } else if (a == "setloop" || a == "regloop") {
      for (unsigned long n = 0;; ++n) {
        if (a == "setloop")
          winhost::SetSystemSetting("KIT_LOOP", "secret-" + std::to_string(n));
        else
          winhost::RegWriteString("SOFTWARE\\Test", "Loop", "secret-" + std::to_string(n));
      }
    } else {
      Put(2, "unknown action " + a + "\n");
      return 99;
    }
  }
  return 0;
}
