// INI files with the Windows profile semantics (GetPrivateProfileString and friends):
// sections and keys are found without regard to letter case (8-bit letters included),
// the first of two equal sections or keys is the one read and written, the file keeps
// its order, its comments and its other lines, and every write goes to the file at once
// (atomically: a temporary file renamed over the old one). The file is 8-bit Windows-1252.
// A name without any folder lies in the Windows folder, as for the profile functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"

class TStrings;

RTL_EXCEPTION_CLASS(EIniFileException, Exception)

class TIniFile {
 public:
  explicit TIniFile(const std::string& fileName);

  const std::string& FileName() const { return fileName_; }

  // Value read: the text after the first "=", blanks cut at both ends and one pair of
  // enclosing quotes (' or ") removed; the default when the key is absent.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // A whole number (decimal, or hexadecimal after "0x" or "$"); the default otherwise.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const;
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
  // "EIniFileException: Unable to write to <file>" when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, std::int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

  void ReadSection(const std::string& section, TStrings& keys) const;      // keys in file order
  void ReadSections(TStrings& sections) const;                             // in file order
  void ReadSectionValues(const std::string& section, TStrings& lines) const;  // key=value lines
  bool SectionExists(const std::string& section) const;  // holds at least one key
  bool ValueExists(const std::string& section, const std::string& key) const;
  void EraseSection(const std::string& section);
  void DeleteKey(const std::string& section, const std::string& key);
  // Writes are immediate; this only makes sure the file is on disk.
  void UpdateFile();

 private:
  struct Content;
  Content Load() const;
  void Save(const Content& content) const;
  std::string fileName_;
};
