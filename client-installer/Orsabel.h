// The client installer's program: its start-up, main block and end, callable in-process.
#pragma once

#include <string>
#include <vector>

// Runs the installer with the program parameters (without the program's own name) and
// returns its exit code (0 to 7, or 8 for an unexpected error). The windows it creates
// are gone when it returns.
int RunOrsabel(const std::vector<std::string>& args);
