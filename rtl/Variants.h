// Conversions of variant values as the XML reader hands them out: an attribute is a
// text, or the null value when absent. A null value or a text that does not convert
// raises EVariantTypeCastError with the run-time library's text, e.g.
// "Could not convert variant of type (Null) into type (Integer)".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

using OleVariant = std::optional<std::string>;

std::string VarToStrStrict(const OleVariant& v);  // null raises
std::string VarToStr(const OleVariant& v);        // null gives ""
std::int32_t VarToInt(const OleVariant& v);
bool VarToBool(const OleVariant& v);  // "True"/"False" in any case, or an integer (0 false)
bool VarIsNull(const OleVariant& v);
