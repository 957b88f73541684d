// Window tests run on Qt's offscreen platform, in one application for the whole binary.
#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/Forms.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application->Initialize();
  const int result = RUN_ALL_TESTS();
  Application->DestroyForms();
  return result;
}
