// Sends one plain-text mail through an SMTP server.
#pragma once

#include <cstdint>
#include <string>

#include "indy/IdMessage.h"

// True once the message is handed to the server; every failure raises the mail
// component's error (EIdException, indy/IdException.h) instead.
bool EnvoyerMsgInterne(const std::string& Host, const std::string& From, const std::string& To,
                       const std::string& Body, const std::string& Subject, const std::string& CC,
                       std::int32_t Port, TIdMessagePriority Priority);
