// The whole migration of a site whose databases hold 200,000 rows in all (no
// workstation attached, so step 1 does not wait), against the same backups and
// restores done by calling gbak directly on the same site first. Reported: the
// driver's run (the iteration time), gbak's time, and their ratio, which is the
// driver's own overhead on top of the backup tool's work.
//
//   build/bench/site/bench_site_migration        (KIT_BENCH_ROWS changes the size)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/shared/BenchScratch.h"
#include "shared/Global_Settings.h"
#include "tests/site/SiteRun.h"
#include "vcl/Forms.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// One backup and one restore of each database with the host's gbak, the switches the
// driver gives it; the copies are removed again so that the site stays as it was.
double GbakDirectly(const kitsim::Site& site, const fs::path& scratch) {
  setenv("ISC_USER", "SYSDBA", 1);
  setenv("ISC_PASSWORD", settings::SiteAdminPassword().c_str(), 1);  // not on the command line
  const std::string gbak = std::getenv("KITSIM_GBAK") ? std::getenv("KITSIM_GBAK") : "/usr/bin/gbak";
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < site.options().databases.size(); ++i) {
    const std::string db = kitsim::Site::HostPath(site.DatabasePath(i));
    const std::string fbk = (scratch / ("direct" + std::to_string(i) + ".fbk")).string();
    const std::string copy = db + ".direct";
    const std::string out = (scratch / ("direct" + std::to_string(i))).string();
    const std::string backup = gbak + " -b " + Quoted(site.server() + ":" + db) + " " + Quoted(fbk) +
                               " -V -Y " + Quoted(out + ".b.txt");
    const std::string restore = gbak + " -c " + Quoted(fbk) + " " + Quoted(site.server() + ":" + copy) +
                                " -FIX_FSS_DATA ISO8859_1 -FIX_FSS_METADATA ISO8859_1 -page_size 4096 -V -Y " +
                                Quoted(out + ".c.txt");
    if (std::system(backup.c_str()) != 0 || std::system(restore.c_str()) != 0) return -1;
    fs::remove(fbk);
    fs::remove(copy);
  }
  unsetenv("ISC_PASSWORD");
  return Seconds(start);
}

void BM_SiteMigration(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the driver's window never reaches a screen
  Application->Initialize();
  const char* rowsText = std::getenv("KIT_BENCH_ROWS");
  const int rows = rowsText ? std::atoi(rowsText) : 200000;
  for (auto _ : state) {
    const fs::path scratch = BenchScratch("bench-site");
    winhost::ResetForTests();
    // Two databases of PATIENT rows share the rows; the others hold a few dozen.
    kitsim::Site site(siterun::StandardSite(false, (rows - 40) / 2));
    const double gbakSeconds = GbakDirectly(site, scratch);
    if (gbakSeconds < 0) {
      state.SkipWithError("gbak failed");
      break;
    }
    siterun::Driver driver(site.KitFolder(), site.options().backupFolder, site.smtpPort());
    driver.TickAll();
    const Clock::time_point start = Clock::now();
    driver.Press();
    const double driverSeconds = Seconds(start);
    if (!driver.OnScreen("Fin - Envoi Email")) {
      state.SkipWithError("the migration did not go through");
      break;
    }
    state.SetIterationTime(driverSeconds);
    state.counters["rows"] = rows;
    state.counters["gbak_s"] = gbakSeconds;
    state.counters["driver_s"] = driverSeconds;
    state.counters["ratio"] = driverSeconds / gbakSeconds;
    site.Stop();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
}
BENCHMARK(BM_SiteMigration)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
