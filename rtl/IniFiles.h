// INI files with the Windows profile semantics (GetPrivateProfileString and friends):
// sections and keys are found without regard to letter case (8-bit letters included),
// the first of two equal sections or keys is the one read and written, the file keeps
// its order, its comments and its other lines, and every write goes to the file at once
// (atomically: a temporary file renamed over the old one). The file is written in the ANSI
// code page (Windows-1252); it is read in it too, unless a text editor saved it in UTF-8
// (winhost::EditorTextToUtf8: a UTF-8 byte-order mark, or well-formed UTF-8 holding a byte
// above 0x7F) or in UTF-16 (a byte-order mark FF FE or FE FF). A name without any folder
// lies in the Windows folder, as for the profile functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"

class TStrings;

RTL_EXCEPTION_CLASS(EIniFileException, Exception)

class TIniFile {
 public:
  explicit TIniFile(const std::string& fileName);
  virtual ~TIniFile();

  const std::string& FileName() const { return fileName_; }

  // Value read: the text after the first "=", blanks cut at both ends and one pair of
  // enclosing quotes (' or ") removed; the default when the key is absent.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  // A whole number (decimal, or hexadecimal after "0x" or "$"); the default otherwise.
  std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) const;
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;
  // "EIniFileException: Unable to write to <file>: <the system's reason>" when the file
  // cannot be written.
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
  virtual void UpdateFile();

 protected:
  struct Content;
  // The lines of the file as it is read; the whole content written to the file.
  virtual Content Load() const;
  virtual void Save(const Content& content);
  Content ReadFromDisk() const;
  void WriteToDisk(const Content& content) const;

 private:
  std::string fileName_;
};

// The same file read once, when the object is made, and changed in memory: nothing
// reaches the disk before UpdateFile, which writes the whole file in one replace (a new
// file that takes the old one's name), so that a crash leaves either the old file or the
// new one. Sections of one name count as one, their lines in file order (so the first of
// two equal keys is the one read and written), and UpdateFile writes each name once, in
// the place of its first section.
class TMemIniFile : public TIniFile {
 public:
  explicit TMemIniFile(const std::string& fileName);
  ~TMemIniFile() override;
  void UpdateFile() override;

 protected:
  Content Load() const override;
  void Save(const Content& content) override;

 private:
  std::unique_ptr<Content> content_;
};
