// The logger that appends each line to a text file named by a file-name mask.
//
// Options: "FileName" (the mask; without it no file is assigned and each line raises),
// "DoAppend" (continue an existing file; default false), "RenameFileTo" (at creation, an
// existing log file is moved to the name this mask gives). The file is opened, written
// and closed for every line; a mask holding a date is expanded again before each line.
// A line that cannot be written (a full disk, the file locked) is lost alone: the next
// line tries again, and the first line written again is preceded by one that says how
// many were lost and why.
#pragma once

#include "rtl/SyncObjs.h"
#include "rtl/TextFile.h"
#include "shared/uLogger.h"

class TFileLogger : public TLogger {
 public:
  TFileLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* aOptions, bool aInsertTime,
              const std::string& aFormatDateTime, bool aInsertNiveauLog);
  ~TFileLogger() override = default;

  void WriteLine(const std::string& Line) override;
  void SetFileName(const std::string& FileName);

  TextFile LogFile;
  std::string LogFileName;  // absolute; empty while no file is assigned
  bool DoAppend = false;
  std::string Mask;          // the "FileName" option before expansion
  bool DateInMask = false;   // the last expansion of Mask replaced a date keyword
  int LostLines = 0;         // lines not written since the last line that was
  std::string LostReason;    // why the last of them was not, in the system's words
  TCriticalSection Lock;
  std::string LineBytes;     // the line being written, under Lock; its room is used again
};
