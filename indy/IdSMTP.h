// A plain SMTP client: no authentication, no encryption. One blocking exchange per
// message; errors raise EIdException (IdException.h) with the component's text.
#pragma once

#include <cstdint>
#include <string>

#include "indy/IdException.h"
#include "indy/IdMessage.h"

class TIdSMTP {
 public:
  TIdSMTP();
  ~TIdSMTP();
  TIdSMTP(const TIdSMTP&) = delete;
  TIdSMTP& operator=(const TIdSMTP&) = delete;

  std::string Host;
  std::int32_t Port = 25;
  // Seconds for the connection and for each reply of the server.
  long ConnectTimeout = 30;
  long ReadTimeout = 60;

  // Makes the connection to Host:Port ready; EIdException when the address is unusable.
  void Connect();
  bool Connected() const;
  // Greeting, EHLO, MAIL FROM, one RCPT TO per recipient and copy address, DATA.
  // Raises EIdException (EIdSocketError, EIdSMTPReplyError) on any failure.
  void Send(const TIdMessage& message);
  // Ends the session ("QUIT" when still connected). Never raises.
  void Disconnect();

 private:
  void* curl_ = nullptr;  // the transfer handle, kept between Connect and Disconnect
};
