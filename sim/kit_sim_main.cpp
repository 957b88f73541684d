// kit-sim: the simulated site for the demo, and the program behind the tool stand-ins.
//
//   kit-sim up <dir> [--velkarin EXE] [--dunmoral EXE] [--orsabel EXE] [--port N] [--smtp-port N]
//       builds a site in the prefix <dir> (WINHOST_PREFIX) and leaves it running; its SMTP
//       server takes --smtp-port when it can be had there, else a free port (as printed)
//   kit-sim down <dir>     (or stop) stops every process of the site in <dir>, by pid
//   kit-sim status <dir>   lists the site's processes still alive
//   kit-sim powercut <dir> ends every process of the machine in <dir> at once (those
//                          started with KITSIM_MACHINE=<dir> in their environment)
//   kit-sim boot <dir>     starts the servers whose services start with the machine
//   kit-sim tool <role> <stand-in path> [args...]   (run by the stand-ins themselves)
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "sim/SimInternal.h"
#include "sim/Site.h"
#include "winhost/winhost.h"

namespace {

int Usage() {
  std::cerr << "usage: kit-sim up <dir> [--velkarin EXE] [--dunmoral EXE] [--orsabel EXE] [--port N] [--smtp-port N]\n"
               "       kit-sim down|stop <dir>\n"
               "       kit-sim status <dir>\n"
               "       kit-sim powercut|boot <dir>\n";
  return 2;
}

std::string Absolute(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

// A word as a shell takes it: as it is when it holds nothing a shell reads, else quoted.
std::string Typed(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                            "0123456789_./+-:,@%") == std::string::npos;
  return plain ? word : kitsim::detail::ShellQuote(word);
}

// The command that stops the site, as it can be typed in any folder: this program's path.
std::string StopCommand(const std::string& dir) {
  std::error_code ec;
  std::string self = std::filesystem::canonical("/proc/self/exe", ec).string();
  if (ec) self = "kit-sim";
  return Typed(self) + " down " + Typed(dir);
}

int Up(const std::string& dir, const std::vector<std::string>& args) {
  std::filesystem::create_directories(dir);
  setenv("WINHOST_PREFIX", dir.c_str(), 1);
  winhost::ResetForTests();
  kitsim::SiteOptions o;
  // Options come in pairs: a name, then its value.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    std::string value = i + 1 < args.size() ? args[i + 1] : std::string();
    if (args[i] == "--velkarin") o.velkarinExe = Absolute(value);
    else if (args[i] == "--dunmoral") o.dunmoralExe = Absolute(value);
    else if (args[i] == "--orsabel") o.orsabelExe = Absolute(value);
    else if (args[i] == "--port") o.port = std::atoi(value.c_str());
    else if (args[i] == "--smtp-port") o.smtpPort = std::atoi(value.c_str());
    else return Usage();
  }
  o.databases = {
      {"D:\\Données\\PACS principal.fdb", false, 8, 40, 2},
      {"D:\\Données\\RIS été.fdb", false, 6, 30, 1},
      {"D:\\Données\\Interface HL7.fdb", true, 0, 10, 0},
  };
  o.appFolders = {
      {"D:\\Sites\\PACS.win", 0, 2, "pacs", true},
      {"D:\\Sites\\RIS.win", 1, -1, "ris", true},
  };
  o.workstation = true;
  o.smtp = true;
  o.keepRunning = true;
  kitsim::Site site(o);
  std::cout << "prefix        " << site.prefixHost() << "\n"
            << "settings      " << winhost::SystemSettingsFile() << " (the example values)\n"
            << "server        " << site.server() << " (root " << kitsim::Site::OldRoot() << ")\n"
            << "smtp          127.0.0.1:" << site.smtpPort() << " (mails in " << site.smtpFolderHost() << ")\n"
            << "kit           " << site.KitFolder() << " = " << kitsim::Site::HostPath(site.KitFolder()) << "\n";
  for (std::size_t i = 0; i < o.databases.size(); ++i) std::cout << "database      " << site.ConnectionName(i) << "\n";
  for (const std::string& f : site.AppFolders()) std::cout << "application   " << f << "\n";
  std::cout << "stop it with: " << StopCommand(dir) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "tool")
    return kitsim::RunTool(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() < 2) return Usage();
  const std::string dir = Absolute(args[1]);
  try {
    if (args[0] == "up") return Up(dir, std::vector<std::string>(args.begin() + 2, args.end()));
    if (args[0] == "down" || args[0] == "stop") {
      kitsim::Site::StopAll(dir);
      std::cout << "site in " << dir << " stopped\n";
      return 0;
    }
    if (args[0] == "powercut" || args[0] == "boot") {
      setenv("WINHOST_PREFIX", dir.c_str(), 1);
      winhost::ResetForTests();
      if (args[0] == "powercut") {
        kitsim::PowerCut(dir);
        std::cout << "power cut in " << dir << "\n";
      } else {
        for (const std::string& root : kitsim::Boot(dir)) std::cout << "started " << root << "\n";
      }
      return 0;
    }
    if (args[0] == "status") {
      int alive = 0;
      setenv("WINHOST_PREFIX", dir.c_str(), 1);
      for (int pid : kitsim::LivePids(dir)) {
        std::cout << pid << "\n";
        ++alive;
      }
      return alive > 0 ? 0 : 3;
    }
  } catch (const std::exception& e) {
    std::cerr << "kit-sim: " << e.what() << "\n";
    return 1;
  }
  return Usage();
}
