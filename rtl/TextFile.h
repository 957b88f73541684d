// Text files as the run-time library opens them: bound to a Windows path, then created
// empty (Rewrite) or continued (Append), written, closed. The bytes written are the
// caller's, unchanged. Failures raise EInOutError with the run-time error code
// (2 "File not found", 3 "Invalid filename", 5 "File access denied", ...).
#pragma once

#include <string>

#include "winhost/winhost.h"

class TextFile {
 public:
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Assign(const std::string& winPath);  // AssignFile
  void Rewrite();                            // create or empty, open for writing
  void Append();                             // open an existing file at its end
  void AppendOrCreate();                     // open at its end, created when missing, never emptied
  void Write(const std::string& bytes);      // buffered until Close
  void WriteLn(const std::string& bytes) { Write(bytes + "\r\n"); }
  // CloseFile: writes the buffer out. A file opened at its end that cannot take the
  // whole buffer is cut back to where it ended: no part of it stays.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Name() const { return winPath_; }

 private:
  void Open(int flags);
  std::string winPath_;
  std::string buffer_;
  int fd_ = -1;
  bool atEnd_ = false;  // opened at its end (Append, AppendOrCreate)
};
