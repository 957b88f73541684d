// HKEY_LOCAL_MACHINE in registry.txt, and the event log in eventlog.txt.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "winhost/internal.h"

namespace winhost {
using namespace detail;

namespace {

// One line of registry.txt, kept in file order: LoadRegistry turns each non-empty line into one
// entry, and StoreRegistry writes them all back in the same order.
struct RegEntry {
  std::string key;
  // True for a line that holds only a key. Such a line makes the key exist with no value; name and
  // value stay unused, and FindValue skips the entry.
  bool keyOnly = false;
  std::string name;
  RegValue value;
};

// The type words of registry.txt.
struct TypeWord {
  RegType type;
  const char* word;
};
// Used both ways. WordOf gives the word for writing and TypeOf the type for reading, so a type
// absent here can be neither stored nor loaded.
constexpr TypeWord kTypeWords[] = {{kRegSz, "sz"},         {kRegExpandSz, "expand_sz"},
                                   {kRegMultiSz, "multi_sz"}, {kRegDword, "dword"},
                                   {kRegQword, "qword"},   {kRegBinary, "binary"},
                                   {kRegNone, "none"}};

// Gives nullptr for a type not in the table. RegWriteValue refuses such a type before it can reach
// StoreRegistry.
const char* WordOf(RegType type) {
  for (const TypeWord& t : kTypeWords)
    if (t.type == type) return t.word;
  return nullptr;
}

// An exact, case-sensitive match, so "SZ" makes the line unreadable. On failure, type is left as
// it was.
bool TypeOf(const std::string& word, RegType& type) {
  for (const TypeWord& t : kTypeWords)
    if (word == t.word) {
      type = t.type;
      return true;
    }
  return false;
}

// Only plain decimal digits are accepted, with no sign or blanks. Ten digits at most keeps stoull
// in range; the bound check then rejects, for example, "4294967296".
bool ParseU32(const std::string& s, std::uint32_t& out) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long long v = std::stoull(s);
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// Two uppercase digits per byte, high half first: byte 0x1F gives "1F".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Either case is read. An odd length fails, as in "0a1", and out may hold the bytes decoded before
// a failure.
bool Unhex(const std::string& s, std::string& out) {
  out.clear();
  if (s.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int h = HexDigit(s[i]), l = HexDigit(s[i + 1]);
    if (h < 0 || l < 0) return false;
    out += static_cast<char>(h * 16 + l);
  }
  return true;
}

// The hexadecimal form of a multi_sz: every text ended by a 00 byte.
bool MultiSzHex(const std::string& field, std::string& bytes) {
  // An empty field is accepted as an empty multi_sz; "6100" is accepted, while "61" is not,
  // because it lacks the closing 00.
  return Unhex(field, bytes) && (bytes.empty() || bytes.back() == '\0');
}

// A multi_sz of one text is written as that text, unless the text itself would read
// back as the hexadecimal form.
bool WrittenAsText(const std::string& data) {
  // Needs one text and its closing 00; "\0" alone (one empty text) fails here and is written as
  // hex "00".
  if (data.size() < 2 || data.back() != '\0') return false;
  const std::string text = data.substr(0, data.size() - 1);
  std::string ignored;
  // "abc\0" is written as abc. "6100\0" is written as hex, since the text "6100" would read back
  // as the hex form of "a\0".
  return text.find('\0') == std::string::npos && !MultiSzHex(text, ignored);
}

// Each type has one field form. A dword is written in decimal and stored as 4 bytes, and a qword
// needs exactly 16 hex digits. A multi_sz tries hex first and otherwise takes escaped text plus
// the closing 00, matching what FormatData chose. expand_sz is hex, unlike sz.
bool ParseData(RegType type, const std::string& field, std::string& data) {
  switch (type) {
    case kRegSz:
      return UnescapeField(field, data);
    case kRegDword: {
      std::uint32_t v = 0;
      if (!ParseU32(field, v)) return false;
      data = RegDwordData(v);
      return true;
    }
    case kRegQword:
      return Unhex(field, data) && data.size() == 8;
    case kRegMultiSz:
      if (MultiSzHex(field, data)) return true;
      if (!UnescapeField(field, data)) return false;
      data += '\0';
      return true;
    default:  // expand_sz, binary, none
      return Unhex(field, data);
  }
}

// The inverse of ParseData. The dereference relies on dword data being 4 bytes, which ParseData
// and RegWriteValue both ensure.
std::string FormatData(const RegValue& v) {
  switch (v.type) {
    case kRegSz:
      return EscapeField(v.data);
    case kRegDword:
      return std::to_string(*RegDwordOf(v));
    case kRegMultiSz:
      return WrittenAsText(v.data) ? EscapeField(v.data.substr(0, v.data.size() - 1)) : Hex(v.data);
    default:
      return Hex(v.data);
  }
}

// A line that the layer cannot read: the file and the line are named, the line's text
// is not (it is the site's, and not for a message).
[[noreturn]] void ThrowUnreadableLine(const std::string& file, std::size_t lineNo) {
  SetLastError(kErrorInvalidData);
  throw WinError(kErrorInvalidData,
                 "line " + std::to_string(lineNo) + " of " + file +
                     " cannot be read (expected \"<key>\" or \"<key>\\t<value name>\\t<type>\\t<data>\" "
                     "with a type of sz, expand_sz, multi_sz, dword, qword, binary or none)");
}

// Always gives at least one field, with n tabs giving n+1 fields. Empty fields are kept: "a\t\tb"
// gives {"a", "", "b"}.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> f;
  std::size_t pos = 0;
  for (;;) {
    std::size_t tab = line.find('\t', pos);
    f.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return f;
}

// When ReadMachineFile gives nothing, the registry is empty. Line numbers count empty lines too,
// so a message names the line as the file shows it. Any bad line throws, so every function here
// that loads the registry fails until the file is corrected.
std::vector<RegEntry> LoadRegistry() {
  std::string text;
  std::vector<RegEntry> entries;
  const std::string file = PrefixFile("registry.txt");
  if (!ReadMachineFile(file, text)) return entries;
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  std::size_t lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (line.empty()) continue;
    std::vector<std::string> f = SplitTabs(line);
    RegEntry e;
    // f[0] always exists, because SplitTabs returns at least one field.
    e.key = f[0];
    // A key as the functions below name it: no CR, no "\" at either end.
    if (e.key.empty() || e.key.find('\r') != std::string::npos || e.key.front() == '\\' ||
        e.key.back() == '\\')
      ThrowUnreadableLine(file, lineNo);
    // Otherwise the line needs exactly key, name, type and data. The type is read before
    // ParseData, which depends on it.
    if (f.size() == 1) {
      e.keyOnly = true;
    } else if (f.size() != 4 || !TypeOf(f[2], e.value.type) || !UnescapeField(f[1], e.name) ||
               !ParseData(e.value.type, f[3], e.value.data)) {
      ThrowUnreadableLine(file, lineNo);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Rewrites the whole file from entries, each line ending in "\n". Writers hold RegistryLock from
// their load to this store, so two writers do not drop each other's changes.
void StoreRegistry(const std::vector<RegEntry>& entries) {
  std::string text;
  for (const RegEntry& e : entries) {
    text += e.key;
    if (!e.keyOnly)
      text += "\t" + EscapeField(e.name) + "\t" + WordOf(e.value.type) + "\t" + FormatData(e.value);
    text += "\n";
  }
  // A key of the first line that begins with the byte-order mark keeps it: a read skips
  // one mark at the start of the file, so the file gets one in front.
  if (text.starts_with(kByteOrderMark)) text.insert(0, kByteOrderMark);
  WriteHostFileAtomic(PrefixFile("registry.txt"), text);
}

[[noreturn]] void ThrowInvalidParameter(const std::string& what) {
  SetLastError(kErrorInvalidParameter);
  throw WinError(kErrorInvalidParameter, what);
}

// Strips every leading and trailing backslash: "\\Software\\X\\" becomes "Software\\X". An empty
// result, as from "\\\\", is refused, and so are tab, CR and LF, which would break the line
// format.
std::string CleanKey(const std::string& key) {
  std::size_t b = key.find_first_not_of('\\');
  std::size_t e = key.find_last_not_of('\\');
  std::string k = b == std::string::npos ? "" : key.substr(b, e - b + 1);
  if (k.empty() || k.find_first_of("\t\r\n") != std::string::npos)
    ThrowInvalidParameter("invalid registry key \"" + key + "\"");
  return k;
}

// A key exists when an entry names it, ignoring case, or lies below it. The entry "A\\B\\C" makes
// "A" and "A\\B" exist, but not "A\\BC", because the character after the prefix must be a
// backslash.
bool KeyIn(const std::vector<RegEntry>& entries, const std::string& key) {
  for (const RegEntry& e : entries) {
    if (EqualNoCase(e.key, key)) return true;
    if (e.key.size() > key.size() && e.key[key.size()] == '\\' &&
        EqualNoCase(std::string_view(e.key).substr(0, key.size()), key))
      return true;
  }
  return false;
}

// The first match in file order, with key and name compared ignoring case. The pointer is valid
// only while entries is unchanged.
const RegEntry* FindValue(const std::vector<RegEntry>& entries, const std::string& key,
                          const std::string& name) {
  for (const RegEntry& e : entries)
    if (!e.keyOnly && EqualNoCase(e.key, key) && EqualNoCase(e.name, name)) return &e;
  return nullptr;
}

// The value of that name, or nullopt with the error of a missing value or of another type.
std::optional<RegValue> ReadOfType(const std::string& key, const std::string& name,
                                   std::initializer_list<RegType> types) {
  // A missing value keeps the file-not-found error that RegReadValue set.
  std::optional<RegValue> v = RegReadValue(key, name);
  if (!v) return std::nullopt;
  for (RegType t : types)
    if (v->type == t) return v;
  SetLastError(kErrorInvalidData);
  return std::nullopt;
}

// The process's share of the registry lock: one flock, counted per process.
struct RegistryLockState {
  std::recursive_mutex mutex;
  int depth = 0;
  std::unique_ptr<PrefixFileLock> fileLock;
};
RegistryLockState& LockState() {
  // Never deleted, so no destructor runs for it at exit.
  static RegistryLockState* state = new RegistryLockState;
  return *state;
}

// Local time as "YYYY-MM-DD HH:MM:SS", 19 characters, the length that ReadEventLog requires of the
// time field.
std::string NowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

// The mutex is taken first, and only the outermost holder takes the file lock. If that throws, the
// mutex is released with depth unchanged, so a later lock tries again. The mutex stays held until
// the destructor runs.
RegistryLock::RegistryLock() {
  RegistryLockState& s = LockState();
  s.mutex.lock();
  if (s.depth == 0) {
    try {
      s.fileLock = std::make_unique<PrefixFileLock>("registry.lock");
    } catch (...) {
      s.mutex.unlock();
      throw;
    }
  }
  ++s.depth;
}

// The file lock goes before the mutex is released, so another thread that sees depth 0 never finds
// a lock still open.
RegistryLock::~RegistryLock() {
  RegistryLockState& s = LockState();
  if (--s.depth == 0) s.fileLock.reset();
  s.mutex.unlock();
}

// No RegistryLock is taken. A key that CleanKey refuses throws instead of giving false.
bool RegKeyExists(const std::string& key) { return KeyIn(LoadRegistry(), CleanKey(key)); }

// Nothing is written when the key or any key below it exists. Failures throw, so the result is
// always true.
bool RegCreateKey(const std::string& key) {
  std::string k = CleanKey(key);
  RegistryLock lock;
  std::vector<RegEntry> entries = LoadRegistry();
  if (KeyIn(entries, k)) return true;
  RegEntry e;
  e.key = k;
  e.keyOnly = true;
  entries.push_back(e);
  StoreRegistry(entries);
  return true;
}

bool RegValueExists(const std::string& key, const std::string& name) {
  return FindValue(LoadRegistry(), CleanKey(key), name) != nullptr;
}

// The returned value is the entry's own, taken from a freshly loaded list.
std::optional<RegValue> RegReadValue(const std::string& key, const std::string& name) {
  std::vector<RegEntry> entries = LoadRegistry();
  const RegEntry* e = FindValue(entries, CleanKey(key), name);
  if (!e) {
    SetLastError(kErrorFileNotFound);
    return std::nullopt;
  }
  return e->value;
}

// The data is checked before the lock is taken: a dword must have 4 bytes, a qword 8, and a
// multi_sz must be empty or end in 00. Other types take any bytes. An existing value is replaced
// where it stands and keeps its stored spelling of key and name; a new one is appended at the end.
void RegWriteValue(const std::string& key, const std::string& name, const RegValue& value) {
  const std::string k = CleanKey(key);
  if (!WordOf(value.type)) ThrowInvalidParameter("invalid registry value type " + std::to_string(value.type));
  if ((value.type == kRegDword && value.data.size() != 4) || (value.type == kRegQword && value.data.size() != 8) ||
      (value.type == kRegMultiSz && !value.data.empty() && value.data.back() != '\0'))
    ThrowInvalidParameter("invalid data for the registry value \"" + name + "\"");
  RegistryLock lock;
  std::vector<RegEntry> entries = LoadRegistry();
  // FindValue points into this local, non-const vector, so writing through the pointer changes
  // entries.
  RegEntry* target = const_cast<RegEntry*>(FindValue(entries, k, name));
  if (!target) {
    entries.push_back(RegEntry{});
    target = &entries.back();
    target->key = k;
    target->name = name;
  }
  target->value = value;
  StoreRegistry(entries);
}

// expand_sz is returned as its stored bytes, with nothing expanded.
std::optional<std::string> RegReadString(const std::string& key, const std::string& name) {
  std::optional<RegValue> v = ReadOfType(key, name, {kRegSz, kRegExpandSz});
  if (!v) return std::nullopt;
  return v->data;
}

std::optional<std::uint32_t> RegReadDword(const std::string& key, const std::string& name) {
  std::optional<RegValue> v = ReadOfType(key, name, {kRegDword});
  if (!v) return std::nullopt;
  return RegDwordOf(*v);
}

void RegWriteString(const std::string& key, const std::string& name, const std::string& value) {
  RegWriteValue(key, name, RegValue{kRegSz, value});
}

void RegWriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
  RegWriteValue(key, name, RegValue{kRegDword, RegDwordData(value)});
}

// Little-endian: 0x12345678 gives the bytes 78 56 34 12. RegDwordOf reads them back from the last
// byte to the first.
std::string RegDwordData(std::uint32_t value) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return data;
}

std::string RegQwordData(std::uint64_t value) {
  std::string data(8, '\0');
  for (int i = 0; i < 8; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return data;
}

std::optional<std::uint32_t> RegDwordOf(const RegValue& value) {
  if (value.type != kRegDword || value.data.size() != 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
  return v;
}

std::optional<std::uint64_t> RegQwordOf(const RegValue& value) {
  if (value.type != kRegQword || value.data.size() != 8) return std::nullopt;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
  return v;
}

// Each text is followed by 00: {"a", "b"} gives "a\0b\0". An empty list gives empty data, and an
// empty text adds a lone 00.
std::string RegMultiSzData(const std::vector<std::string>& texts) {
  std::string data;
  for (const std::string& t : texts) {
    if (t.find('\0') != std::string::npos) ThrowInvalidParameter("a text of a multi_sz value holds a 00 byte");
    data += t;
    data += '\0';
  }
  return data;
}

// Splits at each 00: "a\0\0" gives {"a", ""}, and a last text with no closing 00 is still
// returned. This reverses RegMultiSzData.
std::vector<std::string> RegMultiSzTexts(const RegValue& value) {
  std::vector<std::string> texts;
  std::size_t pos = 0;
  while (pos < value.data.size()) {
    std::size_t end = value.data.find('\0', pos);
    if (end == std::string::npos) end = value.data.size();
    texts.push_back(value.data.substr(pos, end - pos));
    pos = end + 1;
  }
  return texts;
}

// The line is built before the lock is taken, so only the append runs under it. A failure sets the
// last error and gives false, and a failure to close also gives false.
bool ReportEvent(const std::string& source, std::uint16_t type, std::uint16_t category,
                 std::uint32_t eventId, const std::string& text) {
  try {
    std::string line = NowText() + "\t" + EscapeField(source) + "\t" + std::to_string(type) +
                       "\t" + std::to_string(category) + "\t" + std::to_string(eventId) + "\t" +
                       EscapeField(text) + "\n";
    PrefixFileLock lock("eventlog.lock");
    std::string file = PrefixFile("eventlog.txt");
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      SetLastError(ErrorFromErrno(errno));
      return false;
    }
    bool ok = WriteAllFd(fd, line.data(), line.size());
    if (!ok) SetLastError(ErrorFromErrno(errno));
    if (close(fd) != 0) ok = false;
    return ok;
  } catch (const WinError& e) {
    SetLastError(e.code());
    return false;
  }
}

// No lock is taken, and when ReadHostFile gives nothing the log is empty. The time is checked only
// by its length, and type and category must fit the 16 bits that ReportEvent writes. A bad line
// throws.
std::vector<EventRecord> ReadEventLog() {
  std::vector<EventRecord> records;
  std::string text;
  const std::string file = PrefixFile("eventlog.txt");
  if (!ReadHostFile(file, text)) return records;
  const std::string expected =
      "\"<time>\\t<source>\\t<type>\\t<category>\\t<event id>\\t<text>\"";
  std::size_t lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (line.empty()) continue;
    std::vector<std::string> f = SplitTabs(line);
    EventRecord r;
    std::uint32_t type = 0, category = 0;
    if (f.size() != 6 || f[0].size() != 19 || !UnescapeField(f[1], r.source) ||
        !ParseU32(f[2], type) || type > 0xFFFF || !ParseU32(f[3], category) ||
        category > 0xFFFF || !ParseU32(f[4], r.eventId) || !UnescapeField(f[5], r.text))
      ThrowMalformed(file, lineNo, line, expected);
    r.time = f[0];
    r.type = static_cast<std::uint16_t>(type);
    r.category = static_cast<std::uint16_t>(category);
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace winhost
