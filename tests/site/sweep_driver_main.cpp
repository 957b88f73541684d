// kit-sweep-driver: the driver as a process of its own on the simulated site in the prefix
// WINHOST_PREFIX, pressed by the test that started it, for the tests that kill a driver
// part-way and start it again. The window opens on the site's kit folder as the
// operator's would (the settings file read, the lists discovered) and every question is
// answered Yes.
//
//   kit-sweep-driver --smtp-port N [--tick-all] [--kill-after-entry K [--power-cut]] [--list-entries]
//                    [--pause-after-entry K] [--kit FOLDER]
//
// Each line "press" on standard input presses the execute button once; the lines the
// press added to the on-screen log follow on standard output, then the texts of the
// message boxes it showed ("box: <text>"), the number of entries of the log so far
// ("== log entries N"), then "== press ended". "quit" or the end of the input ends the
// program.
// --tick-all: every step, application folder and database ticked before the first press.
// --kill-after-entry K: the process kills itself (SIGKILL, as a power cut would end it)
// right after the K-th entry of its log has been written to the log file, once it has
// printed "== killed after entry K: " and the entry's first line.
// --power-cut: there the power of the whole machine is cut instead (kitsim::PowerCut),
// which ends this process too.
// --list-entries: each entry is followed by "== entry N R: " and its first line, R being
// the number of tool runs so far (the lines of <prefix>/sim/tool-runs).
// --pause-after-entry K: right after the K-th entry, the process prints "== paused after
// entry K" and waits, in the middle of its press, for a line "go" on its input.
// --kit FOLDER: the window opens on this kit folder (a copy of the site's) instead.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "shared/uApplicationLogger.h"
#include "sim/Site.h"
#include "tests/site/SiteRun.h"
#include "vcl/Forms.h"
#include "winhost/winhost.h"

namespace {

// The last logger of the hub: it counts the entries the loggers before it have written,
// and kills the process after the killAfter-th one, or waits after the pauseAfter-th one
// (0: never).
class EntryCounter : public TLogger {
 public:
  EntryCounter(long killAfter, bool powerCut, bool list, long pauseAfter)
      : TLogger(255, 0, nullptr, false, kDefaultLogDateFormat, false),
        killAfter_(killAfter),
        pauseAfter_(pauseAfter),
        powerCut_(powerCut),
        list_(list) {}
  void WriteLine(const std::string& line) override {
    ++entries_;
    const std::string first = line.substr(0, line.find('\n'));
    if (list_) std::cout << "== entry " << entries_ << " " << ToolRuns() << ": " << first << std::endl;
    if (entries_ == pauseAfter_) {
      std::cout << "== paused after entry " << entries_ << std::endl;
      for (std::string go; std::getline(std::cin, go) && go != "go";) {
      }
    }
    if (entries_ != killAfter_) return;
    std::cout << "== killed after entry " << entries_ << ": " << first << std::endl;
    if (powerCut_) kitsim::PowerCut(winhost::PrefixDir());
    raise(SIGKILL);
  }
  long entries() const { return entries_; }

 private:
  static long ToolRuns() {
    std::ifstream in(winhost::PrefixDir() + "/sim/tool-runs");
    long runs = 0;
    for (std::string l; std::getline(in, l);) ++runs;
    return runs;
  }
  const long killAfter_, pauseAfter_;
  const bool powerCut_, list_;
  long entries_ = 0;
};

int Usage() {
  std::cerr << "usage: kit-sweep-driver --smtp-port N [--tick-all] [--kill-after-entry K [--power-cut]] "
               "[--list-entries] [--pause-after-entry K] [--kit FOLDER]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int smtpPort = 0;
  long killAfter = 0, pauseAfter = 0;
  bool tickAll = false, powerCut = false, list = false;
  std::string kit;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--smtp-port" && i + 1 < argc) smtpPort = std::atoi(argv[++i]);
    else if (a == "--kill-after-entry" && i + 1 < argc) killAfter = std::atol(argv[++i]);
    else if (a == "--pause-after-entry" && i + 1 < argc) pauseAfter = std::atol(argv[++i]);
    else if (a == "--kit" && i + 1 < argc) kit = argv[++i];
    else if (a == "--tick-all") tickAll = true;
    else if (a == "--power-cut") powerCut = true;
    else if (a == "--list-entries") list = true;
    else return Usage();
  }
  if (smtpPort <= 0 || std::getenv("WINHOST_PREFIX") == nullptr) return Usage();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  Application->Initialize();
  try {
    const kitsim::SiteOptions site;  // the site's folders
    siterun::Driver driver(kit.empty() ? site.kitFolder : kit, site.backupFolder, smtpPort);
    auto* counter = new EntryCounter(killAfter, powerCut, list, pauseAfter);
    AppLogger()->AddLogger(counter);
    if (tickAll) driver.TickAll();
    for (std::string command; std::getline(std::cin, command) && command == "press";) {
      const std::size_t before = driver.Screen().size();
      driver.op().Clear();
      driver.Press();
      const std::vector<std::string> screen = driver.Screen(true);
      for (std::size_t i = before; i < screen.size(); ++i) std::cout << screen[i] << "\n";
      for (const TMessageBox& box : driver.op().Boxes()) std::cout << "box: " << box.text << "\n";
      std::cout << "== log entries " << counter->entries() << "\n== press ended" << std::endl;
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kit-sweep-driver: " << e.what() << "\n";
    return 1;
  }
}
