// The abstract logger: level and specific-log filter, layout of the log line.
//
// Levels run from 0 to 255, the smaller the more important: up to 5 an error, up to
// 50 a warning, above that information. A line is "<time>: [<level>] <message>", each
// prefix switched on or off by the logger's settings.
#pragma once

#include <cstdint>
#include <string>

class TStrings;

inline constexpr const char* kDefaultLogDateFormat = "yyyy-mm-dd hh:nn:ss.zzz";

class TLogger {
 public:
  // Every logger class takes these arguments in this order. The option list
  // ("name=value" lines) belongs to the caller and is read only here; the base
  // class ignores it.
  TLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* aOptions, bool aInsertTime,
          const std::string& aFormatDateTime, bool aInsertNiveauLog);
  virtual ~TLogger() = default;
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  // Writes one finished line (no line terminator).
  virtual void WriteLine(const std::string& Line) = 0;

  // Filters the message, lays out the line and hands it to WriteLine. Errors of the
  // time formatting or of WriteLine reach the caller.
  void Log(const std::string& Message, std::uint8_t Level, std::int32_t aLogSpecifique);

  // The line of a message as this logger lays it out, in place of what line held: the
  // time and the level prefix as the logger's settings say, then the message.
  void LayOut(std::string& line, const std::string& Message, std::uint8_t Level) const;

  const std::uint8_t NiveauMax;
  const bool InsertTime;
  const std::string FormatDateTime;
  const std::int32_t LogSpecifique;  // 0: every message; otherwise only messages of that number
  std::uint8_t CurrentLevel = 0;     // level of the line being written
  const bool InsertNiveauLog;
};

// Reading the option lists of the loggers: the value part of line Index ("" below 0),
// and the Boolean form of a value (true unless exactly "False").
std::string OptionValue(const TStrings& Options, int Index);
bool OptionIsTrue(const std::string& Value);
