// The logging hub of a program, reached only through AppLogger().
//
// Created on first use from "AppLogger.xml" next to the program file, which names,
// per station and per program, the loggers to create. Each message goes to every
// logger in configuration order, on the caller's thread; an error of one logger reaches
// the caller and the loggers after it miss that message. Without the file nothing is
// logged. A file that cannot be loaded makes every AppLogger() call raise an error
// beginning "TApplicationLogger : ", the file being read again at the next call.
// The hub is destroyed at program end (a memory logger then writes out its lines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/uLogger.h"

class IXMLNode;

class TApplicationLogger {
 public:
  // Only AppLogger() may create the hub; any other creation raises.
  explicit TApplicationLogger(void* AOwner = nullptr);
  ~TApplicationLogger();
  TApplicationLogger(const TApplicationLogger&) = delete;
  TApplicationLogger& operator=(const TApplicationLogger&) = delete;

  // Every logger gets the message, in list order; the first error of one of them is
  // raised once all have had it.
  void Log(const std::string& Message, std::uint8_t Level, std::int32_t LogSpecifique);

  void AddLogger(TLogger* Logger);  // takes ownership; ignores none and loggers already listed
  int LoggerCount() const;
  TLogger* GetLogger(int Index) const;  // none at or beyond the count; EListError below 0
  void ClearLoggers();                  // frees every logger in list order

  // Replaces the loggers by those the file configures; false when it does not exist.
  bool LoadConfig(const std::string& FileName);
  // Creates the loggers of this program's application section; false when none found.
  bool LoadSection(const IXMLNode& Section);

  // The application name the sections are matched with: the program file's name in
  // capitals without its extension, or the title in capitals when that name begins with it.
  static std::string ApplicationName();

  std::vector<TLogger*> Loggers;  // owned
  std::string Version;

 private:
  void CreateLogger(const IXMLNode& Element);
};

TApplicationLogger* AppLogger();
// Destroys the hub now, as program end does (tests); the next AppLogger() makes a new one.
void FreeAppLogger();
