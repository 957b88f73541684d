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

struct RegEntry {
  std::string key;
  bool keyOnly = false;
  std::string name;
  bool dword = false;
  std::string data;       // sz: the text
  std::uint32_t value = 0;  // dword
};

bool ParseU32(const std::string& s, std::uint32_t& out) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  unsigned long long v = std::stoull(s);
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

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

std::vector<RegEntry> LoadRegistry() {
  std::string text;
  std::vector<RegEntry> entries;
  const std::string file = PrefixFile("registry.txt");
  if (!ReadHostFile(file, text)) return entries;
  const std::string expected = "\"<key>\" or \"<key>\\t<value name>\\t<sz|dword>\\t<data>\"";
  std::size_t lineNo = 0;
  for (const std::string& line : SplitLines(text)) {
    ++lineNo;
    if (line.empty()) continue;
    std::vector<std::string> f = SplitTabs(line);
    RegEntry e;
    e.key = f[0];
    if (e.key.empty()) ThrowMalformed(file, lineNo, line, expected);
    if (f.size() == 1) {
      e.keyOnly = true;
    } else if (f.size() == 4 && (f[2] == "sz" || f[2] == "dword")) {
      e.dword = f[2] == "dword";
      bool ok = UnescapeField(f[1], e.name);
      if (e.dword)
        ok = ok && ParseU32(f[3], e.value);
      else
        ok = ok && UnescapeField(f[3], e.data);
      if (!ok) ThrowMalformed(file, lineNo, line, expected);
    } else {
      ThrowMalformed(file, lineNo, line, expected);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

void StoreRegistry(const std::vector<RegEntry>& entries) {
  std::string text;
  for (const RegEntry& e : entries) {
    text += e.key;
    if (!e.keyOnly)
      text += "\t" + EscapeField(e.name) + "\t" + (e.dword ? "dword" : "sz") + "\t" +
              (e.dword ? std::to_string(e.value) : EscapeField(e.data));
    text += "\n";
  }
  WriteHostFileAtomic(PrefixFile("registry.txt"), text);
}

std::string CleanKey(const std::string& key) {
  std::size_t b = key.find_first_not_of('\\');
  std::size_t e = key.find_last_not_of('\\');
  std::string k = b == std::string::npos ? "" : key.substr(b, e - b + 1);
  if (k.empty() || k.find_first_of("\t\r\n") != std::string::npos) {
    SetLastError(kErrorInvalidParameter);
    throw WinError(kErrorInvalidParameter, "invalid registry key \"" + key + "\"");
  }
  return k;
}

bool KeyIn(const std::vector<RegEntry>& entries, const std::string& key) {
  for (const RegEntry& e : entries) {
    if (EqualNoCase(e.key, key)) return true;
    if (e.key.size() > key.size() && e.key[key.size()] == '\\' &&
        EqualNoCase(std::string_view(e.key).substr(0, key.size()), key))
      return true;
  }
  return false;
}

const RegEntry* FindValue(const std::vector<RegEntry>& entries, const std::string& key,
                          const std::string& name) {
  for (const RegEntry& e : entries)
    if (!e.keyOnly && EqualNoCase(e.key, key) && EqualNoCase(e.name, name)) return &e;
  return nullptr;
}

void WriteValue(const std::string& key, const std::string& name, bool dword,
                const std::string& data, std::uint32_t value) {
  std::string k = CleanKey(key);
  RegistryLock lock;
  std::vector<RegEntry> entries = LoadRegistry();
  RegEntry* target = const_cast<RegEntry*>(FindValue(entries, k, name));
  if (!target) {
    entries.push_back(RegEntry{});
    target = &entries.back();
    target->key = k;
    target->name = name;
  }
  target->dword = dword;
  target->data = dword ? "" : data;
  target->value = dword ? value : 0;
  StoreRegistry(entries);
}

// The process's share of the registry lock: one flock, counted per process.
struct RegistryLockState {
  std::recursive_mutex mutex;
  int depth = 0;
  std::unique_ptr<PrefixFileLock> fileLock;
};
RegistryLockState& LockState() {
  static RegistryLockState* state = new RegistryLockState;
  return *state;
}

std::string NowText() {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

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

RegistryLock::~RegistryLock() {
  RegistryLockState& s = LockState();
  if (--s.depth == 0) s.fileLock.reset();
  s.mutex.unlock();
}

bool RegKeyExists(const std::string& key) { return KeyIn(LoadRegistry(), CleanKey(key)); }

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

std::optional<std::string> RegReadString(const std::string& key, const std::string& name) {
  std::vector<RegEntry> entries = LoadRegistry();
  const RegEntry* e = FindValue(entries, CleanKey(key), name);
  if (!e || e->dword) {
    SetLastError(e ? kErrorInvalidData : kErrorFileNotFound);
    return std::nullopt;
  }
  return e->data;
}

std::optional<std::uint32_t> RegReadDword(const std::string& key, const std::string& name) {
  std::vector<RegEntry> entries = LoadRegistry();
  const RegEntry* e = FindValue(entries, CleanKey(key), name);
  if (!e || !e->dword) {
    SetLastError(e ? kErrorInvalidData : kErrorFileNotFound);
    return std::nullopt;
  }
  return e->value;
}

void RegWriteString(const std::string& key, const std::string& name, const std::string& value) {
  WriteValue(key, name, false, value, 0);
}

void RegWriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
  WriteValue(key, name, true, "", value);
}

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
