/*
 * Helpers both file-writing loggers call: option names, a line encoded into a reused buffer,
 * appends that open, write and close, the wording of a write error, and a change of file name that
 * checks the file opens.
 */
#include "shared/uLogFile.h"

#include <mutex>

#include "rtl/Classes.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"
#include "shared/Global_File.h"
#include "winhost/winhost.h"

namespace logfile {

std::string OptionName(const TStrings& Options, int Index) {
  std::string line = Options.Get(Index);
  // find gives npos when there is no '=', and substr up to npos keeps the whole line.
  return line.substr(0, line.find('='));
}

void OpenForWriting(TextFile& file, const std::string& winPath, bool doAppend) {
  file.Assign(winPath);
  if (doAppend && winhost::FileExists(winPath))
    file.Append();
  else
    file.Rewrite();
}

void AnsiLine(std::string& bytes, const std::string& text) {
  bytes.clear();
  bytes.reserve(text.size() + 2);
  winhost::AppendAnsi(bytes, text);
  bytes += "\r\n";
}

void Append(TextFile& file, const std::string& winPath, const std::string& bytes) {
  file.Assign(winPath);
  file.Append();
  file.Write(bytes);
  file.Close();
}

void RetryAppend(TextFile& file, const std::string& winPath, const std::string& bytes) {
  file.Assign(winPath);
  file.AppendOrCreate();
  file.Write(bytes);
  file.Close();
}

std::string Reason(const EInOutError& error) {
  // 100 to 106 are the run-time library's own codes; the others are the system's.
  const int code = error.ErrorCode();
  if (code <= 0 || (code >= 100 && code <= 106)) return error.Message();
  return SysErrorMessage(static_cast<std::uint32_t>(code));
}

void SetFileName(TextFile& file, std::string& current, const std::string& name, bool doAppend,
                 TCriticalSection* lock) {
  // Compared before and after making it absolute, so neither the same name given again nor a
  // relative spelling of the current path reopens the file.
  if (SameText(name, current)) return;
  std::string absolute = GlobalFile().GetAbsoluteFileName(name, ExtractFilePath(winhost::ProgramFile()));
  if (SameText(absolute, current)) return;
  current = absolute;
  try {
    std::unique_lock<TCriticalSection> guard;
    // Without a lock the unique_lock stays empty and holds nothing, so the file is opened
    // unguarded.
    if (lock) guard = std::unique_lock<TCriticalSection>(*lock);
    OpenForWriting(file, absolute, doAppend);
    file.Close();
  } catch (...) {
    current.clear();
    throw;
  }
}

}  // namespace logfile
