// RunCmdLine streaming a long tool output into a line list, against reading the same
// bytes through a pipe into nothing, in chunks of the same size. The counter ratio_vs_cat is RunCmdLine's time over
// the plain pipe's; the complexity line shows how the time grows with the line count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/shared/BenchScratch.h"
#include "rtl/Classes.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A scratch prefix and folder for the whole run.
const fs::path& Scratch() {
  static const fs::path dir = BenchScratch("bench-runcmdline");
  return dir;
}

std::string OutputFile(long lines) {
  const std::string name = "out-" + std::to_string(lines) + ".txt";
  const fs::path path = Scratch() / name;
  if (!fs::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < lines; ++i) out << "gbak: writing data for table SECURITE, record " << i << "\r\n";
  }
  return name;
}

double PipeIntoNothing(const fs::path& file) {
  auto start = Clock::now();
  FILE* pipe = popen(("cat '" + file.string() + "'").c_str(), "r");
  char buffer[1024];  // the runner's chunk size
  while (read(fileno(pipe), buffer, sizeof buffer) > 0) {
  }
  pclose(pipe);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RunCmdLineIntoList(benchmark::State& state) {
  const long lines = state.range(0);
  const std::string name = OutputFile(lines);
  const std::string folder = winhost::ToWinPath(Scratch().string());
  double runTotal = 0;
  double catTotal = 0;
  for (auto _ : state) {
    TStringList list;
    auto start = Clock::now();
    std::string output = RunCmdLine("cat " + name, folder, &list);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    runTotal += seconds;
    catTotal += PipeIntoNothing(Scratch() / name);
    if (list.Count() != lines) state.SkipWithError("line count differs");
    benchmark::DoNotOptimize(output);
  }
  state.counters["ratio_vs_cat"] = catTotal > 0 ? runTotal / catTotal : 0;
  state.SetComplexityN(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(Scratch() / name)));
}

BENCHMARK(BM_RunCmdLineIntoList)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
