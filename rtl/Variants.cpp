/*
 * Converts an optional text, where absent means null, to a string, integer or boolean. Each
 * failure goes through CastError, which names the source type OleStr for a present text and Null
 * for an absent one.
 */
#include "rtl/Variants.h"

#include "rtl/SysUtils.h"

namespace {
[[noreturn]] void CastError(const OleVariant& v, const char* to) {
  throw EVariantTypeCastError(std::string("Could not convert variant of type (") + (v ? "OleStr" : "Null") +
                              ") into type (" + to + ")");
}
}  // namespace

bool VarIsNull(const OleVariant& v) { return !v.has_value(); }

std::string VarToStr(const OleVariant& v) { return v.value_or(""); }

std::string VarToStrStrict(const OleVariant& v) {
  if (!v) CastError(v, "String");
  return *v;
}

std::int32_t VarToInt(const OleVariant& v) {
  std::int32_t n;
  // The text is trimmed first, so " 12 " gives 12.
  if (!v || !TryStrToInt(Trim(*v), n)) CastError(v, "Integer");
  return n;
}

bool VarToBool(const OleVariant& v) {
  if (v) {
    std::string t = Trim(*v);
    if (SameText(t, "True")) return true;
    if (SameText(t, "False")) return false;
    std::int32_t n;
    if (TryStrToInt(t, n)) return n != 0;
  }
  CastError(v, "Boolean");
}
