#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  // Windows of the installer, in-process or in a child, never reach a screen.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("WINHOST_PROGRAM");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
