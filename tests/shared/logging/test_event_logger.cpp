/*
 * Checks that the event-log logger turns each line's level into an event type and writes it under
 * the source registered at construction. It also checks that the category and event ID are 0 and
 * that the text starts with the level prefix.
 */
#include <gtest/gtest.h>

#include "LoggingTest.h"
#include "shared/uWindowsEventLogger.h"

namespace {

class EventLoggerTest : public LoggingTest {};

TEST_F(EventLoggerTest, EventTypeByLevel) {
  winhost::SetApplicationTitle("Velkarin");
  TWindowsEventLogger logger(255, 0, nullptr, false, "", true);
  winhost::SetApplicationTitle("Changed later");  // the source stays the one registered
  // The cases sit on the boundaries: levels 0 to 5 give errors, 6 to 50 give warnings, and 51 and
  // above give information.
  const std::pair<int, std::uint16_t> cases[] = {
      {0, winhost::kEventError},         {5, winhost::kEventError},         {6, winhost::kEventWarning},
      {50, winhost::kEventWarning},      {51, winhost::kEventInformation}, {200, winhost::kEventInformation},
      {250, winhost::kEventInformation}};
  for (const auto& [level, type] : cases) logger.Log("level " + std::to_string(level), static_cast<std::uint8_t>(level), 0);
  std::vector<winhost::EventRecord> events = winhost::ReadEventLog();
  ASSERT_EQ(events.size(), std::size(cases));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, cases[i].second) << cases[i].first;
    EXPECT_EQ(events[i].source, "Velkarin");
    EXPECT_EQ(events[i].category, 0);
    EXPECT_EQ(events[i].eventId, 0u);
    char levelPrefix[8];
    // The prefix pads the level to three digits inside brackets, so level 6 reads "[006] ".
    std::snprintf(levelPrefix, sizeof levelPrefix, "[%03d] ", cases[i].first);
    EXPECT_EQ(events[i].text, levelPrefix + std::string("level ") + std::to_string(cases[i].first));
  }
}

}  // namespace
