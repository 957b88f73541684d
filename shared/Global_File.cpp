// Global_File: the single instance and its name routines (absolute paths, file-name masks).
#include "shared/Global_File.h"

#include <cstdlib>
#include <memory>

#include "rtl/SysUtils.h"
#include "shared/Global_Computer.h"
#include "winhost/winhost.h"

namespace {
TGlobalFile* instance = nullptr;
// Kept apart from instance so that FreeAtExit is registered only once, even when FreeGlobalFile
// frees the instance and GlobalFile makes another.
bool freeAtExitRegistered = false;

constexpr std::size_t kKeywordSearch = 300;  // characters searched for the closing "?"
// After each keyword is replaced, at most this many characters of the text that followed it are
// kept.
constexpr std::size_t kKeptAfterKeyword = 400;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool IsDriveRoot(const std::string& folder) {
  return folder.size() == 3 && folder[1] == ':' && folder[2] == '\\';
}

// B up to and including the "\" before its last folder name ("C:\Prog\Bin\" -> "C:\Prog\").
std::string ParentFolder(const std::string& folder) {
  if (IsDriveRoot(folder)) return folder;
  // The folder must end with "\", because its last character is dropped before the search. For
  // "\\srv\share\" the result is "\\srv\", whose parent "\\" Absolute refuses.
  std::string trimmed = folder.substr(0, folder.size() - 1);
  std::size_t p = trimmed.find_last_of('\\');
  return p == std::string::npos ? std::string() : trimmed.substr(0, p + 1);
}

struct AbsoluteNameError {};

// Resolves name against base, which must end with "\", by stripping leading ".\" and "..\" one at
// a time. For example "..\Data\x.txt" on "C:\Prog\Bin\" gives "C:\Prog\Data\x.txt". An empty name
// gives base itself.
std::string Absolute(std::string name, std::string base) {
  for (;;) {
    if (name.empty()) return base;
    if ((name.size() >= 3 && name[1] == ':' && name[2] == '\\') || StartsWith(name, "\\\\")) return name;
    if (StartsWith(name, ".\\")) {
      name.erase(0, 2);
      continue;
    }
    if (StartsWith(name, "..\\")) {
      if (IsDriveRoot(base)) throw AbsoluteNameError();
      base = ParentFolder(base);
      if (base.empty() || base == "\\\\") throw AbsoluteNameError();
      name.erase(0, 3);
      continue;
    }
    // A name rooted without a drive takes the drive of base. A UNC base has no drive, so it is
    // refused.
    if (name[0] == '\\') {
      if (base.size() < 2 || base[1] != ':') throw AbsoluteNameError();
      return base.substr(0, 2) + name;
    }
    return base + name;
  }
}

void FreeAtExit() { FreeGlobalFile(); }
}  // namespace

TGlobalFile::~TGlobalFile() {
  if (instance == this) instance = nullptr;
}

TGlobalFile& GlobalFile() {
  if (instance == nullptr) {
    instance = new TGlobalFile();
    if (!freeAtExitRegistered) {
      freeAtExitRegistered = true;
      std::atexit(FreeAtExit);
    }
  }
  return *instance;
}

void FreeGlobalFile() { delete instance; }

std::string TGlobalFile::GetAbsoluteFileName(const std::string& fileName, const std::string& baseFolder) {
  try {
    std::string base = winhost::FullPath(baseFolder);
    // Absolute joins base and name without a separator, so base must end with "\". Any failure,
    // AbsoluteNameError included, becomes one Exception that names both inputs.
    if (base.empty() || base.back() != '\\') base += '\\';
    return Absolute(Trim(fileName), base);
  } catch (...) {
    throw Exception("Erreur GetAbsoluteFileName(" + fileName + "," + baseFolder + ")");
  }
}

std::string TGlobalFile::ExpandFileMask(const std::string& mask, bool& dateInMask) {
  dateInMask = false;
  auto invalid = [&mask]() { return Exception("FileLogger : Masque de fichier invalide \"" + mask + "\""); };
  std::string r = mask;
  // The scan goes on after each inserted value, so a value holding "?" is kept as it is.
  std::size_t from = 0;
  for (std::size_t p; (p = r.find('?', from)) != std::string::npos;) {
    // The closing "?" must come within 300 characters after the opening one, or the mask is
    // invalid.
    std::size_t close = r.substr(p + 1, kKeywordSearch).find('?');
    if (close == std::string::npos) throw invalid();
    close += p + 1;
    std::string keyword = r.substr(p, close - p + 1);
    std::string value;
    if (keyword == "?STATION_NAME?") {
      value = GetStationName(true, true);
    } else if (StartsWith(keyword, "?FORMATDATE")) {
      // The text between the prefix and the closing "?" is the format. "?FORMATDATEyyyymm?" has 18
      // characters and gives substr(11, 6), which is "yyyymm".
      value = FormatDateTime(keyword.substr(11, keyword.size() - 12), Now());
      dateInMask = true;
    } else if (keyword == "?DATE?") {
      value = FormatDateTime("yyyymmdd", Now());
      dateInMask = true;
    } else if (keyword == "?DATEHEURE?") {
      value = FormatDateTime("yyyymmddhhnnss", Now());
      dateInMask = true;
    } else if (keyword == "?EXENAME?") {
      std::string exe = ExtractFileName(winhost::ProgramFile());
      // Drops the last four characters, the length of an ".exe" extension. A name of four
      // characters or fewer gives an empty value.
      value = exe.size() > 4 ? exe.substr(0, exe.size() - 4) : "";
    } else {
      throw invalid();
    }
    r = r.substr(0, p) + value + r.substr(close + 1, kKeptAfterKeyword);
    // The scan resumes just past the inserted value.
    from = p + value.size();
  }
  return r;
}

// Expands the mask and discards whether it held a date.
std::string TGlobalFile::ExpandFileMask(const std::string& mask) {
  bool dateInMask;
  return ExpandFileMask(mask, dateInMask);
}
