/*
 * Hands the arguments after the program name to RunOrsabel, whose result becomes the exit code.
 */
#include <string>
#include <vector>

#include "client-installer/Orsabel.h"

int main(int argc, char** argv) {
  return RunOrsabel(std::vector<std::string>(argv + 1, argv + argc));
}
