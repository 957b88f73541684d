// The report mail against a real SMTP server (aiosmtpd) on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indy/IdException.h"
#include "shared/Global_Envoi_Local.h"
#include "tests/support/SmtpServer.h"

namespace {

using kittest::SmtpServer;
using Lines = std::vector<std::string>;

// The report body has accented text and must come back as a single body line.
const char* const kBody =
    "Le client a été transféré avec succès (voir LOG).  Vérifier que le GBak a bien fonctionné, "
    "les logs de Orsabel et mettre à jour le FBServer dans la fichier Client.";

class MailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new SmtpServer("refused"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Sends and returns what the server received for this one call.
  SmtpServer::Message Send(const std::string& body, const std::string& cc = "",
                           TIdMessagePriority priority = mpNormal,
                           const std::string& to = "migrations@example.com") {
    // Counting messages before the call lets Send check that exactly one arrived and return the
    // newest, since the server keeps the messages of earlier tests.
    std::size_t before = server_->Messages().size();
    EXPECT_TRUE(EnvoyerMsgInterne("127.0.0.1", "velkarin@example.com", to, body,
                                  "Nouveau client Firebird 2.5", cc, server_->port(), priority));
    std::vector<SmtpServer::Message> all = server_->Messages();
    EXPECT_EQ(all.size(), before + 1);
    // Returns an empty message when nothing arrived, so a failing test does not read from an empty
    // list.
    return all.empty() ? SmtpServer::Message{} : all.back();
  }
  static SmtpServer* server_;
};
SmtpServer* MailTest::server_ = nullptr;

TEST_F(MailTest, ReportMailArrivesWhole) {
  SmtpServer::Message m = Send(kBody);
  EXPECT_EQ(m.mailFrom, "velkarin@example.com");
  EXPECT_EQ(m.rcptTos, Lines{"migrations@example.com"});
  EXPECT_EQ(m.Header("Subject"), "Nouveau client Firebird 2.5");
  EXPECT_EQ(m.Header("From"), "velkarin@example.com");
  EXPECT_EQ(m.Header("To"), "migrations@example.com");
  EXPECT_EQ(m.Header("Cc"), "");
  // Normal priority maps to X-Priority 3.
  EXPECT_EQ(m.Header("X-Priority"), "3");
  EXPECT_EQ(m.BodyLines(), Lines{kBody});
}

struct BodyCase {
  const char* name;
  std::string body;
  Lines lines;
};

class MailBodies : public MailTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(MailBodies, CutIntoLines) { EXPECT_EQ(Send(GetParam().body).BodyLines(), GetParam().lines); }

// A CR, an LF or a CRLF each end a line, so a CR followed by a CRLF yields an empty line between.
// A trailing break adds no line, leading dots survive the transfer, and an empty body has no
// lines.
INSTANTIATE_TEST_SUITE_P(
    Breaks, MailBodies,
    ::testing::Values(BodyCase{"CrLf", "first\r\nsecond", {"first", "second"}},
                      BodyCase{"TrailingBreak", "only\r\n", {"only"}},
                      BodyCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}},
                      BodyCase{"LoneCrAndLf", "a\rb\nc", {"a", "b", "c"}},
                      BodyCase{"LeadingDotKept", ".\r\n.x", {".", ".x"}},
                      BodyCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<BodyCase>& p) { return std::string(p.param.name); });

TEST_F(MailTest, CopyListAddsRecipients) {
  // Each Cc address, including one whose quoted display name holds a comma, becomes a recipient,
  // while the Cc header keeps the text as given.
  SmtpServer::Message m = Send("x", "cc1@example.com, \"Doe, Jane\" <cc2@example.com>");
  EXPECT_EQ(m.rcptTos, (Lines{"migrations@example.com", "cc1@example.com", "cc2@example.com"}));
  EXPECT_EQ(m.Header("Cc"), "cc1@example.com, \"Doe, Jane\" <cc2@example.com>");
}

TEST_F(MailTest, PriorityHeader) {
  const TIdMessagePriority priorities[] = {mpHighest, mpHigh, mpNormal, mpLow, mpLowest};
  // Highest to lowest map to X-Priority 1 through 5.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Send("p", "", priorities[i]).Header("X-Priority"), std::to_string(i + 1));
  }
}

TEST_F(MailTest, RefusedRecipientRaisesComponentError) {
  std::size_t before = server_->Messages().size();
  try {
    EnvoyerMsgInterne("127.0.0.1", "velkarin@example.com", "refused@example.com", "x", "s", "",
                      server_->port(), mpNormal);
    FAIL() << "no error";
  } catch (const EIdSMTPReplyError& e) {
    EXPECT_NE(std::string(e.what()).find("550"), std::string::npos) << e.what();
  }
  // The refused send leaves no message on the server.
  EXPECT_EQ(server_->Messages().size(), before);
  Send("still works");  // nothing is left over from the failed call
}

// With nothing listening on the port, the connection error names the host and has the socket-error
// class.
TEST(MailErrors, NothingListeningGivesConnectionError) {
  try {
    bool sent = EnvoyerMsgInterne("127.0.0.1", "a@example.com", "b@example.com", "x", "s", "",
                                  SmtpServer::UnusedPort(), mpNormal);
    FAIL() << "answered " << sent;
  } catch (const EIdSocketError& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    EXPECT_EQ(e.ClassName(), "EIdSocketError");
  }
}

TEST(MailErrors, UnusableHostOrPortRaises) {
  // A host with user or path parts, an empty host, port 0 and a port above 65535 all raise an Indy
  // exception.
  for (const auto& [host, port] : {std::pair<std::string, int>{"user@evil/x", 25}, {"", 25}, {"127.0.0.1", 0},
                                   {"127.0.0.1", 70000}}) {
    EXPECT_THROW(EnvoyerMsgInterne(host, "a@example.com", "b@example.com", "x", "s", "", port, mpNormal),
                 EIdException)
        << host << ":" << port;
  }
}

}  // namespace
