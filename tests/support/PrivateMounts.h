// Tests that mount folders run in a mount namespace of their own: the test program runs
// that one test again under "unshare -m", where its mounts end with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kittest {

enum class PrivateMounts {
  Inside,     // this process is the run inside the namespace: do the test
  RanInside,  // the test ran inside and its result is checked: nothing more to do here
  Refused,    // no namespace of its own here: skip the test
};

inline PrivateMounts InPrivateMounts() {
  if (std::getenv("KIT_PRIVATE_MOUNTS")) return PrivateMounts::Inside;
  if (std::system("unshare -m --propagation private true >/dev/null 2>&1") != 0) return PrivateMounts::Refused;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "KIT_PRIVATE_MOUNTS=1 unshare -m --propagation private '" + self +
                              "' --gtest_filter='" + test->test_suite_name() + "." + test->name() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return PrivateMounts::RanInside;
}

// In a test body: runs the test inside its own mount namespace, or skips it with a message.
#define KIT_IN_PRIVATE_MOUNTS()                                                      \
  switch (::kittest::InPrivateMounts()) {                                            \
    case ::kittest::PrivateMounts::Refused:                                          \
      GTEST_SKIP() << "no mount namespace of its own here: unshare -m is not permitted"; \
    case ::kittest::PrivateMounts::RanInside:                                        \
      return;                                                                        \
    case ::kittest::PrivateMounts::Inside:                                           \
      break;                                                                         \
  }

}  // namespace kittest
