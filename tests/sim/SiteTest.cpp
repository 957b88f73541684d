// The simulated site as the kit's programs meet it: servers, tools, kit and folders.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "fib/pFIB.h"
#include "shared/Global_Settings.h"
#include "sim/Site.h"
#include "tests/sim/CmdRun.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

using kitsim::Site;
using kitsim::SiteOptions;

// A program started directly (CreateProcess), waited for.
std::uint32_t RunProgram(const std::string& commandLine, const std::string& workingDir) {
  winhost::Process::Options o;
  o.workingDir = workingDir;
  o.closedInput = true;
  auto p = winhost::Process::Start(commandLine, o);
  if (!p) throw std::runtime_error("cannot start: " + commandLine);
  return p->Wait();
}

std::string Q(const std::string& path) { return "\"" + path + "\""; }

bool Contains(const std::string& text, const std::string& phrase) {
  return winhost::AnsiUpper(text).find(winhost::AnsiUpper(phrase)) != std::string::npos;
}

template <typename F>
bool Eventually(F condition) {  // polls for an event; not a timing assertion
  for (int i = 0; i < 1200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The server's root as the kit's programs read it: through the service component.
std::string BaseLocation(const Site& site, const std::string& password) {
  TpFIBServerProperties props;
  props.ServerName = site.server();
  props.Protocol = TCP;
  props.Params.Add("user_name=SYSDBA");
  props.Params.Add("password=" + password);
  props.Options = {TPropertyOption::ConfigParameters};
  props.SetActive(true);
  props.FetchConfigParams();
  props.SetActive(false);
  return props.ConfigParams.BaseLocation;
}

const char kPacs[] = "D:\\Données\\PACS été principal.fdb";
const char kInterface[] = "D:\\Données\\Interface RIS.fdb";

SiteOptions TwoDatabases() {
  SiteOptions o;
  o.databases = {{kPacs, false, 6, 25, 2}, {kInterface, true, 0, 5, 0}};
  o.appFolders = {{"D:\\Sites\\PACS.win", 0, 1, "pacs", true}, {"D:\\Sites\\Ris.WIN", -1, -1, "ris", false}};
  return o;
}

class SiteTest : public TempPrefixTest {
 protected:
  std::string site_pw = settings::SiteAdminPassword();
  std::string factory_pw = settings::FactoryAdminPassword();
};

TEST_F(SiteTest, ComesUpWithServerFoldersAndKit) {
  SiteOptions o = TwoDatabases();
  o.velkarinExe = o.orsabelExe = kitsim::ToolProgram();  // any host program stands for a built one
  Site site(o);
  const std::string root = Site::OldRoot();

  // The old server answers on its port with the site password only, and reports its
  // root as the Windows path of its folder.
  EXPECT_TRUE(site.ServerAnswers(site_pw));
  EXPECT_FALSE(site.ServerAnswers(factory_pw));
  EXPECT_EQ(site.ServiceRoot(site_pw), "C:\\Program Files\\Firebird\\Firebird_1_5\\");
  EXPECT_EQ(BaseLocation(site, site_pw), Site::OldRoot());
  std::string conf = winhost::AnsiToUtf8(winhost::ReadFile(root + "Firebird.conf"));
  EXPECT_NE(conf.find("RemoteServicePort = " + std::to_string(site.port())), std::string::npos);
  for (const char* f : {"Aliases.conf", "Firebird.log", "bin\\instsvc.exe", "bin\\gbak.exe", "unins000.exe",
                        "\\UDF\\fbudf.dll", "\\UDF\\ib_udf.dll", "\\UDF\\rfunc.dll"})
    EXPECT_TRUE(winhost::FileExists(root + f)) << f;
  EXPECT_NE(winhost::AnsiToUtf8(winhost::ReadFile(root + "Aliases.conf")).find(kPacs), std::string::npos);

  // Site databases: the tables, the generator and the role the kit uses.
  auto pacs = site.Summaries(kPacs, site_pw);
  EXPECT_EQ(pacs.at("SECURITE").rows, 6u);
  EXPECT_EQ(pacs.at("PATIENT").rows, 25u);
  EXPECT_EQ(pacs.at("TAMBERLIT").rows, 2u);
  EXPECT_EQ(pacs.at("TAMBERLITRESULTAT").rows, 2u);
  kitsim::Connection db(site.server(), Site::HostPath(kPacs), site.Admin(site_pw));
  EXPECT_EQ(db.Query("select gen_id(GEN_ID_TAMBERLIT, 1) from RDB$DATABASE").at(0).at(0), "3");
  EXPECT_EQ(db.Query("select count(*) from RDB$ROLES where RDB$ROLE_NAME = 'ROLE_ADMINISTRATEUR'").at(0).at(0),
            "1");
  auto ids = db.Query("select ID_SECURITE, MOTDEPASSE from SECURITE order by 1");
  EXPECT_EQ(ids.back().at(0), "90000");
  EXPECT_EQ(ids.at(ids.size() - 2).at(0), "89999");
  EXPECT_EQ(site.Summaries(kInterface, site_pw).at("SECURITE").rows, 0u);

  // Application folders with their site files, in the ANSI code page.
  EXPECT_EQ(winhost::AnsiToUtf8(winhost::ReadFile("D:\\Sites\\PACS.win\\exec\\Database.ini")),
            "DatabaseName=" + site.ConnectionName(0) + "\r\n");
  EXPECT_EQ(winhost::AnsiToUtf8(winhost::ReadFile("D:\\Sites\\PACS.win\\exec\\IBServer2.in")),
            site.ConnectionName(1) + "\r\n");
  EXPECT_NE(winhost::ReadFile("D:\\Sites\\PACS.win\\exec\\securite.ini").find("NoClient=pacs\r\n"),
            std::string::npos);
  EXPECT_FALSE(winhost::FileExists("D:\\Sites\\Ris.WIN\\exec\\Database.ini"));
  EXPECT_TRUE(winhost::DirectoryExists("D:\\Sites\\Ris.WIN\\exec"));

  // The kit: installer, logging configuration, and WinUtil with exactly 8 files.
  const std::string kit = site.KitFolder();
  EXPECT_TRUE(winhost::FileExists(kit + "\\Firebird-2.5_Win32.exe"));
  EXPECT_TRUE(winhost::FileExists(kit + "\\AppLogger.xml"));
  EXPECT_TRUE(winhost::FileExists(kit + "\\Velkarin.exe"));
  EXPECT_EQ(winhost::ReadFile(kit + "\\WinUtil\\Orsabel.exe").size(),
            winhost::ReadFile(winhost::ToWinPath(kitsim::ToolProgram())).size());
  EXPECT_FALSE(winhost::FileExists(kit + "\\dunmoral.exe"));  // not given: left out
  int files = 0;
  for (const std::string& folder : {kit + "\\WinUtil", kit + "\\WinUtil\\firebird"})
    for (const auto& e : winhost::FindFiles(folder + "\\*"))
      if (!e.directory) ++files;
  EXPECT_EQ(files, 8);
  for (const char* f : {"firebird.msg", "vccrt8_Win32.msi"})
    EXPECT_TRUE(winhost::FileExists(kit + "\\WinUtil\\firebird\\" + f)) << f;
  auto block = winhost::ReadVersionResource(kit + "\\WinUtil\\firebird\\fbclient.dll");
  ASSERT_TRUE(block);
  auto fixed = winhost::FindFixedFileInfo(*block);
  ASSERT_TRUE(fixed);
  std::uint32_t ms, ls;
  std::memcpy(&ms, block->data() + *fixed + 8, 4);
  std::memcpy(&ls, block->data() + *fixed + 12, 4);
  EXPECT_EQ(ms, (2u << 16) | 5u);
  EXPECT_EQ(ls, (9u << 16) | 27139u);

  // msiexec lies where the process search finds it: the system folder.
  auto msiexec = winhost::FindProgram("msiexec");
  ASSERT_TRUE(msiexec);
  EXPECT_EQ(winhost::AnsiUpper(*msiexec), winhost::AnsiUpper(winhost::SystemDir() + "\\msiexec.exe"));
}

TEST_F(SiteTest, RejectsAnInterfaceFlagThatTheNameDoesNotCarry) {
  SiteOptions o;
  o.databases = {{"D:\\Data\\ris.fdb", true}};
  EXPECT_THROW(Site site(o), std::invalid_argument);
  o.databases = {{"D:\\Data\\ris.fdb", false}};
  o.appFolders = {{"D:\\Sites\\PACS", 0}};
  EXPECT_THROW(Site site(o), std::invalid_argument);
}

TEST_F(SiteTest, ServiceToolStopsStartsQueriesAndRemoves) {
  Site site(TwoDatabases());
  const std::string bin = Site::OldRoot() + "bin";
  struct Step {
    const char* command;
    bool accessDenied;
    const char* phrase;   // must be present
    const char* absent;   // must be absent ("" for none)
    bool answersAfter;    // the server answers after the command
  };
  const Step steps[] = {
      {"instsvc.exe q", false, "running", "", true},
      {"instsvc.exe stop", true, "Access is denied", "successfully stopped", true},
      {"instsvc.exe remove", false, "not deleted", "successfully deleted", true},
      {"instsvc.exe stop", false, "successfully stopped", "", false},
      {"instsvc.exe q", false, "stopped", "running", false},
      {"instsvc.exe stop", false, "has not been started", "successfully stopped", false},
      {"instsvc.exe start", false, "successfully started", "", true},
      {"INSTSVC.EXE STOP", false, "successfully stopped", "", false},
      {"instsvc.exe remove", false, "successfully deleted", "not deleted", false},
      {"instsvc.exe start", false, "does not exist", "successfully started", false},
      {"instsvc.exe q", false, "NOT installed", "running", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    site.SetAccessDenied(s.accessDenied);
    ToolRun r = RunCmd(s.command, bin);
    EXPECT_TRUE(Contains(r.output, s.phrase)) << r.output;
    if (*s.absent) {
      EXPECT_FALSE(Contains(r.output, s.absent)) << r.output;
    }
    EXPECT_EQ(site.ServerAnswers(site_pw), s.answersAfter);
  }
}

TEST_F(SiteTest, BackupToolBacksUpARenamedDatabaseAndRestoresIt) {
  Site site(TwoDatabases());
  const auto before = site.Summaries(kPacs, site_pw);
  const std::string bin = Site::OldRoot() + "bin";
  const std::string source = std::string(kPacs) + ".bkp15";
  const std::string backup = "D:\\Sauvegardes\\Database0.fbk";
  const std::string out = site.KitFolder() + "\\output0.txt";
  ASSERT_TRUE(winhost::MoveFile(kPacs, source));

  ToolRun b = RunCmd("gbak.exe -b " + Q(source) + " " + Q(backup) + " -user sysdba -pas " + site_pw + " -V -Y " +
                     Q(out),
                 bin);
  EXPECT_EQ(b.exitCode, 0u) << b.output;
  ASSERT_TRUE(winhost::FileExists(out)) << b.output;
  EXPECT_TRUE(Contains(winhost::ReadFile(out), "closing file, committing, and finishing"));
  EXPECT_TRUE(winhost::FileExists(backup));

  // The verbose file of an earlier run is never overwritten: the tool refuses.
  const std::string first = winhost::ReadFile(out);
  ToolRun again = RunCmd("gbak.exe -b " + Q(source) + " " + Q(backup + "2") + " -user sysdba -pas " + site_pw +
                         " -V -Y " + Q(out),
                     bin);
  EXPECT_NE(again.exitCode, 0u);
  EXPECT_EQ(winhost::ReadFile(out), first);

  const std::string target = std::string(kPacs) + ".restoring";
  const std::string restoreOut = site.KitFolder() + "\\output_restore0.txt";
  ToolRun r = RunCmd("gbak.exe -c " + Q(backup) + " " + Q(target) +
                     " -FIX_FSS_DATA ISO8859_1 -FIX_FSS_METADATA ISO8859_1 -user sysdba -pas " + site_pw +
                     " -page_size 8192 -BUFFERS 40960 -V -Y " + Q(restoreOut),
                 bin);
  EXPECT_EQ(r.exitCode, 0u) << r.output;
  ASSERT_TRUE(winhost::FileExists(restoreOut)) << r.output;
  EXPECT_TRUE(Contains(winhost::ReadFile(restoreOut), "finishing, closing, and going home"));
  ASSERT_TRUE(winhost::MoveFile(target, kPacs));
  EXPECT_EQ(site.Summaries(kPacs, site_pw), before);
  kitsim::Connection db(site.server(), Site::HostPath(kPacs), site.Admin(site_pw));
  EXPECT_EQ(db.Query("select MON$PAGE_SIZE, MON$PAGE_BUFFERS from MON$DATABASE").at(0),
            (kitsim::Row{std::string("8192"), std::string("40960")}));

  // A wrong password: the tool runs and its verbose file lacks the closing phrase.
  const std::string badOut = site.KitFolder() + "\\output1.txt";
  ToolRun bad = RunCmd("gbak.exe -b " + Q(kPacs) + " " + Q(backup + "3") + " -user sysdba -pas wrong -V -Y " +
                       Q(badOut),
                   bin);
  EXPECT_NE(bad.exitCode, 0u);
  EXPECT_FALSE(winhost::FileExists(badOut) &&
               Contains(winhost::ReadFile(badOut), "closing file, committing, and finishing"));
}

// A process of the machine (started with its mark), with a child of its own.
int StartMachineProcess(const std::string& prefixHost) {
  const std::string mark = kitsim::MachineMark(prefixHost);
  const pid_t pid = fork();
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                          const_cast<char*>("sleep 600 & exec sleep 600"), nullptr};
    char* const envp[] = {const_cast<char*>(mark.c_str()), nullptr};
    execve("/bin/sh", argv, envp);
    _exit(127);
  }
  return pid;
}

// The power cut ends every process of the machine at once and nothing else; the boot
// starts the servers whose services are installed and start with the machine, and no
// other.
TEST_F(SiteTest, PowerCutEndsTheMachineAndTheBootStartsTheAutomaticServicesOnly) {
  Site site(TwoDatabases());
  const std::string bin = Site::OldRoot() + "bin";
  const int process = StartMachineProcess(site.prefixHost());
  ASSERT_GT(process, 0);
  const int outsider = fork();  // not of the machine
  if (outsider == 0) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(site.ServerAnswers(site_pw));
  auto gone = [](int pid) {  // ended, reaped here or by the power cut
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    return r == pid || (r < 0 && errno == ECHILD);
  };
  site.PowerCut();
  EXPECT_FALSE(site.ServerAnswers(site_pw));
  EXPECT_TRUE(Eventually([&] { return gone(process); }));
  EXPECT_FALSE(gone(outsider));
  kill(outsider, SIGKILL);
  EXPECT_TRUE(Eventually([&] { return gone(outsider); }));
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe q", bin).output, "stopped"));

  const std::string oldRoot = Site::OldRoot().substr(0, Site::OldRoot().size() - 1);
  EXPECT_EQ(site.Boot(), std::vector<std::string>{oldRoot});
  EXPECT_TRUE(site.ServerAnswers(site_pw));
  EXPECT_EQ(site.Boot(), std::vector<std::string>{});  // running already

  // A service set to start by hand, or removed, stays stopped.
  site.SetServiceStartsAutomatically(Site::OldRoot(), false);
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe q", bin).output, "MANUAL"));
  site.PowerCut();
  EXPECT_EQ(site.Boot(), std::vector<std::string>{});
  EXPECT_FALSE(site.ServerAnswers(site_pw));
  site.SetServiceStartsAutomatically(Site::OldRoot(), true);
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe remove", bin).output, "successfully deleted"));
  EXPECT_EQ(site.Boot(), std::vector<std::string>{});
  EXPECT_FALSE(site.ServerAnswers(site_pw));
}

TEST_F(SiteTest, InstallerBringsUpTheNewServerOnTheSamePort) {
  Site site(TwoDatabases());
  const std::string kit = site.KitFolder();
  ASSERT_TRUE(winhost::SetCurrentDir(kit));  // the driver runs from the kit folder

  // A chosen failure code: nothing is installed.
  site.SetInstallerExitCode(3);
  EXPECT_EQ(RunProgram("Firebird-2.5_Win32.exe", kit), 3u);
  EXPECT_FALSE(winhost::DirectoryExists(Site::NewRoot()));

  // While the old server holds the port the new one cannot start.
  site.SetInstallerExitCode(0);
  EXPECT_NE(RunProgram("Firebird-2.5_Win32.exe", kit), 0u);
  EXPECT_TRUE(site.ServerAnswers(site_pw));
  const std::string oldConf = winhost::AnsiToUtf8(winhost::ReadFile(Site::OldRoot() + "Firebird.conf"));
  EXPECT_EQ(RunCmd("instsvc.exe stop", Site::OldRoot() + "bin").exitCode, 0u);
  winhost::WriteFile(Site::OldRoot() + "Archive.zip", "du site");
  EXPECT_EQ(RunProgram(Q(Site::OldRoot() + "unins000.exe"), kit), 0u);
  EXPECT_TRUE(site.UninstallerRan());
  // The uninstaller takes only what the installation put there: the configuration and
  // what the site added stay.
  EXPECT_FALSE(winhost::DirectoryExists(Site::OldRoot() + "bin"));
  EXPECT_TRUE(winhost::FileExists(Site::OldRoot() + "Firebird.conf"));
  EXPECT_EQ(winhost::ReadFile(Site::OldRoot() + "Archive.zip"), "du site");

  EXPECT_EQ(RunProgram(Q(kit + "\\Firebird-2.5_Win32.exe"), kit), 0u);
  EXPECT_TRUE(site.ServerAnswers(factory_pw));
  EXPECT_FALSE(site.ServerAnswers(site_pw));
  EXPECT_EQ(site.ServiceRoot(factory_pw), "C:\\Program Files\\Firebird\\Firebird_2_5\\");
  EXPECT_EQ(BaseLocation(site, factory_pw), Site::NewRoot());
  for (const char* f : {"Firebird.conf", "Aliases.conf", "bin\\instsvc.exe", "bin\\gbak.exe", "\\UDF\\fbudf.dll"})
    EXPECT_TRUE(winhost::FileExists(Site::NewRoot() + f)) << f;
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe q", Site::NewRoot() + "bin").output, "running"));

  // The old server's active settings carried in front of the new file, CR LF line ends
  // and all, as the configuration step writes it: the new server restarts with them.
  std::string carried = "#Configuration ajoutée par Velkarin\r\n";
  std::istringstream old(oldConf);
  for (std::string line; std::getline(old, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t p = line.find_first_not_of(" \t");
    if (p != std::string::npos && line[p] != '#') carried += line + "\r\n";
  }
  carried += "#Avec des pages de 4Ko ça donne 32Mo RAM alloué par database\r\nDefaultDbCachePages = 8192\r\n"
             "CpuAffinityMask=14\r\n";
  std::istringstream fresh(winhost::AnsiToUtf8(winhost::ReadFile(Site::NewRoot() + "Firebird.conf")));
  for (std::string line; std::getline(fresh, line);) carried += line + "\r\n";
  winhost::WriteFile(Site::NewRoot() + "Firebird.conf", winhost::Utf8ToAnsi(carried));
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe stop", Site::NewRoot() + "bin").output, "successfully stopped"));
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe start", Site::NewRoot() + "bin").output, "successfully started"));
  EXPECT_TRUE(site.ServerAnswers(factory_pw));

  // An installer told to leave the service stopped: the service tool starts it.
  EXPECT_EQ(RunCmd("instsvc.exe stop", Site::NewRoot() + "bin").exitCode, 0u);
  site.SetInstallerStartsServer(false);
  EXPECT_EQ(RunProgram("Firebird-2.5_Win32.exe", kit), 0u);
  EXPECT_FALSE(site.ServerAnswers(factory_pw));
  EXPECT_TRUE(Contains(RunCmd("instsvc.exe start", Site::NewRoot() + "bin").output, "successfully started"));
  EXPECT_TRUE(site.ServerAnswers(factory_pw));
}

TEST_F(SiteTest, WorkstationAnswersCloseAndDetaches) {
  SiteOptions o = TwoDatabases();
  o.workstation = true;
  Site site(o);
  kitsim::Connection db(site.server(), Site::HostPath(kPacs), site.Admin(site_pw));
  const int ignoring = site.StartWorkstation(0, true);
  EXPECT_EQ(db.AttachedUsers().size(), 3u);

  auto post = [&](const char* command) {
    std::string id = *db.Query("select gen_id(GEN_ID_TAMBERLIT,1) from RDB$DATABASE").at(0).at(0);
    db.Execute("Insert into Tamberlit(ID_TAMBERLIT, TODO, COMMANDE) VALUES (" + id + ", 'O', '" + command + "')");
    return id;
  };
  const std::string close = post("Close");
  EXPECT_EQ(site.WaitWorkstation(0), 0);
  EXPECT_EQ(db.Query("select count(*) from TamberlitResultat where id_tamberlit=" + close).at(0).at(0), "1");
  EXPECT_NE(site.WorkstationLog(0).find("replied " + close), std::string::npos);

  // The one that ignores 'Close' stays attached until it is told 'Terminate'.
  ASSERT_TRUE(Eventually([&] { return site.WorkstationLog(ignoring).find("ignored " + close) != std::string::npos; }));
  EXPECT_TRUE(site.WorkstationRunning(ignoring));
  EXPECT_EQ(db.AttachedUsers().size(), 2u);
  const std::string terminate = post("Terminate");
  EXPECT_EQ(site.WaitWorkstation(ignoring), 0);
  EXPECT_EQ(db.Query("select count(*) from TamberlitResultat where id_tamberlit=" + terminate).at(0).at(0), "0");
  EXPECT_EQ(db.AttachedUsers().size(), 1u);
}

TEST_F(SiteTest, TeardownLeavesNoProcessBehind) {
  std::vector<int> pids;
  int smtpPort = 0;
  {
    SiteOptions o = TwoDatabases();
    o.smtp = true;
    Site site(o);
    smtpPort = site.smtpPort();
    // The SMTP server takes connections on loopback.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(smtpPort));
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    // A server restarted by the service tool is the site's too.
    EXPECT_EQ(RunCmd("instsvc.exe stop", Site::OldRoot() + "bin").exitCode, 0u);
    EXPECT_EQ(RunCmd("instsvc.exe start", Site::OldRoot() + "bin").exitCode, 0u);
    site.StartWorkstation(0, true);
    pids = site.LivePids();
    EXPECT_EQ(pids.size(), 3u) << winhost::AnsiToUtf8(winhost::ReadFile(winhost::ToWinPath(site.stateHost() + "/pids")));  // the server, the SMTP server, the workstation
  }
  EXPECT_TRUE(kitsim::LivePids(prefix.path()).empty());
  for (int pid : pids) EXPECT_TRUE(kill(pid, 0) != 0 || kitsim::LivePids(prefix.path()).empty()) << pid;
  EXPECT_NE(smtpPort, 0);
}

// The SMTP server on the port asked for when it can be had, else on a free one.
struct SmtpPortCase {
  const char* name;
  bool heldByAnother;  // another server listens on the port asked for
};

void PrintTo(const SmtpPortCase& c, std::ostream* os) { *os << c.name; }

class SmtpPortCases : public TempPrefixTest, public ::testing::WithParamInterface<SmtpPortCase> {};

TEST_P(SmtpPortCases, SmtpServerTakesThePortAskedForWhenItCanBeHad) {
  const int wanted = kittest::FreeLoopbackPort();
  int holder = -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (GetParam().heldByAnother) {
    holder = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_port = htons(static_cast<std::uint16_t>(wanted));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(holder, 1), 0);
  }
  SiteOptions o;
  o.smtp = true;
  o.smtpPort = wanted;
  Site site(o);
  if (GetParam().heldByAnother) {
    EXPECT_NE(site.smtpPort(), wanted);
    close(holder);
  } else {
    EXPECT_EQ(site.smtpPort(), wanted);
  }
  // The site's own server answers on the port it gives.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  addr.sin_port = htons(static_cast<std::uint16_t>(site.smtpPort()));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  char greeting[4] = {};
  EXPECT_EQ(read(fd, greeting, 3), 3);
  EXPECT_STREQ(greeting, "220");
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(Ports, SmtpPortCases,
                         ::testing::Values(SmtpPortCase{"Free", false}, SmtpPortCase{"HeldByAnother", true}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
