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
  if (Disabled) return;
  if (LogFileName.empty()) throw Exception("Le fichier n'a pas été assigné au FileLogger");
  if (DateInMask) SetFileName(GlobalFile().ExpandFileMask(Mask, DateInMask));
  try {
    std::lock_guard<TCriticalSection> guard(Lock);
    logfile::AnsiLine(LineBytes, Line);
    logfile::Append(LogFile, LogFileName, LineBytes);
    return;
  } catch (const EInOutError&) {
    Disabled = true;
  } catch (...) {
    Disabled = true;
    throw;
  }
  std::lock_guard<TCriticalSection> guard(Lock);
  logfile::AnsiLine(LineBytes, Line);
  logfile::Rewrite(LogFile, LogFileName, LineBytes);
  Disabled = false;
}
