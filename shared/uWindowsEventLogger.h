// The logger that reports each line to the Windows event log, under an event source
// named after the program's title at creation; the event type follows the line's
// level (up to 5 an error, up to 50 a warning, above that information). No options.
#pragma once

#include <optional>
#include <string>

#include "shared/uLogger.h"

class TWindowsEventLogger : public TLogger {
 public:
  TWindowsEventLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* aOptions,
                      bool aInsertTime, const std::string& aFormatDateTime, bool aInsertNiveauLog);
  ~TWindowsEventLogger() override;

  void WriteLine(const std::string& Line) override;
  // The event type of a level: EVENTLOG_ERROR_TYPE, _WARNING_TYPE or _INFORMATION_TYPE.
  std::uint16_t EventTypeOf(std::uint8_t Level) const;

  std::optional<std::string> EventSource;  // the registered source; none when registration failed
  const std::uint8_t ErrorLevel = 5;
  const std::uint8_t WarningLevel = 50;
};
