// The version of a Windows library file as text, for the client installer.
#pragma once

#include <string>

// The file's version in the long ("2.5.2.26540") or short ("2.5b") form; empty when the
// file has no readable version resource.
std::string GetFileVersionText(const std::string& fileName, bool shortForm);
