// The process launcher and the command-line runner, with real processes: the test
// program proc_helper (see proc_helper.cpp for its actions) in a fresh prefix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "shared/CommandOutputFeeder.h"
#include "shared/Global_File.h"
#include "tests/support/Children.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

std::vector<std::string> Entries(const TStringList& list) { return list.Lines(); }

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_ = winhost::ToWinPath(PROC_HELPER);
    winhost::CreateDir("C:\\work");
  }
  void TearDown() override { SetMessagesHook(nullptr); }

  std::string Helper(const std::string& actions) const { return helper_ + " " + actions; }
  // The process id the helper wrote into C:\work\<name> (action p:<name>).
  static int PidWritten(const std::string& name) {
    const std::string path = "C:\\work\\" + name;
    EXPECT_TRUE(WaitUntil([&] { return winhost::FileExists(path); })) << path;
    return winhost::FileExists(path) ? std::stoi(winhost::ReadFile(path)) : 0;
  }

  TempPrefix prefix_;
  std::string helper_;
};

// ---------------------------------------------------------------- RunCmdLine

struct CmdCase {
  const char* name;
  const char* actions;
  std::string output;
  std::vector<std::string> lines;
};

class RunCmdLineCases : public ProcessTest, public ::testing::WithParamInterface<CmdCase> {};

TEST_P(RunCmdLineCases, OutputAndLines) {
  const CmdCase& c = GetParam();
  TStringList lines;
  std::string output = RunCmdLine(Helper(c.actions), "C:\\work", &lines);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(Entries(lines), c.lines);
}

// The pauses make the program's writes arrive as separate reads of the pipe.
INSTANTIATE_TEST_SUITE_P(
    Chunks, RunCmdLineCases,
    ::testing::Values(
        CmdCase{"TwoLines", "o:abc#0D#0Adef#0D#0A", "abc\r\ndef\r\n", {"abc", "def"}},
        CmdCase{"LineSplitAcrossChunks", "o:abc s:300 o:def#0D#0A s:300 o:ghi#0D#0A",
                "abcdef\r\nghi\r\n", {"abcdef", "ghi"}},
        CmdCase{"ChunkEndingWithCrLfStartsNewEntry", "o:one#0D#0A s:300 o:two#0D#0A",
                "one\r\ntwo\r\n", {"one", "two"}},
        CmdCase{"CrAndLfInDifferentChunks", "o:ab#0D s:300 o:#0Acd#0D#0A", "ab\r\ncd\r\n", {"ab", "cd"}},
        CmdCase{"LastLineWithoutBreak", "o:one#0D#0Atw s:300 o:o", "one\r\ntwo", {"one", "two"}},
        CmdCase{"OutputAndErrorsInterleaved", "o:A1#0D#0A e:E1#0D#0A o:A2#0D#0A e:E2",
                "A1\r\nE1\r\nA2\r\nE2", {"A1", "E1", "A2", "E2"}},
        CmdCase{"InputAtItsEndAtOnce", "i", "stdin=0\r\n", {"stdin=0"}},
        CmdCase{"ChunkCutAtNulByte", "o:ab#00cd#0D#0A", "ab", {"ab"}},
        CmdCase{"ExitCodeIgnored", "o:done x:5", "done", {"done"}},
        CmdCase{"NoOutput", "x:0", "", {}}),
    [](const ::testing::TestParamInfo<CmdCase>& p) { return std::string(p.param.name); });

TEST_F(ProcessTest, RunCmdLineConvertsFromOemCodePage) {
  winhost::SetSessionSetting("OemCodePage", "850");
  TStringList lines;
  // 0x82 is é, 0x8A is è and 0x87 is ç in code page 850.
  std::string output = RunCmdLine(Helper("o:#82t#82 s:300 o:#8A#87#0D#0A"), "C:\\work", &lines);
  EXPECT_EQ(output, "été" "èç\r\n");
  EXPECT_EQ(Entries(lines), std::vector<std::string>{"étéèç"});
}

TEST_F(ProcessTest, RunCmdLineKeepsUtf8CharacterCutBetweenChunks) {
  winhost::SetSessionSetting("OemCodePage", "65001");
  TStringList lines;
  std::string output = RunCmdLine(Helper("o:d#C3 s:300 o:#A9j#C3#A0#0D#0A"), "C:\\work", &lines);
  EXPECT_EQ(output, "déjà\r\n");
  EXPECT_EQ(Entries(lines), std::vector<std::string>{"déjà"});
}

// A UTF-8 console: each ill-formed sequence becomes one U+FFFD, the same whether or not a
// read of the pipe ends inside it.
class RunCmdLineUtf8Cases : public ProcessTest, public ::testing::WithParamInterface<CmdCase> {};

TEST_P(RunCmdLineUtf8Cases, OneReplacementPerIllFormedSequence) {
  winhost::SetSessionSetting("OemCodePage", "65001");
  const CmdCase& c = GetParam();
  TStringList lines;
  std::string output = RunCmdLine(Helper(c.actions), "C:\\work", &lines);
  EXPECT_EQ(output, c.output);
  EXPECT_EQ(Entries(lines), c.lines);
}

#define FFFD "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    Sequences, RunCmdLineUtf8Cases,
    ::testing::Values(
        CmdCase{"SixByteFormInOneRead", "o:#FD#B7#B7#B7#B7#B7#0D#0A",
                FFFD FFFD FFFD FFFD FFFD FFFD "\r\n", {FFFD FFFD FFFD FFFD FFFD FFFD}},
        CmdCase{"SixByteFormCutBetweenReads", "o:#FD#B7#B7 s:300 o:#B7#B7#B7#0D#0A",
                FFFD FFFD FFFD FFFD FFFD FFFD "\r\n", {FFFD FFFD FFFD FFFD FFFD FFFD}},
        CmdCase{"CutCharacterNotCompleted", "o:ab#E2#82 s:300 o:A#0D#0A", "ab" FFFD "A\r\n",
                {"ab" FFFD "A"}},
        CmdCase{"CutCharacterAtTheEnd", "o:ok#0D#0A#F0#9F#98", "ok\r\n" FFFD, {"ok", FFFD}}),
    [](const ::testing::TestParamInfo<CmdCase>& p) { return std::string(p.param.name); });
#undef FFFD

TEST_F(ProcessTest, RunCmdLineStreamsAndLetsMessagesThrough) {
  TStringList lines{"earlier entry"};
  std::vector<std::vector<std::string>> seen;  // the list at each "let messages through"
  SetMessagesHook([&] { seen.push_back(lines.Lines()); });
  RunCmdLine(Helper("o:first#0D#0A s:400 o:second#0D#0A"), "C:\\work", &lines);

  using Lines = std::vector<std::string>;
  ASSERT_GE(seen.size(), 3u);  // before the first read, then once per chunk
  EXPECT_EQ(seen.front(), Lines{"earlier entry"});
  // The first chunk is in the list before the second one is written.
  EXPECT_EQ(seen[1], (Lines{"earlier entry", "first"}));
  EXPECT_EQ(Entries(lines), (Lines{"earlier entry", "first", "second"}));
}

TEST_F(ProcessTest, RunCmdLineNeverOverwritesALineAddedBetweenTwoChunks) {
  TStringList lines;
  int calls = 0;
  // After the first chunk (an unfinished line) another handler of the window logs.
  SetMessagesHook([&] {
    if (++calls == 2) lines.Add("12:00:00 : Version_FBClient_OK=True");
  });
  std::string output = RunCmdLine(Helper("o:abc s:400 o:def#0D#0A"), "C:\\work", &lines);
  EXPECT_EQ(output, "abcdef\r\n");
  EXPECT_EQ(Entries(lines),
            (std::vector<std::string>{"abc", "12:00:00 : Version_FBClient_OK=True", "def"}));
}

// A long output, while the window is slow once to let messages through: the output is
// taken in whole, each line once and in its order.
TEST_F(ProcessTest, RunCmdLineTakesInALongOutputWhole) {
  constexpr int kLines = 100000;  // 1.3 MB
  std::string expected;
  std::vector<std::string> expectedLines;
  for (int n = 0; n < kLines; ++n) {
    expectedLines.push_back("line " + std::to_string(n));
    expected += expectedLines.back() + "\r\n";
  }
  TStringList lines;
  int calls = 0;
  SetMessagesHook([&] {
    if (++calls == 2) winhost::Sleep(300);
  });
  const std::string output = RunCmdLine(Helper("l:" + std::to_string(kLines)), "C:\\work", &lines);
  EXPECT_EQ(output.size(), expected.size());
  EXPECT_TRUE(output == expected);
  EXPECT_TRUE(Entries(lines) == expectedLines);
  EXPECT_GT(calls, kLines / 100);  // once before the reads, then after each read
}

// A handler that fails while the command is still at work: the runner passes the error on
// at once, without waiting for the command to end, and closes its end of the pipe. As on
// Windows, the command's next write then fails (a broken pipe ends it here: SIGPIPE), and
// it is reaped when it ends.
TEST_F(ProcessTest, RunCmdLineLeavesAtOnceWhenAHandlerFails) {
  EndsChildAtExit guard;
  TStringList lines;
  int calls = 0;
  SetMessagesHook([&] {
    if (++calls == 2) throw Exception("handler failed");
  });
  try {
    RunCmdLine(Helper("p:pid.txt o:first#0D#0A w:go.txt l:20000 f:done.txt"), "C:\\work", &lines);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "handler failed");
  }
  SetMessagesHook(nullptr);
  EXPECT_EQ(Entries(lines), std::vector<std::string>{"first"});
  const int pid = PidWritten("pid.txt");
  guard.Watch(pid);
  EXPECT_FALSE(winhost::FileExists("C:\\work\\done.txt"));  // it waits for go.txt
  winhost::WriteFile("C:\\work\\go.txt", "");
  EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }));
  EXPECT_FALSE(winhost::FileExists("C:\\work\\done.txt"));  // its writes failed first
}

// The CPU time this process has used, all its threads together, in seconds.
double CpuSeconds() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A command that never stops writing, given up at the third read: nothing of the runner
// reads or spins afterwards, and the command, whose writes fail, ends and is reaped.
TEST_F(ProcessTest, RunCmdLineGivenUpLeavesNothingAtWork) {
  EndsChildAtExit guard;
  int calls = 0;
  SetMessagesHook([&] {
    if (++calls == 3) throw Exception("handler failed");
  });
  EXPECT_THROW(RunCmdLine("yes", "C:\\work", nullptr), Exception);
  SetMessagesHook(nullptr);
  const std::vector<ChildProcess> children = ChildrenOfThisProcess();
  ASSERT_LE(children.size(), 1u);
  if (!children.empty()) guard.Watch(children[0].pid);

  const double before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double used = CpuSeconds() - before;
  EXPECT_LT(used, 0.2) << "seconds of CPU in one second after the runner gave up";
  EXPECT_TRUE(WaitUntil([] { return ChildrenOfThisProcess().empty(); }))
      << ChildrenOfThisProcess().size() << " children left";
}

// An unknown console code page fails the runner before the command starts.
TEST_F(ProcessTest, RunCmdLineChecksTheCodePageBeforeTheCommandStarts) {
  winhost::SetSessionSetting("OemCodePage", "99999");
  std::vector<int> before;
  for (const ChildProcess& child : ChildrenOfThisProcess()) before.push_back(child.pid);
  EXPECT_THROW(RunCmdLine(Helper("f:ran.txt o:x"), "C:\\work", nullptr), winhost::WinError);
  for (const ChildProcess& child : ChildrenOfThisProcess())
    EXPECT_NE(std::find(before.begin(), before.end(), child.pid), before.end())
        << "started: " << child.pid;
  EXPECT_FALSE(winhost::FileExists("C:\\work\\ran.txt"));
}

// A command that closes its output and goes on: the runner returns at the end of the
// output, and the command is reaped when it ends.
TEST_F(ProcessTest, RunCmdLineReapsACommandThatEndsAfterItsOutput) {
  EndsChildAtExit guard;
  TStringList lines;
  EXPECT_EQ(RunCmdLine(Helper("p:pid.txt o:bye c w:go.txt"), "C:\\work", &lines), "bye");
  const int pid = PidWritten("pid.txt");
  guard.Watch(pid);
  EXPECT_TRUE(Running(pid));  // it waits for go.txt
  winhost::WriteFile("C:\\work\\go.txt", "");
  EXPECT_TRUE(WaitUntil([&] { return Reaped(pid); }));
}

// Every program started is reaped once it has ended, however it was started.
struct ReapCase {
  const char* name;
  std::function<void(const std::string& helper)> run;
};
void PrintTo(const ReapCase& c, std::ostream* os) { *os << c.name; }

class RunsLeaveNoZombie : public ProcessTest, public ::testing::WithParamInterface<ReapCase> {};

TEST_P(RunsLeaveNoZombie, AfterAHundredRuns) {
  for (int run = 0; run < 100; ++run) GetParam().run(helper_);
  EXPECT_TRUE(WaitUntil([] { return ChildrenOfThisProcess().empty(); }))
      << ZombieChildren() << " zombies of " << ChildrenOfThisProcess().size() << " children";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RunsLeaveNoZombie,
    ::testing::Values(
        ReapCase{"CommandRunner",
                 [](const std::string& helper) { RunCmdLine(helper + " o:hi", "C:\\work", nullptr); }},
        ReapCase{"InterpreterAnswer",
                 [](const std::string&) { RunCmdLine("nosuchtool", "C:\\work", nullptr); }},
        ReapCase{"RunnerGivingTheExitCode",
                 [](const std::string& helper) {
                   int code = -1;
                   RunCmdLine(helper + " o:hi", "C:\\work", nullptr, &code);
                 }},
        ReapCase{"LauncherWithoutWaiting",
                 [](const std::string& helper) { RunProgram(helper, "x:0", SW_SHOWNORMAL, false); }},
        ReapCase{"LauncherWaiting",
                 [](const std::string& helper) { RunProgram(helper, "x:0", SW_SHOWNORMAL, true); }}),
    [](const ::testing::TestParamInfo<ReapCase>& p) { return std::string(p.param.name); });

// Asked for it, the runner gives the command's exit code: it waits for the command after
// the end of its output.
struct ExitCodeCase {
  const char* name;
  std::string actions;  // of the helper; empty: the command is run as it is
  std::string command;
  std::string folder;
  int exitCode;
  std::string output;
};
void PrintTo(const ExitCodeCase& c, std::ostream* os) { *os << c.name; }

class RunCmdLineExitCodes : public ProcessTest, public ::testing::WithParamInterface<ExitCodeCase> {};

TEST_P(RunCmdLineExitCodes, AreTheCommandsOwn) {
  const ExitCodeCase& c = GetParam();
  int exitCode = 12345;
  TStringList lines;
  const std::string output =
      RunCmdLine(c.actions.empty() ? c.command : Helper(c.actions), c.folder, &lines, &exitCode);
  EXPECT_EQ(exitCode, c.exitCode);
  EXPECT_EQ(output.rfind(c.output, 0), 0u) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RunCmdLineExitCodes,
    ::testing::Values(
        ExitCodeCase{"Success", "o:ok", "", "C:\\work", 0, "ok"},
        ExitCodeCase{"ProgramsCode", "o:done x:5", "", "C:\\work", 5, "done"},
        ExitCodeCase{"HighestCode", "x:255", "", "C:\\work", 255, ""},
        ExitCodeCase{"FailsAfterAClosingLine", "o:finishing#0D#0A x:2", "", "C:\\work", 2, "finishing\r\n"},
        ExitCodeCase{"EndsAfterItsOutput", "o:bye c s:300 x:7", "", "C:\\work", 7, "bye"},
        ExitCodeCase{"NotRecognized", "", "nosuchtool -x", "C:\\work", 1, "'nosuchtool' is not recognized"},
        ExitCodeCase{"InterpreterNotStarted", "o:x", "", "C:\\no\\such\\folder", -1, ""}),
    [](const ::testing::TestParamInfo<ExitCodeCase>& p) { return std::string(p.param.name); });

// A line of 4 MiB without a line end, taken in 1 KiB at a time: its list holds it within
// three times its size, through the runner as through the runner's feeder alone.
struct LongLineCase {
  const char* name;
  std::function<std::string(const std::string& helper, TStringList& lines)> take;
};
void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

constexpr std::size_t kLongLine = 4u << 20;

class LongLine : public ProcessTest, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLine, HeldWithinThreeTimesItsSize) {
  if (!HeapIsMeasured()) GTEST_SKIP() << "the heap is not measured in this build";
  TStringList lines;
  const std::size_t before = HeapInUse();
  EXPECT_EQ(GetParam().take(helper_, lines).size(), kLongLine);
  const std::size_t held = HeapInUse() - before;
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines.Get(0), std::string(kLongLine, '.'));
  EXPECT_LE(held, 3 * kLongLine + (1u << 20));
}

INSTANTIATE_TEST_SUITE_P(
    Takes, LongLine,
    ::testing::Values(
        LongLineCase{"ThroughTheRunner",
                     [](const std::string& helper, TStringList& lines) {
                       return RunCmdLine(helper + " d:" + std::to_string(kLongLine), "C:\\work", &lines);
                     }},
        LongLineCase{"ThroughTheFeeder",
                     [](const std::string&, TStringList& lines) {
                       CommandOutputFeeder feeder(&lines);
                       const std::string read(1024, '.');
                       for (std::size_t n = 0; n < kLongLine; n += read.size()) feeder.Feed(read);
                       feeder.Finish();
                       return feeder.TakeOutput();
                     }}),
    [](const ::testing::TestParamInfo<LongLineCase>& p) { return std::string(p.param.name); });

TEST_F(ProcessTest, RunCmdLineWithoutListAndInWorkingFolder) {
  const std::string marker = winhost::ToHostPath("C:\\work") + "/made-here.txt";
  std::string output = RunCmdLine(Helper("f:made-here.txt o:ok"), "C:\\work", nullptr);
  EXPECT_EQ(output, "ok");
  EXPECT_TRUE(winhost::FileExists("C:\\work\\made-here.txt")) << marker;
}

TEST_F(ProcessTest, RunCmdLineUnknownCommandGivesInterpreterText) {
  TStringList lines;
  std::string output = RunCmdLine("nosuchtool -x", "C:\\work", &lines);
  EXPECT_NE(output.find("'nosuchtool' is not recognized"), std::string::npos) << output;
  ASSERT_GE(lines.Count(), 1);
  EXPECT_EQ(lines.Get(0).rfind("'nosuchtool' is not recognized", 0), 0u);
}

// A caller that asks for it gets the command's exit code, the interpreter's own when it
// finds no program, and -1 when nothing started.
TEST_F(ProcessTest, RunCmdLineInterpreterNotStartedGivesEmptyOutput) {
  int calls = 0;
  SetMessagesHook([&] { ++calls; });
  TStringList lines;
  EXPECT_EQ(RunCmdLine(Helper("o:x"), "C:\\no\\such\\folder", &lines), "");
  EXPECT_EQ(lines.Count(), 0);
  EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------- RunProgram

TEST_F(ProcessTest, RunProgramReturnsExitCode) {
  EXPECT_EQ(RunProgram(helper_, "x:3", SW_SHOWNORMAL, true), 3u);
  EXPECT_EQ(RunProgram(helper_, "", SW_SHOWNORMAL, true), 0u);
}

// With SIGCHLD ignored the end of a program cannot be waited for: the launcher and the
// runner give a code that no caller takes for success.
TEST_F(ProcessTest, AFailedWaitGivesNoCodeOfSuccess) {
  struct sigaction ignore = {};
  struct sigaction saved = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  const std::uint32_t launcherCode = RunProgram(helper_, "x:0", SW_SHOWNORMAL, true);
  int runnerCode = 0;
  const std::string output = RunCmdLine(Helper("o:ok"), "C:\\work", nullptr, &runnerCode);
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_EQ(launcherCode, 0xFFFFFFFFu);
  EXPECT_EQ(runnerCode, -1);
  EXPECT_EQ(output, "ok");
}

TEST_F(ProcessTest, RunProgramRunsInCallersFolder) {
  winhost::CreateDir("C:\\here");
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\here"));
  EXPECT_EQ(RunProgram(helper_, " f:started.txt  ", SW_SHOWNORMAL, true), 0u);
  EXPECT_TRUE(winhost::FileExists("C:\\here\\started.txt"));
}

TEST_F(ProcessTest, RunProgramWithoutWaitReturnsAtOnce) {
  // The program pauses before it leaves its mark: the call returns before the program ends.
  const std::string flag = winhost::ToHostPath("C:\\work") + "/later.txt";
  EXPECT_EQ(RunProgram(helper_, "s:200 f:" + flag, SW_SHOWNORMAL, false), 0u);
  for (int i = 0; i < 200 && !winhost::FileExists("C:\\work\\later.txt"); ++i) winhost::Sleep(50);
  EXPECT_TRUE(winhost::FileExists("C:\\work\\later.txt"));
}

// A program path with blanks is put between double quotes, so that no program named by its
// first words ("C:\\Program.exe", "C:\\Sites\\Mon.exe") is started instead.
struct BlankPathCase {
  const char* name;
  std::string program;
  std::string parameters;
  std::string planted;
  std::uint32_t exitCode;
};

class RunProgramBlankPath : public ProcessTest, public ::testing::WithParamInterface<BlankPathCase> {};

TEST_P(RunProgramBlankPath, StartsTheProgramNotAPlantedOne) {
  const BlankPathCase& c = GetParam();
  const std::string program = c.program[0] == '"' ? c.program.substr(1, c.program.size() - 2) : c.program;
  ASSERT_TRUE(ForceDirectories(ExtractFilePath(program)));
  ASSERT_TRUE(ForceDirectories(ExtractFilePath(c.planted)));
  ASSERT_TRUE(winhost::CopyFile(helper_, program, false));
  // The planted program is the helper too: it stops at its first argument, a word of the
  // real path, with code 99.
  ASSERT_TRUE(winhost::CopyFile(helper_, c.planted, false));
  EXPECT_EQ(RunProgram(c.program, c.parameters, SW_SHOWNORMAL, true), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RunProgramBlankPath,
    ::testing::Values(
        BlankPathCase{"Uninstaller", "C:\\Program Files\\Firebird\\Firebird_1_5\\unins000.exe", "",
                      "C:\\Program.exe", 0},
        BlankPathCase{"ApplicationFolder", "C:\\Sites\\Mon Site.win\\util\\Orsabel.exe", "x:7",
                      "C:\\Sites\\Mon.exe", 7},
        BlankPathCase{"AlreadyQuoted", "\"C:\\Sites\\Mon Site.win\\util\\Orsabel.exe\"", "x:4",
                      "C:\\Sites\\Mon.exe", 4}),
    [](const ::testing::TestParamInfo<BlankPathCase>& p) { return std::string(p.param.name); });

struct NotFoundCase {
  const char* name;
  std::string program;
  std::string parameters;
  std::string commandLine;  // as the error text states it
};

class RunProgramNotFound : public ProcessTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(RunProgramNotFound, StatesTheCommandLine) {
  const NotFoundCase& c = GetParam();
  try {
    RunProgram(c.program, c.parameters, SW_SHOWNORMAL, true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Impossible d'exécuter le programme suivant :\r" + c.commandLine +
                               "\rProgramme non trouvé !");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RunProgramNotFound,
    ::testing::Values(NotFoundCase{"WithParameters", "C:\\Kit\\nosuch.exe", "/S /D=\"C:\\x\"",
                                   "C:\\Kit\\nosuch.exe /S /D=\"C:\\x\""},
                      NotFoundCase{"EmptyParameters", "nosuchsetup", "", "nosuchsetup"},
                      NotFoundCase{"BlanksTrimmed", "  nosuchsetup", " -q \t", "nosuchsetup  -q"},
                      NotFoundCase{"ProgramWithBlanksQuoted", " C:\\Program Files\\Kit\\nosuch.exe ", "/S",
                                   "\"C:\\Program Files\\Kit\\nosuch.exe\" /S"},
                      NotFoundCase{"QuotedProgramLeftAlone", "\"C:\\Program Files\\nosuch.exe\"", "",
                                   "\"C:\\Program Files\\nosuch.exe\""}),
    [](const ::testing::TestParamInfo<NotFoundCase>& p) { return std::string(p.param.name); });

TEST_F(ProcessTest, RunProgramOtherFailureGivesErrorCode) {
  // A file that exists but may not be executed.
  winhost::WriteFile("C:\\work\\notaprogram.exe", "just text\r\n");
  try {
    RunProgram("C:\\work\\notaprogram.exe", "-a", SW_SHOWNORMAL, true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    const std::string head = "Incapable d'exécuter le programme suivant :\rC:\\work\\notaprogram.exe -a\r. Code d'erreur ";
    ASSERT_EQ(e.Message().rfind(head, 0), 0u) << e.Message();
    std::string code = e.Message().substr(head.size());
    EXPECT_FALSE(code.empty());
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    EXPECT_NE(code, "2");
  }
}

}  // namespace
