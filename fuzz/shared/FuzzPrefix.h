// A private Windows prefix for a fuzz run: a temporary folder holding drive C: only,
// so that whatever names the input makes up stay inside it; a program file C:\Kit\Velkarin.exe.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "winhost/winhost.h"

inline std::string& FuzzPrefixFolder() {
  static std::string folder;
  return folder;
}

inline void InitFuzzPrefix() {
  char folder[] = "/tmp/kit-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  FuzzPrefixFolder() = folder;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(FuzzPrefixFolder(), ec);
  });
  setenv("WINHOST_PREFIX", folder, 1);
  unsetenv("WINHOST_PROGRAM");
  winhost::ResetForTests();
  for (const winhost::Drive& d : winhost::Drives())
    if (d.letter != 'C') winhost::RemoveDrive(d.letter);
  winhost::SetSessionSetting("ComputerName", "POSTE1");
  winhost::CreateDir("C:\\Kit");
  winhost::CreateDir("C:\\Kit\\Logs");
  winhost::SetProgramFile("C:\\Kit\\Velkarin.exe");
}

// A file of the prefix itself (settings.txt, registry.txt), by its host path: the prefix
// lies on no drive of a fuzz run.
inline void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << bytes;
}
inline std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
