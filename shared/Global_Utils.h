// Named program parameters and two one-line selections.
//
// The program parameters are the command-line arguments after the program's name.
// Each program's main hands them over with SetProgramArguments; until then they are
// read from the running process's own command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

void SetProgramArguments(int argc, char** argv);  // argv[0] is the program itself
void SetProgramArguments(const std::vector<std::string>& arguments);  // without the program
int ParamCount();
std::string ParamStr(int index);  // 1..ParamCount(); empty outside

// An argument "name=value" (or "name" alone, an empty value) whose name equals Name,
// letter case ignored; the first one wins. Value is left untouched when none matches.
bool GetParamValue(const std::string& Name, std::string& Value);
bool ParamExists(const std::string& Name);

std::string SelectStr(bool Condition, const std::string& S1, const std::string& S2);
std::int32_t SelectInt(bool Condition, std::int32_t A, std::int32_t B);
