// Logging throughput.
//
// FileLoggerAgainstPlainAppend: lines per second of the file logger (open, append one
// line, close, per line) next to a plain loop doing the same open-append-close with the
// C library on the same file, measured in one run; "ratio" is the logger's share of
// that physical limit (1.0 = as fast as the plain loop).
// MemoryLoggerBuffer: the memory logger in write-when-full mode (1024 lines a block).
// HubThreeLoggers: one message through a hub of a file, a memory and an event-log logger.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "rtl/Classes.h"
#include "shared/uApplicationLogger.h"
#include "shared/uFileLogger.h"
#include "shared/uMemoryLogger.h"
#include "winhost/winhost.h"

namespace {

const std::string kLine = "Étape 6 : sauvegarde de la base C:\\Data\\Base.fdb en cours";

void UseFreshPrefix() {
  static bool done = false;
  if (done) return;
  done = true;
  char folder[] = "/tmp/kit-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  static std::string created = folder;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(created, ec);
  });
  setenv("WINHOST_PREFIX", folder, 1);
  winhost::ResetForTests();
  winhost::CreateDir("C:\\Kit");
  winhost::SetProgramFile("C:\\Kit\\Velkarin.exe");
}

void FileLoggerAgainstPlainAppend(benchmark::State& state) {
  UseFreshPrefix();
  TStringList options{"FileName=bench_file.log"};
  TFileLogger logger(255, 0, &options, true, "yyyy-mm-dd hh:nn:ss.zzz", true);
  const std::string host = winhost::ToHostPath("C:\\Kit\\plain.log");
  const std::string bytes = winhost::Utf8ToAnsi("2024-03-05 14:07:09.042: [200] " + kLine + "\r\n");
  using Clock = std::chrono::steady_clock;
  Clock::duration loggerTime{}, plainTime{};
  std::int64_t lines = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    logger.Log(kLine, 200, 0);
    auto t1 = Clock::now();
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) < 0) state.SkipWithError("plain append failed");
    ::close(fd);
    auto t2 = Clock::now();
    loggerTime += t1 - t0;
    plainTime += t2 - t1;
    ++lines;
  }
  const double loggerSeconds = std::chrono::duration<double>(loggerTime).count();
  const double plainSeconds = std::chrono::duration<double>(plainTime).count();
  state.counters["logger_lines_per_s"] = loggerSeconds > 0 ? lines / loggerSeconds : 0;
  state.counters["plain_lines_per_s"] = plainSeconds > 0 ? lines / plainSeconds : 0;
  state.counters["ratio"] = loggerSeconds > 0 ? plainSeconds / loggerSeconds : 0;
  winhost::WriteFile("C:\\Kit\\bench_file.log", "");
  winhost::WriteFile("C:\\Kit\\plain.log", "");
}
BENCHMARK(FileLoggerAgainstPlainAppend)->Unit(benchmark::kMicrosecond);

void MemoryLoggerBuffer(benchmark::State& state) {
  UseFreshPrefix();
  TStringList options{"FileName=bench_mem.log", "DoAppend=False"};
  TMemoryLogger logger(255, 0, &options, true, "yyyy-mm-dd hh:nn:ss.zzz", true);
  for (auto _ : state) logger.Log(kLine, 200, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MemoryLoggerBuffer)->Unit(benchmark::kMicrosecond);

void HubThreeLoggers(benchmark::State& state) {
  UseFreshPrefix();
  winhost::WriteFile("C:\\Kit\\AppLogger.xml",
                     "<Config Version=\"1.2\"><AllStations><AllApplications>"
                     "<F class=\"TFileLogger\" NiveauMax=\"250\" LogSpecifique=\"0\"><FileName>hub.log</FileName></F>"
                     "<M class=\"TMemoryLogger\" NiveauMax=\"250\" LogSpecifique=\"0\"><FileName>hub_mem.log</FileName></M>"
                     "<E class=\"TWindowsEventLogger\" NiveauMax=\"250\" LogSpecifique=\"0\"/>"
                     "</AllApplications></AllStations></Config>");
  FreeAppLogger();
  if (AppLogger()->LoggerCount() != 3) state.SkipWithError("the hub did not load three loggers");
  for (auto _ : state) AppLogger()->Log(kLine, 200, 0);
  state.SetItemsProcessed(state.iterations());
  FreeAppLogger();
}
BENCHMARK(HubThreeLoggers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
