// The command-line runner into a multi-line text box (the driver's on-screen log), in a
// real offscreen window: the box shows the same lines however the output is cut into
// reads, and the same lines as a plain line list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "shared/Global_File.h"
#include "tests/support/TempPrefix.h"
#include "vcl/Vcl.h"
#include "winhost/winhost.h"

namespace {

struct MemoCase {
  const char* name;
  std::string actions;  // of the test program proc_helper; s:300 parts the reads
  std::vector<std::string> lines;
};
void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

class RunCmdLineIntoMemo : public TempPrefixTest, public ::testing::WithParamInterface<MemoCase> {
 protected:
  void TearDown() override { form.DoDestroy(); }
  TForm form;
};

std::vector<std::string> LinesOf(const TStrings& lines) {
  std::vector<std::string> all;
  for (int i = 0; i < lines.Count(); ++i) all.push_back(lines.Get(i));
  return all;
}

TEST_P(RunCmdLineIntoMemo, ShowsTheLinesOfTheWholeOutput) {
  const MemoCase& c = GetParam();
  winhost::CreateDir("C:\\work");
  const std::string command = winhost::ToWinPath(PROC_HELPER) + " " + c.actions;
  TMemo memo(&form);
  RunCmdLine(command, "C:\\work", &memo.Lines());
  EXPECT_EQ(LinesOf(memo.Lines()), c.lines);
  TStringList list;
  RunCmdLine(command, "C:\\work", &list);
  EXPECT_EQ(list.Lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, RunCmdLineIntoMemo,
    ::testing::Values(
        MemoCase{"ProgressInOneRead", "o:10%#0D20%#0D30%#0D#0A", {"10%", "20%", "30%"}},
        MemoCase{"ProgressCutAfterAPercent", "o:10%#0D20% s:300 o:#0D30%#0D#0A", {"10%", "20%", "30%"}},
        MemoCase{"ProgressCutAfterACr", "o:10%#0D s:300 o:20%#0D30% s:300 o:#0D#0Adone#0D#0A",
                 {"10%", "20%", "30%", "done"}},
        MemoCase{"LineCutBetweenReads", "o:abc s:300 o:def s:300 o:ghi#0D#0Aj", {"abcdefghi", "j"}},
        MemoCase{"CrLfCutBetweenReads", "o:ab#0D s:300 o:#0Acd#0D#0A", {"ab", "cd"}},
        MemoCase{"LineEndsOfEveryKind", "o:a#0Ab#0D#0Ac#0D s:300 o:#0D#0Ae", {"a", "b", "c", "", "e"}}),
    [](const ::testing::TestParamInfo<MemoCase>& p) { return std::string(p.param.name); });

}  // namespace
