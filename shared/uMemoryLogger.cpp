/*
 * Buffers log lines in memory under a lock and appends them to a text file as one block. The
 * constructor reads the options and hands the resulting name to logfile::SetFileName. WriteLine
 * adds each line and decides when Dump runs, and the destructor flushes what is left in
 * write-when-full mode. Dump writes the buffer but never clears it; WriteLine clears it after each
 * Dump. When DateInMask is set, Dump expands Mask again before each write, so every block goes to
 * the file for the current date.
 */
#include "shared/uMemoryLogger.h"

#include <mutex>

#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "shared/uLogFile.h"

TMemoryLogger::TMemoryLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* aOptions,
                             bool aInsertTime, const std::string& aFormatDateTime, bool aInsertNiveauLog)
    : TLogger(aNiveauMax, aLogSpecifique, aOptions, aInsertTime, aFormatDateTime, aInsertNiveauLog) {
  // Without options the file name stays empty, so every Dump returns at once and lines are only
  // kept in memory or dropped.
  if (aOptions == nullptr) return;
  std::string fileName;
  for (int i = 0; i < aOptions->Count(); ++i) {
    std::string name = logfile::OptionName(*aOptions, i);
    std::string value = OptionValue(*aOptions, i);
    if (name == "MaxLigne") {
      if (!TryStrToInt(value, MaxLigne)) throw Exception("MemoryLogger : Paramètre MaxLigne doit être un entier");
    } else if (name == "FileName") {
      Mask = value;
      fileName = GlobalFile().ExpandFileMask(Mask, DateInMask);
    } else if (name == "DoAppend") {
      DoAppend = OptionIsTrue(value);
    } else if (name == "DumpType") {
      DumpType = value == "Buffer" ? 0 : 1;
    } else if (name == "NiveauDump") {
      NiveauDump = StrToInt(value);
    }
  }
  // Called once after the loop, so DoAppend takes effect whatever the order of the options. The
  // name is empty when no FileName option appeared.
  SetFileName(fileName);
}

TMemoryLogger::~TMemoryLogger() {
  if (DumpType == 0 && Lines.Count() > 0) {
    try {
      Dump();
    } catch (...) {
    }
  }
}

void TMemoryLogger::SetFileName(const std::string& FileName) {
  logfile::SetFileName(LogFile, LogFileName, FileName, DoAppend, nullptr);
}

void TMemoryLogger::WriteLine(const std::string& Line) {
  std::lock_guard<TCriticalSection> guard(Lock);
  Lines.Add(Line);
  // excess counts the lines above MaxLigne; e.g. with MaxLigne 1024, the 1024th line gives 0, and
  // in write-when-full mode that already triggers a write.
  std::int64_t excess = static_cast<std::int64_t>(Lines.Count()) - MaxLigne;
  if (DumpType != 0) {
    // A "MaxLigne" below 1 cannot remove more lines than the buffer holds.
    for (std::int64_t i = 0; i < excess && Lines.Count() > 0; ++i) Lines.Delete(0);
  }
  // In keep-last mode the current line's level decides; e.g. with NiveauDump 5, an error at level
  // 3 writes the whole kept buffer and empties it.
  bool writeOut = DumpType == 0 ? excess >= 0 : static_cast<std::int32_t>(CurrentLevel) <= NiveauDump;
  if (writeOut) {
    Dump();
    Lines.Clear();
  }
}

void TMemoryLogger::Dump() {
  if (LogFileName.empty()) return;
  if (DateInMask) SetFileName(GlobalFile().ExpandFileMask(Mask, DateInMask));
  // Checked again because expanding the mask anew can yield an empty name.
  if (LogFileName.empty()) return;
  std::string block;
  logfile::AnsiLine(block, TrimRight(Lines.Text()));
  try {
    logfile::Append(LogFile, LogFileName, block);
  } catch (const EInOutError&) {
    logfile::RetryAppend(LogFile, LogFileName, block);
  }
}
