// The name of the station a program runs on: the computer's name or, on a remote
// desktop connection, "TS_" and the client machine's name (at most 19 characters).
#pragma once

#include <cstdint>
#include <string>

// Present on the command line (any letter case, any value): the computer's own name
// is the station name even on a remote desktop connection.
inline constexpr const char* kNoTsPrefixParam = "NEPASUTILISERPREFIXTS_";

std::string GetStationName(bool UseClientName, bool PrefixTS);
bool IsRemoteSession();
// Information classes of the caller's remote desktop connection (WTS_INFO_CLASS);
// empty when not on such a connection or the class is not answered.
std::string GetSessionInfo(std::uint8_t InfoClass);
std::string GetClientName();
