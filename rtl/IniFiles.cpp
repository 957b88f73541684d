/*
 * Reads and changes an INI file held as a vector of lines. Each public method of TIniFile calls
 * the virtual Load to get the lines, finds sections and keys through Content's helpers, and hands
 * any edited lines back to the virtual Save. In TIniFile, Load reads the whole file and Save
 * writes it all back, so every call works on the file as it is at that moment. TMemIniFile reads
 * the file once in its constructor, merging sections of one name, and works on an in-memory copy
 * until UpdateFile writes it out.
 */
#include "rtl/IniFiles.h"

#include <utility>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

// The file as lines (UTF-8), with helpers that find sections and keys in it.
struct TIniFile::Content {
  std::vector<std::string> lines;

  // A line whose first non-blank character is '[' is a header. The name is the trimmed text up to
  // the first ']', or to the line end when there is none: "  [ Main ] ;x" gives "Main", and so
  // does "[Main".
  static bool SectionName(const std::string& line, std::string& name) {
    std::string t = TrimLeft(line);
    if (t.empty() || t[0] != '[') return false;
    std::size_t close = t.find(']');
    name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
  }
  // A key line: not a comment, holds "=", the key being the trimmed text before it.
  static bool KeyLine(const std::string& line, std::string& key, std::string& value) {
    std::string t = TrimLeft(line);
    // Lines starting with ';' are comments. The value is left untrimmed here; CleanValue cleans it
    // when it is read.
    if (t.empty() || t[0] == ';') return false;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = TrimRight(t.substr(0, eq));
    value = t.substr(eq + 1);
    return true;
  }
  // [begin, end) of the lines of the first section of that name (header excluded); npos when absent.
  std::size_t FindSection(const std::string& section, std::size_t& end) const {
    std::string name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Only the first header of a matching name counts. The range ends at the next header of any
      // name, so in TIniFile the keys of a later section with the same name are never reached.
      if (SectionName(lines[i], name) && AnsiSameText(name, Trim(section))) {
        end = i + 1;
        while (end < lines.size() && !SectionName(lines[end], name)) ++end;
        return i + 1;
      }
    }
    return std::string::npos;
  }
  std::size_t FindKey(const std::string& section, const std::string& key, std::string* value) const {
    std::size_t end;
    std::size_t begin = FindSection(section, end);
    if (begin == std::string::npos) return std::string::npos;
    std::string k, v;
    // Returns the index of the first matching key line inside the section, so a repeated key is
    // read and replaced at its first occurrence.
    for (std::size_t i = begin; i < end; ++i)
      if (KeyLine(lines[i], k, v) && AnsiSameText(k, Trim(key))) {
        if (value) *value = v;
        return i;
      }
    return std::string::npos;
  }
  template <typename F>
  void ForEachKey(const std::string& section, F f) const {
    std::size_t end;
    std::size_t begin = FindSection(section, end);
    if (begin == std::string::npos) return;
    std::string k, v;
    for (std::size_t i = begin; i < end; ++i)
      if (KeyLine(lines[i], k, v)) f(k, v);
  }
};

namespace {
// Cuts the blanks, then one pair of matching quotes: ' "a b" ' gives a b. A mismatched pair such
// as "a' stays as it is, and so does a lone quote.
std::string CleanValue(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return v;
}
}  // namespace

TIniFile::TIniFile(const std::string& fileName) {
  // A name with no backslash, slash or colon goes in the Windows folder: "app.ini" becomes that
  // folder plus "\app.ini". Any other name is made a full path.
  if (fileName.find_first_of("\\/:") == std::string::npos)
    fileName_ = IncludeTrailingPathDelimiter(winhost::WindowsDir()) + fileName;
  else
    fileName_ = winhost::FullPath(fileName);
}

TIniFile::~TIniFile() = default;

TIniFile::Content TIniFile::ReadFromDisk() const {
  Content c;
  // A missing file reads as no lines, so every read returns its default and the first write
  // creates the file.
  if (!winhost::FileExists(fileName_)) return c;
  TStringList list;
  // SetText splits at any of the three line ends, so the stored lines hold no CR or LF.
  list.SetText(winhost::EditorTextToUtf8(winhost::ReadFile(fileName_)));
  c.lines = list.Lines();
  return c;
}

void TIniFile::WriteToDisk(const Content& content) const {
  std::string text;
  // Each line gets CR LF, the last one included. The UTF-8 text is converted to the ANSI code page
  // before it is written.
  for (const std::string& line : content.lines) text += line + "\r\n";
  try {
    winhost::WriteFile(fileName_, winhost::Utf8ToAnsi(text));
  } catch (const winhost::WinError& e) {
    throw EIniFileException("Unable to write to " + fileName_ + ": " + SysErrorMessage(e.code()));
  }
}

TIniFile::Content TIniFile::Load() const { return ReadFromDisk(); }

void TIniFile::Save(const Content& content) { WriteToDisk(content); }

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& fallback) const {
  std::string value;
  if (Load().FindKey(section, key, &value) == std::string::npos) return fallback;
  return CleanValue(value);
}

std::int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const {
  std::string s = ReadString(section, key, "");
  // A "0x" prefix is rewritten to "$": "0x1F" becomes "$1F" and reads as 31. An absent key gives
  // the empty string, which does not parse and yields the default.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, fallback);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  // The default goes in as 1 or 0, and any nonzero number reads as true, so "2" is true. A text
  // such as "yes" is not a number and gives the default.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  Content c = Load();
  // The key is trimmed; the value is written exactly as given, with no quotes added.
  std::string line = Trim(key) + "=" + value;
  std::size_t at = c.FindKey(section, key, nullptr);
  if (at != std::string::npos) {
    c.lines[at] = line;
  } else {
    std::size_t end;
    std::size_t begin = c.FindSection(section, end);
    if (begin == std::string::npos) {
      // An absent section is appended at the end of the file, with its header followed by the new
      // line.
      c.lines.push_back("[" + Trim(section) + "]");
      c.lines.push_back(line);
    } else {
      // After the last non-blank line of the section, so that a blank line before the
      // next section stays where it was.
      std::size_t pos = end;
      while (pos > begin && Trim(c.lines[pos - 1]).empty()) --pos;
      // When the section's lines are "a=1" then a blank line before the next header, pos steps
      // back over the blank, and the key goes right after "a=1".
      c.lines.insert(c.lines.begin() + static_cast<std::ptrdiff_t>(pos), line);
    }
  }
  Save(c);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, std::int32_t value) {
  WriteString(section, key, IntToStr(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::ReadSection(const std::string& section, TStrings& keys) const {
  keys.Clear();
  Load().ForEachKey(section, [&](const std::string& k, const std::string&) { keys.Add(k); });
}

void TIniFile::ReadSections(TStrings& sections) const {
  sections.Clear();
  std::string name;
  // Every header counts, so in TIniFile a name used by two sections is listed twice.
  for (const std::string& line : Load().lines)
    if (Content::SectionName(line, name)) sections.Add(name);
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings& lines) const {
  lines.Clear();
  // Values are cleaned the same way ReadString cleans them, and each key is listed as often as it
  // appears.
  Load().ForEachKey(section, [&](const std::string& k, const std::string& v) { lines.Add(k + "=" + CleanValue(v)); });
}

bool TIniFile::SectionExists(const std::string& section) const {
  bool any = false;
  // A header with no key lines under it, such as one followed only by comments, counts as absent.
  Load().ForEachKey(section, [&](const std::string&, const std::string&) { any = true; });
  return any;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return Load().FindKey(section, key, nullptr) != std::string::npos;
}

void TIniFile::EraseSection(const std::string& section) {
  Content c = Load();
  std::size_t end;
  std::size_t begin = c.FindSection(section, end);
  if (begin == std::string::npos) return;
  // begin - 1 is the header line, so the header and every line up to the next header are removed,
  // blanks and comments included.
  c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(begin - 1),
                c.lines.begin() + static_cast<std::ptrdiff_t>(end));
  Save(c);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  Content c = Load();
  std::size_t at = c.FindKey(section, key, nullptr);
  if (at == std::string::npos) return;
  c.lines.erase(c.lines.begin() + static_cast<std::ptrdiff_t>(at));
  Save(c);
}

// In TIniFile each write already reached the disk in Save, so nothing is left to do here.
void TIniFile::UpdateFile() {}

// ------------------------------------------------------------------ TMemIniFile

TMemIniFile::TMemIniFile(const std::string& fileName) : TIniFile(fileName) {
  Content read = ReadFromDisk();
  // The lines before the first section, then each section name once, in the order of
  // its first section, with the lines of every section of that name.
  std::vector<std::vector<std::string>> groups(1);
  // Entry 0 of both vectors holds the lines before the first header. The name search starts at 1,
  // so it never matches entry 0.
  std::vector<std::string> names(1);
  std::size_t current = 0;
  std::string name;
  for (std::string& line : read.lines) {
    if (Content::SectionName(line, name)) {
      current = 0;
      // A header whose name matches an earlier one, compared without regard to case, sends its
      // lines to that earlier group.
      for (std::size_t g = 1; g < names.size() && current == 0; ++g)
        if (AnsiSameText(names[g], name)) current = g;
      if (current != 0) continue;  // the header of a later section of that name
      current = groups.size();
      groups.emplace_back();
      names.push_back(name);
    }
    // "[A] x=1 [B] y=2 [a] z=3" is kept as "[A] x=1 z=3 [B] y=2".
    groups[current].push_back(std::move(line));
  }
  content_ = std::make_unique<Content>();
  for (std::vector<std::string>& group : groups)
    for (std::string& line : group) content_->lines.push_back(std::move(line));
}

TMemIniFile::~TMemIniFile() = default;

// Returns a copy, so a caller's edits reach the kept content only through Save.
TIniFile::Content TMemIniFile::Load() const { return *content_; }

void TMemIniFile::Save(const Content& content) { *content_ = content; }

// Only here does the in-memory content reach the disk, through the same writer and the same error
// as TIniFile.
void TMemIniFile::UpdateFile() { WriteToDisk(*content_); }
