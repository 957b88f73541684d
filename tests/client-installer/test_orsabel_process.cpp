// The installer run as a child process in a fresh prefix, judged by its exit code, the
// files and registry values it leaves and its log.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "OrsabelSite.h"
#include "tests/support/HostSearchPath.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

using namespace orsabel_test;

namespace {

// kMsi is the runtime package inside kApp's package folder, written the way msiexec must receive
// it.
const char kApp[] = "C:\\Sites\\Appli.win";
const char kMsi[] = "C:\\Sites\\Appli.win\\util\\Firebird\\vccrt8_Win32.msi";

class OrsabelProcess : public TempPrefixTest {
 protected:
  void SetUp() override {
    site.InstallProgram();
    site.PutMsiexec();
    winhost::SetSessionSetting("ComputerName", "POSTE7");
  }
  // A system that the installer finds up to date: the same client library as the
  // package's and the message file in the application folder.
  void MakeUpToDate(Dll client) {
    site.PutDll(client, Site::System("fbclient.dll"));
    site.PutText(site.App() + "\\Firebird.msg", "messages");
  }
  // A 1.5 client package on a system whose runtime is recent enough.
  void PutClient15() {
    site.PutPackage(Dll::Client15, Runtime::Msvcp60);
    // MsvcrtNew is above the 5.0.7303.0 threshold, so the 1.5 runtime check passes.
    site.PutDll(Dll::MsvcrtNew, Site::System("msvcrt.dll"));
  }
  bool Exists(const std::string& winPath) { return winhost::FileExists(winPath); }

  // The programs the installer starts are looked for in the prefix's folders only: what
  // the host has installed under the same names never answers.
  HostSearchPath hostPath{""};
  Site site{kApp};
};

// Substring test used for log lines and captured output.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --------------------------------------------------------------- the client package

TEST_F(OrsabelProcess, PackageFolderMissingEndsWithOne) {
  // With no package folder, both parameters end with 1, so the package is checked before the
  // parameter matters.
  EXPECT_EQ(site.Run("Client"), 1);
  EXPECT_EQ(site.Run("autre"), 1);
  EXPECT_EQ(site.Log(), "");  // nothing is logged at this point
}

// One content of the client package; exitCode is 2 when the runtime, the message file or the
// client library is absent.
struct PackageCase {
  const char* name;
  Runtime runtime;
  bool withMessageFile;
  bool withClient;
  int exitCode;  // of an unattended run on an up-to-date system
};

class OrsabelPackage : public OrsabelProcess,
                       public ::testing::WithParamInterface<PackageCase> {};

// Even on an up-to-date system an incomplete package gives 2, and in every case the log stays
// empty, so this check runs before anything is logged.
TEST_P(OrsabelPackage, CheckedBeforeAnythingElse) {
  const PackageCase& c = GetParam();
  site.PutPackage(Dll::Client25, c.runtime, c.withMessageFile);
  // Removed after PutPackage, since PutPackage always writes the client library.
  if (!c.withClient) winhost::DeleteFile(site.Package() + "\\fbclient.dll");
  MakeUpToDate(Dll::Client25);
  EXPECT_EQ(site.Run("Client"), c.exitCode);
  EXPECT_EQ(site.Log(), "");
}

// Either runtime file is enough for 0; only the case with neither fails for its runtime.
INSTANTIATE_TEST_SUITE_P(
    Contents, OrsabelPackage,
    ::testing::Values(PackageCase{"Complete", Runtime::Both, true, true, 0},
                      PackageCase{"OnlyMsiPackage", Runtime::Msi, true, true, 0},
                      PackageCase{"OnlyMsvcp60", Runtime::Msvcp60, true, true, 0},
                      PackageCase{"NoRuntime", Runtime::None, true, true, 2},
                      PackageCase{"NoMessageFile", Runtime::Both, false, true, 2},
                      PackageCase{"NoClientLibrary", Runtime::Both, true, false, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// The program under C:\x.WINDOWS takes C:\x.WIN as its base, so its own package next to it is
// never seen and the run ends with 1.
TEST_F(OrsabelProcess, BaseFolderEndsAtTheFirstDotWin) {
  // C:\x.WINDOWS\util\Orsabel.exe works for C:\x.WIN, which has no package.
  Site cut("C:\\x.WINDOWS");
  cut.InstallProgram();
  cut.PutPackage(Dll::Client25, Runtime::Msi);
  EXPECT_EQ(cut.Run("Client"), 1);
  // The same package under C:\x.WIN is the one it looks at.
  Site base("C:\\x.WIN");
  base.PutPackage(Dll::Client25, Runtime::Msi);
  // MakeUpToDate supplies the system library; the message file the need test looks for is the one
  // written next in the base folder, C:\x.WIN.
  MakeUpToDate(Dll::Client25);
  winhost::WriteFile("C:\\x.WIN\\Firebird.msg", "messages");
  EXPECT_EQ(cut.Run("Client"), 0);
}

// With no ".win" in the path, the base is the folder two levels above the program, C:\Kit, and the
// message file is copied there.
TEST_F(OrsabelProcess, WithoutDotWinTheBaseIsTwoLevelsUp) {
  Site kit("C:\\Kit");  // program at C:\Kit\util\Orsabel.exe
  kit.InstallProgram();
  kit.PutPackage(Dll::Client25, Runtime::Msi);
  EXPECT_EQ(kit.Run("Client"), 0);
  EXPECT_TRUE(Exists("C:\\Kit\\firebird.msg"));
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
}

// --------------------------------------------------------------- the need test

TEST_F(OrsabelProcess, UpToDateClientEndsAtOnceWithoutLogLine) {
  // An up-to-date system ends with 0 before logging, calling msiexec or creating the install
  // folder.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  MakeUpToDate(Dll::Client25);
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_EQ(site.Log(), "");
  EXPECT_TRUE(site.MsiexecCalls().empty());
  EXPECT_FALSE(winhost::DirectoryExists("C:\\Program Files\\FireBird25"));
}

// Only the message file is missing, so the installation runs; the system library has the same
// version and is kept, logged with the "plus récente" wording.
TEST_F(OrsabelProcess, MissingMessageFileMakesTheInstallationRun) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutDll(Dll::Client25, Site::System("fbclient.dll"));
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_TRUE(Exists(site.App() + "\\firebird.msg"));
  const std::string log = site.Log();
  EXPECT_TRUE(Contains(log, "L'installation du client Firebird"));
  EXPECT_TRUE(Contains(log, "Le fichier C:\\Windows\\System32\\fbclient.dll n'a pas été copié, "
                            "car il en existait une version plus récente."));
  EXPECT_TRUE(Contains(log, "L'installation complète du client Firebird s'est déroulée correctement."));
}

// One bypass list's text and whether station POSTE7 is skipped by it.
struct BypassCase {
  const char* name;
  const char* list;
  bool bypassed;
};

class OrsabelBypass : public OrsabelProcess, public ::testing::WithParamInterface<BypassCase> {};

// The list is read from the working folder, C:\Kit; when bypassed, nothing is copied and no log is
// written.
TEST_P(OrsabelBypass, ListInTheWorkingFolder) {
  site.PutPackage(Dll::Client25, Runtime::Msi);  // an installation is needed
  site.PutText("C:\\Kit\\OrsabelBypass.txt", GetParam().list);
  EXPECT_EQ(site.Run("Client", "C:\\Kit"), 0);
  EXPECT_EQ(Exists(Site::System("fbclient.dll")), !GetParam().bypassed);
  EXPECT_EQ(site.Log().empty(), GetParam().bypassed);
}

// Matching ignores letter case and accepts CRLF or LF endings, but needs the whole line: a
// trailing blank, "POSTE70" or "POSTE" do not match, and an empty line matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, OrsabelBypass,
    ::testing::Values(BypassCase{"OtherLetterCase", "AUTRE\r\nposte7\r\n", true},
                      BypassCase{"LineFeedsOnly", "\nx\nPoste7", true},
                      BypassCase{"TrailingBlank", "POSTE7 \r\n", false},
                      BypassCase{"OtherStations", "POSTE70\r\nPOSTE\r\n\r\n", false}),
    [](const auto& test) { return std::string(test.param.name); });

// A list beside the program is ignored when the working folder is elsewhere, so the library is
// still installed.
TEST_F(OrsabelProcess, BypassListIsNotReadFromTheProgramFolder) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutText(site.Util() + "\\OrsabelBypass.txt", "POSTE7\r\n");
  EXPECT_EQ(site.Run("Client", "C:\\"), 0);
  EXPECT_TRUE(Exists(Site::System("fbclient.dll")));
}

// --------------------------------------------------------------- the installation, 2.5

TEST_F(OrsabelProcess, Client25InstallsRuntimeMessageFileAndLibrary) {
  // An older 2.5 system library starts the full 2.5 installation: one passive msiexec call for the
  // runtime package, the library replaced, the message file copied and the FireBird25 folder
  // created; msvcp60.dll is not copied because the package holds only the MSI.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutDll(Dll::Client25Older, Site::System("fbclient.dll"));
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_EQ(site.MsiexecCalls(),
            std::vector<std::string>{std::string("/i ") + kMsi + " /passive"});
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
  EXPECT_EQ(winhost::ReadFile(site.App() + "\\firebird.msg"), "messages");
  EXPECT_TRUE(winhost::DirectoryExists("C:\\Program Files\\FireBird25"));
  EXPECT_FALSE(Exists(Site::System("msvcp60.dll")));
  const std::string log = site.Log();
  EXPECT_TRUE(Contains(log, "Run vccrt8_Win32.msi"));
  EXPECT_TRUE(Contains(log, "La copie de C:\\Windows\\System32\\fbclient.dll s'est déroulée correctement."));
  EXPECT_FALSE(Contains(log, "ERREUR"));
}

// The install folder is built from ProgramFilesDir, here C:\Logiciels, instead of C:\Program
// Files; a 1.5 package makes FireBird15 below it.
TEST_F(OrsabelProcess, ProgramFilesFolderComesFromTheRegistry) {
  winhost::RegWriteString("SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                          "C:\\Logiciels");
  winhost::CreateDir("C:\\Logiciels");
  PutClient15();
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_TRUE(winhost::DirectoryExists("C:\\Logiciels\\FireBird15"));
  EXPECT_FALSE(winhost::DirectoryExists("C:\\Program Files\\FireBird15"));
}

// Both codes are 87: the passive call fails, the retry with a detailed log fails too, and the run
// ends with 5.
TEST_F(OrsabelProcess, RuntimePackageFailingTwiceEndsWithFive) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutMsiexec({87, 87});
  EXPECT_EQ(site.Run("Client"), 5);
  EXPECT_EQ(site.MsiexecCalls().size(), 2u);
  EXPECT_TRUE(Exists(site.App() + "\\firebird.msg"));     // copied before the runtime
  EXPECT_FALSE(Exists(Site::System("fbclient.dll")));     // never looked at
  const std::string log = site.Log();
  EXPECT_TRUE(Contains(log, "Les Runtime VC80 n'ont pas pu se mettre à jour(87)."));
  EXPECT_TRUE(Contains(log, "Appel de msiexec avec log détaillé"));
  EXPECT_TRUE(Contains(log, "MsiExec debug error (87)"));
}

// The first call fails and the second succeeds; the second must use /quiet and a verbose log named
// msi_debug with 17 digits in util, and those digits are captured so the file of that exact name
// can be checked.
TEST_F(OrsabelProcess, RuntimePackageFailingOnceThenSucceedingWritesTheDetailedLog) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  site.PutMsiexec({87, 0});
  EXPECT_EQ(site.Run("Client"), 0);
  const auto calls = site.MsiexecCalls();
  ASSERT_EQ(calls.size(), 2u);
  const std::regex detailed(
      R"(/i C:\\Sites\\Appli\.win\\util\\Firebird\\vccrt8_Win32\.msi /quiet )"
      R"(/l\*v C:\\Sites\\Appli\.win\\util\\msi_debug(\d{17})\.log)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(calls[1], match, detailed)) << calls[1];
  EXPECT_TRUE(Exists(site.Util() + "\\msi_debug" + match[1].str() + ".log"));
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
  EXPECT_TRUE(Contains(site.Log(), "L'installation complète du client Firebird s'est déroulée correctement."));
}

// Without msiexec.exe the stage A error is logged and the library is not copied, yet the exit code
// stays 0.
TEST_F(OrsabelProcess, MsiexecThatCannotStartStopsAtStageA) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  winhost::DeleteFile(Site::System("msiexec.exe"));
  EXPECT_EQ(site.Run("Client"), 0);  // the caller checks the client library afterwards
  const std::string log = site.Log();
  EXPECT_TRUE(Contains(log, "ERREUR A ("));
  EXPECT_TRUE(Contains(log, "Programme non trouvé !"));
  EXPECT_FALSE(Exists(Site::System("fbclient.dll")));
}

// --------------------------------------------------------------- the installation, 1.5

TEST_F(OrsabelProcess, OldMsvcrtEndsWithThreeBeforeWritingAnything) {
  // A msvcrt.dll exactly at the threshold is refused, so the version must be strictly greater; the
  // run ends with 3 before the message file, msvcp60.dll, the install folder or the shared count
  // are written.
  site.PutPackage(Dll::Client15, Runtime::Msvcp60);
  site.PutDll(Dll::MsvcrtOld, Site::System("msvcrt.dll"));  // exactly 5.0.7303.0
  EXPECT_EQ(site.Run("Client"), 3);
  EXPECT_TRUE(Contains(site.Log(), "La version de msvcrt.dll doit être plus grande ou supérieure à 5.0.7303.0."));
  EXPECT_FALSE(Exists(site.App() + "\\firebird.msg"));
  EXPECT_FALSE(Exists(Site::System("msvcp60.dll")));
  EXPECT_FALSE(winhost::DirectoryExists("C:\\Program Files\\FireBird15"));
  EXPECT_FALSE(winhost::RegKeyExists(SharedDllsKey()));
}

// A msvcrt.dll with no version resource is refused like an old one.
TEST_F(OrsabelProcess, MsvcrtWithoutVersionEndsWithThree) {
  site.PutPackage(Dll::Client15, Runtime::Msvcp60);
  site.PutDll(Dll::NoVersion, Site::System("msvcrt.dll"));
  EXPECT_EQ(site.Run("Client"), 3);
}

// A 1.5 package copies msvcp60.dll and raises its shared count from 3 to 4, copies the 1.5 library
// and never calls msiexec.
TEST_F(OrsabelProcess, Msvcp60IsCopiedAndCountedFromThreeToFour) {
  PutClient15();
  winhost::RegWriteDword(SharedDllsKey(), "C:\\Windows\\System32\\msvcp60.dll", 3);
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_EQ(winhost::RegReadDword(SharedDllsKey(), "C:\\Windows\\System32\\msvcp60.dll"), 4u);
  EXPECT_TRUE(Exists(Site::System("msvcp60.dll")));
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client15));
  EXPECT_TRUE(site.MsiexecCalls().empty());
  EXPECT_TRUE(winhost::DirectoryExists("C:\\Program Files\\FireBird15"));
}

// With no earlier value, the shared count is created at 1.
TEST_F(OrsabelProcess, Msvcp60CountStartsAtOne) {
  PutClient15();
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_EQ(winhost::RegReadDword(SharedDllsKey(), "C:\\Windows\\System32\\msvcp60.dll"), 1u);
}

// An msvcp60.dll already in the system folder keeps its content, its count is never written, and
// the skip is logged as a notice, not as a copy error.
TEST_F(OrsabelProcess, Msvcp60AlreadyPresentIsLeftAlone) {
  PutClient15();
  site.PutText(Site::System("msvcp60.dll"), "the system's own");
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_EQ(winhost::ReadFile(Site::System("msvcp60.dll")), "the system's own");
  EXPECT_FALSE(winhost::RegKeyExists(SharedDllsKey()));
  const std::string log = site.Log();
  EXPECT_TRUE(Contains(log, "Le fichier C:\\Windows\\System32\\msvcp60.dll ne peut pas être écrasé."));
  EXPECT_FALSE(Contains(log, "Erreur lors de la copie"));
}

// A text where the count is expected makes that copy fail with the registry exception, and the run
// ends with 4.
TEST_F(OrsabelProcess, SharedCountThatIsNoNumberFailsThatCopy) {
  PutClient15();
  winhost::RegWriteString(SharedDllsKey(), "C:\\Windows\\System32\\msvcp60.dll", "trois");
  EXPECT_EQ(site.Run("Client"), 4);
  EXPECT_TRUE(Contains(site.Log(), "Erreur lors de la copie du fichier vers "
                                   "C:\\Windows\\System32\\msvcp60.dll.:ERegistryException:"));
}

// The failed copy of the client library ends the run with 4 and logs the exception with the target
// path.
TEST_F(OrsabelProcess, FailingCopyEndsWithFour) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // A folder of that name stands where the library goes: the copy fails.
  winhost::CreateDir(Site::System("fbclient.dll"));
  EXPECT_EQ(site.Run("Client"), 4);
  EXPECT_TRUE(Contains(site.Log(), "Erreur lors de la copie du fichier vers "
                                   "C:\\Windows\\System32\\fbclient.dll.:Exception:CopyFile=False"));
}

// The message file's failed copy is logged at level 250 only, never at [005]; the run still ends
// with 0 and the library is installed.
TEST_F(OrsabelProcess, FailedMessageFileCopyIsADetailOnly) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // A folder of that name stands where the message file goes: its copy fails.
  winhost::CreateDir(site.App() + "\\firebird.msg");
  EXPECT_EQ(site.Run("Client"), 0);
  const std::string log = site.Log();
  EXPECT_TRUE(Contains(log, "[250] Erreur CopyFile Firebird.msg")) << log;
  EXPECT_FALSE(Contains(log, "Erreur Copie Firebird.msg"));
  EXPECT_FALSE(Contains(log, "[005]"));
  EXPECT_TRUE(Contains(log, "[250] L'installation complète du client Firebird s'est déroulée correctement."));
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
}

// A packaged library with no version is handled as 1.5: no msiexec call, and it replaces even a
// 2.5 system library.
TEST_F(OrsabelProcess, PackagedLibraryWithoutVersionIsA15OneAndCopied) {
  site.PutPackage(Dll::NoVersion, Runtime::Both);
  site.PutDll(Dll::MsvcrtNew, Site::System("msvcrt.dll"));
  site.PutDll(Dll::Client25, Site::System("fbclient.dll"));
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_TRUE(site.MsiexecCalls().empty());  // the 1.5 family has no runtime package
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::NoVersion));
}

// A library whose version cannot be read, or whose record's signature is damaged, is
// never taken for up to date, and the run ends with one of the installer's codes.
struct VersionReadCase {
  const char* name;
  Dll package;    // the packaged client library
  Dll system;     // the system folder's client library before the run
  Dll msvcrt;     // the system folder's runtime library
  int exitCode;
  Dll installed;  // the system folder's client library after the run
};

class OrsabelVersionRead : public OrsabelProcess,
                           public ::testing::WithParamInterface<VersionReadCase> {};

// The 2.5 package gets only the MSI, the others both runtime files; the message file is present,
// so only the library versions decide whether to install.
TEST_P(OrsabelVersionRead, NeverTakenForUpToDate) {
  const VersionReadCase& c = GetParam();
  site.PutPackage(c.package, c.package == Dll::Client25 ? Runtime::Msi : Runtime::Both);
  site.PutDll(c.system, Site::System("fbclient.dll"));
  site.PutDll(c.msvcrt, Site::System("msvcrt.dll"));
  site.PutText(site.App() + "\\Firebird.msg", "messages");  // the need test goes by the versions
  EXPECT_EQ(site.Run("Client"), c.exitCode);
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(c.installed));
  EXPECT_FALSE(Contains(site.Log(), "ERREUR")) << site.Log();
}

// A system library that is damaged, cut short or without a version is replaced; a packaged library
// cut short is copied over a 2.5 one; a runtime library cut short ends with 3 and leaves the
// system library as it was.
INSTANTIATE_TEST_SUITE_P(
    Libraries, OrsabelVersionRead,
    ::testing::Values(
        VersionReadCase{"SystemLibraryWithDamagedSignature", Dll::Client25, Dll::Client15BadSignature,
                        Dll::MsvcrtNew, 0, Dll::Client25},
        VersionReadCase{"SystemLibraryCutShort", Dll::Client25, Dll::Client15Cut, Dll::MsvcrtNew, 0,
                        Dll::Client25},
        VersionReadCase{"SystemLibraryWithoutVersion", Dll::Client25, Dll::NoVersion, Dll::MsvcrtNew, 0,
                        Dll::Client25},
        VersionReadCase{"PackagedLibraryCutShort", Dll::Client15Cut, Dll::Client25, Dll::MsvcrtNew, 0,
                        Dll::Client15Cut},
        VersionReadCase{"RuntimeLibraryCutShort", Dll::Client15, Dll::NoVersion, Dll::Client15Cut, 3,
                        Dll::NoVersion}),
    [](const auto& test) { return std::string(test.param.name); });

// --------------------------------------------------------------- the registry

// No key at all, or a registry that cannot be read: exit code 6. For a registry that
// cannot be read, the log and the output of a run without boxes add the layer's error,
// which names the file and the line.
enum class Unreadable { No, Line, Folder };
// line is read only for Unreadable::Line; the other cases leave it at 0.
struct UnreadableRegistryCase {
  const char* name;
  std::string registry;  // registry.txt
  Unreadable unreadable;
  int line = 0;  // the line the layer cannot read
};
// Lets the test output show the case's name instead of the struct's bytes.
void PrintTo(const UnreadableRegistryCase& c, std::ostream* os) { *os << c.name; }

// The layer's error for that registry file: "" when it can be read.
std::string LayerError(const UnreadableRegistryCase& c, const std::string& file) {
  // Builds the message winhost gives for that registry file, so the test can look for it word for
  // word.
  switch (c.unreadable) {
    case Unreadable::Line:
      return "line " + std::to_string(c.line) + " of " + file +
             " cannot be read (expected \"<key>\" or \"<key>\\t<value name>\\t<type>\\t<data>\" with a type of "
             "sz, expand_sz, multi_sz, dword, qword, binary or none)";
    case Unreadable::Folder: return "cannot read " + file + ": Is a directory";
    default: return "";
  }
}

class OrsabelProcessRegistry : public OrsabelProcess,
                               public ::testing::WithParamInterface<UnreadableRegistryCase> {};

// registry.txt is either replaced by a folder of the same name or written with the case's text;
// every case ends with 6 and logs the missing key at level [005].
TEST_P(OrsabelProcessRegistry, KeyMissingOrRegistryUnreadableEndsWithSix) {
  const UnreadableRegistryCase& c = GetParam();
  site.PutPackage(Dll::Client25, Runtime::Msi);
  const std::string file = winhost::PrefixDir() + "/registry.txt";
  if (c.unreadable == Unreadable::Folder) {
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
  } else {
    WriteRegistryFile(c.registry);
  }
  std::string output;
  EXPECT_EQ(site.Run("Client", "", &output), 6);
  const std::string log = site.Log();
  const std::string missing =
      "Erreur, car la clé n'est pas présente : HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  EXPECT_TRUE(Contains(log, "[005] " + missing)) << log;
  const std::string error = LayerError(c, file);
  if (error.empty()) {
    // A readable registry that simply lacks the key never names the registry file.
    EXPECT_FALSE(Contains(log, file)) << log;
  } else {
    EXPECT_TRUE(Contains(log, "[005] " + error)) << log;
    // In the captured output, the layer's error follows the missing-key message on the next line.
    EXPECT_TRUE(Contains(output, missing + "\n" + error)) << output;
  }
  // The data of a registry line never reaches the log.
  EXPECT_FALSE(Contains(log, "50% done"));
  // The run stops before the runtime package is started.
  EXPECT_TRUE(site.MsiexecCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Registries, OrsabelProcessRegistry,
    ::testing::Values(
        UnreadableRegistryCase{"NoKey", "", Unreadable::No},
        UnreadableRegistryCase{"UnreadableLineOfTheKey",
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\tProgramFilesDir\tfloat\t1.5\n",
                               Unreadable::Line, 1},
        UnreadableRegistryCase{"UnreadableLineElsewhere",
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\tProgramFilesDir\tsz\tC:\\Program "
                               "Files\nSOFTWARE\\Other\tNote\tsz\t50% done\n",
                               Unreadable::Line, 2},
        UnreadableRegistryCase{"AFolderInItsPlace", "", Unreadable::Folder}),
    [](const auto& p) { return std::string(p.param.name); });

// A "ProgramFilesDir" that is missing, empty, or of a type that holds no text.
struct ProgramFilesDirCase {
  const char* name;
  const char* line;  // the value's line after the key's name; nullptr: no value
};

class OrsabelProcessProgramFilesDir : public OrsabelProcess,
                                      public ::testing::WithParamInterface<ProgramFilesDirCase> {};

// The value line follows the key's name after a tab, or the key stands alone; every case ends with
// 7 and no FireBird25 folder is made at the drive's root.
TEST_P(OrsabelProcessProgramFilesDir, NoTextValueEndsWithSeven) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  WriteRegistryFile(GetParam().line ? key + "\t" + GetParam().line + "\n" : key + "\n");
  EXPECT_EQ(site.Run("Client"), 7);
  EXPECT_TRUE(Contains(site.Log(), "[005] Erreur, car il manque une donnée (ProgramFilesDir) de la clé : "
                                   "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
  EXPECT_TRUE(site.MsiexecCalls().empty());
  EXPECT_FALSE(winhost::DirectoryExists("C:\\FireBird25"));
}

// Numbers, bytes, text lists, no type, and empty sz or expand_sz values all count as no text, so
// only non-empty sz or expand_sz data is taken as the folder.
INSTANTIATE_TEST_SUITE_P(
    Values, OrsabelProcessProgramFilesDir,
    ::testing::Values(ProgramFilesDirCase{"Missing", nullptr},
                      ProgramFilesDirCase{"Number", "ProgramFilesDir\tdword\t42"},
                      ProgramFilesDirCase{"Empty", "ProgramFilesDir\tsz\t"},
                      ProgramFilesDirCase{"EmptyExpandable", "ProgramFilesDir\texpand_sz\t"},
                      ProgramFilesDirCase{"ListOfTexts", "ProgramFilesDir\tmulti_sz\tC:\\Program Files"},
                      ProgramFilesDirCase{"Bytes", "ProgramFilesDir\tbinary\t433A5C"},
                      ProgramFilesDirCase{"BigNumber", "ProgramFilesDir\tqword\t2A00000000000000"},
                      ProgramFilesDirCase{"NoType", "ProgramFilesDir\tnone\t"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(OrsabelProcess, ExpandableTextProgramFilesDirIsTheFolder) {
  site.PutPackage(Dll::Client25, Runtime::Msi);
  winhost::CreateDir("C:\\Programmes");
  // "C:\Programmes", its bytes in hexadecimal.
  WriteRegistryFile("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\tProgramFilesDir\texpand_sz\t"
                    "433A5C50726F6772616D6D6573\n");
  // Expandable text is accepted as the folder, so FireBird25 is made under C:\Programmes.
  EXPECT_EQ(site.Run("Client"), 0);
  EXPECT_TRUE(winhost::DirectoryExists("C:\\Programmes\\FireBird25"));
  EXPECT_FALSE(winhost::DirectoryExists("C:\\Program Files\\FireBird25"));
}

TEST_F(OrsabelProcess, UnloadableLogConfigurationIsNoSuccess) {
  // Nothing can be logged: the run ends with the code of an unexpected error, not 0.
  site.PutPackage(Dll::Client25, Runtime::Msi);
  // A truncated logger configuration cannot be loaded, and the run ends with 8.
  site.PutText(site.Util() + "\\AppLogger.xml", "<Configuration Version=");
  EXPECT_EQ(site.Run("Client"), 8);
}

// --------------------------------------------------------------- outside words in the log

TEST_F(OrsabelProcess, PercentSignsInPathsAreLoggedAsTheyAre) {
  // The "%s" and "%d" in the folder name reach the log and the msiexec call unchanged.
  Site percent("C:\\Sites\\100%s%d.win");
  percent.InstallProgram();
  percent.PutPackage(Dll::Client25, Runtime::Msi);
  winhost::CreateDir(Site::System("fbclient.dll"));  // a copy error line with the path
  EXPECT_EQ(percent.Run("Client"), 4);
  const std::string log = percent.Log();
  EXPECT_TRUE(Contains(log, "C:\\Windows\\System32\\fbclient.dll.:Exception:CopyFile=False"));
  EXPECT_EQ(percent.MsiexecCalls().front(),
            "/i C:\\Sites\\100%s%d.win\\util\\Firebird\\vccrt8_Win32.msi /passive");
}

// The installer's command line splits at blanks only outside the package path, so msiexec receives
// exactly three arguments.
TEST_F(OrsabelProcess, PathWithBlanksReachesMsiexecAsOneArgument) {
  Site blanks("C:\\Program Files\\Mon Appli.win");
  blanks.InstallProgram();
  blanks.PutPackage(Dll::Client25, Runtime::Msi);
  EXPECT_EQ(blanks.Run("Client"), 0);
  // The package's path is one argument of three.
  EXPECT_EQ(blanks.MsiexecArguments().front(),
            (std::vector<std::string>{
                "/i", "C:\\Program Files\\Mon Appli.win\\util\\Firebird\\vccrt8_Win32.msi",
                "/passive"}));
  EXPECT_EQ(winhost::ReadFile(Site::System("fbclient.dll")), FixtureBytes(Dll::Client25));
}

}  // namespace
