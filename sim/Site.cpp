/*
 * Builds, drives and tears down a simulated site under the host prefix. The constructor runs
 * Build, which checks the options, picks the port, sets up the data drive and writes the state
 * file the tools read. It then creates the system folder, the old Firebird server (created, made
 * portable and started), the databases, application folders and kit folder, and optionally an SMTP
 * sink and a workstation. Every background process started is appended to <state>/pids with its
 * start time; StopAll and LivePids trust only records whose start time still matches. Setters
 * rewrite the state file so that later tool runs see the change, and the query methods read what
 * tools left in the state folder.
 */
#include "sim/Site.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shared/Global_Settings.h"
#include "sim/ExampleSettings.h"
#include "sim/SimInternal.h"
#include "tests/support/LoopbackPort.h"
#include "winhost/winhost.h"

namespace kitsim {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// Both roots are stored without a trailing backslash, as in the state file; OldRoot and NewRoot
// add one.
const char kOldRoot[] = "C:\\Program Files\\Firebird\\Firebird_1_5";
const char kNewRoot[] = "C:\\Program Files\\Firebird\\Firebird_2_5";
const char kKitClientVersion[] = "2.5.9.27139";

// A process's exit code on this host is one byte.
void CheckExitCode(int code) {
  // A code outside 0 to 255 is refused because a host exit status keeps only its low byte, so 256
  // would arrive as 0.
  if (code < 0 || code > 255)
    throw std::invalid_argument("exit codes run from 0 to 255 here: " + std::to_string(code));
}

int FreePort() { return kittest::FreeLoopbackPort(); }

// Waits (polling, with a generous deadline) until ready() holds.
template <typename F>
bool WaitFor(F ready, int seconds) {
  // The condition is checked once more after the deadline, so one that became true during the last
  // 50 ms sleep still counts.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

// A text file of the site in the Windows ANSI code page with CR LF line ends.
void WriteAnsiLines(const std::string& winPath, const std::vector<std::string>& lines) {
  std::string text;
  // Every line, including the last, ends in CR LF, and the whole text is converted from UTF-8 at
  // write time.
  for (const std::string& l : lines) text += l + "\r\n";
  std::string host = Site::HostPath(winPath);
  fs::create_directories(fs::path(host).parent_path());
  WriteHostFile(host, winhost::Utf8ToAnsi(text));
}

std::string Latin1(const std::string& utf8) { return winhost::Utf8ToAnsi(utf8); }

// Takes the file name after the last backslash, drops its extension, upper-cases ASCII letters and
// digits and turns every other byte into '_': C:\Data\pacs-main.fdb gives PACS_MAIN.
std::string AliasName(const std::string& winPath) {
  std::string name = winPath.substr(winPath.find_last_of('\\') + 1);
  name = name.substr(0, name.rfind('.'));
  std::string out;
  for (unsigned char c : name) out += std::isalnum(c) ? static_cast<char>(std::toupper(c)) : '_';
  return out;
}

void CopyProgram(const std::string& hostExe, const std::string& winTarget) {
  // With an empty path, nothing is copied and the kit goes without that program.
  if (hostExe.empty()) return;
  std::string target = Site::HostPath(winTarget);
  fs::create_directories(fs::path(target).parent_path());
  fs::copy_file(hostExe, target, fs::copy_options::overwrite_existing);
  // Sets the mode to 0755, so the copied program stays executable for everyone and writable only
  // by its owner.
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

void WriteBytes(const std::string& winPath, const std::string& bytes) {
  std::string host = Site::HostPath(winPath);
  fs::create_directories(fs::path(host).parent_path());
  WriteHostFile(host, bytes);
}

void PeAt(const std::string& winPath, const std::string& version) {
  std::string host = Site::HostPath(winPath);
  fs::create_directories(fs::path(host).parent_path());
  MakePeDll(host, version, "i686");
}

}  // namespace

// ------------------------------------------------------------------ helpers for tools

std::string ToolProgram() {
  // KITSIM_TOOL overrides the path built in at compile time.
  return EnvOr("KITSIM_TOOL", KITSIM_TOOL_PATH);
}

void WriteToolStandIn(const std::string& winPath, const std::string& role) {
  std::string host = Site::HostPath(winPath);
  fs::create_directories(fs::path(host).parent_path());
  // The script execs the tool program with the role, its own path ($0) and all its arguments.
  // WINHOST_PREFIX defaults to the prefix in force when the script was written, unless the
  // caller's environment already sets it. Both paths are shell-quoted; the role is inserted as it
  // is.
  std::string script = "#!/bin/sh\n# " + role + " stand-in of the simulated site\n" +
                       "WINHOST_PREFIX=${WINHOST_PREFIX:-" + ShellQuote(winhost::PrefixDir()) +
                       "}\nexport WINHOST_PREFIX\nexec " + ShellQuote(ToolProgram()) + " tool " +
                       role + " \"$0\" \"$@\"\n";
  WriteHostFile(host, script);
  fs::permissions(host, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

void MakePeDll(const std::string& hostPath, const std::string& version, const std::string& arch) {
  // windres and ld are slow next to a copy: each kind of DLL is made once per machine user.
  fs::path cache = fs::temp_directory_path() / ("kitsim-pe-" + std::to_string(getuid()));
  // The cache lives per user in the temp directory, keyed by version and architecture: 1.5.6.5026
  // for i686 is cached as 1.5.6.5026-i686.dll.
  fs::create_directories(cache);
  fs::path made = cache / (version + "-" + arch + ".dll");
  if (!fs::exists(made)) {
    // The build goes to a .part<pid> name and is renamed into place only on success, so a failed
    // or concurrent build never leaves a partial file under the cached name.
    std::string temp = made.string() + ".part" + std::to_string(getpid());
    std::string output;
    int rc = RunHost({"/bin/bash", MakePeScript(), temp, version, arch}, {}, &output);
    if (rc != 0) throw std::runtime_error("make-pe-dll.sh failed: " + output);
    fs::rename(temp, made);
  }
  fs::copy_file(made, hostPath, fs::copy_options::overwrite_existing);
}

void MakeConfPortable(const std::string& rootHost, const std::string& header) {
  for (const char* name : {"firebird.conf", "databases.conf"}) {
    std::string path = rootHost + "/" + name;
    if (!HostExists(path)) continue;
    std::string text = ReadHostFile(path);
    // Every occurrence of the host root becomes "$(root)", so the configuration no longer names
    // the folder's host location.
    for (std::size_t p; (p = text.find(rootHost)) != std::string::npos;)
      text.replace(p, rootHost.size(), "$(root)");
    // The header is prepended only to firebird.conf and only when the text does not already begin
    // with it, so repeated calls do not stack it.
    if (std::string(name) == "firebird.conf" && text.rfind(header, 0) != 0) text = header + text;
    WriteHostFile(path, text);
  }
}

void RecordPid(const std::string& stateHost, int pid, const std::string& what) {
  if (pid <= 0) return;
  fs::create_directories(stateHost);
  std::ofstream out(stateHost + "/pids", std::ios::app);
  // Each line reads "pid starttime what". The start time is read now so that LivePids and StopAll
  // can later tell this process from one that reuses its pid.
  out << pid << ' ' << ProcessStartTime(pid) << ' ' << what << '\n';
}

// ------------------------------------------------------------------ Site

Site::Site(SiteOptions options) : options_(std::move(options)) {
  prefix_ = winhost::PrefixDir();
  WriteExampleSettings();  // the site's passwords and mail settings, in the machine's file
  try {
    // If Build throws part way, Stop ends whatever was recorded and releases any reserved ports,
    // and then the exception goes on to the caller.
    Build();
  } catch (...) {
    Stop();
    throw;
  }
}

Site::~Site() {
  // With keepRunning, the site's processes outlive the object; a later StopAll on the same prefix
  // still finds them in the pids file.
  if (!options_.keepRunning) Stop();
}

std::string Site::OldRoot() { return std::string(kOldRoot) + "\\"; }
std::string Site::NewRoot() { return std::string(kNewRoot) + "\\"; }
std::string Site::HostPath(const std::string& winPath) { return winhost::ToHostPath(winPath); }
// Gives "name/port", e.g. srv/3051; ConnectionName appends ":" and the database's Windows path.
std::string Site::server() const { return options_.serverName + "/" + std::to_string(port_); }

std::string Site::ConnectionName(std::size_t i) const {
  return server() + ":" + options_.databases.at(i).winPath;
}

std::vector<std::string> Site::AppFolders() const {
  std::vector<std::string> out;
  for (const SiteAppFolder& f : options_.appFolders) out.push_back(f.winPath);
  return out;
}

void Site::Build() {
  for (const SiteDatabase& db : options_.databases) {
    // The interface flag must agree with whether the lower-cased path contains "interface"; a
    // mismatch either way throws.
    if (db.interface != (Lower(db.winPath).find("interface") != std::string::npos))
      throw std::invalid_argument("an interface database is one whose path holds \"interface\": " +
                                  db.winPath);
  }
  for (const SiteAppFolder& f : options_.appFolders) {
    // The ".win" suffix is checked case-insensitively, so C:\Apps\Rx.WIN passes.
    if (Lower(f.winPath).size() < 4 || Lower(f.winPath).substr(Lower(f.winPath).size() - 4) != ".win")
      throw std::invalid_argument("an application folder's name ends in .win: " + f.winPath);
    // Negative indexes pass, since BuildAppFolder writes the file only for an index of 0 or more;
    // only indexes past the end are refused.
    for (int index : {f.databaseIni, f.ibServer2})
      if (index >= static_cast<int>(options_.databases.size()))
        throw std::invalid_argument("no database " + std::to_string(index) + " for " + f.winPath);
  }
  // Exit codes are checked before anything is created on disk.
  CheckExitCode(options_.installerExitCode);
  for (int c : options_.msiexecExitCodes) CheckExitCode(c);
  fs::create_directories(stateHost());
  // The port stays the site's while it lives, also while its server is down.
  if (options_.port > 0) {
    port_ = options_.port;
  } else {
    // Keeps picking until a port is also reserved in the state folder. portReserved_ is set only
    // for a port chosen here, so Stop releases only ports this site reserved.
    do port_ = FreePort();
    while (!kittest::ReservePort(port_, stateHost()));
    portReserved_ = true;
  }

  winhost::Drive data;
  data.letter = options_.dataDrive;
  data.type = winhost::kDriveFixed;
  data.clusterSize = options_.dataClusterSize;
  // The host folder is drive_ plus the lower-cased letter: data drive 'D' maps to
  // <prefix>/drive_d.
  data.hostRoot = prefix_ + "/drive_" + std::string(1, static_cast<char>(std::tolower(options_.dataDrive)));
  fs::create_directories(data.hostRoot);
  winhost::SetDrive(data);
  winhost::ResetForTests();

  WriteState();
  BuildSystemFolder();
  // The old server has to be up before the databases, which BuildDatabase creates through
  // server(); app folders then name those databases by connection string.
  BuildOldServer();
  for (const SiteDatabase& db : options_.databases) BuildDatabase(db);
  for (const SiteAppFolder& f : options_.appFolders) BuildAppFolder(f);
  fs::create_directories(HostPath(options_.backupFolder));
  BuildKit();
  if (options_.smtp) StartSmtp();
  if (options_.workstation) {
    // A workstation always attaches to database 0, so at least one database is required.
    if (options_.databases.empty()) throw std::invalid_argument("a workstation needs a database");
    StartWorkstation(0, options_.workstationIgnoresClose);
  }
}

void Site::WriteState() {
  std::string codes;
  // Codes are joined with commas: {0, 1603} becomes "0,1603".
  for (int c : options_.msiexecExitCodes) codes += (codes.empty() ? "" : ",") + std::to_string(c);
  detail::WriteState(stateHost(), {
                                      {"port", std::to_string(port_)},
                                      {"serverName", options_.serverName},
                                      {"installerExitCode", std::to_string(options_.installerExitCode)},
                                      {"installerStartsServer", options_.installerStartsServer ? "1" : "0"},
                                      {"msiexecExitCodes", codes},
                                      {"oldRoot", kOldRoot},
                                      {"newRoot", kNewRoot},
                                  });
  std::string marker = stateHost() + "/instsvc-access-denied";
  // The access-denied setting exists only as this marker file's presence, so turning it off
  // deletes the file.
  if (options_.accessDenied) {
    WriteHostFile(marker, "Access is denied.\n");
  } else {
    fs::remove(marker);
  }
}

void Site::SetInstallerExitCode(int code) {
  CheckExitCode(code);
  options_.installerExitCode = code;
  // Each setter changes the option and then rewrites the whole state file.
  WriteState();
}
void Site::SetInstallerStartsServer(bool starts) {
  options_.installerStartsServer = starts;
  WriteState();
}
void Site::SetMsiexecExitCodes(const std::vector<int>& codes) {
  for (int c : codes) CheckExitCode(c);
  options_.msiexecExitCodes = codes;
  WriteState();
}
void Site::SetAccessDenied(bool denied) {
  options_.accessDenied = denied;
  WriteState();
}

std::vector<std::string> Site::MsiexecCalls() const {
  std::vector<std::string> calls;
  // One line per recorded call; a missing log gives an empty list.
  std::ifstream in(stateHost() + "/msiexec.log");
  std::string line;
  while (std::getline(in, line)) calls.push_back(line);
  return calls;
}

bool Site::UninstallerRan() const { return HostExists(stateHost() + "/uninstall.log"); }

std::vector<std::string> Site::ToolRuns() const {
  std::vector<std::string> runs;
  std::ifstream in(stateHost() + "/tool-runs");
  for (std::string line; std::getline(in, line);) runs.push_back(line);
  return runs;
}

void Site::KillDriverInToolRun(int driverPid, std::size_t run, bool atEnd) {
  // The done-marker is removed first so that DriverKillerEnded reports only this request.
  // Arguments 4242, 2, true write "4242 2 end".
  fs::remove(stateHost() + "/kill-driver.done");
  WriteHostFile(stateHost() + "/kill-driver",
                std::to_string(driverPid) + " " + std::to_string(run) + (atEnd ? " end\n" : " start\n"));
}

void Site::CutPowerInToolRun(std::size_t run, bool atEnd) {
  fs::remove(stateHost() + "/kill-driver.done");
  // Pid 0 and the extra word "cut" mark a power cut instead of killing one driver: run 1 at start
  // writes "0 1 start cut".
  WriteHostFile(stateHost() + "/kill-driver", "0 " + std::to_string(run) + (atEnd ? " end cut\n" : " start cut\n"));
}

bool Site::DriverKillerEnded() const { return HostExists(stateHost() + "/kill-driver.done"); }

void Site::BuildSystemFolder() {
  std::string sys = winhost::SystemDir();
  WriteToolStandIn(sys + "\\msiexec.exe", "msiexec");
  PeAt(sys + "\\msvcrt.dll", "7.0.2600.5512");
  // The system fbclient.dll is written only when a system client version is given.
  if (!options_.systemClientVersion.empty()) PeAt(sys + "\\fbclient.dll", options_.systemClientVersion);
}

void Site::BuildOldServer() {
  std::string rootHost = HostPath(kOldRoot);
  fs::create_directories(rootHost);
  // The server is created on the site's port with the site's admin password.
  FbInstance("create", rootHost, port_, settings::SiteAdminPassword());
  MakeConfPortable(rootHost,
                   "#########################################\n"
                   "#  Firebird configuration file\n"
                   "#\n"
                   "# Comments, as this one, start with a hash. Active settings follow.\n"
                   "#########################################\n"
                   "#DefaultDbCachePages = 2048\n"
                   "\n");
  std::vector<std::string> aliases = {"#", "# List of known database aliases",
                                      "# ------------------------------", "#", "# Examples:", "#",
                                      "#   dummy = c:\\data\\dummy.fdb", "#"};
  // One alias line per database, after the commented example block: "PACS_MAIN =
  // C:\Data\pacs-main.fdb".
  for (const SiteDatabase& db : options_.databases) aliases.push_back(AliasName(db.winPath) + " = " + db.winPath);
  WriteAnsiLines(OldRoot() + "Aliases.conf", aliases);
  // The server appends to its own "firebird.log"; Windows sees it as "Firebird.log".
  winhost::AppendFile(OldRoot() + "firebird.log",
                      winhost::Utf8ToAnsi("SRV-PACS (Server)\tMon Mar 03 08:12:44 2014\r\n"
                                          "\tGuardian starting: C:\\Program Files\\Firebird\\Firebird_1_5\\bin\\fbserver.exe\r\n\r\n"));
  PeAt(OldRoot() + "UDF\\fbudf.dll", "1.5.6.5026");
  PeAt(OldRoot() + "UDF\\ib_udf.dll", "1.5.6.5026");
  PeAt(OldRoot() + "UDF\\rfunc.dll", "none");
  WriteToolStandIn(OldRoot() + "bin\\instsvc.exe", "instsvc");
  WriteToolStandIn(OldRoot() + "bin\\gbak.exe", "gbak");
  WriteToolStandIn(OldRoot() + "unins000.exe", "uninstaller");
  // The server program itself, for its version resource (the server runs from the host's
  // own package).
  PeAt(OldRoot() + "bin\\fbserver.exe", "1.5.6.5026");
  // The uninstaller's record of what the installation put there, as "unins000.dat" holds
  // it: the files it removes. What the server or the site adds later is not in it, nor
  // are the files the installer never removes (its configuration and security database).
  std::string installed;
  // Lists each file under the root relative to it, one per line, as written into unins000.dat.
  for (auto it = fs::recursive_directory_iterator(rootHost); it != fs::recursive_directory_iterator(); ++it) {
    std::error_code ec;
    // Real directories are skipped, but a symlink to a directory is listed as a single entry.
    if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
    // As written under the root: a link is named, never resolved.
    const std::string name = it->path().lexically_relative(rootHost).string();
    if (name == "firebird.conf" || name == "Aliases.conf" || name == "security3.fdb" || name == "firebird.log" ||
        name == "unins000.exe")
      continue;
    installed += name + "\n";
  }
  WriteHostFile(rootHost + "/unins000.dat", installed);
  // The server starts only after the record is written, so files it creates at startup are not in
  // it.
  FbInstance("start", rootHost, 0, "");
  RecordPid(stateHost(), InstancePid(rootHost), "firebird " + std::string(kOldRoot));
}

namespace {

std::vector<std::string> SchemaStatements() {
  return {
      "CREATE TABLE SECURITE (ID_SECURITE INTEGER NOT NULL PRIMARY KEY, NOM VARCHAR(40), "
      "MOTDEPASSE VARCHAR(16))",
      "CREATE TABLE TAMBERLIT (ID_TAMBERLIT INTEGER NOT NULL PRIMARY KEY, TODO CHAR(1), "
      "COMMANDE VARCHAR(30), POSTE VARCHAR(31), DATE_DEMANDE TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
      "CREATE TABLE TAMBERLITRESULTAT (ID_TAMBERLIT INTEGER NOT NULL, POSTE VARCHAR(31), "
      "REPONSE VARCHAR(60), DATE_REPONSE TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
      "CREATE TABLE PATIENT (ID_PATIENT INTEGER NOT NULL PRIMARY KEY, NOM VARCHAR(60), "
      "PRENOM VARCHAR(40), NE_LE DATE, MONTANT NUMERIC(12,2), DERNIERE_VISITE TIMESTAMP, "
      "NOTE BLOB SUB_TYPE TEXT)",
      "CREATE GENERATOR GEN_ID_TAMBERLIT",
      "CREATE ROLE ROLE_ADMINISTRATEUR",
  };
}

// Ids are 10*(k+1) except the last two rows, and passwords cycle with k%4. With n=4 the ids are
// 10, 20, 89999 and 90000, with passwords "mdp0", NULL, the 16-character code and empty text. For
// n below 3 no id is replaced.
std::vector<std::vector<Value>> SecuriteRows(int n) {
  static const char* const kNames[] = {"Gérald Côté", "Zoé Lefèvre", "Ève Bérubé", "Noël Gagné",
                                       "Françoise Thériault", "Loïc Dubé"};
  std::vector<std::vector<Value>> rows;
  for (int k = 0; k < n; ++k) {
    int id = 10 * (k + 1);
    if (n >= 3 && k == n - 2) id = 89999;  // the last ID whose password gets encoded
    if (n >= 3 && k == n - 1) id = 90000;  // the first one left alone
    Value password;
    switch (k % 4) {
      case 0: password = "mdp" + std::to_string(k); break;          // short: still to encode
      case 1: password = std::nullopt; break;                        // NULL
      case 2: password = "K7F0M9R4Q6P8F9F8"; break;                  // a 16-character code
      default: password = std::string(); break;                      // empty text
    }
    rows.push_back({std::to_string(id), Latin1(kNames[k % 6]), password});
  }
  return rows;
}

std::vector<std::vector<Value>> PatientRows(int n) {
  static const char* const kSurnames[] = {"Bélanger", "Lévesque", "Côté", "Gagnon", "Ouellet",
                                          "Pelletier", "Thibodeau", "Ménard"};
  static const char* const kFirst[] = {"André", "Hélène", "Jérôme", "Chloé", "Mathéo", "Inès"};
  std::vector<std::vector<Value>> rows;
  for (int k = 0; k < n; ++k) {
    char date[16], visit[32], amount[32];
    // For k=1 this gives a birth date of 1941-02-02, an amount of "37.01" and a visit at
    // 2013-02-02 01:07:13.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", 1940 + k % 70, 1 + k % 12, 1 + k % 28);
    std::snprintf(visit, sizeof visit, "2013-%02d-%02d %02d:%02d:%02d", 1 + k % 12, 1 + k % 27, k % 24,
                  (k * 7) % 60, (k * 13) % 60);
    std::snprintf(amount, sizeof amount, "%d.%02d", k * 37, k % 100);
    std::string note = std::string("Compte rendu n°") + std::to_string(k) +
                       " : échographie abdominale, aucune anomalie décelée. « Contrôle » à prévoir.";
    // Every fifth row (k%5 == 4) gets a NULL note.
    Value noteValue = (k % 5 == 4) ? Value() : Value(Latin1(note));
    rows.push_back({std::to_string(k + 1), Latin1(kSurnames[k % 8]), Latin1(kFirst[k % 6]),
                    std::string(date), std::string(amount), std::string(visit), noteValue});
  }
  return rows;
}

}  // namespace

Credentials Site::Admin(const std::string& password) const {
  // Only the password is set; every other credential field keeps its default.
  Credentials who;
  who.password = password;
  return who;
}

void Site::BuildDatabase(const SiteDatabase& def) {
  std::string host = HostPath(def.winPath);
  fs::create_directories(fs::path(host).parent_path());
  Credentials who = Admin(settings::SiteAdminPassword());
  // The database file is created first and then opened by a separate connection that runs the
  // schema and seeds the data.
  Connection::Create(server(), host, who);
  Connection db(server(), host, who);
  db.ExecuteAll(SchemaStatements());
  db.ExecuteAll({
      "GRANT ALL ON SECURITE TO ROLE_ADMINISTRATEUR",
      "GRANT ALL ON TAMBERLIT TO ROLE_ADMINISTRATEUR",
      "GRANT ALL ON TAMBERLITRESULTAT TO ROLE_ADMINISTRATEUR",
      "GRANT ALL ON PATIENT TO ROLE_ADMINISTRATEUR",
      "SET GENERATOR GEN_ID_TAMBERLIT TO " + std::to_string(def.tamberlitRows),
  });
  if (def.securiteRows > 0)
    db.ExecuteBatch("INSERT INTO SECURITE (ID_SECURITE, NOM, MOTDEPASSE) VALUES (?, ?, ?)",
                    SecuriteRows(def.securiteRows));
  if (def.patientRows > 0)
    db.ExecuteBatch("INSERT INTO PATIENT (ID_PATIENT, NOM, PRENOM, NE_LE, MONTANT, DERNIERE_VISITE, NOTE) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?)",
                    PatientRows(def.patientRows));
  std::vector<std::vector<Value>> queue, replies;
  // Ids run from 1 to tamberlitRows, and each queued command gets one reply row with the same id.
  for (int k = 1; k <= def.tamberlitRows; ++k) {
    queue.push_back({std::to_string(k), std::string("N"), std::string("Close"), std::string("POSTE-RX1")});
    replies.push_back({std::to_string(k), std::string("POSTE-RX1"), Latin1("Fermé")});
  }
  // No batch is sent when tamberlitRows is 0 or less.
  if (!queue.empty()) {
    db.ExecuteBatch("INSERT INTO TAMBERLIT (ID_TAMBERLIT, TODO, COMMANDE, POSTE) VALUES (?, ?, ?, ?)", queue);
    db.ExecuteBatch("INSERT INTO TAMBERLITRESULTAT (ID_TAMBERLIT, POSTE, REPONSE) VALUES (?, ?, ?)", replies);
  }
}

void Site::BuildAppFolder(const SiteAppFolder& f) {
  fs::create_directories(HostPath(f.winPath + "\\exec"));
  // An index of -1 or lower writes no Database.ini; the same holds for IBServer2.in.
  if (f.databaseIni >= 0)
    WriteAnsiLines(f.winPath + "\\exec\\Database.ini",
                   {"DatabaseName=" + ConnectionName(static_cast<std::size_t>(f.databaseIni))});
  if (f.ibServer2 >= 0)
    WriteAnsiLines(f.winPath + "\\exec\\IBServer2.in", {ConnectionName(static_cast<std::size_t>(f.ibServer2))});
  if (f.securiteIni) WriteAnsiLines(f.winPath + "\\exec\\securite.ini", {"[Securite]", "NoClient=" + f.noClient});
}

void Site::BuildKit() {
  const std::string kit = options_.kitFolder;
  fs::create_directories(HostPath(kit));
  CopyProgram(options_.velkarinExe, kit + "\\Velkarin.exe");
  CopyProgram(options_.dunmoralExe, kit + "\\dunmoral.exe");
  const std::string logger =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
      "<Configuration Version=\"1.2\">\r\n"
      "  <AllStations>\r\n"
      "    <AllApplications>\r\n"
      "      <Fichier class=\"TFileLogger\" NiveauMax=\"255\" LogSpecifique=\"0\">\r\n"
      "        <FileName>.\\?EXENAME?_?DATE?.log</FileName>\r\n"
      "        <DoAppend>True</DoAppend>\r\n"
      "      </Fichier>\r\n"
      "    </AllApplications>\r\n"
      "  </AllStations>\r\n"
      "</Configuration>\r\n";
  WriteBytes(kit + "\\AppLogger.xml", logger);
  WriteToolStandIn(kit + "\\Firebird-2.5_Win32.exe", "installer");

  // WinUtil: exactly 8 files, copied by the driver into each application folder's Util.
  const std::string util = kit + "\\WinUtil";
  // Without an Orsabel program, a tool script with the role missing-program takes its place, so
  // the folder still holds 8 files.
  if (!options_.orsabelExe.empty()) {
    CopyProgram(options_.orsabelExe, util + "\\Orsabel.exe");
  } else {
    WriteToolStandIn(util + "\\Orsabel.exe", "missing-program");
  }
  WriteBytes(util + "\\AppLogger.xml", logger);
  PeAt(util + "\\firebird\\fbclient.dll", kKitClientVersion);
  std::string msg;
  // KITSIM_FIREBIRD_MSG overrides the system message file. If reading fails for any reason, fixed
  // bytes are written instead.
  try {
    msg = ReadHostFile(EnvOr("KITSIM_FIREBIRD_MSG", "/usr/lib/x86_64-linux-gnu/firebird/3.0/firebird.msg"));
  } catch (const std::exception&) {
    msg = std::string("\x01\x02\x03\x04 firebird messages", 23);
  }
  WriteBytes(util + "\\firebird\\firebird.msg", msg);
  // An OLE compound file header is all Windows Installer packages have in common here.
  WriteBytes(util + "\\firebird\\vccrt8_Win32.msi",
             std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
  PeAt(util + "\\firebird\\icudt30.dll", "3.0.0.0");
  PeAt(util + "\\firebird\\icuin30.dll", "3.0.0.0");
  PeAt(util + "\\firebird\\icuuc30.dll", "3.0.0.0");
}

void Site::StartSmtp() {
  std::string folder = smtpFolderHost();
  fs::create_directories(folder);
  std::string out = stateHost() + "/smtp.out";
  // A free port is one the site reserves, as its server's.
  int wanted = options_.smtpPort;
  if (wanted == 0) {
    do wanted = FreePort();
    while (!kittest::ReservePort(wanted, stateHost()));
    // The reserved number is kept so that Stop can release it.
    smtpPortReserved_ = wanted;
  }
  int pid = SpawnHost({"/usr/bin/python3", SmtpSinkScript(), "--port", std::to_string(wanted),
                       "--or-free", "--dir", folder},
                      {}, out, !options_.keepRunning);
  if (pid < 0) throw std::runtime_error("cannot start the SMTP server");
  RecordPid(stateHost(), pid, "smtp");
  bool up = WaitFor(
      [&]() {
        std::string text;
        try {
          text = ReadHostFile(out);
        } catch (...) {
          return false;
        }
        std::size_t p = text.find("listening 127.0.0.1 ");
        if (p == std::string::npos) return ProcessStartTime(pid) == 0;
        smtpPort_ = std::atoi(text.c_str() + p + 20);
        return true;
      },
      60);
  if (!up || smtpPort_ == 0) throw std::runtime_error("the SMTP server did not come up: " + ReadHostFile(out));
}

int Site::StartWorkstation(std::size_t database, bool ignoreClose) {
  // The index is the workstation's position in workstations_, and its station name is
  // POSTE-<index+1>.
  int index = static_cast<int>(workstations_.size());
  std::string base = stateHost() + "/workstation" + std::to_string(index);
  Workstation w;
  w.log = base + ".log";
  std::vector<std::string> argv = {ToolProgram(), "tool", "workstation", "-", "--server", server(),
                                   "--db", HostPath(DatabasePath(database)), "--ready", base + ".ready",
                                   "--log", w.log, "--station", "POSTE-" + std::to_string(index + 1)};
  if (ignoreClose) argv.push_back("--ignore-close");
  w.pid = SpawnHost(argv, {}, base + ".out", !options_.keepRunning);
  if (w.pid < 0) throw std::runtime_error("cannot start the workstation");
  RecordPid(stateHost(), w.pid, "workstation");
  // The workstation is stored before the wait because WaitFor calls WorkstationRunning(index),
  // which looks it up.
  workstations_.push_back(w);
  // The wait stops either when the ready file appears or when the process ends; the file alone
  // then decides success.
  bool ready = WaitFor([&]() { return HostExists(base + ".ready") || !WorkstationRunning(index); }, 60);
  if (!ready || !HostExists(base + ".ready")) {
    std::string out;
    try {
      out = ReadHostFile(base + ".out");
    } catch (...) {
    }
    throw std::runtime_error("the workstation did not attach: " + out);
  }
  return index;
}

bool Site::WorkstationRunning(int index) {
  Workstation& w = workstations_.at(static_cast<std::size_t>(index));
  // Once an exit code is known, the process has been reaped, so waitpid is not called again for
  // that pid.
  if (w.exitCode) return false;
  int status = 0;
  pid_t r = waitpid(w.pid, &status, WNOHANG);
  if (r == w.pid) {
    w.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // r == 0 means still running. A waitpid error such as ECHILD reports not running without
  // recording an exit code.
  return r == 0;
}

int Site::WaitWorkstation(int index) {
  Workstation& w = workstations_.at(static_cast<std::size_t>(index));
  if (!w.exitCode) {
    int status = 0;
    // The blocking wait stores the code so later calls return it at once; if waitpid fails, -1 is
    // stored.
    if (waitpid(w.pid, &status, 0) == w.pid)
      w.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    else
      w.exitCode = -1;
  }
  return *w.exitCode;
}

std::string Site::WorkstationLog(int index) const {
  try {
    return ReadHostFile(workstations_.at(static_cast<std::size_t>(index)).log);
  } catch (const std::runtime_error&) {
    // A missing or unreadable log gives an empty string.
    return std::string();
  }
}

std::map<std::string, TableSummary> Site::Summaries(const std::string& winDbPath,
                                                    const std::string& password) const {
  // Each call opens a new admin connection with the given password.
  Connection db(server(), HostPath(winDbPath), Admin(password));
  return SummarizeTables(db);
}

std::uint64_t Site::RowCount(const std::string& winDbPath, const std::string& table,
                             const std::string& password) const {
  auto all = Summaries(winDbPath, password);
  auto it = all.find(table);
  if (it == all.end()) throw std::invalid_argument("no table " + table + " in " + winDbPath);
  return it->second.rows;
}

std::string Site::ServiceRoot(const std::string& password) const {
  std::string host = ServiceRootFolder(server(), Admin(password));
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::string win = winhost::ToWinPath(host);
  return win.back() == '\\' ? win : win + "\\";
}

bool Site::ServerAnswers(const std::string& password) const {
  try {
    // Any FbError counts as no answer; any other exception goes on to the caller.
    ServiceAttachmentCount(server(), Admin(password));
    return true;
  } catch (const FbError&) {
    return false;
  }
}

namespace {
struct PidRecord {
  int pid;
  unsigned long long start;
  std::string what;
};
std::vector<PidRecord> ReadPids(const std::string& stateHost) {
  std::vector<PidRecord> out;
  std::ifstream in(stateHost + "/pids");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    PidRecord r{};
    // Lines whose pid and start time do not parse are skipped; what keeps the space that followed
    // the start time.
    if (s >> r.pid >> r.start) {
      std::getline(s, r.what);
      out.push_back(r);
    }
  }
  return out;
}
}  // namespace

std::vector<int> LivePids(const std::string& prefixHost) {
  std::vector<int> live;
  for (const PidRecord& r : ReadPids(prefixHost + "/sim"))
    if (r.start != 0 && ProcessStartTime(r.pid) == r.start) live.push_back(r.pid);
  return live;
}

std::vector<int> Site::LivePids() const { return kitsim::LivePids(prefix_); }

void Site::StopAll(const std::string& prefixHost) {
  // Newest first: workstations and tools before the servers they talk to.
  std::vector<PidRecord> records = ReadPids(prefixHost + "/sim");
  // Records are walked in reverse order of recording, and only those whose start time still
  // matches are ended.
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (it->start != 0 && ProcessStartTime(it->pid) == it->start) EndProcess(it->pid);
}

void Site::Stop() {
  if (stopped_) return;
  // The flag makes Stop run once, whether called explicitly, from a failed constructor or from the
  // destructor.
  stopped_ = true;
  StopAll(prefix_);
  if (portReserved_) kittest::ReleasePort(port_);
  if (smtpPortReserved_ > 0) kittest::ReleasePort(smtpPortReserved_);
  for (Workstation& w : workstations_) {
    int status;
    // Reaps workstations that have already ended, so their exit codes stay available and no zombie
    // is left; any still running are left unreaped.
    if (!w.exitCode && waitpid(w.pid, &status, WNOHANG) == w.pid)
      w.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

}  // namespace kitsim
