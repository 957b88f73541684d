// Errors of the SMTP components. Every failure of a connection or of the SMTP
// exchange reaches the caller as one of these, with the component's own text.
#pragma once

#include <string>

#include "rtl/SysUtils.h"

class EIdException : public Exception {
 public:
  // code: the transfer library's error number behind the failure (0 when none).
  EIdException(std::string message, int code = 0) : Exception(std::move(message)), code_(code) {}
  std::string ClassName() const override { return "EIdException"; }
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

// The server could not be resolved or reached, refused the connection, or stopped answering.
class EIdSocketError : public EIdException {
 public:
  using EIdException::EIdException;
  std::string ClassName() const override { return "EIdSocketError"; }
};

// The server refused a step of the exchange (greeting, sender, recipient, data).
class EIdSMTPReplyError : public EIdException {
 public:
  using EIdException::EIdException;
  std::string ClassName() const override { return "EIdSMTPReplyError"; }
};
