// A simulated site in the current Windows prefix (WINHOST_PREFIX): a running "1.5"
// server with its root folder, the site databases, the application folders, the kit,
// the tools that lie outside the kit (the server's service and backup tools, the 2.5
// installer, the old uninstaller, msiexec, a workstation program) and an SMTP server.
//
//   kitsim::SiteOptions o;
//   o.databases = {{"D:\\Données\\PACS été.fdb"}, {"D:\\Données\\Interface RIS.fdb", true}};
//   o.appFolders = {{"D:\\Sites\\PACS.win", 0, 1}};
//   kitsim::Site site(o);   // builds and starts everything
//   ...                     // the destructor stops every process the site started
//
// Every path the site exposes is a Windows path unless its name says Host. Processes
// the site or its tools start are recorded in <prefix>/sim/pids and stopped by pid.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/FbClient.h"

namespace kitsim {

struct SiteDatabase {
  std::string winPath;      // e.g. "D:\Données\PACS principal.fdb"; blanks and accents allowed
  bool interface = false;   // an interface database: its path must hold "interface"
  int securiteRows = 6;     // rows of SECURITE (IDs and passwords of every kind)
  int patientRows = 25;     // rows of PATIENT (accented names, a text blob, dates, amounts)
  int tamberlitRows = 2;    // old requests already in the command queue
};

struct SiteAppFolder {
  std::string winPath;        // must end in ".win" (any case), e.g. "D:\Sites\PACS.win"
  int databaseIni = 0;        // database index named by exec\Database.ini; -1: no file
  int ibServer2 = -1;         // database index named by exec\IBServer2.in; -1: no file
  std::string noClient = "site";  // exec\securite.ini "NoClient=" value
  bool securiteIni = true;    // write exec\securite.ini
};

struct SiteOptions {
  char dataDrive = 'D';                // mapped to <prefix>/drive_<letter>
  std::uint32_t dataClusterSize = 4096;
  std::string serverName = "127.0.0.1";  // host part of every connection name
  int port = 0;                        // 0: a free port of 127.0.0.1
  std::vector<SiteDatabase> databases;
  std::vector<SiteAppFolder> appFolders;
  std::string kitFolder = "D:\\Sites\\Kit";       // beside the application folders
  std::string backupFolder = "D:\\Sauvegardes";   // created empty
  // Host paths of the built programs; empty: left out of the kit.
  std::string velkarinExe, dunmoralExe, orsabelExe;
  // Version of the client library in the system folder; empty: none there.
  std::string systemClientVersion = "1.5.6.5026";
  bool workstation = false;            // one workstation attached to database 0
  bool workstationIgnoresClose = false;
  bool smtp = false;
  // The SMTP server's port: 0 a free one; otherwise that port when it can be had there
  // (below 1024 it needs root or CAP_NET_BIND_SERVICE), else a free one (smtpPort() says).
  int smtpPort = 0;
  // Failure injections (also changeable while the site runs).
  int installerExitCode = 0;
  bool installerStartsServer = true;   // false: the installer leaves the service stopped
  std::vector<int> msiexecExitCodes = {0};  // n-th call answers the n-th code; the last repeats
  bool accessDenied = false;           // instsvc answers "Access is denied" to stop/start/remove
  // The demo: the processes outlive the Site object; stop them with Site::StopAll.
  bool keepRunning = false;
};

class Site {
 public:
  explicit Site(SiteOptions options);  // builds the site and starts its processes
  ~Site();                             // Stop()
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  // Stops every process the site and its tools started (by pid), waiting for each.
  void Stop();
  // The same for a site that another process built in the prefix at prefixHost.
  static void StopAll(const std::string& prefixHost);
  // Process ids the site recorded that are still alive.
  std::vector<int> LivePids() const;

  const SiteOptions& options() const { return options_; }
  int port() const { return port_; }
  int smtpPort() const { return smtpPort_; }
  std::string server() const;  // "127.0.0.1/3050"
  std::string prefixHost() const { return prefix_; }
  std::string stateHost() const { return prefix_ + "/sim"; }
  std::string smtpFolderHost() const { return prefix_ + "/sim/mails"; }

  // Windows paths (roots end with a backslash, as the service manager gives them).
  static std::string OldRoot();   // C:\Program Files\Firebird\Firebird_1_5\ .
  static std::string NewRoot();   // C:\Program Files\Firebird\Firebird_2_5\ .
  std::string KitFolder() const { return options_.kitFolder; }
  std::string DatabasePath(std::size_t i) const { return options_.databases.at(i).winPath; }
  std::string ConnectionName(std::size_t i) const;  // "127.0.0.1/3050:D:\..."
  std::vector<std::string> AppFolders() const;
  static std::string HostPath(const std::string& winPath);

  // Failure injections.
  void SetInstallerExitCode(int code);
  void SetInstallerStartsServer(bool starts);
  void SetMsiexecExitCodes(const std::vector<int>& codes);
  void SetAccessDenied(bool denied);
  // msiexec's calls so far, one line of arguments (joined by blanks) each.
  std::vector<std::string> MsiexecCalls() const;
  // Whether the old uninstaller ran.
  bool UninstallerRan() const;
  // The runs of the tools the kit starts (instsvc, gbak, the installer, the uninstaller,
  // msiexec), in order: the role and its arguments, joined by blanks.
  std::vector<std::string> ToolRuns() const;
  // The run-th tool run (its place in ToolRuns, from 1) kills the driver driverPid
  // with SIGKILL: as the tool starts (the tool then finishes alone) or, atEnd, once its
  // work is done, before the driver reads its result.
  void KillDriverInToolRun(int driverPid, std::size_t run, bool atEnd);
  // Whether the tool that was to kill the driver has ended.
  bool DriverKillerEnded() const;
  // The run-th tool run cuts the power (PowerCut) as the tool starts or, atEnd, once its
  // work is done, before the driver reads its result.
  void CutPowerInToolRun(std::size_t run, bool atEnd);

  // The machine's power. PowerCut: every process of the machine (each one started with
  // MachineMark in its environment: the servers, the driver started so, the tools and
  // gbak it starts) is frozen, then all are killed, as one; the workstations and the
  // SMTP server are other machines and go on. The files stay as the processes left
  // them. Boot: each server whose service is installed and starts with the machine is
  // started, nothing else; the roots started (Windows paths).
  void PowerCut() const;
  std::vector<std::string> Boot() const;
  // Whether the service of the server rooted at winRoot starts with the machine (it does
  // unless told otherwise; "instsvc q" says AUTOMATIC or MANUAL).
  void SetServiceStartsAutomatically(const std::string& winRoot, bool automatic);

  // Workstations: returns an index; waits until it is attached.
  int StartWorkstation(std::size_t database, bool ignoreClose);
  bool WorkstationRunning(int index);
  // Waits for its end; its exit code.
  int WaitWorkstation(int index);
  // The workstation's own log (one line per event: attached, request seen, replied).
  std::string WorkstationLog(int index) const;

  // Data checks through whichever server listens on the port now.
  Credentials Admin(const std::string& password) const;
  std::map<std::string, TableSummary> Summaries(const std::string& winDbPath,
                                                const std::string& password) const;
  std::uint64_t RowCount(const std::string& winDbPath, const std::string& table,
                         const std::string& password) const;
  // The server's root as the programs see it: the Windows path, ending with "\".
  std::string ServiceRoot(const std::string& password) const;
  bool ServerAnswers(const std::string& password) const;

 private:
  void Build();
  void WriteState();
  void BuildSystemFolder();
  void BuildOldServer();
  void BuildDatabase(const SiteDatabase& db);
  void BuildAppFolder(const SiteAppFolder& folder);
  void BuildKit();
  void StartSmtp();

  SiteOptions options_;
  std::string prefix_;
  int port_ = 0;
  int smtpPort_ = 0;
  struct Workstation {
    int pid = -1;
    std::string log;
    std::optional<int> exitCode;
  };
  std::vector<Workstation> workstations_;
  bool stopped_ = false;
  bool portReserved_ = false;
  int smtpPortReserved_ = 0;
};

// ---- for the tool stand-ins and the demo command (kit-sim)
// Writes a tool stand-in at the Windows path: a host script that runs `kit-sim tool <role>`.
void WriteToolStandIn(const std::string& winPath, const std::string& role);
// Makes a real PE DLL at the host path (version "a.b.c.d" or "none").
void MakePeDll(const std::string& hostPath, const std::string& version, const std::string& arch);
// Rewrites an instance's firebird.conf with "$(root)" for its root folder and a header,
// so that its settings mean the same wherever the file is carried.
void MakeConfPortable(const std::string& rootHost, const std::string& header);
// The power of the machine in the prefix at prefixHost (Site::PowerCut, Site::Boot). A
// caller that is a process of the machine ends with it.
void PowerCut(const std::string& prefixHost);
std::vector<std::string> Boot(const std::string& prefixHost);
// "KITSIM_MACHINE=<prefix>": a process started with it in its environment is one of the
// machine's, and so are the processes it starts.
std::string MachineMark(const std::string& prefixHost);
// Process ids recorded in the prefix at prefixHost that are still alive.
std::vector<int> LivePids(const std::string& prefixHost);
// Records a process of the site in <prefix>/sim/pids.
void RecordPid(const std::string& stateHost, int pid, const std::string& what);
// The program that carries the tool stand-ins (kit-sim).
std::string ToolProgram();
// Runs a tool stand-in role; argv[0] is the stand-in's host path. Returns the exit code.
int RunTool(const std::string& role, const std::vector<std::string>& args);

}  // namespace kitsim
