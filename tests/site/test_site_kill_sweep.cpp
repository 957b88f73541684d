// The driver killed (SIGKILL, as a power cut or a closed session ends it) at every point of
// a whole migration of the simulated site, then started again and pressed: right after
// each entry of its log in turn, and in each run of a tool it starts (as the tool starts,
// and once the tool's work is done). After the restart, up to three presses must end with
// "Fin - Envoi Email" and the report mail, and the site must be whole: every database
// back under its own name, opening on the new server with the site password and holding
// its rows, the new server running. No report mail may go out while the site is not whole.
//
// Every kill point is run; the points are dealt round-robin to the shards (one test each)
// so that ctest runs them side by side. Each shard first runs the migration through once
// to count the points, and ends with a table of its own.
//
// The power-cut sweep does the same with the power of the whole machine cut instead
// (kitsim::PowerCut: the driver, the servers, the tools and gbak end at once), then the
// machine booted (the servers whose services start with it) before the new driver is
// started. Its points in steps 2 and 4 run with the suite; all of them run when
// KIT_POWERCUT_SWEEP=full (scripts/powercut-sweep.sh).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shared/Global_Settings.h"
#include "sim/Site.h"
#include "tests/site/DriverProcess.h"
#include "tests/site/SiteRun.h"
#include "tests/support/Children.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;
using kitsim::Site;
using sitetest::DriverProcess;

constexpr int kShards = 6;
constexpr int kPressesAfterRestart = 3;
const char kEndOfRun[] = "Fin - Envoi Email";
const char kKilledAfter[] = "== killed after entry ";

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where the first driver is killed: after its n-th log entry, or in its n-th tool run;
// or nowhere (the migration left to run through).
struct KillPoint {
  enum Kind { kNone, kAfterEntry, kToolStart, kToolEnd } kind;
  std::size_t n;
  bool powerCut = false;  // the power of the machine is cut there, then it boots
};

// The standard site without a workstation (step 1 then has nobody to wait for), with few
// rows, on a data drive of 16 KiB clusters: the restored databases get the largest page
// size, and so the fewest cache pages, which keeps the server's cost down.
kitsim::SiteOptions SweepSite() {
  kitsim::SiteOptions o = siterun::StandardSite(false, 5);
  o.dataClusterSize = 16384;
  for (kitsim::SiteDatabase& d : o.databases) d.securiteRows = std::min(d.securiteRows, 2);
  return o;
}

// What is missing for the site to be whole; empty when it is.
std::string NotWhole(const Site& site) {
  const std::string password = settings::SiteAdminPassword();
  std::string missing;
  try {
    const std::string root = site.ServiceRoot(password);
    if (root != Site::NewRoot()) missing += "the server answering is " + root + "; ";
  } catch (const std::exception& e) {
    missing += "no server answers (" + std::string(e.what()) + "); ";
  }
  for (const kitsim::SiteDatabase& db : site.options().databases) {
    if (!winhost::FileExists(db.winPath)) {
      missing += db.winPath + " is not there" + (winhost::FileExists(db.winPath + ".bkp15") ? " (its .bkp15 is)" : "") + "; ";
      continue;
    }
    try {
      const std::uint64_t rows = site.RowCount(db.winPath, "PATIENT", password);
      if (rows != static_cast<std::uint64_t>(db.patientRows))
        missing += db.winPath + " holds " + std::to_string(rows) + " patients; ";
    } catch (const std::exception& e) {
      missing += db.winPath + " does not open (" + std::string(e.what()) + "); ";
    }
  }
  return missing;
}

int Mails(const Site& site) {
  int mails = 0;
  if (fs::exists(site.smtpFolderHost()))
    for (const auto& e : fs::directory_iterator(site.smtpFolderHost()))
      mails += e.path().extension() == ".eml" && ReadHost(e.path()).find("Nouveau client Firebird 2.5") != std::string::npos;
  return mails;
}

// The lines of the driver's log file in the kit folder (in UTF-8).
std::vector<std::string> LogLines(const Site& site) {
  std::vector<std::string> all;
  for (const auto& e : fs::directory_iterator(Site::HostPath(site.KitFolder())))
    if (e.path().filename().string().rfind("Velkarin_", 0) == 0 && e.path().extension() == ".log") {
      std::istringstream lines(ReadHost(e.path()));
      for (std::string l; std::getline(lines, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (!l.empty()) all.push_back(winhost::AnsiToUtf8(l));
      }
    }
  return all;
}

// The last entry of the log, without its time.
std::string LastLogEntry(const Site& site) {
  const std::vector<std::string> all = LogLines(site);
  if (all.empty()) return std::string();
  const std::size_t level = all.back().find(": [");
  return level == std::string::npos ? all.back() : all.back().substr(level + 2);
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) return true;
  return false;
}

// What a press said last: "Fin - Envoi Email" when it got there, otherwise its last error
// line; then the message boxes it showed, but for the closing question of a whole run.
std::string Said(const std::vector<std::string>& lines) {
  std::string said;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (i > 0 && lines[i - 1].find(">>>>>>>>>>>>>>>>>> ERREUR") != std::string::npos) said = lines[i];
  if (Has(lines, kEndOfRun)) said = kEndOfRun;
  if (said.empty() && !lines.empty()) said = lines.back();
  for (const std::string& l : lines)
    if (l.rfind("box: ", 0) == 0 && l.find("Avez-vous reconfiguré le path du gbak") == std::string::npos) said += " | " + l;
  return said;
}

struct Outcome {
  bool reached = false;  // the driver was killed there
  std::string where;     // the log entry (or the tool run) after which it was killed
  std::size_t entries = 0, toolRuns = 0;  // of the first driver's run
  std::vector<std::string> faults;
  std::vector<std::string> presses;  // what each press after the restart said
  std::vector<std::string> log;      // the driver's log file at the end
  // Of a run without a kill: the step under way at each entry and at each tool run
  // (from 1, index 0 unused; 0 before the first step).
  std::vector<int> entrySteps, toolRunSteps;
};

// The step under way at each entry and each tool run, from the driver's list of entries
// ("N R: first line": R tool runs had started when entry N was written).
void StepsOf(const std::vector<std::string>& entries, std::size_t toolRuns, Outcome& out) {
  const std::string start = "Début Étape ";
  out.entrySteps = {0};
  out.toolRunSteps.assign(toolRuns + 1, 0);
  int step = 0;
  std::size_t runsSeen = 0;
  for (const std::string& e : entries) {
    std::istringstream words(e);
    std::size_t n = 0, runs = 0;
    words >> n >> runs;
    // The tool runs since the entry before belong to the step of that entry.
    for (; runsSeen < runs && runsSeen < toolRuns; ++runsSeen) out.toolRunSteps[runsSeen + 1] = step;
    const std::size_t text = e.find(": ");
    const std::string line = text == std::string::npos ? std::string() : e.substr(text + 2);
    if (line.rfind(start, 0) == 0)
      for (int k = 0; k < TFormVelkarin::kStepCount; ++k)
        if (line.substr(start.size()) == TFormVelkarin::kStepCaptions[k]) step = k + 1;
    out.entrySteps.push_back(step);
  }
  for (; runsSeen < toolRuns; ++runsSeen) out.toolRunSteps[runsSeen + 1] = step;
}

std::size_t EntriesLogged(const std::vector<std::string>& lines) {
  std::size_t entries = 0;
  for (const std::string& l : lines)
    if (l.rfind("== log entries ", 0) == 0) entries = std::stoul(l.substr(15));
  return entries;
}

Outcome RunKillPoint(const KillPoint& point) {
  TempPrefix prefix;
  Site site(SweepSite());
  Outcome out;
  int mails = 0;
  auto checkMails = [&](const std::string& when) {
    const int now = Mails(site);
    if (now > mails) {
      const std::string missing = NotWhole(site);
      if (!missing.empty()) out.faults.push_back("report mail sent " + when + " while " + missing);
    }
    mails = now;
  };
  auto finalChecks = [&] {
    if (mails == 0) out.faults.push_back("no report mail");
    const std::string missing = NotWhole(site);
    if (!missing.empty()) out.faults.push_back("the site is not whole: " + missing);
    if (!missing.empty() && fs::exists(site.stateHost() + "/boot.log"))
      out.faults.push_back("the boots: " + ReadHost(site.stateHost() + "/boot.log"));
    out.log = LogLines(site);
  };
  {
    std::vector<std::string> extra;
    if (point.powerCut) extra.push_back("--power-cut");
    if (point.kind == KillPoint::kNone) extra.push_back("--list-entries");
    DriverProcess first(site.smtpPort(), true, point.kind == KillPoint::kAfterEntry ? static_cast<long>(point.n) : 0,
                        extra);
    const bool inTool = point.kind == KillPoint::kToolStart || point.kind == KillPoint::kToolEnd;
    if (inTool && point.powerCut) site.CutPowerInToolRun(point.n, point.kind == KillPoint::kToolEnd);
    else if (inTool) site.KillDriverInToolRun(first.pid(), point.n, point.kind == KillPoint::kToolEnd);
    bool stuck = false;
    const std::vector<std::string> lines = first.Press(stuck);
    out.reached = first.Wait() && !stuck;
    out.toolRuns = site.ToolRuns().size();
    if (stuck) out.faults.push_back("the first press did not end: " + Said(lines));
    if (point.kind == KillPoint::kNone || !out.reached) {
      out.entries = EntriesLogged(lines);
      StepsOf(first.Entries(), out.toolRuns, out);
      if (point.kind != KillPoint::kNone) out.faults.push_back("the driver was not killed there: the run ended first");
      if (!Has(lines, kEndOfRun)) out.faults.push_back("the run did not end: " + Said(lines));
      checkMails("by the run");
      finalChecks();
      return out;
    }
    for (const std::string& l : lines)
      if (l.rfind(kKilledAfter, 0) == 0) out.where = l.substr(l.find(':') + 2);
    if (point.kind != KillPoint::kAfterEntry) {
      const std::vector<std::string> runs = site.ToolRuns();
      out.where = "in " + (point.n <= runs.size() ? runs[point.n - 1] : std::string("?")) +
                  (point.kind == KillPoint::kToolEnd ? " (its work done)" : " (as it started)") + ", after: " +
                  LastLogEntry(site);
      // The tool goes on alone: the driver is started again once it has ended.
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
      while (!point.powerCut && !site.DriverKillerEnded() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!point.powerCut && !site.DriverKillerEnded()) out.faults.push_back("the tool that killed the driver did not end");
    }
    if (point.powerCut) site.Boot();
    checkMails("by the killed driver");
  }
  DriverProcess again(site.smtpPort(), false, 0);
  bool ended = false;
  for (int press = 1; press <= kPressesAfterRestart && !ended; ++press) {
    bool stuck = false;
    const std::vector<std::string> lines = again.Press(stuck);
    out.presses.push_back(Said(lines));
    if (stuck) {
      out.faults.push_back("press " + std::to_string(press) + " after the restart did not end: " + Said(lines));
      break;
    }
    ended = Has(lines, kEndOfRun);
    checkMails("by press " + std::to_string(press) + " after the restart");
  }
  if (!ended) out.faults.push_back("no press after the restart ended with \"" + std::string(kEndOfRun) + "\"");
  finalChecks();
  return out;
}

std::string Describe(const KillPoint& p) {
  static const char* const kinds[] = {"no kill", "after entry", "tool run (start)", "tool run (end)"};
  return std::string(p.powerCut ? "power cut " : "") + kinds[p.kind] + " " + std::to_string(p.n);
}

// Which points a sweep runs: the driver killed, or the power cut, at every point or only
// at those of steps 2 and 4 (the steps that stop, start and remove services).
struct SweepKind {
  bool powerCut = false;
  bool steps2And4Only = false;
  int shards = kShards;
};

// The migration run through once, for the number of its log entries and tool runs; then
// every kill point this shard deals with (the entries, then each tool run killed as it
// starts and once its work is done), with a line a point in the table it prints.
void Sweep(int shard, const SweepKind& kind = {}) {
  const Outcome whole = RunKillPoint({KillPoint::kNone, 0});
  for (const std::string& f : whole.faults) ADD_FAILURE() << "the run without a kill: " << f;
  ASSERT_GT(whole.entries, 0u);
  ASSERT_EQ(whole.entrySteps.size(), whole.entries + 1);
  auto taken = [&](int step) { return !kind.steps2And4Only || step == 2 || step == 4; };
  std::vector<KillPoint> points;
  for (std::size_t n = 1; n <= whole.entries; ++n)
    if (taken(whole.entrySteps[n])) points.push_back({KillPoint::kAfterEntry, n, kind.powerCut});
  for (std::size_t n = 1; n <= whole.toolRuns; ++n) {
    if (!taken(whole.toolRunSteps[n])) continue;
    points.push_back({KillPoint::kToolStart, n, kind.powerCut});
    points.push_back({KillPoint::kToolEnd, n, kind.powerCut});
  }
  std::ostringstream table;
  int failed = 0, run = 0;
  for (std::size_t k = static_cast<std::size_t>(shard); k < points.size(); k += static_cast<std::size_t>(kind.shards)) {
    SCOPED_TRACE(Describe(points[k]));
    const Outcome o = RunKillPoint(points[k]);
    for (const std::string& f : o.faults) ADD_FAILURE() << Describe(points[k]) << ": " << f;
    ++run;
    failed += !o.faults.empty();
    table << (o.faults.empty() ? "ok    " : "FAIL  ") << Describe(points[k]) << ": " << o.where << "\n";
    for (std::size_t i = 0; i < o.presses.size(); ++i) table << "        press " << i + 1 << ": " << o.presses[i] << "\n";
  }
  std::cout << "== " << whole.entries << " log entries and " << whole.toolRuns << " tool runs: "
            << points.size() << " kill points, " << run << " in this shard, " << failed << " failed\n"
            << table.str();
}

class KillSweep : public ::testing::TestWithParam<int> {};

TEST_P(KillSweep, KilledAndPressedAgainEndsWhole) { Sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shards, KillSweep, ::testing::Range(0, kShards));

// The power cut at every point of steps 2 and 4, with the suite.
constexpr int kPowerCutShards = 2;
class PowerCutSweep : public ::testing::TestWithParam<int> {};

TEST_P(PowerCutSweep, CutAndBootedAtEachPointOfSteps2And4EndsWhole) {
  Sweep(GetParam(), {true, true, kPowerCutShards});
}

INSTANTIATE_TEST_SUITE_P(Shards, PowerCutSweep, ::testing::Range(0, kPowerCutShards));

// The power cut at every point of the migration: KIT_POWERCUT_SWEEP=full
// (scripts/powercut-sweep.sh).
class PowerCutSweepFull : public ::testing::TestWithParam<int> {};

TEST_P(PowerCutSweepFull, CutAndBootedAtEachPointEndsWhole) {
  const char* env = std::getenv("KIT_POWERCUT_SWEEP");
  if (env == nullptr || std::string(env) != "full") GTEST_SKIP() << "KIT_POWERCUT_SWEEP=full not set";
  Sweep(GetParam(), {true, false, kShards});
}

INSTANTIATE_TEST_SUITE_P(Shards, PowerCutSweepFull, ::testing::Range(0, kShards));

// One point again, to look at it alone: KIT_SWEEP_POINT="entry N", "start N" or "end N"
// (the N-th tool run, killed as it starts or once its work is done), or "none 0"; a third
// word "cut" cuts the power there.
TEST(KillSweepPoint, OnePoint) {
  const char* env = std::getenv("KIT_SWEEP_POINT");
  if (env == nullptr) GTEST_SKIP() << "KIT_SWEEP_POINT not set";
  std::istringstream words(env);
  std::string kind, cut;
  std::size_t n = 0;
  ASSERT_TRUE(words >> kind >> n) << env;
  words >> cut;
  const KillPoint point{kind == "start" ? KillPoint::kToolStart : kind == "end" ? KillPoint::kToolEnd
                        : kind == "entry" ? KillPoint::kAfterEntry : KillPoint::kNone, n, cut == "cut"};
  const Outcome o = RunKillPoint(point);
  std::cout << Describe(point) << ": " << o.where << " (" << o.entries << " entries, " << o.toolRuns << " tool runs)\n";
  for (std::size_t i = 0; i < o.presses.size(); ++i) std::cout << "  press " << i + 1 << ": " << o.presses[i] << "\n";
  for (const std::string& f : o.faults) ADD_FAILURE() << f;
  std::cout << "-- the driver's log\n";
  for (const std::string& l : o.log) std::cout << l << "\n";
}

}  // namespace
