#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;
using namespace winhost;

namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> args;
};

TEST(SplitCommandLine, MicrosoftRunTimeRules) {
  const SplitCase cases[] = {
      {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
      {R"(p a\\\\b d"e f"g h)", {"p", R"(a\\\\b)", "de fg", "h"}},
      {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
      {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
      {R"(p "")", {"p", ""}},
      {R"(p "" "")", {"p", "", ""}},
      {R"(p "a""b")", {"p", "a\"b"}},
      {R"(p a"b"" c d)", {"p", "ab\" c d"}},
      {R"(p \"x\")", {"p", "\"x\""}},
      {R"(p C:\dir\ "C:\with space\\")", {"p", R"(C:\dir\)", R"(C:\with space\)"}},
      {R"("C:\Program Files\x.exe" -a)", {R"(C:\Program Files\x.exe)", "-a"}},
      {R"(C:\dir\x.exe\ a)", {R"(C:\dir\x.exe\)", "a"}},
      {"\t p \t a\t b  ", {"p", "a", "b"}},
      {"", {}},
      {"   ", {}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

class ProcessTest : public TempPrefixTest {
 protected:
  // Puts the helper program at a Windows path (a copy keeps its run bit).
  void Install(const std::string& winPath) {
    fs::create_directories(ToHostPath(WinDirNameOf(winPath)));
    ASSERT_TRUE(CopyFile("Z:" + std::string(WINHOST_TEST_HELPER), winPath, false)) << winPath;
  }
  static std::string WinDirNameOf(const std::string& p) { return p.substr(0, p.find_last_of('\\')); }

  static std::string Helper() { return "\"Z:" + std::string(WINHOST_TEST_HELPER) + "\""; }

  struct Run {
    std::string output;
    std::uint32_t exitCode;
  };
  static Run RunCaptured(const std::string& line, const std::string& dir = "") {
    Process::Options o;
    o.captureOutput = true;
    o.workingDir = dir;
    std::optional<Process> p = Process::Start(line, o);
    if (!p) return {"<not started: " + std::to_string(LastError()) + ">", 9999};
    std::string out;
    for (;;) {
      std::string chunk = p->ReadOutput(1024);
      if (chunk.empty()) break;
      out += chunk;
    }
    EXPECT_EQ(LastError(), kErrorBrokenPipe);
    return {out, p->Wait()};
  }
};

TEST_F(ProcessTest, ExitCodes) {
  for (std::uint32_t code : {0u, 3u, 255u}) {
    Process::Options o;
    std::optional<Process> p = Process::Start(Helper() + " exit:" + std::to_string(code), o);
    ASSERT_TRUE(p);
    EXPECT_GT(p->pid(), 0);
    EXPECT_EQ(p->Wait(), code);
    EXPECT_EQ(p->Wait(), code);
  }
}

// With SIGCHLD ignored the system reaps every child itself: its end cannot be waited for,
// and the wait says so instead of giving a code of success.
TEST_F(ProcessTest, AWaitThatFailsGivesWaitFailed) {
  struct sigaction ignore = {};
  struct sigaction saved = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  std::optional<Process> p = Process::Start(Helper() + " exit:0", {});
  const std::uint32_t code = p ? p->Wait() : 0;
  const std::uint32_t error = LastError();
  sigaction(SIGCHLD, &saved, nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(code, Process::kWaitFailed);
  EXPECT_NE(code, 0u);
  EXPECT_NE(error, kErrorSuccess);
  EXPECT_EQ(p->Wait(), Process::kWaitFailed);
}

TEST_F(ProcessTest, ArgumentsReachTheProgramAsSplit) {
  Run r = RunCaptured(Helper() + R"( args "a b" c\"d "C:\Program Files\\" "")");
  EXPECT_EQ(r.output, "[a b]\n[c\"d]\n[C:\\Program Files\\]\n[]\n");
  EXPECT_EQ(r.exitCode, 0u);
}

TEST_F(ProcessTest, OutputAndErrorsMixInTheOrderWritten) {
  EXPECT_EQ(RunCaptured(Helper() + " out:1 err:2 out:3 err:4").output, "1234");
}

TEST_F(ProcessTest, ClosedInputEndsAtOnce) {
  Process::Options o;
  o.captureOutput = true;
  o.closedInput = true;
  std::optional<Process> p = Process::Start(Helper() + " stdin", o);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ReadOutput(100), "stdin:0");
  EXPECT_EQ(p->Wait(), 0u);
}

TEST_F(ProcessTest, ProgramSearchOrder) {
  // Each stage adds a copy earlier in the order; the earliest one present must win.
  Install("C:\\Windows\\tool.exe");
  EXPECT_EQ(FindProgram("tool"), "C:\\Windows\\tool.exe");
  Install("C:\\Windows\\System32\\tool.exe");
  EXPECT_EQ(FindProgram("TOOL"), "C:\\Windows\\System32\\tool.exe");
  Install("C:\\Work\\tool.exe");
  ASSERT_TRUE(SetCurrentDir("C:\\Work"));
  EXPECT_EQ(FindProgram("tool.exe"), "C:\\Work\\tool.exe");
  Install("C:\\Kit\\tool.exe");
  SetProgramFile("C:\\Kit\\main.exe");
  EXPECT_EQ(FindProgram("tool"), "C:\\Kit\\tool.exe");
  EXPECT_EQ(RunCaptured("tool program").output, "C:\\Kit\\tool.exe");  // the child knows its name

  EXPECT_EQ(FindProgram("sh").value_or("").substr(0, 3), "Z:\\");  // host PATH last
  EXPECT_EQ(FindProgram("nothere"), std::nullopt);
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(Process::Start("nothere a b", {}).has_value());
  EXPECT_EQ(LastError(), kErrorFileNotFound);
  EXPECT_FALSE(Process::Start("C:\\Work\\none.exe", {}).has_value());
  EXPECT_EQ(LastError(), kErrorFileNotFound);
}

TEST_F(ProcessTest, AnUnquotedProgramPathWithBlanksIsTriedWordByWord) {
  Install("C:\\Program Files\\Firebird\\Firebird_1_5\\unins000.exe");
  Process::Options o;
  std::optional<Process> p =
      Process::Start("C:\\Program Files\\Firebird\\Firebird_1_5\\unins000.exe exit:4", o);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Wait(), 4u);
  Install("C:\\Program.exe");  // the shorter reading wins, as with CreateProcess
  EXPECT_EQ(RunCaptured("C:\\Program args Files\\x").output, "[Files\\x]\n");
  EXPECT_EQ(RunCaptured("\"C:\\Program Files\\Firebird\\Firebird_1_5\\unins000\" args a").output,
            "[a]\n");
}

TEST_F(ProcessTest, AFileThatIsNoProgramIsRefused) {
  std::string host = prefix.writeHost("drive_c/bad.exe", "MZ not really");
  chmod(host.c_str(), 0755);
  EXPECT_FALSE(Process::Start("C:\\bad.exe", {}).has_value());
  EXPECT_EQ(LastError(), kErrorBadExeFormat);
  Process::Options o;
  o.workingDir = "C:\\Missing";
  EXPECT_FALSE(Process::Start(Helper(), o).has_value());
  EXPECT_EQ(LastError(), kErrorDirectory);
}

// What the caller holds or has changed reaches no program: neither a handle it opened
// without closing it on exec, nor a blocked signal, nor a broken pipe it ignores.
TEST_F(ProcessTest, AProgramStartsWithTheStandardChannelsAndAPlainSignalState) {
  const int inheritable = open("/dev/null", O_RDONLY);
  ASSERT_GE(inheritable, 3);
  sigset_t usr1;
  sigset_t before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  auto* pipeBefore = signal(SIGPIPE, SIG_IGN);

  const Run direct = RunCaptured(Helper() + " state");
  Install("C:\\Tools\\helper.exe");
  const Run viaCmd = RunCaptured("cmd /c \"helper.exe state\"", "C:\\Tools");

  signal(SIGPIPE, pipeBefore);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(inheritable);
  EXPECT_EQ(direct.output, "fds: blocked:0 pipe:default");
  EXPECT_EQ(viaCmd.output, "fds: blocked:0 pipe:default");
}

// A read waiting for a silent program in another thread is called off, and so is every
// read after it.
TEST_F(ProcessTest, ACancelledReadEndsAtOnce) {
  Process::Options o;
  o.captureOutput = true;
  std::optional<Process> p = Process::Start(Helper() + " out:ready sleep:30000", o);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->ReadOutput(100), "ready");
  std::size_t read = 1;
  std::uint32_t error = 0;
  std::thread reader([&] {
    char buffer[16];
    read = p->ReadOutput(buffer, sizeof buffer);
    error = LastError();
  });
  p->CancelRead();
  reader.join();
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(error, kErrorOperationAborted);
  EXPECT_EQ(p->ReadOutput(100), "");
  EXPECT_EQ(LastError(), kErrorOperationAborted);
  kill(p->pid(), SIGKILL);
  p->Wait();
}

TEST_F(ProcessTest, CmdSaysWhenTheProgramCannotRun) {
  std::string host = prefix.writeHost("drive_c/bad.exe", "MZ not really");
  chmod(host.c_str(), 0755);
  Run r = RunCaptured("cmd /c \"bad.exe\"", "C:\\");
  EXPECT_EQ(r.output, "The system cannot execute the specified program.\r\n");
  EXPECT_EQ(r.exitCode, 1u);
}

TEST_F(ProcessTest, CmdLooksInTheWorkingFolderFirst) {
  Install("C:\\Windows\\System32\\tool.exe");
  Install("C:\\Server\\bin\\tool.exe");
  EXPECT_EQ(RunCaptured("cmd /c \"tool.exe program\"", "C:\\Server\\bin").output,
            "C:\\Server\\bin\\tool.exe");
  EXPECT_EQ(RunCaptured("cmd /c \"tool program\"", "C:\\").output,
            "C:\\Windows\\System32\\tool.exe");
  Run r = RunCaptured("cmd /c \"tool out:a err:b out:c exit:3\"", "C:\\server\\BIN");
  EXPECT_EQ(r.output, "abc");
  EXPECT_EQ(r.exitCode, 3u);
}

TEST_F(ProcessTest, CmdClosesTheCommandsInput) {
  Install("C:\\Server\\bin\\tool.exe");
  EXPECT_EQ(RunCaptured("cmd /c \"tool stdin\"", "C:\\Server\\bin").output, "stdin:0");
}

TEST_F(ProcessTest, CmdTakesOffTheOuterQuotes) {
  Install("C:\\Server Root\\bin\\tool.exe");
  EXPECT_EQ(RunCaptured("cmd /c \"\"C:\\Server Root\\bin\\tool.exe\" args \"a b\" -y \"c\"\"").output,
            "[a b]\n[-y]\n[c]\n");
  EXPECT_EQ(RunCaptured("C:\\Windows\\System32\\CMD.EXE /C \"\"C:\\Server Root\\bin\\tool.exe\"\"")
                .exitCode,
            0u);
}

TEST_F(ProcessTest, CmdSaysWhenTheProgramIsNotFound) {
  Run r = RunCaptured("cmd /c \"gbak.exe -b a b\"", "C:\\");
  EXPECT_EQ(r.output,
            "'gbak.exe' is not recognized as an internal or external command,\r\n"
            "operable program or batch file.\r\n");
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(RunCaptured("cmd /c \"\"", "C:\\").output, "");
}

}  // namespace

namespace {

// One holder of a file lock at a time, even within one process; a program started while
// it is held does not keep it once its holder lets it go.
TEST_F(ProcessTest, FileLockHasOneHolderAndIsNotInherited) {
  std::unique_ptr<FileLock> first = FileLock::TryLock("C:\\Site.lock");
  ASSERT_TRUE(first);
  EXPECT_FALSE(FileLock::TryLock("C:\\Site.lock"));
  std::optional<Process> child = Process::Start(Helper() + " sleep:1500", {});
  ASSERT_TRUE(child.has_value());
  first.reset();
  EXPECT_TRUE(FileLock::TryLock("C:\\Site.lock"));  // while the child still runs
  EXPECT_EQ(child->Wait(), 0u);

  // A link is not followed: nothing is made where it points.
  fs::create_symlink(ToHostPath("C:\\") + "/Elsewhere.lock", ToHostPath("C:\\") + "/Link.lock");
  EXPECT_THROW(FileLock::TryLock("C:\\Link.lock"), WinError);
  EXPECT_FALSE(FileExists("C:\\Elsewhere.lock"));
}

// What its holder writes into a held file is what others read of it, a shorter text
// replacing a longer one whole; the next holder's text replaces it.
TEST_F(ProcessTest, FileLockHolderWritesWhoHoldsIt) {
  const std::string lock = CommonAppDataDir() + "\\Site.lock";
  EXPECT_EQ(CommonAppDataDir(), "C:\\ProgramData");
  std::unique_ptr<FileLock> first = FileLock::TryLock(lock);
  ASSERT_TRUE(first);
  first->Write("D:\\Sites\\Kit de migration\n");
  EXPECT_EQ(ReadFile(lock), "D:\\Sites\\Kit de migration\n");
  first->Write("D:\\Kit\n");
  EXPECT_EQ(ReadFile(lock), "D:\\Kit\n");
  EXPECT_FALSE(FileLock::TryLock(lock));
  first.reset();
  EXPECT_EQ(ReadFile(lock), "D:\\Kit\n");  // until the next holder writes
  std::unique_ptr<FileLock> second = FileLock::TryLock(lock);
  ASSERT_TRUE(second);
  second->Write("E:\\Kit2\n");
  EXPECT_EQ(ReadFile(lock), "E:\\Kit2\n");
}

}  // namespace

namespace {

// A hold handed to a program started meanwhile (directly, or through the interpreter) is
// held by that program until it ends, even once its first holder has let it go.
TEST_F(ProcessTest, FileLockHandedToAProgramIsHeldUntilItEnds) {
  Install("C:\\Server\\bin\\tool.exe");
  for (const std::string& line : {Helper() + " sleep:600000", std::string("cmd /c \"tool sleep:600000\"")}) {
    SCOPED_TRACE(line);
    std::unique_ptr<FileLock> first = FileLock::TryLock("C:\\Site.lock");
    ASSERT_TRUE(first);
    Process::Options o;
    o.workingDir = "C:\\Server\\bin";
    o.heldLock = first.get();
    std::optional<Process> child = Process::Start(line, o);
    ASSERT_TRUE(child.has_value());
    first.reset();
    EXPECT_FALSE(FileLock::TryLock("C:\\Site.lock"));  // the program holds it
    kill(child->pid(), SIGKILL);
    child->Wait();
    EXPECT_TRUE(FileLock::TryLock("C:\\Site.lock"));
  }
  // Its one handle beyond the standard channels is the hold.
  std::unique_ptr<FileLock> lock = FileLock::TryLock("C:\\Site.lock");
  Process::Options o;
  o.captureOutput = true;
  o.heldLock = lock.get();
  std::optional<Process> p = Process::Start(Helper() + " state", o);
  ASSERT_TRUE(p.has_value());
  std::string out;
  for (std::string chunk; !(chunk = p->ReadOutput(1024)).empty();) out += chunk;
  p->Wait();
  EXPECT_EQ(out, "fds: 3 blocked:0 pipe:default");
}

}  // namespace
