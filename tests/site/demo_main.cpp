// kit-demo: the whole migration of a simulated site, without a screen. The site is the
// one that "kit-sim up <dir>" left running in the prefix <dir>; the driver's window is
// opened on its kit folder in-process, every step, folder and database is ticked, one
// press runs the nine steps with every question answered Yes, and the on-screen log is
// printed line by line as the run writes it. A picture of the window is saved when asked
// for.
//
//   kit-demo <dir> --smtp-port N [--picture out.png]
//   kit-demo <dir> --plan    only saves the plan into the kit's settings file, for the
//                            real window: every step, folder and database ticked, the
//                            site's backup folder, the mail host 127.0.0.1
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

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

// Prints a list of lines as it grows: each new line when it is added, and what is added
// to the last line (a tool's output arrives in pieces) when it is added.
class LineEcho {
 public:
  LineEcho(const TStrings& lines, std::ostream& out) : lines_(lines), out_(out) {}
  void Update() {
    const int n = lines_.Count();
    if (started_ > 0 && started_ <= n) {
      const std::string last = lines_.Get(started_ - 1);
      if (last.size() > shownOfLast_) out_ << last.substr(shownOfLast_);
      shownOfLast_ = last.size();
    }
    for (; started_ < n; ++started_) {
      if (started_ > 0) out_ << "\n";
      const std::string line = lines_.Get(started_);
      out_ << line;
      shownOfLast_ = line.size();
    }
    out_.flush();
  }
  void Finish() {
    Update();
    if (started_ > 0) out_ << "\n";
    out_.flush();
  }

 private:
  const TStrings& lines_;
  std::ostream& out_;
  int started_ = 0;               // lines begun on out
  std::size_t shownOfLast_ = 0;   // bytes of the last begun line written to out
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
    LineEcho echo(driver.form().MemoEnCours->Lines(), std::cout);
    driver.form().MemoEnCours->OnChange = [&echo](TObject*) { echo.Update(); };
    driver.Press();
    echo.Finish();
    driver.form().MemoEnCours->OnChange = nullptr;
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
