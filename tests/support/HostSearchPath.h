// The host's PATH for the length of a test. The layer's program search ends with it
// (after the program's, the current, the system and the Windows folders), and children
// started meanwhile inherit it: a test that relies on a program being absent, or on
// which program answers to a name, sets it so that the host's own programs play no part.
//
//   HostSearchPath path("");   // no host folder is searched
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class HostSearchPath {
 public:
  explicit HostSearchPath(const std::string& folders) {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    setenv("PATH", folders.c_str(), 1);
  }
  ~HostSearchPath() {
    if (saved_)
      setenv("PATH", saved_->c_str(), 1);
    else
      unsetenv("PATH");
  }
  HostSearchPath(const HostSearchPath&) = delete;
  HostSearchPath& operator=(const HostSearchPath&) = delete;

 private:
  std::optional<std::string> saved_;
};
