// Resolving Windows paths of a deep tree against the same lookups done on host paths.
// Each resolution is followed by the stat() that a direct lookup does, so the
// "ratio_to_direct" counter is the cost of one resolved lookup over one direct lookup;
// "scans_per_path" counts folder listings (none for exact-case paths). Paths in another
// case are measured as the programs meet them, resolved before (their resolution then
// confirmed), and in a row of their own at their first resolution ("Cold").
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "winhost/internal.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  std::string prefix;
  std::vector<std::string> host, win, winOtherCase;
  double directNsPerLookup = 0;

  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "winhost-bench-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) std::abort();
    prefix = name.data();
    setenv("WINHOST_PREFIX", prefix.c_str(), 1);
    winhost::ResetForTests();
    std::string base = prefix + "/drive_c/Sites/Imagerie.win/Archives/Lot";
    // 10 x 10 x 10 folders of 10 files: 10,000 files, 9 components below C:\ each.
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 10; ++b)
        for (int c = 0; c < 10; ++c) {
          std::string rel = "Serie" + std::to_string(a) + "/Etude" + std::to_string(b) +
                            "/Image" + std::to_string(c);
          fs::create_directories(base + "/" + rel);
          for (int f = 0; f < 10; ++f) {
            std::string file = rel + "/Coupe" + std::to_string(f) + ".Dcm";
            std::ofstream(base + "/" + file) << "x";
            host.push_back(base + "/" + file);
            std::string w = "C:\\Sites\\Imagerie.win\\Archives\\Lot\\" + file;
            for (char& ch : w)
              if (ch == '/') ch = '\\';
            win.push_back(w);
            std::string other = w;
            for (char& ch : other) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            winOtherCase.push_back(other);
          }
        }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(prefix, ec);
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// Times lookup over the paths in turn. beforePass, when given, runs untimed before each
// pass over them.
template <typename Lookup>
void Measure(benchmark::State& state, const std::vector<std::string>& paths, Lookup lookup, bool direct,
             void (*beforePass)() = nullptr) {
  Tree& tree = TheTree();
  std::size_t i = 0;
  const std::uint64_t scans = winhost::DirectoryScans();
  std::chrono::steady_clock::duration untimed {};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (i == 0 && beforePass) {
      state.PauseTiming();
      const auto pause = std::chrono::steady_clock::now();
      beforePass();
      untimed += std::chrono::steady_clock::now() - pause;
      state.ResumeTiming();
    }
    struct stat st {};
    int r = stat(lookup(paths[i]).c_str(), &st);
    benchmark::DoNotOptimize(r);
    if (++i == paths.size()) i = 0;
  }
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start - untimed)
                  .count() /
              static_cast<double>(state.iterations());
  if (direct) tree.directNsPerLookup = ns;
  if (tree.directNsPerLookup > 0) state.counters["ratio_to_direct"] = ns / tree.directNsPerLookup;
  state.counters["scans_per_path"] =
      static_cast<double>(winhost::DirectoryScans() - scans) / static_cast<double>(state.iterations());
}

std::string Resolve(const std::string& p) { return winhost::ToHostPath(p); }

void BM_DirectHostLookup(benchmark::State& state) {
  Measure(state, TheTree().host, [](const std::string& p) -> const std::string& { return p; }, true);
}
void BM_ResolveExactCase(benchmark::State& state) {
  Measure(state, TheTree().win, Resolve, false);
}
// A path in another case as the programs meet it: resolved before, so that its
// resolution is remembered and only confirmed here.
void BM_ResolveOtherCase(benchmark::State& state) {
  for (const std::string& p : TheTree().winOtherCase) benchmark::DoNotOptimize(Resolve(p));
  Measure(state, TheTree().winOtherCase, Resolve, false);
}
// The first resolution of a path in another case: nothing remembered for any of them.
void BM_ResolveOtherCaseCold(benchmark::State& state) {
  Measure(state, TheTree().winOtherCase, Resolve, false, winhost::detail::ForgetResolutions);
}

BENCHMARK(BM_DirectHostLookup);
BENCHMARK(BM_ResolveExactCase);
BENCHMARK(BM_ResolveOtherCase);
BENCHMARK(BM_ResolveOtherCaseCold);

}  // namespace

BENCHMARK_MAIN();
