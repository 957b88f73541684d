/*
 * Gives one test a throwaway Windows prefix. The constructor saves three environment variables and
 * the working folder, makes a folder with mkdtemp and points WINHOST_PREFIX at it. It then gives
 * the prefix an xdg-runtime folder, resets winhost and writes the example settings into it. The
 * destructor restores the folder and variables, deletes the prefix and resets winhost again.
 */
#include "tests/support/TempPrefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "sim/ExampleSettings.h"
#include "winhost/winhost.h"

namespace fs = std::filesystem;

namespace {
// Returns nullopt for an unset variable, so Restore can tell it apart from one set to an empty
// string.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

void Restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}
}  // namespace

TempPrefix::TempPrefix() {
  savedPrefix_ = Env("WINHOST_PREFIX");
  savedProgram_ = Env("WINHOST_PROGRAM");
  savedRuntime_ = Env("XDG_RUNTIME_DIR");
  savedCwd_ = fs::current_path().string();
  std::string tmpl = (fs::temp_directory_path() / "winhost-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable copy ending in a null byte.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
  path_ = name.data();
  setenv("WINHOST_PREFIX", path_.c_str(), 1);
  unsetenv("WINHOST_PROGRAM");
  // The Qt programs the test starts get a runtime folder of their own, as a session gives.
  const std::string runtime = path_ + "/xdg-runtime";
  if (mkdir(runtime.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  winhost::ResetForTests();
  winhost::PrefixDir();  // created now, so tests see a complete prefix
  kitsim::WriteExampleSettings();  // the machine's settings, as a site would have them
}

TempPrefix::~TempPrefix() {
  std::error_code ec;
  // The working folder goes back before removal, for a test that moved into the prefix; the
  // error_code overloads keep the destructor from throwing.
  fs::current_path(savedCwd_, ec);
  fs::remove_all(path_, ec);
  Restore("WINHOST_PREFIX", savedPrefix_);
  Restore("WINHOST_PROGRAM", savedProgram_);
  Restore("XDG_RUNTIME_DIR", savedRuntime_);
  winhost::ResetForTests();
}

std::string TempPrefix::host(const std::string& relative) const {
  // An empty relative path gives the prefix itself, with no trailing slash.
  return relative.empty() ? path_ : path_ + "/" + relative;
}

std::string TempPrefix::writeHost(const std::string& relative, const std::string& bytes) const {
  fs::path p = host(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}
