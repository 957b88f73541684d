/*
 * Keeps one key of the host layer's HKEY_LOCAL_MACHINE open at a time. OpenKey and OpenKeyReadOnly
 * normalise the path, check it through KeyExists, then set current_, open_ and readOnly_. The
 * value calls all work on current_: reads and writes raise while no key is open, while ValueExists
 * and GetDataType answer false and rdUnknown. A missing or mistyped value raises
 * ERegistryException, and a write also needs a key opened with write access.
 */
#include "client-installer/Registry.h"

#include <optional>

#include "winhost/winhost.h"

namespace {

// Strips every leading and trailing backslash, so "\Software\X\" and "Software\X" name the same
// key path for the host layer.
std::string KeyPath(const std::string& key) {
  std::string k = key;
  while (!k.empty() && k.front() == '\\') k.erase(0, 1);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k;
}

[[noreturn]] void InvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

// Whether the key exists; nullopt, with the layer's error in lastErrorMsg_, when the
// registry cannot be read (a key is then neither found nor created).
std::optional<bool> TRegistry::KeyExists(const std::string& path) {
  // Cleared first, so LastErrorMsg() stays empty for a key that is simply absent and only a
  // host-layer error fills it.
  lastErrorMsg_.clear();
  try {
    return winhost::RegKeyExists(path);
  } catch (const winhost::WinError& e) {
    lastErrorMsg_ = e.what();
    return std::nullopt;
  }
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  // Closes the previous key first, so a failed open leaves no key open rather than the old one.
  CloseKey();
  const std::string path = KeyPath(key);
  const std::optional<bool> exists = KeyExists(path);
  if (!exists) return false;
  if (!*exists) {
    // Creating needs both canCreate and every KEY_WRITE bit in the access given to the
    // constructor; with KEY_READ alone a missing key just fails.
    if (!canCreate || (access_ & KEY_WRITE) != KEY_WRITE) return false;
    try {
      // A false from RegCreateKey still counts as success when the key exists afterwards.
      if (!winhost::RegCreateKey(path) && !winhost::RegKeyExists(path)) return false;
    } catch (const winhost::WinError& e) {
      lastErrorMsg_ = e.what();
      return false;
    }
  }
  current_ = path;
  open_ = true;
  // readOnly_ follows the constructor's access, not canCreate, so RequireWritable blocks writes
  // for a registry built with KEY_READ.
  readOnly_ = (access_ & KEY_WRITE) != KEY_WRITE;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  CloseKey();
  const std::string path = KeyPath(key);
  // Unlike OpenKey, an unreadable registry and a missing key both give false here, with
  // lastErrorMsg_ holding the layer's error in the first case.
  if (!KeyExists(path).value_or(false)) return false;
  current_ = path;
  open_ = true;
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  readOnly_ = false;
  current_.clear();
}

void TRegistry::RequireOpen() const {
  if (!open_) throw ERegistryException("No registry key is open");
}

void TRegistry::RequireWritable() const {
  RequireOpen();
  if (readOnly_) throw ERegistryException("Failed to set data for '" + current_ + "'");
}

bool TRegistry::ValueExists(const std::string& name) const {
  return open_ && winhost::RegValueExists(current_, name);
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  if (!open_) return rdUnknown;
  const std::optional<winhost::RegValue> value = winhost::RegReadValue(current_, name);
  if (!value) return rdUnknown;
  switch (value->type) {
    case winhost::kRegSz: return rdString;
    case winhost::kRegExpandSz: return rdExpandString;
    case winhost::kRegDword: return rdInteger;
    case winhost::kRegBinary: return rdBinary;
    default: return rdUnknown;  // multi_sz, qword, none
  }
}

std::string TRegistry::ReadString(const std::string& name) const {
  RequireOpen();
  auto value = winhost::RegReadString(current_, name);
  if (!value) InvalidType(name);
  return *value;
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  RequireOpen();
  auto value = winhost::RegReadDword(current_, name);
  if (!value) InvalidType(name);
  // The dword is read back as signed: 0xFFFFFFFF gives -1, and WriteInteger casts the same way in
  // reverse.
  return static_cast<std::int32_t>(*value);
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  RequireWritable();
  winhost::RegWriteDword(current_, name, static_cast<std::uint32_t>(value));
}
