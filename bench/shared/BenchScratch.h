// A scratch folder for one benchmark program, with its own Windows prefix in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path BenchScratch(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("WINHOST_PREFIX", (std::filesystem::path(pattern) / "prefix").c_str(), 1);
  return pattern;
}
