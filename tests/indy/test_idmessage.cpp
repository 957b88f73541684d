// The message component: its encoding and its address lists; the client's checks that
// run before any connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indy/IdMessage.h"
#include "indy/IdSMTP.h"

namespace {

// Collects header lines up to the first empty line: the loop stops where the CRLF comes right at
// pos, so for "A\r\nB\r\n\r\nbody" the result is {"A", "B"}.
std::vector<std::string> HeaderLines(const std::string& encoded) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t end; (end = encoded.find("\r\n", pos)) != std::string::npos && end != pos; pos = end + 2) {
    lines.push_back(encoded.substr(pos, end - pos));
  }
  return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(IdMessage, EncodesHeadersAndBody) {
  TIdMessage m;
  m.From.Text = "Velkarin <v@example.com>";
  m.Recipients.Add("r@example.com");
  m.CCList.SetEMailAddresses("c1@example.com,c2@example.com");
  // The embedded CRLF comes out as two spaces in the Subject line (see the check below), so "Bcc:"
  // never starts a header of its own.
  m.Subject = "Line\r\nBcc: injected@example.com";
  m.Priority = mpHigh;
  m.Body.SetText("one\r\ntwo");
  const std::string encoded = m.Encode();
  std::vector<std::string> headers = HeaderLines(encoded);
  EXPECT_TRUE(HasLine(headers, "From: Velkarin <v@example.com>"));
  EXPECT_TRUE(HasLine(headers, "To: r@example.com"));
  EXPECT_TRUE(HasLine(headers, "Cc: c1@example.com, c2@example.com"));
  EXPECT_TRUE(HasLine(headers, "Subject: Line  Bcc: injected@example.com"));  // no header of its own
  // mpHigh is written as X-Priority 2.
  EXPECT_TRUE(HasLine(headers, "X-Priority: 2"));
  EXPECT_TRUE(HasLine(headers, "Content-Type: text/plain; charset=utf-8"));
  // The body starts after the blank line that ends the headers, and its last line also gets a
  // CRLF.
  EXPECT_EQ(encoded.substr(encoded.find("\r\n\r\n")), "\r\n\r\none\r\ntwo\r\n");
}

TEST(IdMessage, NonAsciiSubjectIsEncodedWord) {
  TIdMessage m;
  m.Subject = "Déjà";
  EXPECT_TRUE(HasLine(HeaderLines(m.Encode()), "Subject: =?UTF-8?B?RMOpasOg?="));
}

TEST(IdMessage, ClearResets) {
  TIdMessage m;
  m.Priority = mpLowest;
  m.Recipients.Add("a@b");
  m.CCList.Add("c@d");
  m.Body.Add("x");
  m.Subject = "s";
  m.Clear();
  EXPECT_EQ(m.Priority, mpNormal);
  EXPECT_EQ(m.Recipients.Count(), 0);
  EXPECT_EQ(m.CCList.Count(), 0);
  EXPECT_EQ(m.Body.Count(), 0);
  EXPECT_EQ(m.Subject, "");
}

struct ListCase {
  std::string text;
  std::vector<std::string> addresses;
};

// Quotes and angle brackets shield commas, a semicolon separates entries as a comma does, and
// empty entries are dropped.
TEST(IdEmailAddressList, ParsesCommaList) {
  for (const ListCase& c :
       {ListCase{"a@x.org", {"a@x.org"}}, ListCase{" a@x.org , b@y.org ", {"a@x.org", "b@y.org"}},
        ListCase{"\"Last, First\" <f@x.org>; g@x.org", {"f@x.org", "g@x.org"}},
        ListCase{"<odd,name@x.org>", {"odd,name@x.org"}}, ListCase{",, ,", {}}, ListCase{"", {}}}) {
    TIdEmailAddressList list;
    list.SetEMailAddresses(c.text);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list[i].Address());
    EXPECT_EQ(got, c.addresses) << c.text;
  }
}

TEST(IdSMTP, RefusesAddressThatWouldBreakTheCommand) {
  TIdMessage m;
  m.From.Text = "a@example.com>\r\nRCPT TO:<other@example.com";
  m.Recipients.Add("b@example.com");
  TIdSMTP smtp;
  smtp.Host = "127.0.0.1";
  smtp.Port = 1;
  // Port 1 only matters if a connection is tried: the address check has to refuse the CRLF in From
  // before that.
  smtp.Connect();
  try {
    smtp.Send(m);
    FAIL() << "no error";
  } catch (const EIdException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid e-mail address", 0), 0u) << e.what();
  }
  smtp.Disconnect();
  EXPECT_FALSE(smtp.Connected());
}

TEST(IdSMTP, SendWithoutRecipientsOrConnectionRaises) {
  TIdMessage m;
  TIdSMTP smtp;
  // A Send without Connect raises the socket error; once connected, a message with no recipient
  // raises the base EIdException.
  EXPECT_THROW(smtp.Send(m), EIdSocketError);
  smtp.Host = "127.0.0.1";
  smtp.Connect();
  EXPECT_THROW(smtp.Send(m), EIdException);
}

}  // namespace
