// The names under which step 2 sets the old server's files aside in the working folder
// (the kit folder), and under which step 4 and the lists find them again.
#pragma once

#include <string>

namespace noms {

// ".\FB15_" + name: a file of the old server's root ("Aliases.conf", "Firebird.conf",
// "Firebird.log", its security database).
std::string AsideFile(const std::string& name);
// ".\FB15UDF_" + name: a non-standard UDF library of the old server's UDF folder.
std::string AsideUdf(const std::string& name);
// The pattern that finds the set-aside libraries in the working folder.
std::string AsideUdfPattern();
// The library's own name of a set-aside entry: its name without "FB15UDF_", cut to at
// most 100 characters.
std::string UdfNameOf(const std::string& entryName);

}  // namespace noms
