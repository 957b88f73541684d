// A real SMTP server for the tests: smtp_sink.py (aiosmtpd) run by Debian's own
// /usr/bin/python3 on a port of 127.0.0.1 that it binds itself. It keeps every message
// it receives in a temporary folder. The constructor returns once the server accepts
// connections; the destructor stops it by its process id (also when a test fails and
// unwinds).
#pragma once

#include <string>
#include <vector>

namespace kittest {

class SmtpServer {
 public:
  struct Message {
    std::string mailFrom;                // envelope sender, without angle brackets
    std::vector<std::string> rcptTos;    // envelope recipients, in command order
    std::string data;                    // the raw data, CR LF line ends
    std::string Header(const std::string& name) const;  // first header of that name ("" if none)
    std::vector<std::string> BodyLines() const;           // lines after the blank line
  };

  // refuseRcpt: recipients whose address contains this text are refused (550).
  explicit SmtpServer(const std::string& refuseRcpt = std::string());
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // Every complete message received so far, in arrival order.
  std::vector<Message> Messages() const;

  // A port of 127.0.0.1 on which nothing listens (found free just now).
  static int UnusedPort();
  // The script, for programs that start their own server (the demo).
  static std::string ScriptPath();

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string folder_;
};

}  // namespace kittest
