// kit-demo: the whole migration of a simulated site, without a screen. The site is the
// one that "kit-sim up <dir>" left running in the prefix <dir>; the driver's window is
// opened on its kit folder in-process, every step, folder and database is ticked, one
// press runs the nine steps with every question answered Yes, and the on-screen log is
// printed. A picture of the window is saved when asked for.
//
//   kit-demo <dir> --smtp-port N [--picture out.png]
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tests/site/SiteRun.h"
#include "vcl/Forms.h"
#include "winhost/winhost.h"

int main(int argc, char** argv) {
  std::string dir, picture;
  int smtpPort = 25;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--smtp-port" && i + 1 < argc) {
      smtpPort = std::atoi(argv[++i]);
    } else if (a == "--picture" && i + 1 < argc) {
      picture = std::filesystem::absolute(argv[++i]).string();
    } else if (dir.empty() && a.rfind("--", 0) != 0) {
      dir = std::filesystem::absolute(a).string();
    } else {
      std::cerr << "usage: kit-demo <dir> --smtp-port N [--picture out.png]\n";
      return 2;
    }
  }
  if (dir.empty()) {
    std::cerr << "usage: kit-demo <dir> --smtp-port N [--picture out.png]\n";
    return 2;
  }
  setenv("WINHOST_PREFIX", dir.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  winhost::ResetForTests();
  Application->Initialize();
  try {
    const kitsim::SiteOptions site;  // the folders kit-sim up uses
    siterun::Driver driver(site.kitFolder, site.backupFolder, smtpPort);
    driver.TickAll();
    driver.Press();
    for (const std::string& line : driver.Screen(true)) std::cout << line << "\n";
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
