// Windows-1252 and OEM code pages, and the letter-case rules of Windows names.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "winhost/internal.h"

namespace winhost {
namespace detail {

namespace {
// 0x80..0x9F of Windows-1252. The five bytes the code page leaves undefined map to the
// C1 control of the same number, so that every byte survives a round trip.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t AnsiToCode(unsigned char b) {
  return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
}

int CodeToAnsi(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// 8-bit upper case of Windows-1252 (what CharUpper does under that code page).
unsigned char AnsiUpperByte(unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);
  switch (b) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return b;
  }
}
}  // namespace

char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  auto invalid = [&]() {
    ++i;
    return static_cast<char32_t>(0xDC00 + b);
  };
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || b >= 0xF5 || i + static_cast<std::size_t>(len) > s.size()) return invalid();
  char32_t c = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((cb & 0xC0) != 0x80) return invalid();
    c = (c << 6) | (cb & 0x3F);
  }
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) ||
      (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
    return invalid();
  i += static_cast<std::size_t>(len);
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char32_t FoldChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: pairs of upper and lower case, shifted by one in two runs.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {  // fast path for ASCII
      if (ca != cb && FoldChar(ca) != FoldChar(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    if (FoldChar(DecodeUtf8(a, i)) != FoldChar(DecodeUtf8(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string UpperNoCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = DecodeUtf8(s, i);
    if (c >= 0xDC80 && c <= 0xDCFF)
      out.append(s.substr(start, i - start));
    else
      AppendUtf8(out, FoldChar(c));
  }
  return out;
}

namespace {

// The iconv name of the session's OEM code page.
std::string OemCharset() {
  std::string cp = SessionSetting("OemCodePage", "");
  if (!cp.empty()) return cp == "65001" ? "UTF-8" : "CP" + cp;
  static std::once_flag once;
  static std::string hostCharset;
  std::call_once(once, [] {
    hostCharset = "CP850";
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return;
    const char* cs = nl_langinfo_l(CODESET, loc);
    if (cs && *cs && std::strcmp(cs, "ANSI_X3.4-1968") != 0) hostCharset = cs;
    freelocale(loc);
  });
  return hostCharset;
}

// Converts with iconv, one replacement per input character that cannot be taken.
std::string Convert(const std::string& in, const std::string& to, const std::string& from,
                    const char* replacement, std::size_t badStep) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(kErrorInvalidParameter);
    throw WinError(kErrorInvalidParameter, "code page " + (to == "UTF-8" ? from : to) +
                                               " is not available on this host");
  }
  std::string out;
  char buf[4096];
  char* inp = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buf, static_cast<std::size_t>(outp - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: skip one input character (UTF-8 sequence or byte).
      out += replacement;
      std::size_t step = badStep;
      if (badStep == 0) {
        std::string_view rest(inp, inLeft);
        std::size_t k = 0;
        DecodeUtf8(rest, k);
        step = k;
      }
      step = std::min(step, inLeft);
      inp += step;
      inLeft -= step;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace
}  // namespace detail

std::string AnsiToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) detail::AppendUtf8(out, detail::AnsiToCode(b));
  return out;
}

std::string Utf8ToAnsi(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    int b = detail::CodeToAnsi(detail::DecodeUtf8(text, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

void AppendAnsi(std::string& out, std::string_view text) {
  // ASCII is the same in both, so its runs are copied whole; a UTF-8 sequence never holds
  // an ASCII byte, so the characters between them decode exactly as in the whole text.
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    for (std::uint64_t w; j + 8 <= n; j += 8) {  // eight bytes at a time up to a non-ASCII one
      std::memcpy(&w, text.data() + j, 8);
      if (w & 0x8080808080808080u) break;
    }
    while (j < n && static_cast<unsigned char>(text[j]) < 0x80) ++j;
    out.append(text.data() + i, j - i);
    for (i = j; i < n && static_cast<unsigned char>(text[i]) >= 0x80;) {
      int b = detail::CodeToAnsi(detail::DecodeUtf8(text, i));
      out += b < 0 ? '?' : static_cast<char>(b);
    }
  }
}

std::string OemToUtf8(const std::string& bytes) {
  std::string cs = detail::OemCharset();
  if (cs == "UTF-8" || cs == "utf-8") return detail::Convert(bytes, "UTF-8", "UTF-8", "\xEF\xBF\xBD", 1);
  return detail::Convert(bytes, "UTF-8", cs, "?", 1);
}

std::string Utf8ToOem(const std::string& text) {
  return detail::Convert(text, detail::OemCharset(), "UTF-8", "?", 0);
}

std::string AnsiUpper(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    char32_t c = detail::DecodeUtf8(text, i);
    int b = detail::CodeToAnsi(c);
    if (b < 0 || (c >= 0xDC80 && c <= 0xDCFF))
      out.append(text, start, i - start);  // outside the code page: left alone
    else
      detail::AppendUtf8(out, detail::AnsiToCode(detail::AnsiUpperByte(static_cast<unsigned char>(b))));
  }
  return out;
}

}  // namespace winhost
