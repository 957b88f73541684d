// Catches what this process writes to its standard output and error while the object
// lives (file descriptors 1 and 2 sent to a temporary file), so that a test can look at
// every byte a program's code wrote there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

class CapturedStreams {
 public:
  CapturedStreams() {
    char name[] = "/tmp/kit-streams-XXXXXX";
    fd_ = mkstemp(name);
    path_ = name;
    std::fflush(nullptr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(fd_, 1);
    dup2(fd_, 2);
  }
  ~CapturedStreams() {
    Restore();
    close(fd_);
    unlink(path_.c_str());
  }
  CapturedStreams(const CapturedStreams&) = delete;
  CapturedStreams& operator=(const CapturedStreams&) = delete;

  // Puts the streams back and answers what was written meanwhile.
  std::string Text() {
    Restore();
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Restore() {
    if (savedOut_ < 0) return;
    std::fflush(nullptr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  int fd_ = -1;
  int savedOut_ = -1;
  int savedErr_ = -1;
  std::string path_;
};
