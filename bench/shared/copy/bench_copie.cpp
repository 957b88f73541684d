// TGlobalFile::Copie of a tree of 2,000 small files against cp -r of the same tree.
// The counter ratio_vs_cp is Copie's time over cp's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/shared/BenchScratch.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds the source tree once per process: 20 folders of 100 files of 200 bytes each, 2,000 files
// in all, inside a scratch folder whose prefix BenchScratch also sets; later calls return the same
// path.
const fs::path& Source() {
  static const fs::path dir = [] {
    const fs::path source = BenchScratch("bench-copie") / "src";
    for (int d = 0; d < 20; ++d) {
      const fs::path folder = source / ("folder" + std::to_string(d));
      fs::create_directories(folder);
      for (int f = 0; f < 100; ++f) {
        std::ofstream(folder / ("file" + std::to_string(f) + ".dat")) << std::string(200, 'x');
      }
    }
    return source;
  }();
  return dir;
}

void BM_CopieTree(benchmark::State& state) {
  const fs::path source = Source();
  const fs::path target = source.parent_path() / "copie";
  const fs::path cpTarget = source.parent_path() / "cp";
  double copieTotal = 0;
  double cpTotal = 0;
  for (auto _ : state) {
    // Each iteration starts from empty targets: cp -r copies src as a new folder named cp, so that
    // folder must not exist yet, while Copie's target is created first.
    fs::remove_all(target);
    fs::remove_all(cpTarget);
    fs::create_directories(target);
    auto start = Clock::now();
    std::int32_t count = TGlobalFile::CopieFichiers(winhost::ToWinPath(source.string()) + "\\*.*",
                                                    winhost::ToWinPath(target.string()));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Only Copie's time is the iteration time; cp's time goes into cpTotal alone and feeds only
    // the ratio counter.
    state.SetIterationTime(seconds);
    copieTotal += seconds;
    if (count != 2000) state.SkipWithError("file count differs");

    start = Clock::now();
    if (std::system(("cp -r '" + source.string() + "' '" + cpTarget.string() + "'").c_str()) != 0) {
      state.SkipWithError("cp failed");
    }
    cpTotal += std::chrono::duration<double>(Clock::now() - start).count();
  }
  // Example: five runs totalling 0.4 s for Copie and 0.2 s for cp give a ratio of 2.0.
  state.counters["ratio_vs_cp"] = cpTotal > 0 ? copieTotal / cpTotal : 0;
  state.counters["files"] = 2000;
}

BENCHMARK(BM_CopieTree)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
