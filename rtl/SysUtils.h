// Exceptions and small text routines of the run-time library, as the kit's code uses them.
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

// The root of every error the kit raises: a class name and a message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }
  virtual std::string ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

#define RTL_EXCEPTION_CLASS(Name, Base)                                  \
  class Name : public Base {                                             \
   public:                                                               \
    using Base::Base;                                                    \
    std::string ClassName() const override { return #Name; }             \
  };

RTL_EXCEPTION_CLASS(EConvertError, Exception)
RTL_EXCEPTION_CLASS(EListError, Exception)
RTL_EXCEPTION_CLASS(EAbstractError, Exception)
RTL_EXCEPTION_CLASS(EOutOfMemory, Exception)
RTL_EXCEPTION_CLASS(EXMLDocError, Exception)
RTL_EXCEPTION_CLASS(EFCreateError, Exception)
RTL_EXCEPTION_CLASS(EFOpenError, Exception)
RTL_EXCEPTION_CLASS(EVariantTypeCastError, Exception)

// An input/output error of a text file: the run-time error code and its text
// ("File not found", "File access denied", for a code of the system its text, else "I/O error <code>").
class EInOutError : public Exception {
 public:
  explicit EInOutError(std::string message, int errorCode = 0)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  std::string ClassName() const override { return "EInOutError"; }
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};
// The run-time library's text for an input/output error code.
std::string InOutErrorMessage(int errorCode);
[[noreturn]] void RaiseInOutError(int errorCode);

// A failed system call: the Windows error code and its message.
class EOSError : public Exception {
 public:
  EOSError(std::uint32_t code, std::string message) : Exception(std::move(message)), code_(code) {}
  std::string ClassName() const override { return "EOSError"; }
  std::uint32_t ErrorCode() const { return code_; }

 private:
  std::uint32_t code_;
};


// ---------------------------------------------------------------- system errors
// The system's message for a Windows error code ("The system cannot find the file specified.").
std::string SysErrorMessage(std::uint32_t code);
// EOSError for winhost::LastError(): "System Error.  Code: <n>.\r\n<message>".
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(std::uint32_t code);

// ---------------------------------------------------------------- texts
// Trimming cuts every character up to and including the blank (bytes 0..32).
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string UpperCase(const std::string& s);      // ASCII letters only
std::string LowerCase(const std::string& s);      // ASCII letters only
std::string AnsiUpperCase(const std::string& s);  // 8-bit letters too (Windows-1252 upper case)
int CompareText(const std::string& a, const std::string& b);  // ASCII, letter case ignored
bool SameText(const std::string& a, const std::string& b);
bool AnsiSameText(const std::string& a, const std::string& b);
std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to);
std::string QuotedStr(const std::string& s);  // 'it''s'

// ---------------------------------------------------------------- numbers
std::string IntToStr(std::int64_t value);
// Decimal with optional sign, or hexadecimal after "$" or "0x"; no blanks.
// EConvertError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& s);
std::int64_t StrToInt64(const std::string& s);
std::int32_t StrToIntDef(const std::string& s, std::int32_t fallback);
bool TryStrToInt(const std::string& s, std::int32_t& value);
bool TryStrToInt64(const std::string& s, std::int64_t& value);

// ---------------------------------------------------------------- Format
// One argument of Format: an integer, a floating-point number or a text.
struct TVarRec {
  enum Kind { kInt, kFloat, kString };
  Kind kind = kInt;
  std::int64_t i = 0;
  double f = 0;
  std::string s;

  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  TVarRec(T v) : kind(kInt), i(static_cast<std::int64_t>(v)) {}  // NOLINT
  TVarRec(double v) : kind(kFloat), f(v) {}                      // NOLINT
  TVarRec(const char* v) : kind(kString), s(v) {}                // NOLINT
  TVarRec(std::string v) : kind(kString), s(std::move(v)) {}     // NOLINT
};
// The run-time library's Format: "%[index:][-][width][.precision]type", types d u x X s f e g n m p
// and "%%"; "*" takes width or precision from the arguments. A specifier that does not fit its
// argument, or a missing argument, raises EConvertError
// "Format '<format>' invalid or incompatible with argument".
std::string FormatArgs(const std::string& format, const std::vector<TVarRec>& args);
template <typename... A>
std::string Format(const std::string& format, const A&... args) {
  return FormatArgs(format, std::vector<TVarRec>{TVarRec(args)...});
}

// ---------------------------------------------------------------- dates
// Days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;
TDateTime Now();  // local time, milliseconds included
TDateTime Date();
TDateTime EncodeDate(int year, int month, int day);  // EConvertError on an invalid date
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// Date-time format codes: yyyy (yy) the year, m/mm the month (the minutes right after an hour
// code), d/dd the day, h/hh the hour on 24 hours, n/nn the minutes, s/ss the seconds, z/zzz the
// milliseconds; the doubled forms with leading zeros. Text between quotes (' or ") is copied
// without the quotes; every other character is copied.
std::string FormatDateTime(const std::string& format, TDateTime value);
// The same text added to out (the file loggers lay out a line in one string).
void AppendDateTime(std::string& out, const std::string& format, TDateTime value);

// ---------------------------------------------------------------- file names (Windows)
std::string ExtractFilePath(const std::string& fileName);  // up to and including the last "\" or ":"
std::string ExtractFileDir(const std::string& fileName);   // same without the trailing "\" (but "C:\")
std::string ExtractFileName(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);   // ".txt"; empty without a dot
std::string ChangeFileExt(const std::string& fileName, const std::string& extension);
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
std::string ExpandFileName(const std::string& fileName);  // full path against the current folder
bool FileExists(const std::string& fileName);
bool DirectoryExists(const std::string& dirName);
bool DeleteFile(const std::string& fileName);
bool RenameFile(const std::string& oldName, const std::string& newName);  // never replaces
bool ForceDirectories(const std::string& dirName);
std::string GetCurrentDir();
