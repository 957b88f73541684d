// The registry object of the client installer: HKEY_LOCAL_MACHINE through the Windows
// host layer, one key open at a time, as the installer's window uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rtl/SysUtils.h"

RTL_EXCEPTION_CLASS(ERegistryException, Exception)

// The kind of a value's data, as GetDataType answers it.
enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

constexpr std::uint32_t KEY_READ = 0x20019;
constexpr std::uint32_t KEY_WRITE = 0x20006;

class TRegistry {
 public:
  // Rooted at HKEY_LOCAL_MACHINE, the only root the host layer keeps.
  explicit TRegistry(std::uint32_t access = KEY_READ | KEY_WRITE) : access_(access) {}

  // Opens a key; a leading "\" names it from the root. With canCreate a missing key is
  // created (needs write access). False when the key cannot be opened, a registry that
  // cannot be read included: LastErrorMsg() then gives the host layer's error (which
  // names the file and, for a line it cannot read, the line), and is empty for a key
  // that is not there.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  const std::string& LastErrorMsg() const { return lastErrorMsg_; }
  void CloseKey();
  const std::string& CurrentPath() const { return current_; }

  bool ValueExists(const std::string& name) const;
  // rdString (sz), rdExpandString (expand_sz), rdInteger (dword), rdBinary (binary);
  // rdUnknown for the other types and when there is no such value.
  TRegDataType GetDataType(const std::string& name) const;
  // A missing value, or one of another type, raises ERegistryException
  // "Invalid data type for '<name>'": ReadString reads sz and expand_sz, ReadInteger dword.
  std::string ReadString(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  void WriteInteger(const std::string& name, std::int32_t value);

 private:
  std::optional<bool> KeyExists(const std::string& path);
  void RequireOpen() const;
  void RequireWritable() const;
  std::uint32_t access_;
  std::string current_;
  bool open_ = false;
  bool readOnly_ = false;
  std::string lastErrorMsg_;  // of the last OpenKey or OpenKeyReadOnly
};
