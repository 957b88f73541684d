/*
 * Sends one mail over SMTP. It fills a message with the recipient, an optional copy list, the
 * sender, subject, body and priority, then connects, sends and disconnects.
 */
#include "shared/Global_Envoi_Local.h"

#include "indy/IdSMTP.h"

bool EnvoyerMsgInterne(const std::string& Host, const std::string& From, const std::string& To,
                       const std::string& Body, const std::string& Subject, const std::string& CC,
                       std::int32_t Port, TIdMessagePriority Priority) {
  TIdMessage message;
  TIdSMTP smtp;
  smtp.Host = Host;
  smtp.Port = Port;

  message.Clear();
  message.Priority = Priority;
  message.Recipients.Clear();
  message.Recipients.Add(To);
  message.Body.Clear();
  message.Body.SetText(Body);
  message.From.Text = From;
  message.Subject = Subject;
  if (!CC.empty()) message.CCList.SetEMailAddresses(CC);

  bool result = false;
  try {
    smtp.Connect();
    smtp.Send(message);
    result = true;
  } catch (...) {
    // The connection is closed before the error passes on, so a failed send leaves no session
    // open.
    smtp.Disconnect();
    throw;
  }
  smtp.Disconnect();
  return result;
}
