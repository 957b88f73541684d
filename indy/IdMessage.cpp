/*
 * Turns addresses and messages into the text that goes over SMTP. The helpers at the top flatten
 * header values to one line, base64-encode, wrap a non-ASCII subject as an RFC 2047 word and
 * format the current local date. The address classes read and write comma-separated address texts.
 * Encode writes every header through one lambda and then appends the body lines.
 */
#include "indy/IdMessage.h"

#include <ctime>

#include "rtl/SysUtils.h"

namespace {

// A header value on one line: every CR or LF becomes a blank.
std::string OneLine(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each full group of three bytes becomes four alphabet characters, six bits at a time from the
  // top of the 24-bit value.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // one "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string EncodedWord(const std::string& text) {
  // Only a subject with a byte of 0x80 or above is wrapped. Its bytes are labelled UTF-8 as they
  // are, without any conversion.
  if (IsAscii(text)) return text;
  return "=?UTF-8?B?" + Base64(text) + "?=";
}

std::string RfcDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  // The %z field gives the numeric offset from UTC, such as +0100, as the Date header form
  // expects.
  std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S %z", &local);
  return buffer;
}

}  // namespace

std::string TIdEmailAddressItem::Address() const {
  // The last '<' is taken, so "a <b> <x@y>" gives "x@y". A '<' with no '>' after it falls back to
  // the whole trimmed text.
  std::size_t open = Text.rfind('<');
  if (open != std::string::npos) {
    std::size_t close = Text.find('>', open);
    if (close != std::string::npos) return Trim(Text.substr(open + 1, close - open - 1));
  }
  return Trim(Text);
}

TIdEmailAddressItem& TIdEmailAddressList::Add(const std::string& text) {
  items_.emplace_back(text);
  return items_.back();
}

std::string TIdEmailAddressList::EMailAddresses() const {
  std::string result;
  for (const TIdEmailAddressItem& item : items_) {
    if (!result.empty()) result += ", ";
    result += item.Text;
  }
  return result;
}

void TIdEmailAddressList::SetEMailAddresses(const std::string& text) {
  items_.clear();
  std::string part;
  bool quoted = false;
  bool bracketed = false;
  // A part that is empty after trimming is dropped, so "a,,b" gives two items.
  auto flush = [&] {
    std::string address = Trim(part);
    if (!address.empty()) items_.emplace_back(address);
    part.clear();
  };
  for (char c : text) {
    // A quote inside angle brackets does not toggle quoting, and brackets inside quotes are plain
    // text. So "\"Doe, J\" <j@x>, k@y" splits into two items.
    if (c == '"' && !bracketed) quoted = !quoted;
    if (!quoted) {
      if (c == '<') bracketed = true;
      if (c == '>') bracketed = false;
    }
    if ((c == ',' || c == ';') && !quoted && !bracketed) {
      flush();
    } else {
      part += c;
    }
  }
  flush();
}

void TIdMessage::Clear() {
  Priority = mpNormal;
  From = TIdEmailAddressItem();
  Recipients.Clear();
  CCList.Clear();
  Subject.clear();
  Body.Clear();
}

// The enum starts at mpHighest = 0, so mpHighest gives 1 and mpLowest gives 5.
int PriorityHeaderValue(TIdMessagePriority priority) { return static_cast<int>(priority) + 1; }

std::string TIdMessage::Encode() const {
  std::string out;
  auto header = [&out](const std::string& name, const std::string& value) {
    out += name + ": " + OneLine(value) + "\r\n";
  };
  header("Date", RfcDate());
  header("From", From.Text);
  // To is written even when the list is empty, while Cc is written only when it has addresses.
  header("To", Recipients.EMailAddresses());
  if (CCList.Count() > 0) header("Cc", CCList.EMailAddresses());
  // Line breaks are removed before encoding, so none can end up hidden inside the base64 text.
  header("Subject", EncodedWord(OneLine(Subject)));
  header("X-Priority", std::to_string(PriorityHeaderValue(Priority)));
  header("MIME-Version", "1.0");
  header("Content-Type", "text/plain; charset=utf-8");
  header("Content-Transfer-Encoding", "8bit");
  out += "\r\n";
  for (int i = 0; i < Body.Count(); ++i) out += Body.Get(i) + "\r\n";
  return out;
}
