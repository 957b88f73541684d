// Helpers of the logging tests: fixture files, and a fresh prefix with a program file
// "C:\Kit\Velkarin.exe" on a station "POSTE1", the hub freed around each test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rtl/Classes.h"
#include "shared/Global_File.h"
#include "shared/Global_Utils.h"
#include "shared/uApplicationLogger.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

// The bytes of a fixture file of this folder.
inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(LOGGING_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file's lines (Windows-1252 read as UTF-8); none when it does not exist.
inline std::vector<std::string> FileLines(const std::string& winPath) {
  if (!winhost::FileExists(winPath)) return {};
  TStringList list;
  list.LoadFromFile(winPath);
  return list.Lines();
}

class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeAppLogger();
    SetProgramArguments(std::vector<std::string>{});
    winhost::SetSessionSetting("ComputerName", "POSTE1");
    winhost::CreateDir("C:\\Kit");
    winhost::SetProgramFile("C:\\Kit\\Velkarin.exe");
  }
  void TearDown() override {
    FreeAppLogger();
    SetProgramArguments(std::vector<std::string>{});
  }

  static std::vector<std::string> Lines(const std::string& winPath) { return FileLines(winPath); }

  TempPrefix prefix;
};

// Options of a logger from "name=value" lines.
inline TStringList Options(std::initializer_list<std::string> lines) { return TStringList(lines); }
