#include "shared/uFileLogger.h"

#include <mutex>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "shared/uLogFile.h"
#include "winhost/winhost.h"

TFileLogger::TFileLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* aOptions,
                         bool aInsertTime, const std::string& aFormatDateTime, bool aInsertNiveauLog)
    : TLogger(aNiveauMax, aLogSpecifique, aOptions, aInsertTime, aFormatDateTime, aInsertNiveauLog) {
  if (aOptions == nullptr) return;
  std::string renameTo;
  std::string fileName;
  for (int i = 0; i < aOptions->Count(); ++i) {
    std::string name = logfile::OptionName(*aOptions, i);
    if (name == "RenameFileTo") {
      renameTo = GlobalFile().ExpandFileMask(OptionValue(*aOptions, i));
    } else if (name == "DoAppend") {
      DoAppend = OptionIsTrue(OptionValue(*aOptions, i));
    } else if (name == "FileName") {
      Mask = OptionValue(*aOptions, i);
      fileName = GlobalFile().ExpandFileMask(Mask, DateInMask);
    }
  }
  // The previous log is set aside before the new one is opened; a rename that fails
  // (the target exists, say) leaves the old file to be emptied or continued.
  if (!renameTo.empty() && !fileName.empty()) {
    try {
      if (winhost::FileExists(fileName)) RenameFile(fileName, renameTo);
    } catch (const std::exception&) {
    }
  }
  SetFileName(fileName);
}

void TFileLogger::SetFileName(const std::string& FileName) {
  logfile::SetFileName(LogFile, LogFileName, FileName, DoAppend, &Lock);
}

void TFileLogger::WriteLine(const std::string& Line) {
  if (LogFileName.empty()) throw Exception("Le fichier n'a pas été assigné au FileLogger");
  if (DateInMask) {
    // A new dated file that cannot be made loses this line; the next one tries it again.
    const std::string current = LogFileName;
    try {
      SetFileName(GlobalFile().ExpandFileMask(Mask, DateInMask));
    } catch (const EInOutError& e) {
      LogFileName = current;
      ++LostLines;
      LostReason = logfile::Reason(e);
      return;
    }
  }
  std::lock_guard<TCriticalSection> guard(Lock);
  logfile::AnsiLine(LineBytes, Line);
  if (LostLines > 0) {
    std::string note;
    LayOut(note, std::to_string(LostLines) + " ligne(s) du journal perdue(s) : le fichier " + LogFileName +
                     " n'a pas pu être écrit (" + LostReason + ")",
           50);
    std::string noteBytes;
    logfile::AnsiLine(noteBytes, note);
    LineBytes.insert(0, noteBytes);
  }
  try {
    logfile::Append(LogFile, LogFileName, LineBytes);
  } catch (const EInOutError&) {
    // Once more, the file made again when it has vanished, never emptied.
    try {
      logfile::RetryAppend(LogFile, LogFileName, LineBytes);
    } catch (const EInOutError& e) {
      ++LostLines;
      LostReason = logfile::Reason(e);
      return;
    }
  }
  LostLines = 0;
  LostReason.clear();
}
