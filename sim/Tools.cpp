// The stand-ins of the tools that lie outside the kit. Each stand-in in the simulated
// Windows tree is a small script that runs `kit-sim tool <role> <its own path> args...`.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "shared/Global_Settings.h"
#include "sim/FbClient.h"
#include "sim/SimInternal.h"
#include "sim/Site.h"
#include "winhost/winhost.h"

namespace kitsim {
namespace fs = std::filesystem;
using namespace detail;

namespace {

const char kServiceName[] = "Firebird Server - DefaultInstance";

// The state folder is shared by the Site and every tool run, so all markers and logs written here
// are visible across processes.
std::string StateDir() { return winhost::PrefixDir() + "/sim"; }

// On a resolution error the given path is returned unchanged, so the root derivation still goes
// ahead on the raw argument.
std::string Absolute(const std::string& hostPath) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(hostPath), ec);
  return ec ? hostPath : p.string();
}

bool ServerRunning(const std::string& rootHost) { return InstanceRunning(rootHost); }

// A Windows path as the tool got it (relative to its working folder or absolute) on the host.
std::string HostOf(const std::string& winPath) { return winhost::ToHostPath(winhost::FullPath(winPath)); }

// ------------------------------------------------------------------ instsvc.exe

int Instsvc(const std::string& self, const std::vector<std::string>& args) {
  const std::string root = fs::path(Absolute(self)).parent_path().parent_path().string();
  // One marker per root: while it exists the service counts as not installed; "remove" writes it
  // and "install" (or the 2.5 installer) deletes it.
  const std::string removedMarker = RemovedMarker(StateDir(), root);
  // The comparison is case-insensitive but on whole words only; "q" is the one short form
  // accepted.
  const std::string command = args.empty() ? std::string() : Lower(args[0]);
  const bool removed = HostExists(removedMarker);
  const std::string quoted = std::string("Service \"") + kServiceName + "\"";
  auto fail = [&](const std::string& reason) {
    std::cout << kServiceName << "\nError occurred during \"" << command << "\".\n" << reason << "\n";
    return 1;
  };
  // Queries still answer while access is denied, so the state can be inspected while
  // stop/start/remove/install fail.
  if (command != "q" && command != "query" && HostExists(StateDir() + "/instsvc-access-denied"))
    return fail("Access is denied.");
  if (command == "stop") {
    if (removed) return fail("The specified service does not exist as an installed service.");
    // Stopping a stopped server is an error (exit 1), so callers see a failure rather than a
    // no-op.
    if (!ServerRunning(root)) return fail("The service has not been started.");
    FbInstance("stop", root, 0, "");
    std::cout << quoted << " successfully stopped.\n";
    return 0;
  }
  if (command == "start") {
    if (removed) return fail("The specified service does not exist as an installed service.");
    if (ServerRunning(root)) return fail("An instance of the service is already running.");
    // Refuses to start when another server already holds this root's port, e.g. the 1.5 server
    // still running on the port the 2.5 root was created with.
    if (PortInUse(InstancePort(root)))
      return fail("The service did not start: another server listens on port " +
                  std::to_string(InstancePort(root)) + ".");
    try {
      FbInstance("start", root, 0, "");
    } catch (const std::exception& e) {
      return fail(std::string("The service did not respond to the start or control request.\n") + e.what());
    }
    // The new server's pid is recorded so Site::Stop and StopAll also stop servers that the tools
    // started.
    RecordPid(StateDir(), InstancePid(root), "firebird " + root);
    std::cout << quoted << " successfully started.\n";
    return 0;
  }
  if (command == "remove") {
    if (removed) return fail("The specified service does not exist as an installed service.");
    // A running service cannot be removed; this path prints its own two-line message instead of
    // fail's format, and still exits 1.
    if (ServerRunning(root)) {
      std::cout << quoted << " not deleted.\nYou must stop it before attempting to delete it.\n";
      return 1;
    }
    WriteHostFile(removedMarker, "removed\n");
    std::cout << quoted << " successfully deleted.\n";
    return 0;
  }
  if (command == "install") {
    // Install only clears the marker; it neither starts the server nor fails when the service is
    // already installed.
    fs::remove(removedMarker);
    std::cout << quoted << " successfully created.\n";
    return 0;
  }
  if (command == "q" || command == "query") {
    if (removed) {
      std::cout << kServiceName << " IS NOT installed.\n";
      return 0;
    }
    std::cout << kServiceName << " IS installed.\n  Status      : "
              << (ServerRunning(root) ? "running" : "stopped") << "\n  Path        : "
              << winhost::ToWinPath(root) << "\\bin\\fbserver.exe -s\n  Startup     : "
              << (HostExists(ManualMarker(StateDir(), root)) ? "MANUAL" : "AUTOMATIC") << "\n"
              << "  Run as      : LocalSystem\n";
    return 0;
  }
  // Any other command, including no argument at all, prints the usage and exits 1.
  std::cout << "Usage:\n  instsvc i[nstall] | sta[rt] | sto[p] | q[uery] | r[emove]\n";
  return 1;
}

// ------------------------------------------------------------------ gbak.exe

// Switches of gbak that take a value: name and the shortest accepted abbreviation.
bool TakesValue(const std::string& arg) {
  // Each entry is a switch that takes a value and the shortest prefix of it that is accepted.
  static const std::pair<const char*, std::size_t> kSwitches[] = {
      {"password", 3},  {"page_size", 1},    {"buffers", 2},       {"y", 1},
      {"fix_fss_data", 9}, {"fix_fss_metadata", 9}, {"role", 2},  {"user", 2},
      {"service", 2},   {"fetch_password", 2}, {"factor", 2},      {"skip_data", 6},
      {"include_data", 7}, {"statistics", 3}, {"keyholder", 4},    {"keyname", 4},
      {"crypt", 3}};
  if (arg.size() < 2 || arg[0] != '-') return false;
  // The argument without its dash, lowercased, must be a prefix of the full name and at least min
  // characters long: "-PAS" matches password (3 >= 3), "-pa" matches nothing here.
  std::string name = Lower(arg.substr(1));
  for (const auto& [full, min] : kSwitches) {
    std::string f(full);
    if (name.size() >= min && name.size() <= f.size() && f.compare(0, name.size(), name) == 0) return true;
  }
  return false;
}

// Same prefix rule for one switch: "-c" is create_database, "-r" or "-re" is recreate_database,
// and "-rep" is needed for replace_database.
bool IsSwitch(const std::string& arg, const char* full, std::size_t min) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  std::string name = Lower(arg.substr(1));
  std::string f(full);
  return name.size() >= min && name.size() <= f.size() && f.compare(0, name.size(), name) == 0;
}

// An empty string is not all digits, so it falls through to the positional handling.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// waitForIt: the real tool runs as a child, and its exit code is returned; otherwise this
// process becomes the real tool.
int Gbak(const std::string& self, const std::vector<std::string>& args, bool waitForIt) {
  const std::string root = fs::path(Absolute(self)).parent_path().parent_path().string();
  // The server is the port of the instance that owns this bin folder, so a 2.5 gbak talks to the
  // 2.5 server.
  const std::string server = "127.0.0.1/" + std::to_string(InstancePort(root));
  // Restore mode is decided before the main pass because it flips the positional roles: in a
  // backup the first name is the database, in a restore every name after the first is.
  bool restore = false;
  for (const std::string& a : args)
    if (IsSwitch(a, "create_database", 1) || IsSwitch(a, "recreate_database", 1) ||
        IsSwitch(a, "replace_database", 3))
      restore = true;
  std::vector<std::string> out = {GbakProgram()};
  int positional = 0;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // A value switch at the very end, with nothing after it, falls through and is passed on as a
      // bare switch.
      if (TakesValue(a) && i + 1 < args.size()) {
        out.push_back(a);
        const std::string& value = args[++i];
        // The value of -y is an output file and gets a host path, unless it is the suppress_output
        // keyword.
        out.push_back(IsSwitch(a, "y", 1) && Lower(value) != "suppress_output" ? HostOf(value) : value);
        continue;
      }
      if (!a.empty() && a[0] == '-') {
        out.push_back(a);
        continue;
      }
      if (AllDigits(a)) {  // a file size between file names
        out.push_back(a);
        continue;
      }
      // E.g. "gbak -c x.fbk D:\y.fdb": restore, so x.fbk (positional 0) becomes a host path and
      // D:\y.fdb (positional 1) gets the server prefix.
      const bool isDatabase = restore ? positional > 0 : positional == 0;
      ++positional;
      if (!isDatabase) {
        out.push_back(HostOf(a));
        continue;
      }
      // A database named with its server ("srv:D:\x.fdb") keeps that server.
      std::size_t colon = a.find(':');
      // colon > 1 tells "srv:path" apart from a bare drive path: in "D:\y.fdb" the colon is at
      // index 1, so that name gets this instance's server in front.
      if (colon != std::string::npos && colon > 1) {
        out.push_back(a.substr(0, colon + 1) + HostOf(a.substr(colon + 1)));
      } else {
        out.push_back(server + ":" + HostOf(a));
      }
    }
  } catch (const winhost::WinError& e) {
    // A path that cannot be converted stops the run before gbak starts, with exit code 1.
    std::cout << "gbak: ERROR:" << e.what() << "\ngbak:Exiting before completion due to errors\n";
    return 1;
  }
  // Output is flushed before fork or exec so nothing buffered is lost or written twice.
  std::cout.flush();
  // The Windows tool reads its environment (ISC_PASSWORD) in the system's code page and
  // hands it to the server in UTF-8; the environment of this machine is UTF-8 text, so
  // the real tool reads it as UTF-8, whatever the caller's locale.
  setenv("LC_ALL", "C.UTF-8", 1);
  // argv points into the strings of out, which must stay alive and unchanged until execv.
  std::vector<char*> argv;
  for (std::string& s : out) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (waitForIt) {
    const pid_t child = fork();
    if (child == 0) {
      execv(argv[0], argv.data());
      // 127 reports a failed exec from the child; the parent maps it through WEXITSTATUS like any
      // exit.
      _exit(127);
    }
    int status = 0;
    // A failed fork or a failed wait gives 1, and so does a child that was killed by a signal.
    if (child < 0 || waitpid(child, &status, 0) != child) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  // Without waiting, this process becomes gbak; execv only returns on failure.
  execv(argv[0], argv.data());
  std::cout << "gbak: cannot run " << out[0] << "\n";
  return 1;
}

// ------------------------------------------------------------------ Firebird-2.5_Win32.exe

int Installer(const std::string&) {
  auto state = ReadState(StateDir());
  // A non-zero injected code installs nothing and is returned as the installer's exit code.
  int code = std::atoi(state["installerExitCode"].c_str());
  if (code != 0) {
    std::cout << "Setup was not completed (" << code << ").\n";
    return code;
  }
  const std::string newRoot = state.count("newRoot") ? state["newRoot"] : "C:\\Program Files\\Firebird\\Firebird_2_5";
  const std::string rootHost = winhost::ToHostPath(newRoot);
  // The 2.5 server is created on the site's port, so it clashes with a 1.5 server that is still
  // running there.
  const int port = std::atoi(state["port"].c_str());
  try {
    fs::create_directories(rootHost);
    // Installed again over a server of an earlier run (one that a boot started): its
    // service is stopped first, as the real installer does.
    if (ServerRunning(rootHost)) FbInstance("stop", rootHost, 0, "");
    FbInstance("create", rootHost, port, settings::FactoryAdminPassword());
    MakeConfPortable(rootHost,
                     "#######################################\n"
                     "#\n"
                     "# Firebird Server 2.5 configuration file\n"
                     "#\n"
                     "#######################################\n"
                     "#DefaultDbCachePages = 2048\n"
                     "#CpuAffinityMask = 1\n"
                     "\n");
    std::string aliases = "#\n# List of known database aliases\n# ------------------------------\n#\n"
                          "# Examples:\n#\n#   dummy = c:\\data\\dummy.fdb\n#\n";
    WriteHostFile(winhost::ToHostPath(newRoot + "\\Aliases.conf"), aliases);
    for (const char* udf : {"\\UDF\\fbudf.dll", "\\UDF\\ib_udf.dll"})
      MakePeDll(winhost::ToHostPath(newRoot + udf), "2.5.9.27139", "i686");
    WriteToolStandIn(newRoot + "\\bin\\instsvc.exe", "instsvc");
    WriteToolStandIn(newRoot + "\\bin\\gbak.exe", "gbak");
    MakePeDll(winhost::ToHostPath(newRoot + "\\bin\\fbserver.exe"), "2.5.9.27139", "i686");
    // Clearing the removed marker makes instsvc report the new root as installed.
    fs::remove(RemovedMarker(StateDir(), rootHost));
    // Only an explicit "0" leaves the service stopped; a missing key starts it.
    if (state["installerStartsServer"] != "0") {
      // This check comes after the files are written, so a failed install leaves them in place and
      // returns 1.
      if (PortInUse(port)) throw std::runtime_error("port " + std::to_string(port) + " is in use by another server");
      FbInstance("start", rootHost, 0, "");
      RecordPid(StateDir(), InstancePid(rootHost), "firebird " + newRoot);
    }
  } catch (const std::exception& e) {
    std::cout << "Setup could not install the Firebird server: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Firebird 2.5 installed in " << newRoot << "\n";
  return 0;
}

// ------------------------------------------------------------------ unins000.exe

int Uninstaller(const std::string& self) {
  const std::string me = Absolute(self);
  // Unlike instsvc and gbak, the uninstaller sits in the root itself, not in bin.
  const fs::path root = fs::path(me).parent_path();
  if (ServerRunning(root.string())) FbInstance("stop", root.string(), 0, "");
  // As an installer's uninstaller does: only the files its record names go, then the
  // folders they leave empty; it stays behind itself, with its record.
  std::ifstream record(root / "unins000.dat");
  std::vector<fs::path> folders;
  // Each line is one path relative to the root; without a record file nothing is removed, but the
  // run is still logged.
  for (std::string name; std::getline(record, name);) {
    // Only names below the root, each one removed itself (a link, never what it leads to).
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) continue;
    std::error_code ec;
    // Errors are ignored, so names that no longer exist are skipped.
    fs::remove(root / name, ec);
    // Every ancestor folder of each name is collected: "bin/x/a.dll" adds root/bin/x and root/bin.
    for (fs::path up = fs::path(name).parent_path(); !up.empty(); up = up.parent_path()) folders.push_back(root / up);
  }
  // Longest paths first, so a child folder is tried before its parent and a parent it empties can
  // go too; duplicate entries do no harm.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.string().size() > b.string().size();
  });
  for (const fs::path& folder : folders) {
    std::error_code ec;
    // Folders that are links, or that still hold files not in the record, are left alone.
    if (!fs::is_symlink(folder, ec) && fs::is_empty(folder, ec)) fs::remove(folder, ec);
  }
  std::ofstream(StateDir() + "/uninstall.log", std::ios::app) << "uninstalled " << root.string() << "\n";
  return 0;
}

// ------------------------------------------------------------------ msiexec.exe

int Msiexec(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  const std::string logPath = StateDir() + "/msiexec.log";
  // Earlier calls are counted before this one is appended, so the first call gets index 0.
  std::size_t calls = 0;
  {
    std::ifstream in(logPath);
    std::string l;
    while (std::getline(in, l)) ++calls;
  }
  std::ofstream(logPath, std::ios::app) << line << "\n";
  std::vector<int> codes;
  std::string list = ReadState(StateDir())["msiexecExitCodes"];
  // "0,1603" gives codes [0,1603]: call 0 answers 0, calls 1 and later answer 1603; an empty list
  // gives 0.
  for (std::size_t start = 0; start < list.size();) {
    std::size_t comma = list.find(',', start);
    codes.push_back(std::atoi(list.substr(start, comma - start).c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  int code = codes.empty() ? 0 : codes[std::min(calls, codes.size() - 1)];
  // Any argument starting with /l (e.g. /L*V) takes the next one as the log file, which gets a
  // short log holding the chosen exit code.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (Lower(args[i]).rfind("/l", 0) == 0) {
      try {
        WriteHostFile(HostOf(args[i + 1]), "=== Verbose logging started ===\r\nMSI (c) Command line: " + line +
                                               "\r\n=== Logging stopped: exit code " + std::to_string(code) +
                                               " ===\r\n");
      } catch (const std::exception&) {
        code = 1622;  // ERROR_INSTALL_LOG_FAILURE
      }
    }
  }
  return code;
}

// ------------------------------------------------------------------ workstation

int WorkstationProgram(const std::vector<std::string>& args) {
  std::string server, db, ready, logFile, station = "POSTE-1";
  bool ignoreClose = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A flag that is missing its value reads as an empty string.
    auto next = [&]() { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (args[i] == "--server") server = next();
    else if (args[i] == "--db") db = next();
    else if (args[i] == "--ready") ready = next();
    else if (args[i] == "--log") logFile = next();
    else if (args[i] == "--station") station = next();
    else if (args[i] == "--ignore-close") ignoreClose = true;
  }
  // Without --log, notes go to /dev/null.
  std::ofstream log(logFile.empty() ? "/dev/null" : logFile, std::ios::app);
  auto note = [&](const std::string& text) { log << text << std::endl; };
  try {
    Credentials who;
    who.password = settings::SiteAdminPassword();
    Connection connection(server, db, who);
    // Starting from the highest id already queued means old requests are ignored and only those
    // posted after attaching are seen.
    auto max = connection.Query("select coalesce(max(ID_TAMBERLIT), 0) from TAMBERLIT");
    long last = std::stol(max.at(0).at(0).value_or("0"));
    note("attached " + db);
    // The ready file, holding this pid, is written only after attaching and reading the highest
    // id, so whoever waits for it knows the workstation is listening.
    if (!ready.empty()) WriteHostFile(ready, std::to_string(getpid()) + "\n");
    while (true) {
      auto rows = connection.Query(
          "select ID_TAMBERLIT, trim(COMMANDE) from TAMBERLIT where TODO = 'O' and ID_TAMBERLIT > " +
          std::to_string(last) + " order by ID_TAMBERLIT");
      for (const Row& r : rows) {
        // last moves past every row seen, ignored ones included, so no request is handled twice.
        last = std::stol(r.at(0).value_or("0"));
        const std::string command = r.at(1).value_or("");
        note("request " + std::to_string(last) + " " + command);
        // terminate ends with exit 0 and posts no reply.
        if (Lower(command) == "terminate") {
          note("terminated");
          return 0;
        }
        if (Lower(command) == "close") {
          if (ignoreClose) {
            note("ignored " + std::to_string(last));
            continue;
          }
          connection.ExecuteWith("INSERT INTO TAMBERLITRESULTAT (ID_TAMBERLIT, POSTE, REPONSE) VALUES (?, ?, ?)",
                                 {std::to_string(last), station, winhost::Utf8ToAnsi("Fermé")});
          note("replied " + std::to_string(last));
          return 0;  // the connection detaches on the way out
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const std::exception& e) {
    // Any connection or query failure ends the workstation with exit code 2 after logging it.
    note(std::string("error ") + e.what());
    std::cerr << "workstation: " << e.what() << "\n";
    return 2;
  }
}

// ------------------------------------------------------------------ a driver killed in a tool's run

// Every run of a tool that the kit starts is counted, one line in <state>/tool-runs. When
// <state>/kill-driver names this run ("<driver pid> <run> start|end"), the tool kills that
// driver with SIGKILL: at its start (the tool then goes on alone, its output going
// nowhere) or once its work is done, before the driver has read its result. The tool
// writes <state>/kill-driver.done when it ends. With "cut" after the phase
// ("0 <run> start|end cut") the tool cuts the power there instead.
struct DriverKill {
  int pid = 0;       // 0: not this run
  bool atEnd = false;
  bool powerCut = false;  // the whole machine goes, this tool with it
};

// The run number is the count of lines already in tool-runs plus one, so the first run is 1; every
// kit tool run is appended whatever the kill file says.
DriverKill CountToolRun(const std::string& role, const std::vector<std::string>& args) {
  const std::string runs = StateDir() + "/tool-runs";
  std::size_t run = 1;
  {
    std::ifstream in(runs);
    for (std::string l; std::getline(in, l);) ++run;
  }
  std::string line = role;
  for (const std::string& a : args) line += " " + a;
  std::ofstream(runs, std::ios::app) << line << "\n";
  std::ifstream kill(StateDir() + "/kill-driver");
  int pid = 0;
  std::size_t at = 0;
  std::string phase, how;
  // "4321 3 end" on run 3 gives {4321, end}; a missing file, a bad line or another run number
  // gives pid 0, meaning no kill.
  if (!(kill >> pid >> at >> phase) || at != run) return {};
  const bool cut = (kill >> how) && how == "cut";
  if (pid <= 0 && !cut) return {};
  // A power cut stores pid -1 so the caller's pid == 0 test still treats it as an order.
  return {cut ? -1 : pid, phase == "end", cut};
}

// The driver killed, or the power cut (which ends this tool too).
void KillDriver(const DriverKill& kill) {
  // This tool is one of the machine's processes, so during a power cut it ends inside PowerCut
  // along with the others.
  if (kill.powerCut) PowerCut(winhost::PrefixDir());
  ::kill(kill.pid, SIGKILL);
}

// Flushes what the driver should still get, then sends stdout and stderr to /dev/null so later
// output goes nowhere instead of to the killed driver.
void ToolAlone() {
  std::cout.flush();
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, 1);
    dup2(null, 2);
    close(null);
  }
}

int RunKitTool(const std::string& role, const std::string& self, const std::vector<std::string>& rest,
               bool waitForGbak) {
  if (role == "instsvc") return Instsvc(self, rest);
  if (role == "gbak") return Gbak(self, rest, waitForGbak);
  if (role == "installer") return Installer(self);
  if (role == "uninstaller") return Uninstaller(self);
  // Only msiexec reaches this line, because RunTool checks the role first.
  return Msiexec(rest);
}

}  // namespace

int RunTool(const std::string& role, const std::vector<std::string>& args) {
  const std::string self = args.empty() ? std::string() : args[0];
  const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  try {
    if (role == "instsvc" || role == "gbak" || role == "installer" || role == "uninstaller" || role == "msiexec") {
      const DriverKill kill = CountToolRun(role, rest);
      // Without a kill order, gbak replaces this process (waitForGbak false).
      if (kill.pid == 0) return RunKitTool(role, self, rest, false);
      if (!kill.atEnd) {
        KillDriver(kill);
        ToolAlone();
      }
      int code = 1;
      try {
        // With a kill order, gbak runs as a child so this process lives on to kill at the end and
        // write the done marker.
        code = RunKitTool(role, self, rest, true);
      } catch (const std::exception& e) {
        std::cout << role << ": " << e.what() << "\n";
      }
      std::cout.flush();
      // The end-phase kill comes after the work and the flush but before exiting, so the driver
      // never reads the exit code.
      if (kill.atEnd) KillDriver(kill);
      // Marks that the tool chosen for the kill has ended, which DriverKillerEnded reports.
      WriteHostFile(StateDir() + "/kill-driver.done", "done\n");
      return code;
    }
    if (role == "workstation") return WorkstationProgram(rest);
    // The missing-program role stands in for programs left out of the kit, and says so.
    if (role == "missing-program") {
      std::cout << fs::path(self).filename().string() << ": this program is not part of this build of the kit\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cout << role << ": " << e.what() << "\n";
    return 1;
  }
  // An unknown role exits with 2, apart from the 1 returned for tool errors.
  std::cerr << "kit-sim: unknown tool " << role << "\n";
  return 2;
}

}  // namespace kitsim
