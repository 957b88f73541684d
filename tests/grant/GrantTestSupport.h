// Shared by the Dunmoral tests: a window in a fresh prefix, answered by the scripted
// operator, and the operator's actions on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "grant/Dunmorala.h"
#include "tests/support/TempPrefix.h"

// The program file of the window under test: C:\Kit\dunmoral.exe in the prefix.
constexpr const char* kProgramFile = "C:\\Kit\\dunmoral.exe";

class GrantWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Builds the window (FormCreate included) with these command-line arguments.
  TFormGrantRoleToUser& Open(std::vector<std::string> arguments = {});
  // The operator's actions.
  static void Click(TToolButton& button);
  static void Click(TCheckBox& box);
  std::vector<std::string> ListLines() const;

  std::unique_ptr<TempPrefix> prefix;
  std::unique_ptr<TScriptedOperator> op;
  std::unique_ptr<TFormGrantRoleToUser> form;
};

// Rows of a query as texts (NULL: nullopt), as SYSDBA with the given password.
using Rows = std::vector<std::vector<std::optional<std::string>>>;
Rows QueryRows(const std::string& connectionName, const std::string& password, const std::string& sql);
