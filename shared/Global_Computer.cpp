/*
 * Builds the station name from one of two sources: the remote desktop client's name, with an
 * optional "TS_" prefix, or the computer's own name. Either is cut to a length counted in 8-bit
 * characters. Session information is asked of the host only on a remote session, and only for the
 * classes that Answered accepts.
 */
#include "shared/Global_Computer.h"

#include "rtl/SysUtils.h"
#include "shared/Global_Utils.h"
#include "winhost/winhost.h"

namespace {
constexpr std::size_t kMaxStationName = 19;
constexpr std::size_t kComputerNameBuffer = 19;  // 18 characters and the closing NUL

std::string CutAtNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// The first n 8-bit characters of a text.
std::string Left8Bit(const std::string& text, std::size_t n) {
  // Lengths are counted after conversion to the 8-bit code page, so a character that takes several
  // UTF-8 bytes counts once. A text that already fits is returned unconverted.
  std::string ansi = winhost::Utf8ToAnsi(text);
  if (ansi.size() <= n) return text;
  return winhost::AnsiToUtf8(ansi.substr(0, n));
}

bool Answered(std::uint8_t infoClass) {
  switch (infoClass) {
    case 0: case 2: case 3: case 5: case 6: case 7: case 10: case 11: return true;
    default: return false;
  }
}
}  // namespace

bool IsRemoteSession() { return winhost::IsRemoteSession(); }

std::string GetSessionInfo(std::uint8_t InfoClass) {
  if (!IsRemoteSession() || !Answered(InfoClass)) return "";
  std::optional<std::string> info = winhost::SessionInfo(InfoClass);
  if (!info) return "";
  return Trim(CutAtNul(*info));
}

std::string GetClientName() { return CutAtNul(GetSessionInfo(10)); }

std::string GetStationName(bool UseClientName, bool PrefixTS) {
  // The command-line switch overrides both arguments.
  if (ParamExists(kNoTsPrefixParam)) {
    UseClientName = false;
    PrefixTS = false;
  }
  std::string candidate;
  if (UseClientName && IsRemoteSession()) {
    std::string client = GetClientName();
    candidate = Left8Bit(PrefixTS ? "TS_" + client : client, kMaxStationName);
  } else {
    try {
      // The computer's name is cut to 18 characters here, before the final cut to 19.
      candidate = Left8Bit(winhost::ComputerName(), kComputerNameBuffer - 1);
    } catch (const winhost::WinError&) {
      candidate.clear();  // no name to be had: an empty station name
    }
  }
  return Left8Bit(CutAtNul(candidate), kMaxStationName);
}
