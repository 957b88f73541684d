// settings.txt: the settings of the system, read and written.
#include <cctype>
#include <string_view>

#include "winhost/internal.h"

namespace winhost {
namespace {

using detail::kByteOrderMark;

// The file's lines after its byte-order mark; CR LF, LF or CR alone ends a line.
std::vector<std::string> SettingsLines(std::string_view text, bool& byteOrderMark) {
  // The mark is stripped before splitting so it never becomes part of the first line's name, and
  // byteOrderMark tells a writer to put it back.
  byteOrderMark = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (byteOrderMark) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // A final line end adds no empty last line: "a=1\n" gives one line. "a\r\n\r\nb" gives "a", "",
  // "b".
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    // Only CR followed by LF is folded into one end; LF followed by CR counts as two, so "a\n\rb"
    // reads as "a", "", "b".
    if (pos < text.size() && text[pos] == '\r') {
      ++pos;
      if (pos < text.size() && text[pos] == '\n') ++pos;  // CR LF is one line end
    } else if (pos < text.size()) {
      ++pos;  // LF
    }
  }
  return lines;
}

// Only the first byte is tested, so a line of blanks, or " # x", is not a comment. Having no "=",
// such a line is rejected by SystemSetting.
bool IsComment(const std::string& line) { return line.empty() || line[0] == '#' || line[0] == ';'; }

// The known name that begins the line (after blanks), as the reader spells it; "".
std::string KnownNameOf(const std::string& line, const std::vector<std::string>& knownNames) {
  // Leading blanks and tabs are skipped; a line holding only blanks names nothing.
  std::size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = b;
  while (e < line.size() && (std::isalnum(static_cast<unsigned char>(line[e])) || line[e] == '_')) ++e;
  const std::string_view word = std::string_view(line).substr(b, e - b);
  for (const std::string& known : knownNames)
    if (!word.empty() && detail::EqualNoCase(word, known)) return known;
  return "";
}

std::string LineErrorText(const std::string& file, std::size_t line, const std::string& setting) {
  return "line " + std::to_string(line) + " of " + file + (setting.empty() ? "" : " (setting " + setting + ")") +
         " is not of the form <NAME>=<value>";
}

}  // namespace

// The base is built first, so LineErrorText reads file and setting before they are moved into the
// members.
SettingsLineError::SettingsLineError(std::string file, std::size_t line, std::string setting)
    : WinError(kErrorInvalidData, LineErrorText(file, line, setting)),
      file_(std::move(file)),
      line_(line),
      setting_(std::move(setting)) {}

std::string SystemSettingsFile() { return detail::PrefixFile("settings.txt"); }

std::optional<std::string> SystemSetting(const std::string& name, const std::vector<std::string>& knownNames) {
  const std::string file = SystemSettingsFile();
  std::string text;
  // When ReadMachineFile reports failure, the answer is nullopt and no line is examined.
  if (!detail::ReadMachineFile(file, text)) return std::nullopt;
  bool byteOrderMark = false;
  std::optional<std::string> value;
  std::size_t lineNo = 0;
  // Every line is checked even after a match, so a malformed line later in the file still throws.
  // A later matching line overwrites value, so the last one counts.
  for (const std::string& line : SettingsLines(text, byteOrderMark)) {
    ++lineNo;
    if (IsComment(line)) continue;
    const std::size_t eq = line.find('=');
    // eq == 0 rejects an empty name such as "=x". LastError is set before the throw.
    if (eq == std::string::npos || eq == 0) {
      detail::SetLastError(kErrorInvalidData);
      throw SettingsLineError(file, lineNo, KnownNameOf(line, knownNames));
    }
    // The value is everything after the first "=", so "Pw=a=b" gives "a=b". A blank before "="
    // belongs to the name, so "Pw =x" does not match "Pw".
    if (detail::EqualNoCase(std::string_view(line).substr(0, eq), name)) value = line.substr(eq + 1);
  }
  return value;
}

void SetSystemSetting(const std::string& name, const std::string& value) {
  // These checks make the written line read back as this very name, never as a comment, a
  // continuation or a second line.
  if (name.empty() || name.find_first_of("=\r\n#;") != std::string::npos || name[0] == ' ' ||
      name[0] == '\t' || name.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ||
      value.find_first_of("\r\n") != std::string::npos) {
    detail::SetLastError(kErrorInvalidParameter);
    throw WinError(kErrorInvalidParameter, "invalid system setting " + name);
  }
  // The lock object covers the read, the rewrite and the write below.
  detail::PrefixFileLock lock("settings.lock");
  const std::string file = SystemSettingsFile();
  std::string text;
  detail::ReadMachineFile(file, text);  // a file that cannot be read is never replaced
  bool byteOrderMark = false;
  std::string out;
  bool done = false;
  // Comments and malformed lines are copied unchanged, each ended by "\n"; CR LF and CR ends
  // become LF.
  for (const std::string& line : SettingsLines(text, byteOrderMark)) {
    const std::size_t eq = line.find('=');
    // The first line of the name is replaced in place and later ones are dropped. For example,
    // "A=1\nB=2\na=3" with ("A","9") becomes "A=9\nB=2\n".
    if (!IsComment(line) && eq != std::string::npos && detail::EqualNoCase(std::string_view(line).substr(0, eq), name)) {
      if (!done) out += name + "=" + value + "\n";
      done = true;
      continue;
    }
    out += line + "\n";
  }
  // The mark goes back in front only when the file had one.
  if (byteOrderMark) out.insert(0, kByteOrderMark);
  // A name not yet present is appended as the last line.
  if (!done) out += name + "=" + value + "\n";
  // The file holds the site's passwords: only its owner (the administrator) reads it.
  detail::WriteHostFileAtomic(file, out, false, 0600);
}

}  // namespace winhost
