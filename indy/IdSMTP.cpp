/*
 * Runs an SMTP client on top of libcurl's easy interface. Connect checks Host and Port and
 * prepares one handle. The network exchange itself happens inside Send's curl_easy_perform, and
 * the handle is kept for later sends until Disconnect frees it. Send builds the envelope from the
 * message, streams Encode() through a read callback and turns any libcurl failure into an
 * EIdSocketError or EIdSMTPReplyError through Raise. Connect must come before Send.
 */
#include "indy/IdSMTP.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace {

CURL* Handle(void* p) { return static_cast<CURL*>(p); }

void GlobalInit() {
  static std::once_flag once;
  // call_once makes the process-wide libcurl setup happen a single time, even when several clients
  // are built from different threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Letters, digits, '.', '-', '_' for a name; hexadecimal digits and ':' for an IPv6 address.
bool IsUsableHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    // This character set keeps the host from changing the URL's shape, since '/', '@' and blanks
    // are all refused. IPv6 colons are bracketed later in Connect.
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  }
  return true;
}

// An address goes into an SMTP command line as it is: no control character, no bracket.
std::string EnvelopeAddress(const TIdEmailAddressItem& item) {
  std::string address = item.Address();
  for (unsigned char c : address) {
    // Rejecting control characters keeps CR or LF out of the MAIL FROM and RCPT TO command lines.
    // A bracket would break the pair added below.
    if (c < ' ' || c == 0x7f || c == '<' || c == '>') {
      throw EIdException("Invalid e-mail address: " + address);
    }
  }
  return "<" + address + ">";
}

std::string LocalHostName() {
  char name[256] = {};
  // The size minus one leaves a terminating zero even if the name is cut. An empty or failing
  // lookup gives "localhost".
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

struct Payload {
  std::string data;
  std::size_t offset = 0;
};

std::size_t ReadPayload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* payload = static_cast<Payload*>(user);
  // Once offset reaches the end this returns 0, which tells libcurl the upload is over.
  std::size_t n = std::min(size * count, payload->data.size() - payload->offset);
  std::memcpy(buffer, payload->data.data() + payload->offset, n);
  payload->offset += n;
  return n;
}

[[noreturn]] void Raise(CURLcode code, const char* detail) {
  // The handle's error buffer usually holds the server-specific text, so it is preferred over the
  // generic message for the code.
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      throw EIdSocketError(text, code);
    case CURLE_SEND_ERROR:
      // A send error whose text contains "failed:" counts as a refusal by the server; any other
      // send error counts as a lost connection.
      if (text.find("failed:") == std::string::npos) throw EIdSocketError(text, code);
      throw EIdSMTPReplyError(text, code);
    default:
      throw EIdSMTPReplyError(text, code);
  }
}

}  // namespace

TIdSMTP::TIdSMTP() { GlobalInit(); }

TIdSMTP::~TIdSMTP() { Disconnect(); }

void TIdSMTP::Connect() {
  // Connecting again first drops any handle left from an earlier Connect.
  Disconnect();
  if (!IsUsableHost(Host)) throw EIdSocketError("Invalid host name: " + Host);
  if (Port <= 0 || Port > 65535) throw EIdSocketError("Invalid port: " + std::to_string(Port));
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw EIdException("Cannot create the SMTP session");
  curl_ = curl;
  std::string host = Host.find(':') != std::string::npos ? "[" + Host + "]" : Host;
  std::string url = "smtp://" + host + ":" + std::to_string(Port) + "/" + LocalHostName();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
  // With NOSIGNAL set, libcurl does not use signals for its timeouts, which is required when it
  // runs outside the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeout);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, ReadTimeout);
}

// This reports only that a handle exists, not that a socket is open.
bool TIdSMTP::Connected() const { return curl_ != nullptr; }

void TIdSMTP::Send(const TIdMessage& message) {
  if (curl_ == nullptr) throw EIdSocketError("Not connected.");
  CURL* curl = Handle(curl_);
  if (message.Recipients.Count() + message.CCList.Count() == 0) {
    throw EIdException("No recipients have been specified.");
  }
  std::string from = EnvelopeAddress(message.From);
  curl_slist* recipients = nullptr;
  struct SlistGuard {
    curl_slist*& list;
    ~SlistGuard() { curl_slist_free_all(list); }
  } guard{recipients};
  for (const TIdEmailAddressList* list : {&message.Recipients, &message.CCList}) {
    for (int i = 0; i < list->Count(); ++i) {
      curl_slist* next = curl_slist_append(recipients, EnvelopeAddress((*list)[i]).c_str());
      // When appending fails, the old list stays valid and is still freed by the guard, because
      // recipients is only replaced on success.
      if (next == nullptr) throw EIdException("Out of memory");
      recipients = next;
    }
  }
  Payload payload{message.Encode()};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &payload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(payload.data.size()));
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  CURLcode code = curl_easy_perform(curl);
  // The handle outlives this call: no option may keep pointing at this frame.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  // Raise copies the error buffer's text while this frame, and so the buffer, still exists.
  if (code != CURLE_OK) Raise(code, error);
}

void TIdSMTP::Disconnect() {
  if (curl_ != nullptr) {
    curl_easy_cleanup(Handle(curl_));  // sends QUIT on a live connection
    curl_ = nullptr;
  }
}
