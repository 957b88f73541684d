// The tool stand-ins that need no server: how the backup tool's Windows arguments reach
// the real tool, and msiexec's record and answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "sim/SimInternal.h"
#include "sim/Site.h"
#include "tests/sim/CmdRun.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

// A server root with its port and the backup tool stand-in; the "real" tool is a script
// that prints the arguments it gets, one a line.
class GbakStandIn : public TempPrefixTest {
 protected:
  void SetUp() override {
    std::string echo = prefix.writeHost("echo-args.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    std::filesystem::permissions(echo, std::filesystem::perms::owner_all);
    setenv("KITSIM_GBAK", echo.c_str(), 1);
    winhost::CreateDir("C:\\FB");
    winhost::WriteFile("C:\\FB\\firebird.conf", "# test\r\nRemoteServicePort = 3999\r\n");
    kitsim::WriteToolStandIn("C:\\FB\\bin\\gbak.exe", "gbak");
    winhost::Drive d;
    d.letter = 'D';
    d.hostRoot = prefix.host("drive_d");
    std::filesystem::create_directories(d.hostRoot);
    winhost::SetDrive(d);
  }
  // Removes KITSIM_GBAK so that later tests in the process do not inherit the echo script as their
  // tool.
  void TearDown() override { unsetenv("KITSIM_GBAK"); }

  // Runs from C:\FB\bin, which is the folder a relative output file resolves against in the third
  // case. A nonzero exit fails the test and shows what the tool printed. The return value has one
  // element per argument the script received.
  std::vector<std::string> Args(const std::string& arguments) {
    ToolRun r = RunCmd("gbak.exe " + arguments, "C:\\FB\\bin");
    EXPECT_EQ(r.exitCode, 0u) << r.output;
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Gives the host path of a drive-D path; rest starts with "/". For example, D("/x.fbk") is
  // prefix.host("drive_d") + "/x.fbk".
  std::string D(const std::string& rest) { return prefix.host("drive_d") + rest; }
};

TEST_F(GbakStandIn, TurnsWindowsPathsIntoHostPathsAndNamesTheServer) {
  struct Case {
    std::string arguments;
    std::vector<std::string> expected;
  };
  const std::string srv = "127.0.0.1/3999:";
  // Only the database argument gets the server prefix: the first path after -b, the second after
  // -c. Quoted paths with spaces and accents stay single arguments, and the other options pass
  // through unchanged, in order.
  const std::vector<Case> cases = {
      {"-b \"D:\\Données\\PACS été.fdb.bkp15\" \"D:\\Sauve garde\\Database0.fbk\" -user sysdba -pas pw -V -Y "
       "\"D:\\Kit\\output0.txt\"",
       {"-b", srv + D("/Données/PACS été.fdb.bkp15"), D("/Sauve garde/Database0.fbk"), "-user", "sysdba", "-pas",
        "pw", "-V", "-Y", D("/Kit/output0.txt")}},
      {"-c \"D:\\B\\Database1.fbk\" \"D:\\Data\\ris.fdb.restoring\" -FIX_FSS_DATA ISO8859_1 -FIX_FSS_METADATA "
       "ISO8859_1 -user sysdba -pas pw -page_size 4096 -BUFFERS 8192 -V -Y \"D:\\Kit\\output_restore1.txt\"",
       {"-c", D("/B/Database1.fbk"), srv + D("/Data/ris.fdb.restoring"), "-FIX_FSS_DATA", "ISO8859_1",
        "-FIX_FSS_METADATA", "ISO8859_1", "-user", "sysdba", "-pas", "pw", "-page_size", "4096", "-BUFFERS",
        "8192", "-V", "-Y", D("/Kit/output_restore1.txt")}},
      // A database named with its server keeps it; a relative output file lies in the tool's folder.
      {"-b srv/3050:D:\\x.fdb D:\\x.fbk -y out.txt",
       {"-b", "srv/3050:" + D("/x.fdb"), D("/x.fbk"), "-y", prefix.host("drive_c/FB/bin/out.txt")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Args(c.arguments), c.expected);
  }
}

// Q: is never mapped by SetUp, so the tool must fail with a nonzero exit and print a "gbak:
// ERROR:" line.
TEST_F(GbakStandIn, PathThatNoDriveMapsIsAnErrorOfTheTool) {
  ToolRun r = RunCmd("gbak.exe -b Q:\\x.fdb D:\\x.fbk", "C:\\FB\\bin");
  EXPECT_NE(r.exitCode, 0u);
  EXPECT_NE(r.output.find("gbak: ERROR:"), std::string::npos) << r.output;
}

class MsiexecStandIn : public TempPrefixTest {};

// With msiexecExitCodes "243,0", the first call answers 243 and later calls answer 0. Each call's
// arguments are appended as one line to msiexec.log in the state folder, in call order. The /l*v
// call must also create its log file.
TEST_F(MsiexecStandIn, RecordsItsArgumentsAndAnswersTheChosenCodes) {
  const std::string state = prefix.host("sim");
  kitsim::detail::WriteState(state, {{"msiexecExitCodes", "243,0"}});
  kitsim::WriteToolStandIn(winhost::SystemDir() + "\\msiexec.exe", "msiexec");
  winhost::CreateDir("C:\\App.win");
  winhost::CreateDir("C:\\App.win\\util");
  const std::string package = "C:\\App.win\\util\\Firebird\\vccrt8_Win32.msi";
  const std::string log = "C:\\App.win\\util\\msi_debug20140303101112123.log";
  const std::vector<std::pair<std::string, std::uint32_t>> calls = {
      {"/i " + package + " /passive", 243},
      {"/i " + package + " /quiet /l*v " + log, 0},
      {"/i " + package + " /passive", 0},  // the last code repeats
  };
  std::vector<std::string> expected;
  for (const auto& [arguments, code] : calls) {
    winhost::Process::Options o;
    o.closedInput = true;
    auto p = winhost::Process::Start("msiexec " + arguments, o);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Wait(), code) << arguments;
    expected.push_back(arguments);
  }
  std::ifstream in(state + "/msiexec.log");
  std::vector<std::string> recorded;
  for (std::string l; std::getline(in, l);) recorded.push_back(l);
  EXPECT_EQ(recorded, expected);
  EXPECT_TRUE(winhost::FileExists(log));
}

}  // namespace
