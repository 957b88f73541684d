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
  return line.substr(0, line.find('='));
}

void OpenForWriting(TextFile& file, const std::string& winPath, bool doAppend) {
  file.Assign(winPath);
  if (doAppend && winhost::FileExists(winPath))
    file.Append();
  else
    file.Rewrite();
}

namespace {

// The Windows-1252 bytes of a line. A log line is mostly ASCII, which is the same in
// both: only the runs of other characters go through the conversion (a UTF-8 sequence
// never holds an ASCII byte, so cutting at them converts exactly as the whole text).
std::string AnsiBytes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = i;
    while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
    out.append(text, i, j - i);
    i = j;
    while (j < text.size() && static_cast<unsigned char>(text[j]) >= 0x80) ++j;
    if (j > i) out += winhost::Utf8ToAnsi(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

void Append(TextFile& file, const std::string& winPath, const std::string& text) {
  file.Assign(winPath);
  file.Append();
  file.Write(AnsiBytes(text));
  file.Close();
}

void Rewrite(TextFile& file, const std::string& winPath, const std::string& text) {
  OpenForWriting(file, winPath, true);
  file.Write(AnsiBytes(text));
  file.Close();
}

void SetFileName(TextFile& file, std::string& current, const std::string& name, bool doAppend,
                 TCriticalSection* lock) {
  if (SameText(name, current)) return;
  std::string absolute = GlobalFile().GetAbsoluteFileName(name, ExtractFilePath(winhost::ProgramFile()));
  if (SameText(absolute, current)) return;
  current = absolute;
  try {
    std::unique_lock<TCriticalSection> guard;
    if (lock) guard = std::unique_lock<TCriticalSection>(*lock);
    OpenForWriting(file, absolute, doAppend);
    file.Close();
  } catch (...) {
    current.clear();
    throw;
  }
}

}  // namespace logfile
