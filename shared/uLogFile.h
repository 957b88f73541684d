// What the file logger and the memory logger share: their log file, opened and closed
// around each write, its name made absolute against the program's folder.
#pragma once

#include <string>

#include "rtl/TextFile.h"

class TStrings;
class TCriticalSection;
class EInOutError;

namespace logfile {

// The name of option line Index (text before the first "="; the whole line without one).
std::string OptionName(const TStrings& Options, int Index);

// Binds the file and opens it for appending when doAppend holds and it exists, else
// creates it empty.
void OpenForWriting(TextFile& file, const std::string& winPath, bool doAppend);

// The bytes of a line in the file, in place of what bytes held: the text (UTF-8) in
// Windows-1252, then "\r\n".
void AnsiLine(std::string& bytes, const std::string& text);

// Appends the bytes: open for appending, write, close.
void Append(TextFile& file, const std::string& winPath, const std::string& bytes);

// The retry after an input/output error: the file is bound again and the bytes written,
// continuing the file when it still exists and creating it when it has vanished; what
// it holds is never emptied.
void RetryAppend(TextFile& file, const std::string& winPath, const std::string& bytes);

// Why a write of the log failed, in the system's words ("There is not enough space on
// the disk."): the system's text for the error's code, else the error's own text.
std::string Reason(const EInOutError& error);

// SetFileName of both loggers: N made absolute against the running program's folder;
// when it is a new name (letter case ignored) it becomes current and the file is
// opened once (under lock when given) and closed. On failure the current name is
// emptied and the error raised again.
void SetFileName(TextFile& file, std::string& current, const std::string& name, bool doAppend,
                 TCriticalSection* lock);

}  // namespace logfile
