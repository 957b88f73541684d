// Runs a command line through the command interpreter in a working folder, the way the
// driver runs the server's tools, and collects its output.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "winhost/winhost.h"

struct ToolRun {
  std::uint32_t exitCode = 0;
  std::string output;  // UTF-8
};

inline ToolRun RunCmd(const std::string& command, const std::string& workingDir) {
  winhost::Process::Options o;
  o.workingDir = workingDir;
  o.captureOutput = true;
  o.closedInput = true;
  auto p = winhost::Process::Start("cmd /c \"" + command + "\"", o);
  if (!p) throw std::runtime_error("cannot start: " + command);
  ToolRun r;
  for (std::string chunk; !(chunk = p->ReadOutput(4096)).empty();) r.output += winhost::OemToUtf8(chunk);
  r.exitCode = p->Wait();
  return r;
}
