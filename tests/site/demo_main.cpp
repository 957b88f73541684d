// kit-demo: the whole migration of a simulated site, without a screen. The site is the
// one that "kit-sim up <dir>" left running in the prefix <dir>; the driver's window is
// opened on its kit folder in-process, every step, folder and database is ticked, one
// press runs the nine steps with every question answered Yes, and the on-screen log is
// printed line by line as the run writes it, with the output of the programs it starts.
// A picture of the window is saved when asked for.
//
//   kit-demo <dir> --smtp-port N [--picture out.png]
//   kit-demo <dir> --plan    only saves the plan into the kit's settings file, for the
//                            real window: every step, folder and database ticked, the
//                            site's backup folder, the mail host 127.0.0.1
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "rtl/Classes.h"
#include "tests/site/SiteRun.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

namespace {

int Usage() {
  std::cerr << "usage: kit-demo <dir> --smtp-port N [--picture out.png]\n"
               "       kit-demo <dir> --plan\n";
  return 2;
}

// The demo's console: the on-screen log and the output of the programs the run starts
// (the installer, Dunmoral, Orsabel), which write to the demo's own standard output and
// error. Those go through a pipe, so that each line is printed whole: a log line once the
// next one begins, the run ends, a program's line follows it or it has stood unchanged for
// a moment (the run waits, or a tool's line came in two reads), and a program's line on a
// line of its own once it ends.
class Console {
 public:
  explicit Console(const TStrings& lines) : lines_(lines) {
    out_ = dup(STDOUT_FILENO);
    err_ = dup(STDERR_FILENO);
    int ends[2];
    if (out_ < 0 || err_ < 0 || pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the console");
    from_ = ends[0];
    std::cout.flush();
    dup2(ends[1], STDOUT_FILENO);
    dup2(ends[1], STDERR_FILENO);
    close(ends[1]);
    reader_ = std::thread([this] { ReadPrograms(); });
  }
  // What is left is printed, and the demo writes to its own output again.
  ~Console() {
    stop_ = true;
    reader_.join();
    std::cout.flush();
    dup2(out_, STDOUT_FILENO);
    dup2(err_, STDERR_FILENO);
    CatchUp(true);
    close(out_);
    close(err_);
  }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The log changed (on the window's thread, which alone reads the log's lines).
  void LogChanged() { CatchUp(false); }

 private:
  // What the programs wrote first, then the log's lines that are whole now (the last one
  // too when the run is over); the last line is kept, it may still grow.
  void CatchUp(bool all) {
    std::lock_guard<std::mutex> hold(mutex_);
    TakeWaiting();
    EndProgramLine();
    const int n = lines_.Count();
    if (n < done_) {  // the log was emptied
      done_ = 0;
      early_.reset();
    }
    for (; done_ < n - 1; ++done_) {
      PutRest(lines_.Get(done_));
      early_.reset();
    }
    last_ = done_ < n ? std::optional<std::string>(lines_.Get(done_)) : std::nullopt;
    lastChanged_ = std::chrono::steady_clock::now();
    if (all && last_) {
      PutRest(*last_);
      last_.reset();
      early_.reset();
      ++done_;
    }
  }

  // A log line, or what a line printed early has gained since.
  void PutRest(const std::string& line) {
    if (!early_)
      Put(line);
    else if (line.size() > *early_)
      Put(line.substr(*early_));
  }

  // The log's last line as far as it goes: before a program's line, or once it has stood.
  void PutLastLogLine() {
    if (!last_) return;
    PutRest(*last_);
    early_ = last_->size();
  }

  // The programs' bytes: each line that ends is printed after the log's lines before it.
  void TakeProgramOutput(std::string_view bytes) {
    program_.append(bytes);
    for (std::size_t eol; (eol = program_.find('\n')) != std::string::npos; program_.erase(0, eol + 1)) {
      PutLastLogLine();
      Put(program_.substr(0, eol));
    }
  }
  // A program's line without its line end, when the log goes on or the run ends.
  void EndProgramLine() {
    if (program_.empty()) return;
    PutLastLogLine();
    Put(program_);
    program_.clear();
  }

  // What the pipe holds now, without waiting.
  void TakeWaiting() {
    char buffer[4096];
    for (;;) {
      pollfd ready{from_, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN)) return;
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) return;
      TakeProgramOutput(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  // The programs' output as it comes while the run goes on, and the log's last line once
  // it has stood unchanged for a moment.
  void ReadPrograms() {
    while (!stop_) {
      pollfd ready{from_, POLLIN, 0};
      poll(&ready, 1, 100);
      std::lock_guard<std::mutex> hold(mutex_);
      TakeWaiting();
      if (last_ && (!early_ || last_->size() > *early_) &&
          std::chrono::steady_clock::now() - lastChanged_ >= std::chrono::milliseconds(200))
        PutLastLogLine();
    }
  }

  // One whole line on the demo's own output.
  void Put(std::string text) {
    text += '\n';
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(out_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  const TStrings& lines_;
  int out_ = -1, err_ = -1;  // the demo's own output and error
  int from_ = -1;            // the pipe's end the console reads
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;                   // guards what follows
  int done_ = 0;                       // log lines printed whole
  std::optional<std::string> last_;    // the log's last line, not printed whole yet
  std::chrono::steady_clock::time_point lastChanged_;
  std::optional<std::size_t> early_;   // bytes of it printed before a program's line
  std::string program_;                // a program's line not ended yet
};

// Ctrl-C and SIGTERM end the demo at once, as they end any program: the Firebird client
// library would otherwise take them (only when no one else has) to close its connections,
// and the run would go on without them.
void EndOnInterruption() {
  struct sigaction end {};
  end.sa_handler = [](int sig) {
    signal(sig, SIG_DFL);
    raise(sig);
  };
  sigemptyset(&end.sa_mask);
  for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &end, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, picture;
  int smtpPort = 25;
  bool planOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--smtp-port" && i + 1 < argc) {
      smtpPort = std::atoi(argv[++i]);
    } else if (a == "--picture" && i + 1 < argc) {
      picture = std::filesystem::absolute(argv[++i]).string();
    } else if (a == "--plan") {
      planOnly = true;
    } else if (dir.empty() && a.rfind("--", 0) != 0) {
      dir = std::filesystem::absolute(a).string();
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();
  EndOnInterruption();
  setenv("WINHOST_PREFIX", dir.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  winhost::ResetForTests();
  Application->Initialize();
  try {
    const kitsim::SiteOptions site;  // the folders kit-sim up uses
    siterun::Driver driver(site.kitFolder, site.backupFolder, smtpPort);
    driver.TickAll();
    if (planOnly) {
      driver.form().EcrireIni();
      return 0;
    }
    {
      Console console(driver.form().MemoEnCours->Lines());
      driver.form().MemoEnCours->OnChange = [&console](TObject*) { console.LogChanged(); };
      driver.Press();
      driver.form().MemoEnCours->OnChange = nullptr;
    }
    for (const TMessageBox& box : driver.op().Boxes())
      std::cout << "[" << box.caption << "] " << box.text << "  -> " << (box.answer == mrYes ? "Oui" : "OK") << "\n";
    if (!picture.empty() && !driver.SavePicture(picture)) {
      std::cerr << "kit-demo: cannot write " << picture << "\n";
      return 1;
    }
    return driver.OnScreen("Fin - Envoi Email") ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "kit-demo: " << e.what() << "\n";
    return 1;
  }
}
