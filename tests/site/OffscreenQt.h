// For test programs linked with gtest_main that open windows: the Qt application is
// started on the offscreen platform before the first test. Include it in one source.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "vcl/Forms.h"

namespace kittest {

class OffscreenQt : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Application->Initialize();
  }
};
inline const ::testing::Environment* const kOffscreenQt = ::testing::AddGlobalTestEnvironment(new OffscreenQt);

}  // namespace kittest
