#include "shared/uLogger.h"

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

TLogger::TLogger(std::uint8_t aNiveauMax, std::int32_t aLogSpecifique, const TStrings* /*aOptions*/,
                 bool aInsertTime, const std::string& aFormatDateTime, bool aInsertNiveauLog)
    : NiveauMax(aNiveauMax),
      InsertTime(aInsertTime),
      FormatDateTime(aFormatDateTime),
      LogSpecifique(aLogSpecifique),
      InsertNiveauLog(aInsertNiveauLog) {}

void TLogger::Log(const std::string& Message, std::uint8_t Level, std::int32_t aLogSpecifique) {
  if (LogSpecifique != 0 && LogSpecifique != aLogSpecifique) return;
  if (Level > NiveauMax) return;
  // The line is laid out in one string: every message logged passes here. The thread's
  // string is used again, its room with it, unless a logger logs while writing a line.
  thread_local std::string threadLine;
  thread_local bool threadLineInUse = false;
  std::string ownLine;
  std::string& line = threadLineInUse ? ownLine : threadLine;
  struct InUse {  // until the line is written; a long one does not keep its room
    bool& flag;
    std::string& line;
    const bool was;
    InUse(bool& f, std::string& l) : flag(f), line(l), was(f) { flag = true; }
    ~InUse() {
      flag = was;
      if (line.capacity() > 64 * 1024) std::string().swap(line);
    }
  } inUse(threadLineInUse, line);
  LayOut(line, Message, Level);
  CurrentLevel = Level;
  WriteLine(line);
}

void TLogger::LayOut(std::string& line, const std::string& Message, std::uint8_t Level) const {
  line.clear();
  line.reserve(FormatDateTime.size() + 16 + Message.size());
  if (InsertTime) {
    AppendDateTime(line, FormatDateTime, Now());
    line += ": ";
  }
  if (InsertNiveauLog) {  // "[%3.3d] ": a level is below 256, so always three digits
    const char level[] = {'[', static_cast<char>('0' + Level / 100), static_cast<char>('0' + Level / 10 % 10),
                          static_cast<char>('0' + Level % 10), ']', ' '};
    line.append(level, sizeof level);
  }
  line += Message;
}

std::string OptionValue(const TStrings& Options, int Index) {
  if (Index < 0) return "";
  std::string line = Options.Get(Index);
  std::size_t eq = line.find('=');
  return eq == std::string::npos ? "" : line.substr(eq + 1);
}

bool OptionIsTrue(const std::string& Value) { return Value != "False"; }
