// The hub as a real program sees it: a copy of a small program under another name,
// run from another folder, finds "AppLogger.xml" and writes its logs next to itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "LoggingTest.h"

namespace {

struct ProgramRun {
  std::uint32_t exitCode;
  std::string output;
};

ProgramRun RunProgram(const std::string& commandLine, const std::string& workingDir) {
  winhost::Process::Options options;
  options.workingDir = workingDir;
  options.captureOutput = true;
  options.closedInput = true;
  std::optional<winhost::Process> p = winhost::Process::Start(commandLine, options);
  if (!p) return {9999, "not started"};
  std::string out;
  for (std::string chunk; !(chunk = p->ReadOutput(4096)).empty();) out += chunk;
  return {p->Wait(), out};
}

class LoggingProgram : public TempPrefixTest {
 protected:
  void SetUp() override {
    winhost::SetSessionSetting("ComputerName", "POSTE1");
    std::filesystem::create_directories(prefix.host("drive_c/Kit"));
    std::filesystem::create_directories(prefix.host("drive_c/Elsewhere"));
    std::filesystem::copy_file(LOGGING_PROBE, prefix.host("drive_c/Kit/Velkarin2.exe"));
    prefix.writeHost("drive_c/Kit/AppLogger.xml", Fixture("program_suffix.xml"));
  }
};

TEST_F(LoggingProgram, SuffixedProgramFindsTheSectionOfItsTitleAndLogsNextToItself) {
  ProgramRun run = RunProgram("\"C:\\Kit\\Velkarin2.exe\" Velkarin \"5:d\xc3\xa9marrage\" 250:detail 251:hidden",
                       "C:\\Elsewhere");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(FileLines("C:\\Kit\\app_Velkarin2.log"),
            (std::vector<std::string>{"[005] d\xc3\xa9marrage", "[250] detail"}));
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\app_Velkarin2.log"), "[005] d\xe9marrage\r\n[250] detail\r\n");
  // The memory logger's lines reach its file when the hub is destroyed at program end.
  EXPECT_EQ(FileLines("C:\\Kit\\mem_Velkarin2.log"), (std::vector<std::string>{"d\xc3\xa9marrage", "detail"}));
  EXPECT_FALSE(winhost::FileExists("C:\\Kit\\other.log"));
  EXPECT_TRUE(winhost::FindFiles("C:\\Elsewhere\\*.log").empty());

  // Without the title the application name is VELKARIN2: the section for all programs serves.
  run = RunProgram("\"C:\\Kit\\Velkarin2.exe\" \"\" 5:plain", "C:\\Elsewhere");
  ASSERT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(FileLines("C:\\Kit\\other.log").size(), 1u);
}

TEST_F(LoggingProgram, LoadingErrorReachesTheProgram) {
  prefix.writeHost("drive_c/Kit/AppLogger.xml", Fixture("unknown_class_1.2.xml"));
  ProgramRun run = RunProgram("\"C:\\Kit\\Velkarin2.exe\" Velkarin 5:x", "C:\\Elsewhere");
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.output, "TApplicationLogger : Configuration inattendue (TFileLoggers)\n");
}

}  // namespace
