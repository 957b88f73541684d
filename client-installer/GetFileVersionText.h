// The version of a Windows library file, as words and as text, for the client installer.
#pragma once

#include <cstdint>
#include <string>

// GetFileVersion, where a version resource whose fixed record cannot be read counts as
// no version, like a missing resource: false, with both outputs left as they were. The
// installer never takes such a file for up to date.
bool ReadFileVersion(const std::string& fileName, std::uint32_t& ms, std::uint32_t& ls);
// The file's version in the long ("2.5.2.26540") or short ("2.5b") form; empty when the
// file has no readable version resource.
std::string GetFileVersionText(const std::string& fileName, bool shortForm);
