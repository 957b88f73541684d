// The logger that keeps lines in memory and writes them to a text file in blocks.
//
// "DumpType" "Buffer" (the default): the buffer is written each time it holds
// "MaxLigne" lines, and what remains when the logger is destroyed. Any other value:
// only the last "MaxLigne" lines are kept, and they are written when a line at or
// below "NiveauDump" arrives; what remains at destruction is dropped.
// "FileName" and "DoAppend" (default true) as for the file logger.
#pragma once

#include "rtl/Classes.h"
#include "rtl/SyncObjs.h"
#include "rtl/TextFile.h"
#include "shared/uLogger.h"

class TMemoryLogger : public TLogger {
 public:
  TMemoryLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* aOptions, bool aInsertTime,
                const std::string& aFormatDateTime, bool aInsertNiveauLog);
  // Writes out the remaining lines in write-when-full mode. A failure of that last
  // write cannot reach anyone at this point and is dropped.
  ~TMemoryLogger() override;

  void WriteLine(const std::string& Line) override;
  void Dump();  // appends the whole buffer as one block; does not empty it
  void SetFileName(const std::string& FileName);

  TStringList Lines;
  TextFile LogFile;
  std::int32_t MaxLigne = 1024;
  bool DoAppend = true;
  std::string Mask;
  bool DateInMask = false;
  std::string LogFileName;
  std::uint8_t DumpType = 0;  // 0: write when full; 1: keep the last lines
  std::int32_t NiveauDump = 0;
  TCriticalSection Lock;
};
