// A fresh Windows prefix in a temporary folder for one test.
//
//   TEST(Thing, Works) {
//     TempPrefix prefix;                       // WINHOST_PREFIX now names a new folder,
//                                              // its settings file holds the example values,
//                                              // XDG_RUNTIME_DIR its folder xdg-runtime
//     winhost::WriteFile("C:\\a.txt", "x");    // lands in prefix.host("drive_c/a.txt")
//   }                                          // folder removed, environment restored
//
// or derive a fixture from TempPrefixTest and use `prefix`.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

class TempPrefix {
 public:
  TempPrefix();
  ~TempPrefix();
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;

  // Host path of the prefix folder, or of a file under it ("drive_c/x" -> ".../drive_c/x").
  const std::string& path() const { return path_; }
  std::string host(const std::string& relative) const;
  // Host folder of C:\ (the prefix's drive_c).
  std::string driveC() const { return host("drive_c"); }
  // Writes a host file (creating its folders) below the prefix; returns its host path.
  std::string writeHost(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
  std::string savedCwd_;
  std::optional<std::string> savedPrefix_;
  std::optional<std::string> savedProgram_;
  std::optional<std::string> savedRuntime_;
};

// Runs a shell command in another process, as a tool beside the kit changes the disk;
// the test fails when the command does.
inline void Shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class TempPrefixTest : public ::testing::Test {
 protected:
  TempPrefix prefix;
};
