/*
 * Reports each laid-out line to the Windows event log, under a source named after the application
 * title, and maps the current line's level to an event type. If registration fails, EventSource
 * stays empty and WriteLine does nothing from then on.
 */
#include "shared/uWindowsEventLogger.h"

#include "winhost/winhost.h"

TWindowsEventLogger::TWindowsEventLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique,
                                         const TStrings* aOptions, bool aInsertTime,
                                         const std::string& aFormatDateTime, bool aInsertNiveauLog)
    : TLogger(aNiveauMax, aLogSpecifique, aOptions, aInsertTime, aFormatDateTime, aInsertNiveauLog) {
  try {
    EventSource = winhost::ApplicationTitle();
  } catch (const std::exception&) {
    EventSource.reset();  // a failed registration is not reported
  }
}

TWindowsEventLogger::~TWindowsEventLogger() { EventSource.reset(); }

std::uint16_t TWindowsEventLogger::EventTypeOf(std::uint8_t Level) const {
  // Both bounds are inclusive: level 5 is an error, levels 6 to 50 are warnings, and 51 or above
  // is information.
  if (Level <= ErrorLevel) return winhost::kEventError;
  if (Level <= WarningLevel) return winhost::kEventWarning;
  return winhost::kEventInformation;
}

void TWindowsEventLogger::WriteLine(const std::string& Line) {
  if (!EventSource) return;
  try {
    winhost::ReportEvent(*EventSource, EventTypeOf(CurrentLevel), 0, 0, Line);
  } catch (const std::exception&) {
    // a failed report is ignored
  }
}
