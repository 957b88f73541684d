// The installer's start-up decisions without any window: the application folder, the
// package check, the client family, the version comparison.
#include <gtest/gtest.h>

#include "OrsabelSite.h"
#include "client-installer/GetFileVersionText.h"
#include "client-installer/Orsabela.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

using namespace orsabel_test;

namespace {

// Each test starts with the first parameter "Client", which RunKindFromTheFirstParameter shows is
// an unattended run; that test is the only one that changes it.
class OrsabelUnit : public TempPrefixTest {
 protected:
  void SetUp() override { SetFirstParameter("Client"); }  // no box in any of these
  // InitClientPaths for a program file; the exit code it ends with, or -1.
  int Init(const std::string& programFile) {
    // The program file is set before InitClientPaths because BaseFolder is derived from it, as the
    // OrsabelBaseFolder cases show.
    winhost::SetProgramFile(programFile);
    // Init returns -1 when InitClientPaths comes back normally, so -1 means start-up passed; any
    // exception other than EProgramExit escapes and fails the test.
    try {
      InitClientPaths();
    } catch (const EProgramExit& exit) {
      return exit.Code();
    }
    return -1;
  }
};

// The name field becomes the suffix of the test name through the generator passed to
// INSTANTIATE_TEST_SUITE_P.
struct BaseCase {
  const char* name;
  const char* program;
  const char* app;   // where the package lies
  const char* base;  // the expected application folder
};

class OrsabelBaseFolder : public OrsabelUnit, public ::testing::WithParamInterface<BaseCase> {};

// The package is put under app, which can differ in letter case from program, and BaseFolder must
// keep the program path's own spelling while SystemFolder stays fixed.
TEST_P(OrsabelBaseFolder, FromTheProgramFile) {
  Site site(GetParam().app);
  site.PutPackage(Dll::Client25, Runtime::Msi);
  EXPECT_EQ(Init(GetParam().program), -1);
  EXPECT_EQ(BaseFolder, GetParam().base);
  EXPECT_EQ(SystemFolder, "C:\\Windows\\System32");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OrsabelBaseFolder,
    ::testing::Values(
        BaseCase{"DotWin", "C:\\Sites\\Appli.win\\util\\Orsabel.exe", "C:\\Sites\\Appli.win",
                 "C:\\Sites\\Appli.win"},
        BaseCase{"OwnLetterCase", "c:\\sites\\appli.Win\\util\\orsabel.exe", "C:\\Sites\\Appli.win",
                 "c:\\sites\\appli.Win"},
        BaseCase{"DotWinFurtherUp", "C:\\A.win\\b\\c\\util\\Orsabel.exe", "C:\\A.win", "C:\\A.win"},
        BaseCase{"TwoLevelsUp", "C:\\Kit\\util\\Orsabel.exe", "C:\\Kit", "C:\\Kit"},
        BaseCase{"CutInsideLongerName", "C:\\x.WINDOWS\\util\\Orsabel.exe", "C:\\x.WIN",
                 "C:\\x.WIN"}),
    [](const auto& test) { return std::string(test.param.name); });

// One site gives both failures in order: with no package folder the exit is
// kExitPackageFolderMissing, and once a client without any runtime is put there the exit is
// kExitPackageIncomplete.
TEST_F(OrsabelUnit, MissingAndIncompletePackage) {
  Site site("C:\\Sites\\Appli.win");
  EXPECT_EQ(Init(site.ProgramPath()), kExitPackageFolderMissing);
  site.PutPackage(Dll::Client25, Runtime::None);
  EXPECT_EQ(Init(site.ProgramPath()), kExitPackageIncomplete);
}

struct FamilyCase {
  const char* name;
  Dll client;
  bool is25;
};

class OrsabelFamily : public OrsabelUnit, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(OrsabelFamily, FromThePackagedLibrarysVersion) {
  Site site("C:\\Sites\\Appli.win");
  site.PutPackage(GetParam().client, Runtime::Both);
  ASSERT_EQ(Init(site.ProgramPath()), -1);
  EXPECT_EQ(IsFirebird25, GetParam().is25);
  // FirebirdFolderName carries its leading backslash.
  EXPECT_EQ(FirebirdFolderName, GetParam().is25 ? "\\FireBird25" : "\\FireBird15");
}

INSTANTIATE_TEST_SUITE_P(Clients, OrsabelFamily,
                         ::testing::Values(FamilyCase{"Client25", Dll::Client25, true},
                                           FamilyCase{"Client25Older", Dll::Client25Older, true},
                                           FamilyCase{"Client15", Dll::Client15, false},
                                           FamilyCase{"NoVersion", Dll::NoVersion, false},
                                           FamilyCase{"DamagedSignature", Dll::Client15BadSignature, false},
                                           FamilyCase{"RecordCutShort", Dll::Client15Cut, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The match is case-sensitive: only "Client" exactly is unattended, "client" is silent and the
// empty parameter is interactive.
TEST_F(OrsabelUnit, RunKindFromTheFirstParameter) {
  SetFirstParameter("");
  EXPECT_EQ(RunKind(), TRunKind::Interactive);
  SetFirstParameter("Client");
  EXPECT_EQ(RunKind(), TRunKind::Unattended);
  SetFirstParameter("client");
  EXPECT_EQ(RunKind(), TRunKind::Silent);
  SetFirstParameter("CLIENT");
  EXPECT_FALSE(IsInteractiveRun());
}

struct VersionCase {
  const char* name;
  std::optional<Dll> source;  // none: the file does not exist
  std::optional<Dll> target;
  bool newer;
};

class OrsabelNewer : public OrsabelUnit, public ::testing::WithParamInterface<VersionCase> {};

// A default Site is used because only the two DLL paths matter here, and a nullopt leaves that
// file absent.
TEST_P(OrsabelNewer, PackagedAgainstInstalled) {
  Site site;
  if (GetParam().source) site.PutDll(*GetParam().source, "C:\\src.dll");
  if (GetParam().target) site.PutDll(*GetParam().target, "C:\\dst.dll");
  EXPECT_EQ(IsNewerVersion("C:\\src.dll", "C:\\dst.dll"), GetParam().newer);
}

// Only a strictly higher source counts as newer, so Equal is false; a missing target, a missing
// source, or a side with no readable version (NoVersion, a cut record) gives true. A damaged
// signature still yields a version (see VersionTextFromTheResource), so those cases compare
// normally.
INSTANTIATE_TEST_SUITE_P(
    Versions, OrsabelNewer,
    ::testing::Values(VersionCase{"NewerRelease", Dll::Client25, Dll::Client25Older, true},
                      VersionCase{"OlderRelease", Dll::Client25Older, Dll::Client25, false},
                      VersionCase{"Equal", Dll::Client25, Dll::Client25, false},
                      VersionCase{"OlderMinor", Dll::Client15, Dll::Client25, false},
                      VersionCase{"NewerMajor", Dll::MsvcrtNew, Dll::Client25, true},
                      VersionCase{"TargetMissing", Dll::Client15, std::nullopt, true},
                      VersionCase{"TargetWithoutVersion", Dll::Client15, Dll::NoVersion, true},
                      VersionCase{"SourceWithoutVersion", Dll::NoVersion, Dll::Client25, true},
                      VersionCase{"SourceMissing", std::nullopt, Dll::Client25, true},
                      VersionCase{"TargetWithDamagedSignature", Dll::Client25, Dll::Client15BadSignature, true},
                      VersionCase{"SourceWithDamagedSignature", Dll::Client15BadSignature, Dll::Client25, false},
                      VersionCase{"EqualWithDamagedSignature", Dll::Client15BadSignature, Dll::Client15, false},
                      VersionCase{"TargetCutShort", Dll::Client15, Dll::Client15Cut, true},
                      VersionCase{"SourceCutShort", Dll::Client15Cut, Dll::Client25, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The second argument true asks for the short form, "2.5b" instead of four numbers; a missing
// file, a library without a version resource, or a cut record gives an empty string.
TEST_F(OrsabelUnit, VersionTextFromTheResource) {
  Site site;
  site.PutDll(Dll::Client25, "C:\\a.dll");
  site.PutDll(Dll::NoVersion, "C:\\b.dll");
  EXPECT_EQ(GetFileVersionText("C:\\a.dll", false), "2.5.2.26540");
  EXPECT_EQ(GetFileVersionText("C:\\a.dll", true), "2.5b");
  EXPECT_EQ(GetFileVersionText("C:\\b.dll", false), "");
  EXPECT_EQ(GetFileVersionText("C:\\absent.dll", false), "");
  site.PutDll(Dll::Client15BadSignature, "C:\\c.dll");
  site.PutDll(Dll::Client15Cut, "C:\\d.dll");
  EXPECT_EQ(GetFileVersionText("C:\\c.dll", false), "1.5.6.5026");
  EXPECT_EQ(GetFileVersionText("C:\\d.dll", false), "");
}

}  // namespace
