/*
 * Implements the run-time library's helpers: error texts and the exceptions that carry them,
 * trimming and letter case for text, integer parsing, Format, TDateTime dates and times, and
 * Windows file name pieces. Every integer conversion goes through TryStrToInt64, and the Try form
 * decides whether the caller gets a value, a default or an EConvertError. A TDateTime passes
 * through ToMilliseconds into the date and time splitters that DecodeDate, DecodeTime and
 * AppendDateTime share. Now and the date splitter each keep a per-thread cache of their last
 * answer. File and folder calls hand the work to winhost.
 */
#include "rtl/SysUtils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "winhost/winhost.h"

// ---------------------------------------------------------------- errors

namespace {
// The system's text of a Windows error code; nullptr for a code it has none for here.
const char* SystemErrorText(std::uint32_t code) {
  // Only the codes listed here get a text; each caller decides what to say for the rest.
  switch (code) {
    case 0: return "The operation completed successfully.";
    case 2: return "The system cannot find the file specified.";
    case 3: return "The system cannot find the path specified.";
    case 5: return "Access is denied.";
    case 13: return "The data is invalid.";
    case 32: return "The process cannot access the file because it is being used by another process.";
    case 80: return "The file exists.";
    case 87: return "The parameter is incorrect.";
    case 109: return "The pipe has been ended.";
    case 112: return "There is not enough space on the disk.";
    case 145: return "The directory is not empty.";
    case 161: return "The specified path is invalid.";
    case 183: return "Cannot create a file when that file already exists.";
    case 1117: return "The request could not be performed because of an I/O device error.";
    default: return nullptr;
  }
}
}  // namespace

// Run-time I/O codes are looked up first, so for 2, 3 and 5 the short run-time text wins over the
// Windows one.
std::string InOutErrorMessage(int errorCode) {
  switch (errorCode) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric input";
    default: break;
  }
  // A Windows error passed on as the code (the disk full, a device error): its text.
  if (const char* text = SystemErrorText(static_cast<std::uint32_t>(errorCode))) return text;
  // An unknown code such as 999 gives "I/O error 999".
  return "I/O error " + std::to_string(errorCode);
}

void RaiseInOutError(int errorCode) { throw EInOutError(InOutErrorMessage(errorCode), errorCode); }

std::string SysErrorMessage(std::uint32_t code) {
  if (const char* text = SystemErrorText(code)) return text;
  return "Unknown error " + std::to_string(code) + ".";
}

void RaiseLastOSError(std::uint32_t code) {
  // For code 5 the message reads "System Error.  Code: 5.", then CR LF, then "Access is denied.".
  throw EOSError(code, "System Error.  Code: " + std::to_string(code) + ".\r\n" + SysErrorMessage(code));
}

void RaiseLastOSError() { RaiseLastOSError(winhost::LastError()); }

// ---------------------------------------------------------------- texts

namespace {
// Every byte up to the space counts as blank, control characters included. Bytes above 0x7F do
// not, since the comparison is unsigned.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Only a to z change; 8-bit letters are left to the ANSI functions.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string TrimRight(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return s.substr(0, n);
}

std::string Trim(const std::string& s) { return TrimRight(TrimLeft(s)); }

std::string UpperCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

std::string LowerCase(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string AnsiUpperCase(const std::string& s) { return winhost::AnsiUpper(s); }

// Orders byte by byte after ASCII upper-casing, so "abc" equals "ABC". When one text is a prefix
// of the other, the shorter one sorts first: "ab" comes before "abc".
int CompareText(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(const std::string& a, const std::string& b) {
  // Checking the lengths first skips the byte loop for texts of different size.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool AnsiSameText(const std::string& a, const std::string& b) {
  // Exact equality returns before the two upper-case copies are made.
  return a == b || AnsiUpperCase(a) == AnsiUpperCase(b);
}

std::string StringReplaceAll(const std::string& s, const std::string& from, const std::string& to) {
  // An empty pattern returns the text unchanged, since searching for it would never advance.
  if (from.empty()) return s;
  std::string r;
  std::size_t pos = 0;
  // Matches are found left to right without overlap: replacing "aa" in "aaa" gives the replacement
  // followed by "a".
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size())
    r.append(s, pos, hit - pos).append(to);
  return r.append(s, pos, std::string::npos);
}

// Each quote is doubled inside single quotes: it's becomes 'it''s'.
std::string QuotedStr(const std::string& s) { return "'" + StringReplaceAll(s, "'", "''") + "'"; }

// ---------------------------------------------------------------- numbers

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// Accepts an optional sign, then decimal digits, or hex digits after "$" or "0x". No blanks are
// allowed. value is changed only on success.
bool TryStrToInt64(const std::string& s, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Nothing after the sign and prefix, as in "-" or "$", is not a number.
  if (i >= s.size()) return false;
  // Accumulated as a negative number so that the smallest value fits.
  std::int64_t acc = 0;
  const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Fails before acc * base - d could go below the lowest int64.
    if (acc < (lowest + d) / base) return false;
    acc = acc * base - d;
  }
  if (!negative) {
    // Only the negative side reaches -2^63, so "9223372036854775808" fails here while
    // "-9223372036854775808" passes. For "$1F", acc goes 0, -1, -31 and ends as 31.
    if (acc == lowest) return false;
    acc = -acc;
  }
  value = acc;
  return true;
}

bool TryStrToInt(const std::string& s, std::int32_t& value) {
  std::int64_t v;
  // 64-bit values outside the 32-bit range fail rather than being cut: "2147483648" is rejected.
  if (!TryStrToInt64(s, v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

namespace {
[[noreturn]] void InvalidInteger(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}
}  // namespace

std::int32_t StrToInt(const std::string& s) {
  std::int32_t v;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

std::int64_t StrToInt64(const std::string& s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

// Any text that does not parse, the empty one included, gives fallback.
std::int32_t StrToIntDef(const std::string& s, std::int32_t fallback) {
  std::int32_t v;
  return TryStrToInt(s, v) ? v : fallback;
}

// ---------------------------------------------------------------- Format

namespace {

[[noreturn]] void FormatError(const std::string& format) {
  throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

// Pads with spaces on the right for left alignment, otherwise on the left. A text already that
// wide is returned whole. Width 5 turns "42" into "   42".
std::string Pad(const std::string& text, int width, bool left) {
  if (width <= 0 || static_cast<int>(text.size()) >= width) return text;
  std::string fill(static_cast<std::size_t>(width) - text.size(), ' ');
  return left ? text + fill : fill + text;
}

// Walks the digits from the end, putting a comma before every third one: "1234567" becomes
// "1,234,567".
std::string GroupThousands(const std::string& digits) {
  std::string r;
  int count = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count > 0 && count % 3 == 0) r.insert(r.begin(), ',');
    r.insert(r.begin(), *it);
    ++count;
  }
  return r;
}

}  // namespace

std::string FormatArgs(const std::string& format, const std::vector<TVarRec>& args) {
  std::string out;
  std::size_t next = 0;
  std::size_t i = 0;
  // Reads a count from decimal digits, or, for '*', from the next argument, which must be an
  // integer. Returns whether a count was found.
  auto readNumber = [&](int& n) -> bool {
    if (i < format.size() && format[i] == '*') {
      ++i;
      if (next >= args.size() || args[next].kind != TVarRec::kInt) FormatError(format);
      n = static_cast<int>(args[next++].i);
      return true;
    }
    bool any = false;
    n = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      // A count over 100000 stops before n * 10 can overflow int.
      if (n > 100000) FormatError(format);
      n = n * 10 + (format[i++] - '0');
      any = true;
    }
    return any;
  };
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= format.size()) FormatError(format);
    // "%%" gives one percent sign and uses no argument.
    if (format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index:]
    std::size_t save = i;
    int n = 0;
    // Digits followed by ':' set the argument index: "%1:s" formats args[1], and later specs
    // without an index go on from there. Without the ':', the digits are read again below as the
    // width.
    if (readNumber(n) && i < format.size() && format[i] == ':') {
      next = static_cast<std::size_t>(n);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    readNumber(width);
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A '.' with no digits after it means precision 0.
      if (!readNumber(precision)) precision = 0;
    }
    // A spec cut off at the end of the format, or one that needs more arguments than were given,
    // raises EConvertError.
    if (i >= format.size() || next >= args.size()) FormatError(format);
    // The type letter is read without regard to case; only an upper-case X asks for upper-case hex
    // digits.
    char type = static_cast<char>(AsciiLower(format[i]));
    bool upperHex = format[i] == 'X';
    ++i;
    const TVarRec& a = args[next++];
    std::string text;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (a.kind != TVarRec::kInt) FormatError(format);
        std::int64_t v = a.i;
        bool negative = false;
        std::string digits;
        if (type == 'x') {
          char buf[32];
          // Hex shows the 64-bit pattern: -1 prints as sixteen f characters.
          std::snprintf(buf, sizeof buf, upperHex ? "%llX" : "%llx",
                        static_cast<unsigned long long>(v));
          digits = buf;
        } else if (type == 'u') {
          // u shows the low 32 bits as unsigned: -1 prints as 4294967295.
          digits = std::to_string(static_cast<std::uint32_t>(v));
        } else {
          negative = v < 0;
          digits = negative ? std::to_string(v).substr(1) : std::to_string(v);
        }
        // Precision pads the digits with zeros, but not the sign: "%.3d" of -7 gives "-007".
        if (precision > static_cast<int>(digits.size()))
          digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
        text = (negative ? "-" : "") + digits;
        break;
      }
      case 's':
        if (a.kind != TVarRec::kString) FormatError(format);
        text = a.s;
        // For s, precision is a maximum length: "%.2s" of "abc" gives "ab".
        if (precision >= 0 && static_cast<std::size_t>(precision) < text.size())
          text.resize(static_cast<std::size_t>(precision));
        break;
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        if (a.kind == TVarRec::kString) FormatError(format);
        double v = a.kind == TVarRec::kFloat ? a.f : static_cast<double>(a.i);
        // Without a precision, f, n and m show 2 decimals, and e and g show 15 significant digits.
        int prec = precision < 0 ? 2 : precision;
        char buf[512];
        if (type == 'e') std::snprintf(buf, sizeof buf, "%.*E", precision < 0 ? 15 : prec, v);
        else if (type == 'g') std::snprintf(buf, sizeof buf, "%.*G", precision < 0 ? 15 : prec, v);
        else std::snprintf(buf, sizeof buf, "%.*f", std::min(prec, 18), v);
        text = buf;
        // n and m add thousands commas to the integer part only: 1234567.891 gives "1,234,567.89".
        if (type == 'n' || type == 'm') {
          bool negative = !text.empty() && text[0] == '-';
          std::string body = negative ? text.substr(1) : text;
          std::size_t dot = body.find('.');
          std::string intPart = body.substr(0, dot);
          text = (negative ? "-" : "") + GroupThousands(intPart) +
                 (dot == std::string::npos ? "" : body.substr(dot));
        }
        break;
      }
      case 'p': {
        if (a.kind != TVarRec::kInt) FormatError(format);
        char buf[32];
        // p prints at least eight upper-case hex digits: 255 gives "000000FF".
        std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(a.i));
        text = buf;
        break;
      }
      default:
        FormatError(format);
    }
    // Width is applied last, after the sign and precision, and never cuts the text.
    out += Pad(text, width, left);
  }
  return out;
}

// ---------------------------------------------------------------- dates

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; EncodeDate checks that before calling.
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the civil date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Counts years from March, so February's extra day falls at the end of the counting year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // The inverse of DaysFromCivil: day 0 gives 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr std::int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a TDateTime

// Milliseconds since 1899-12-30, the way the run-time library rounds a TDateTime.
std::int64_t ToMilliseconds(TDateTime value) {
  // NaN, infinities and values beyond 3e6 days either way raise the date error before the
  // multiply. The result is rounded to the nearest millisecond: 0.75 gives 64800000.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) throw EConvertError("Invalid argument to date encode");
  return std::llround(value * static_cast<double>(kMsPerDay));
}

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    throw EConvertError("Invalid argument to date encode");
  // 1970-01-01 gives 0 + 25569 = 25569, and 2000-01-01 gives 10957 + 25569 = 36526.
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDays);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999)
    throw EConvertError("Invalid argument to time encode");
  // The time of day as a fraction of a day: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
  return static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
         static_cast<double>(kMsPerDay);
}

namespace {
void DateOfMilliseconds(std::int64_t ms, int& year, int& month, int& day) {
  // Rounds the day down for negative values too: ms = -1 gives day -1, not 0.
  std::int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  // The day of the last date asked for is kept: the stamps of a log are mostly of one day.
  thread_local std::int64_t lastDays = std::numeric_limits<std::int64_t>::min();
  thread_local int lastYear = 0, lastMonth = 0, lastDay = 0;
  // The conversion runs only when the day differs from this thread's last one; threads never share
  // the cache.
  if (days != lastDays) {
    CivilFromDays(days - kUnixEpochDays, lastYear, lastMonth, lastDay);
    lastDays = days;
  }
  year = lastYear;
  month = lastMonth;
  day = lastDay;
}

void TimeOfMilliseconds(std::int64_t ms, int& hour, int& minute, int& second, int& millisecond) {
  // Wraps a negative remainder into the day: -1 ms gives 23:59:59.999.
  ms %= kMsPerDay;
  if (ms < 0) ms += kMsPerDay;
  millisecond = static_cast<int>(ms % 1000);
  second = static_cast<int>(ms / 1000 % 60);
  minute = static_cast<int>(ms / 60000 % 60);
  hour = static_cast<int>(ms / 3600000);
}
}  // namespace

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DateOfMilliseconds(ToMilliseconds(value), year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  TimeOfMilliseconds(ToMilliseconds(value), hour, minute, second, millisecond);
}

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  // The local time of a second is worked out once: programs ask for the time of every
  // log line, many in the same second.
  thread_local std::time_t lastSecs = -1;
  thread_local std::tm local{};
  thread_local TDateTime date = 0;
  if (secs != lastSecs) {
    // localtime_r runs only when the second changes. Within one second, the cached date and fields
    // are reused with the new milliseconds.
    localtime_r(&secs, &local);
    date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    lastSecs = secs;
  }
  // A leap second, tm_sec 60, is shown as 59, because EncodeTime rejects 60.
  return date + EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms % 1000));
}

// floor drops the time of day: 36526.75 gives 36526.
TDateTime Date() { return std::floor(Now()); }

namespace {
// The two digits of every number below 100, one after the other.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr char kLogStamp[] = "yyyy-mm-dd hh:nn:ss.zzz";
}  // namespace

void AppendDateTime(std::string& out, const std::string& format, TDateTime value) {
  int year, month, day, hour, minute, second, msec;
  // Both splitters take the same rounded millisecond count, so the date and the time agree for a
  // value close to midnight.
  const std::int64_t ms = ToMilliseconds(value);
  DateOfMilliseconds(ms, year, month, day);
  TimeOfMilliseconds(ms, hour, minute, second, msec);
  // The stamp of the log lines is laid out directly: every line logged has one.
  if (format.size() == sizeof kLogStamp - 1 && year >= 0 && year <= 9999 &&
      std::memcmp(format.data(), kLogStamp, sizeof kLogStamp - 1) == 0) {
    // This path needs the exact text "yyyy-mm-dd hh:nn:ss.zzz" and a year from 0 to 9999, so that
    // year / 100 stays below 100 for the pair table.
    char text[sizeof kLogStamp - 1];
    auto two = [&text](std::size_t at, int v) { std::memcpy(text + at, kPairs + 2 * v, 2); };
    // Each call copies the two digits of a number below 100 from kPairs. The year goes as its
    // hundreds followed by its last two digits.
    two(0, year / 100);
    two(2, year % 100);
    text[4] = '-';
    two(5, month);
    text[7] = '-';
    two(8, day);
    text[10] = ' ';
    two(11, hour);
    text[13] = ':';
    two(14, minute);
    text[16] = ':';
    two(17, second);
    text[19] = '.';
    // Milliseconds are one digit for the hundreds, then a pair for the rest: 45 gives "045".
    text[20] = static_cast<char>('0' + msec / 100);
    two(21, msec % 100);
    out.append(text, sizeof text);
    return;
  }
  // v in at least `digits` digits, zeros in front (of the sign too, for a year before
  // the Christian era).
  auto number = [&out](int v, int digits) {
    char text[16];
    const char* end = std::to_chars(text, text + sizeof text, v).ptr;
    for (auto k = end - text; k < digits; ++k) out += '0';
    out.append(text, static_cast<std::size_t>(end - text));
  };
  bool afterHour = false;
  std::size_t i = 0;
  const std::size_t size = format.size();
  while (i < size) {
    char c = format[i];
    char lc = AsciiLower(c);
    // run counts how many of the same letter follow, without regard to case, so "HH" and "hh" read
    // alike.
    std::size_t run = 1;
    while (i + run < size && AsciiLower(format[i + run]) == lc) ++run;
    switch (lc) {
      case '\'':
      case '"': {
        // Quoted text is copied without its quotes. An unclosed quote copies the rest of the
        // format, and i then passes the end.
        std::size_t end = format.find(c, i + 1);
        if (end == std::string::npos) end = size;
        out.append(format, i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      case 'y':
        // One or two y give the last two digits of the year; three or more give the whole year in
        // at least four digits.
        run <= 2 ? number(year % 100, 2) : number(year, 4);
        afterHour = false;
        break;
      case 'm':
        run = std::min<std::size_t>(run, 2);
        // After an hour, m means minutes: "hh:mm" shows the minute, because ':' and other copied
        // characters do not clear afterHour. A run over two is cut to two, and the rest is read as
        // a new run.
        number(afterHour ? minute : month, static_cast<int>(run));
        afterHour = false;
        break;
      case 'd':
        run = std::min<std::size_t>(run, 2);
        number(day, static_cast<int>(run));
        afterHour = false;
        break;
      case 'h':
        run = std::min<std::size_t>(run, 2);
        number(hour, static_cast<int>(run));
        afterHour = true;
        break;
      case 'n':
        run = std::min<std::size_t>(run, 2);
        number(minute, static_cast<int>(run));
        afterHour = false;
        break;
      case 's':
        run = std::min<std::size_t>(run, 2);
        number(second, static_cast<int>(run));
        afterHour = false;
        break;
      case 'z':
        // Three or more z give milliseconds in three digits; fewer give them unpadded.
        run = run >= 3 ? 3 : 1;
        number(msec, static_cast<int>(run));
        afterHour = false;
        break;
      default:
        // Any other character is copied as it is, the whole run at once.
        out.append(format, i, run);
        break;
    }
    i += run;
  }
}

std::string FormatDateTime(const std::string& format, TDateTime value) {
  std::string out;
  // The format's length plus 8 is reserved up front, so most results fit without the string
  // growing again.
  out.reserve(format.size() + 8);
  AppendDateTime(out, format, value);
  return out;
}

// ---------------------------------------------------------------- file names

namespace {
std::size_t LastDelimiter(const std::string& fileName) {
  // Only backslash and colon end the folder part; a forward slash is an ordinary character here.
  // C:\a\b.txt splits after the last backslash.
  std::size_t p = fileName.find_last_of("\\:");
  return p == std::string::npos ? 0 : p + 1;
}
}  // namespace

std::string ExtractFilePath(const std::string& fileName) { return fileName.substr(0, LastDelimiter(fileName)); }

std::string ExtractFileDir(const std::string& fileName) {
  std::string dir = ExtractFilePath(fileName);
  if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':' && dir[dir.size() - 2] != '\\')
    dir.pop_back();
  return dir;
}

std::string ExtractFileName(const std::string& fileName) { return fileName.substr(LastDelimiter(fileName)); }

std::string ExtractFileExt(const std::string& fileName) {
  std::size_t p = fileName.find_last_of(".\\:");
  // The last dot counts only when it comes after the last delimiter: a.b\c has no extension, and
  // x.tar.gz gives .gz.
  if (p == std::string::npos || fileName[p] != '.') return "";
  return fileName.substr(p);
}

std::string ChangeFileExt(const std::string& fileName, const std::string& extension) {
  std::size_t p = fileName.find_last_of(".\\:");
  // With no extension the new one is appended; otherwise it replaces everything from the dot on.
  if (p == std::string::npos || fileName[p] != '.') return fileName + extension;
  return fileName.substr(0, p) + extension;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // Adds a backslash only when the path does not already end with one; an empty path becomes a
  // single backslash.
  return !path.empty() && path.back() == '\\' ? path : path + "\\";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  return !path.empty() && path.back() == '\\' ? path.substr(0, path.size() - 1) : path;
}

std::string ExpandFileName(const std::string& fileName) { return winhost::FullPath(fileName); }

bool FileExists(const std::string& fileName) { return winhost::FileExists(fileName); }
bool DirectoryExists(const std::string& dirName) { return winhost::DirectoryExists(dirName); }
bool DeleteFile(const std::string& fileName) { return winhost::DeleteFile(fileName); }
bool RenameFile(const std::string& oldName, const std::string& newName) {
  return winhost::MoveFile(oldName, newName);
}

bool ForceDirectories(const std::string& dirName) {
  // An empty name fails. Otherwise the name is made full and its trailing backslash dropped before
  // any check.
  if (dirName.empty()) return false;
  std::string dir = ExcludeTrailingPathDelimiter(ExpandFileName(dirName));
  // A name shorter than three characters, such as a bare drive C:, counts as done, as does a
  // folder that already exists.
  if (dir.size() < 3 || winhost::DirectoryExists(dir)) return true;
  std::string parent = ExtractFilePath(dir);
  // When the path has no shorter parent, success depends only on the folder existing.
  if (parent == dir) return winhost::DirectoryExists(dir);
  // Parents are made first, recursively. A folder that exists after a failed create still counts
  // as success.
  return ForceDirectories(parent) && (winhost::CreateDir(dir) || winhost::DirectoryExists(dir));
}

std::string GetCurrentDir() { return winhost::CurrentDir(); }
