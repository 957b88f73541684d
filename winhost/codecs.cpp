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

iconv_t OpenConverter(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(kErrorInvalidParameter);
    throw WinError(kErrorInvalidParameter, "code page " + (to == "UTF-8" ? from : to) +
                                               " is not available on this host");
  }
  return cd;
}

// Converts with iconv, one replacement per input character that cannot be taken. With
// keepCut, bytes at the end that only start a character are not converted but left in
// rest, for the next piece of a stream.
void Convert(iconv_t cd, std::string_view in, std::string& out, const char* replacement,
             std::size_t badStep, std::string* rest = nullptr) {
  char buf[4096];
  char* inp = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buf, static_cast<std::size_t>(outp - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      if (errno == EINVAL && rest != nullptr) {
        rest->assign(inp, inLeft);
        return;
      }
      // EILSEQ, or EINVAL at the very end: skip one input character (UTF-8 sequence or byte).
      out += replacement;
      std::size_t step = badStep;
      if (badStep == 0) {
        std::string_view restView(inp, inLeft);
        std::size_t k = 0;
        DecodeUtf8(restView, k);
        step = k;
      }
      step = std::min(step, inLeft);
      inp += step;
      inLeft -= step;
    }
  }
  if (rest != nullptr) {
    rest->clear();
    return;  // a stream goes on in the same shift state
  }
  char* outp = buf;
  std::size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outp, &outLeft);  // the end of a shift state, if any
  out.append(buf, static_cast<std::size_t>(outp - buf));
}

std::string Convert(const std::string& in, const std::string& to, const std::string& from,
                    const char* replacement, std::size_t badStep) {
  iconv_t cd = OpenConverter(to, from);
  std::string out;
  Convert(cd, in, out, replacement, badStep);
  iconv_close(cd);
  return out;
}

// The text of each byte of a code page that has one byte a character, made once per code
// page with iconv: a console's output is then converted by table lookup.
struct ByteTable {
  unsigned char length[256];
  char text[256][4];
  bool asciiKept = true;  // 0x00..0x7F stand for themselves
};

// Windows-1252 under one of its names: the host's converter leaves five bytes undefined
// that Windows maps to the C1 controls, so the kit's own table serves for it.
bool IsWindows1252(const std::string& charset) {
  return EqualNoCase(charset, "CP1252") || EqualNoCase(charset, "WINDOWS-1252");
}

std::shared_ptr<const ByteTable> Windows1252Table() {
  auto table = std::make_shared<ByteTable>();
  for (int b = 0; b < 256; ++b) {
    std::string text;
    AppendUtf8(text, AnsiToCode(static_cast<unsigned char>(b)));
    table->length[b] = static_cast<unsigned char>(text.size());
    std::memcpy(table->text[b], text.data(), text.size());
  }
  return table;
}

// nullptr when the code page has characters of more than one byte (or shift states).
std::shared_ptr<const ByteTable> ByteTableOf(const std::string& charset) {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::shared_ptr<const ByteTable>>> made;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& [name, table] : made)
    if (name == charset) return table;
  if (IsWindows1252(charset)) {
    made.emplace_back(charset, Windows1252Table());
    return made.back().second;
  }
  iconv_t cd = OpenConverter("UTF-8", charset);
  auto table = std::make_shared<ByteTable>();
  bool singleByte = true;
  for (int b = 0; b < 256 && singleByte; ++b) {
    char in = static_cast<char>(b);
    char* inp = &in;
    std::size_t inLeft = 1;
    char out[8];
    char* outp = out;
    std::size_t outLeft = sizeof out;
    std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    std::size_t n = static_cast<std::size_t>(outp - out);
    if (r == static_cast<std::size_t>(-1) && errno == EILSEQ) {
      out[0] = '?';
      n = 1;
    } else if (r == static_cast<std::size_t>(-1) || n == 0 || n > 4) {
      singleByte = false;  // the byte only starts a character, or shifts a state
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    table->length[b] = static_cast<unsigned char>(n);
    std::memcpy(table->text[b], out, std::min<std::size_t>(n, 4));
    if (b < 0x80 && (n != 1 || out[0] != in)) table->asciiKept = false;
  }
  iconv_close(cd);
  made.emplace_back(charset, singleByte ? std::move(table) : nullptr);
  return made.back().second;
}

bool IsUtf8Charset(const std::string& charset) {
  return EqualNoCase(charset, "UTF-8") || EqualNoCase(charset, "UTF8");
}

// The end of the run of ASCII bytes from i on. Console output is mostly ASCII: it is
// skipped eight bytes at a time.
std::size_t AsciiRunEnd(const unsigned char* p, std::size_t i, std::size_t n) {
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The range of the second byte, and the length, of a well-formed UTF-8 sequence that
// starts with lead; length 0 when no character starts with that byte.
struct Utf8Lead {
  unsigned char low = 0x80, high = 0xBF;
  int length = 0;
};

Utf8Lead LeadOf(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {0x80, 0xBF, 2};
  if (b == 0xE0) return {0xA0, 0xBF, 3};  // no overlong form
  if (b == 0xED) return {0x80, 0x9F, 3};  // no surrogate
  if (b >= 0xE1 && b <= 0xEF) return {0x80, 0xBF, 3};
  if (b == 0xF0) return {0x90, 0xBF, 4};  // no overlong form
  if (b == 0xF4) return {0x80, 0x8F, 4};  // nothing above U+10FFFF
  if (b >= 0xF1 && b <= 0xF3) return {0x80, 0xBF, 4};
  return {};
}

const char kReplacement[] = "\xEF\xBF\xBD";

// Copies well-formed UTF-8 and puts one U+FFFD for each ill-formed sequence (maximal
// subpart). Unless final, a sequence still well formed when the bytes end is left in rest.
void DecodeUtf8Stream(std::string_view in, std::string& out, bool final, std::string& rest) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t kept = 0;  // start of the well-formed run not yet copied
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i = AsciiRunEnd(p, i, n);
      continue;
    }
    Utf8Lead lead = LeadOf(p[i]);
    std::size_t k = 1;
    for (; k < static_cast<std::size_t>(lead.length) && i + k < n; ++k) {
      unsigned char low = k == 1 ? lead.low : 0x80, high = k == 1 ? lead.high : 0xBF;
      if (p[i + k] < low || p[i + k] > high) break;
    }
    if (lead.length != 0 && k == static_cast<std::size_t>(lead.length)) {
      i += k;
      continue;
    }
    out.append(in.data() + kept, i - kept);
    if (lead.length != 0 && i + k == n && !final) {
      rest.assign(in.data() + i, k);
      return;
    }
    out += kReplacement;
    i += k;
    kept = i;
  }
  out.append(in.data() + kept, n - kept);
}

}  // namespace
}  // namespace detail

std::string AnsiToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (unsigned char b : bytes) detail::AppendUtf8(out, detail::AnsiToCode(b));
  return out;
}

std::string AnsiOrUtf8ToUtf8(const std::string& bytes) {
  using detail::kByteOrderMark;
  const bool marked = std::string_view(bytes).substr(0, kByteOrderMark.size()) == kByteOrderMark;
  const std::string_view text = std::string_view(bytes).substr(marked ? kByteOrderMark.size() : 0);
  std::string out;
  out.reserve(text.size());
  bool above7F = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const char32_t c = detail::DecodeUtf8(text, i);
    above7F = above7F || b >= 0x80;
    // DecodeUtf8 gives 0xDC00 + the byte for a byte that starts no well-formed sequence.
    if (b >= 0x80 && c == static_cast<char32_t>(0xDC00 + b)) {
      if (!marked) return AnsiToUtf8(bytes);
      detail::AppendUtf8(out, detail::AnsiToCode(b));
      continue;
    }
    detail::AppendUtf8(out, c);
  }
  return marked || above7F ? out : AnsiToUtf8(bytes);
}

std::string EditorTextToUtf8(const std::string& bytes) {
  const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
  if (!little && !big) return AnsiOrUtf8ToUtf8(bytes);
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return little ? a | b << 8 : a << 8 | b;
  };
  constexpr char32_t kReplacementChar = 0xFFFD;
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 2;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        detail::AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    detail::AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? kReplacementChar : c);
  }
  if (i < bytes.size()) detail::AppendUtf8(out, kReplacementChar);
  return out;
}

std::string Utf8ToAnsi(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  AppendAnsi(out, text);
  return out;
}

void AppendAnsi(std::string& out, std::string_view text) {
  // ASCII is the same in both, so its runs are copied whole; a UTF-8 sequence never holds
  // an ASCII byte, so the characters between them decode exactly as in the whole text.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t j = detail::AsciiRunEnd(p, i, n);
    out.append(text.data() + i, j - i);
    for (i = j; i < n && p[i] >= 0x80;) {
      int b = detail::CodeToAnsi(detail::DecodeUtf8(text, i));
      out += b < 0 ? '?' : static_cast<char>(b);
    }
  }
}

struct OemStreamDecoder::Impl {
  bool utf8 = false;
  std::shared_ptr<const detail::ByteTable> table;
  iconv_t cd = reinterpret_cast<iconv_t>(-1);  // code pages with longer characters
  std::string cut;  // the bytes of a character cut at the end of the last piece

  ~Impl() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }

  void Run(std::string_view bytes, std::string& text, bool final) {
    std::string rest;
    if (utf8) {
      detail::DecodeUtf8Stream(bytes, text, final, rest);
    } else if (table) {
      Lookup(bytes, text);
    } else {
      detail::Convert(cd, bytes, text, "?", 1, final ? nullptr : &rest);
    }
    cut = std::move(rest);
  }

  void Lookup(std::string_view bytes, std::string& text) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      if (table->asciiKept && p[i] < 0x80) {
        std::size_t start = i;
        i = detail::AsciiRunEnd(p, i, n);
        text.append(bytes.data() + start, i - start);
        continue;
      }
      text.append(table->text[p[i]], table->length[p[i]]);
      ++i;
    }
  }
};

OemStreamDecoder::OemStreamDecoder() : impl_(std::make_unique<Impl>()) {
  std::string cs = detail::OemCharset();
  impl_->utf8 = detail::IsUtf8Charset(cs);
  if (impl_->utf8) return;
  impl_->table = detail::ByteTableOf(cs);
  if (!impl_->table) impl_->cd = detail::OpenConverter("UTF-8", cs);
}

OemStreamDecoder::~OemStreamDecoder() = default;

void OemStreamDecoder::Decode(std::string_view bytes, std::string& text) {
  if (impl_->cut.empty()) {
    impl_->Run(bytes, text, false);
    return;
  }
  std::string joined = impl_->cut;
  joined.append(bytes);
  impl_->Run(joined, text, false);
}

void OemStreamDecoder::Finish(std::string& text) {
  if (impl_->cut.empty()) return;
  std::string cut = std::move(impl_->cut);
  impl_->Run(cut, text, true);
}

std::string OemToUtf8(const std::string& bytes) {
  OemStreamDecoder decoder;
  std::string text;
  text.reserve(bytes.size());
  decoder.Decode(bytes, text);
  decoder.Finish(text);
  return text;
}

std::string Utf8ToOem(const std::string& text) {
  const std::string charset = detail::OemCharset();
  if (detail::IsWindows1252(charset)) return Utf8ToAnsi(text);
  return detail::Convert(text, charset, "UTF-8", "?", 0);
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
