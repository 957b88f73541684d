// The phrase test on tool outputs and the responsive wait.
#include <gtest/gtest.h>

#include "migration/AjustementFIB_Migration.h"
#include "rtl/Messages.h"

namespace {

// Both sides are compared without regard to case, accented 8-bit letters included. A phrase broken
// by a line break is not found.
TEST(VelkarinPhrase, IgnoresLetterCase) {
  struct Case {
    const char* output;
    const char* phrase;
    bool present;
  };
  const Case cases[] = {
      {"The Firebird service was successfully stopped.\r\n", "successfully stopped", true},
      {"SERVICE SUCCESSFULLY STOPPED", "successfully stopped", true},
      {"Service Firebird : Successfully Started", "successfully started", true},
      {"service is running", "running", true},
      {"stopped unsuccessfully", "successfully stopped", false},
      {"", "running", false},
      {"Le service a été arrêté", "ÉTÉ ARRÊTÉ", true},  // 8-bit letters upper-cased too
      {"successfully\r\nstopped", "successfully stopped", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFormVelkarin::HasPhrase(c.output, c.phrase), c.present) << c.output << " / " << c.phrase;
}

// A removal only counts as done when "successfully deleted" is present and "not deleted" is
// absent.
TEST(VelkarinPhrase, RemoveNeedsDeletedWithoutNotDeleted) {
  // How the removal is judged: both phrases in one output is a failure.
  const std::string output = "Service successfully deleted\r\nService not deleted\r\n";
  const bool removed = TFormVelkarin::HasPhrase(output, "successfully deleted") &&
                       !TFormVelkarin::HasPhrase(output, "not deleted");
  EXPECT_FALSE(removed);
}

// Zero or negative seconds return without letting any messages through. One second lets them
// through four times, once per quarter second.
TEST(VelkarinAttendre, LetsMessagesThroughAfterEachQuarterSecond) {
  int calls = 0;
  SetMessagesHook([&calls] { ++calls; });
  for (int sec : {0, -3}) {
    calls = 0;
    TFormVelkarin::Attendre(sec);
    EXPECT_EQ(calls, 0) << sec;
  }
  calls = 0;
  TFormVelkarin::Attendre(1);
  EXPECT_EQ(calls, 4);
  SetMessagesHook(nullptr);
}

}  // namespace
