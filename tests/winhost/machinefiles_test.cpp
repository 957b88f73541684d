// The machine's own files, settings.txt and registry.txt, as the disk holds them: one that
// is there but cannot be read, one that is a link, and a writer killed part-way. The reads
// and writes are made by the test helper, a program of its own (as another user where the
// case asks for one).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;

namespace {

// One of the machine's files, with a line giving Kept the value "kept".
struct MachineFile {
  const char* name;
  std::string text;
  const char* readKept;    // the helper's action that reads Kept
  const char* writeOther;  // the helper's action that writes another value
  const char* readOther;   // the one that reads it back
  const char* loop;        // the helper's action that writes until killed
};
void PrintTo(const MachineFile& f, std::ostream* os) { *os << f.name; }

const MachineFile kFiles[] = {
    {"settings.txt", "KIT_KEPT=kept\n", "setting:KIT_KEPT", "setsetting:KIT_OTHER=new", "setting:KIT_OTHER",
     "setloop"},
    {"registry.txt", "SOFTWARE\\Test\tKept\tsz\tkept\n", "regread:Kept", "regwrite:Other=new", "regread:Other",
     "regloop"},
};

constexpr int kOtherUser = 65534;  // nobody
const std::string kAsOtherUser =
    "setpriv --reuid=" + std::to_string(kOtherUser) + " --regid=" + std::to_string(kOtherUser) + " --clear-groups ";

// The helper's output for those actions, run as this user or as another.
std::string Helper(const std::string& actions, bool asOtherUser = false) {
  const std::string command =
      (asOtherUser ? kAsOtherUser : std::string()) + "\"" + WINHOST_TEST_HELPER + "\" " + actions + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

std::string ReadBytes(const std::string& host) {
  std::string text;
  if (FILE* f = std::fopen(host.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The temporary files of a write of name in folder, by the name the layer gives them.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("." + name + ".tmp", 0) == 0) found.push_back(entry.path());
  return found;
}

class MachineFiles : public TempPrefixTest, public ::testing::WithParamInterface<MachineFile> {
 protected:
  std::string File() const { return prefix.host(GetParam().name); }
};

// How a file comes to be there and unreadable.
struct Unreadable {
  const char* name;
  const char* cause;  // the system's words for it
  bool asOtherUser;   // read and written by a user who has no right to it
  void (*make)(const TempPrefix& prefix, const std::string& file);
};
void PrintTo(const Unreadable& u, std::ostream* os) { *os << u.name; }

const Unreadable kUnreadable[] = {
    {"NoRightToIt", "Permission denied", true,
     [](const TempPrefix& prefix, const std::string& file) {
       // The prefix is the other user's; the file is root's, and nobody's to read.
       Shell("chown -R " + std::to_string(kOtherUser) + " '" + prefix.path() + "'");
       Shell("chown 0 '" + file + "' && chmod 000 '" + file + "'");
     }},
    {"AFolderInItsPlace", "Is a directory", false,
     [](const TempPrefix&, const std::string& file) {
       fs::remove(file);
       fs::create_directory(file);
       std::ofstream(file + "/inside.txt") << "x";
     }},
    {"AnInputOutputError", "Input/output error", false,
     [](const TempPrefix&, const std::string& file) {
       fs::remove(file);
       fs::create_symlink("/proc/self/mem", file);  // its first page is never mapped
     }},
};

class UnreadableMachineFiles : public TempPrefixTest,
                               public ::testing::WithParamInterface<std::tuple<MachineFile, Unreadable>> {};

TEST_P(UnreadableMachineFiles, AreAnErrorNamingTheFileAndTheCauseAndAreNeverReplaced) {
  const auto& [machineFile, unreadable] = GetParam();
  if (unreadable.asOtherUser && Helper("exit:0", true) != "")
    GTEST_SKIP() << "cannot run a program as user " << kOtherUser << " here (setpriv refused)";
  const std::string file = prefix.host(machineFile.name);
  prefix.writeHost(machineFile.name, machineFile.text);
  unreadable.make(prefix, file);
  const auto before = fs::symlink_status(file).type();

  const std::string error = "error:cannot read " + file + ": " + unreadable.cause;
  EXPECT_EQ(Helper(machineFile.readKept, unreadable.asOtherUser), error);
  EXPECT_EQ(Helper(machineFile.writeOther, unreadable.asOtherUser), error);

  // Nothing of the file was replaced: it holds what it held, and is what it was.
  EXPECT_EQ(fs::symlink_status(file).type(), before);
  if (before == fs::file_type::regular) {
    chmod(file.c_str(), 0600);
    EXPECT_EQ(ReadBytes(file), machineFile.text);
  }
  EXPECT_TRUE(Leftovers(prefix.path(), machineFile.name).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableMachineFiles,
                         ::testing::Combine(::testing::ValuesIn(kFiles), ::testing::ValuesIn(kUnreadable)),
                         [](const auto& p) {
                           std::string file = std::get<0>(p.param).name;
                           file = file.substr(0, file.find('.'));
                           return file + "_" + std::get<1>(p.param).name;
                         });

TEST_P(MachineFiles, OnlyAMissingFileReadsAsEmpty) {
  fs::remove(File());
  EXPECT_EQ(Helper(GetParam().readKept), "absent");
  EXPECT_EQ(Helper(GetParam().writeOther), "ok");
  EXPECT_EQ(Helper(GetParam().readOther), "value:new");
}

// A file that is a link is written through: its target gets the new lines beside the old
// ones, and the link stays.
TEST_P(MachineFiles, ALinkIsWrittenThrough) {
  const std::string target = prefix.writeHost("elsewhere/" + std::string(GetParam().name), GetParam().text);
  fs::remove(File());
  fs::create_symlink("elsewhere/" + std::string(GetParam().name), File());
  EXPECT_EQ(Helper(GetParam().writeOther), "ok");
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(Helper(GetParam().readKept), "value:kept");
  EXPECT_EQ(Helper(GetParam().readOther), "value:new");
  const std::string written = ReadBytes(target);
  EXPECT_NE(written.find("kept"), std::string::npos) << written;
  EXPECT_NE(written.find("new"), std::string::npos) << written;
  EXPECT_TRUE(Leftovers(prefix.host("elsewhere"), GetParam().name).empty());
  EXPECT_TRUE(Leftovers(prefix.path(), GetParam().name).empty());
}

// A writer killed part-way leaves no copy of the file (of its passwords) behind once the
// next write is done.
TEST_P(MachineFiles, AWriterKilledPartWayLeavesNoCopy) {
  for (int kill = 0; kill < 100; ++kill) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(WINHOST_TEST_HELPER, WINHOST_TEST_HELPER, GetParam().loop, static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + 173 * kill));
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(Helper(GetParam().writeOther), "ok");
  EXPECT_EQ(Leftovers(prefix.path(), GetParam().name), std::vector<std::string>{});
  EXPECT_EQ(Helper(GetParam().readOther), "value:new");
}

INSTANTIATE_TEST_SUITE_P(Files, MachineFiles, ::testing::ValuesIn(kFiles), [](const auto& p) {
  const std::string name = p.param.name;
  return name.substr(0, name.find('.'));
});

// What an earlier write left is removed by the next write of the same file, and only
// that: a write under way (its file held) is left to finish, and so is any other file.
TEST_F(TempPrefixTest, AWriteRemovesWhatAnEarlierOneLeftAndNothingElse) {
  winhost::CreateDir("C:\\Kit");
  winhost::WriteFile("C:\\Kit\\Velkarin.ini", "[Etapes]\r\n");
  const std::string folder = prefix.host("drive_c/Kit");
  const std::string left = prefix.writeHost("drive_c/Kit/.Velkarin.ini.tmpAb12Cd", "[Etapes]\r\nold\r\n");
  const std::string underWay = prefix.writeHost("drive_c/Kit/.Velkarin.ini.tmpEf34Gh", "[Etapes]\r\n");
  const std::string other = prefix.writeHost("drive_c/Kit/.Autre.ini.tmpIj56Kl", "x");
  const std::string longer = prefix.writeHost("drive_c/Kit/.Velkarin.ini.tmpMn78Op.bak", "x");
  const int held = open(underWay.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  winhost::WriteFile("C:\\Kit\\Velkarin.ini", "[Etapes]\r\nEtape1=1\r\n");
  EXPECT_EQ(winhost::ReadFile("C:\\Kit\\Velkarin.ini"), "[Etapes]\r\nEtape1=1\r\n");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(underWay));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(longer));
  close(held);
}

}  // namespace
