// Server access of the driver against the simulated site's running server: the root
// folder, the attachment count, a failed read, and the server tools run from "bin".
#include <algorithm>
#include <filesystem>

#include "fib/pFIB.h"
#include "shared/Global_Settings.h"
#include "sim/Site.h"
#include "tests/migration/VelkarinTestSupport.h"
#include "tests/support/SmtpServer.h"

namespace velkarintest {
namespace {

class VelkarinServerTest : public VelkarinTest {
 protected:
  void SetUp() override {
    VelkarinTest::SetUp();
    kitsim::SiteOptions o;
    o.databases = {{"D:\\Données\\PACS été.fdb"}};
    site = std::make_unique<kitsim::Site>(o);
    // The run sets up the service component from the first ticked database.
    std::string ini = "[ÉtapesToDo]\r\n";
    for (const char* caption : TFormVelkarin::kStepCaptions) ini += std::string(caption) + "=0\r\n";
    ini += "[Databases]\r\n" + site->ConnectionName(0) + "=1\r\n";
    WriteAnsi(".\\Velkarin.ini", ini);
    Open();
    form->cboSMTP->SetText("127.0.0.1");
    form->FReportMailPort = kittest::SmtpServer::UnusedPort();
    Press();
  }
  // The base TearDown resets the form first, so the window goes away while the simulated site
  // still exists.
  void TearDown() override {
    VelkarinTest::TearDown();
    site.reset();
  }
  std::unique_ptr<kitsim::Site> site;
};

// GetBaseLocation overwrites the placeholder with the server's root folder, which ends in a
// backslash. It also copies that folder into FLastBaseLocation and leaves the component inactive
// again.
TEST_F(VelkarinServerTest, RootFolderFromTheServiceManager) {
  ASSERT_EQ(form->IBServerProperties->ServerName, site->server());
  std::string root = "inchangé";
  form->GetBaseLocation(root);
  EXPECT_EQ(root, kitsim::Site::OldRoot());
  EXPECT_EQ(root.back(), '\\');
  EXPECT_EQ(form->FLastBaseLocation, root);
  EXPECT_FALSE(form->IBServerProperties->Active());
}

TEST_F(VelkarinServerTest, FailedReadLeavesTheRootAndTheComponentInactive) {
  struct Case {
    std::string server;
    std::string password;
  };
  // Two ways to fail: a server address whose port comes from UnusedPort, and the right server with
  // a wrong password.
  const Case cases[] = {
      {"127.0.0.1/" + std::to_string(kittest::SmtpServer::UnusedPort()), settings::SiteAdminPassword()},
      {site->server(), "mauvais"},
  };
  for (const Case& c : cases) {
    // Set before each case so that any change to it by the failing read would show.
    form->FLastBaseLocation = "C:\\Ancien\\";
    form->IBServerProperties->ServerName = c.server;
    form->IBServerProperties->Params.Clear();
    form->IBServerProperties->Params.Add("user_name=SYSDBA");
    form->IBServerProperties->Params.Add("password=" + c.password);
    std::string root = "avant";
    // On failure the throw happens before anything is written. The caller's string, the stored
    // root and the component's state all stay as they were, and the attachment count fails the
    // same way.
    EXPECT_THROW(form->GetBaseLocation(root), Exception) << c.server;
    EXPECT_EQ(root, "avant");
    EXPECT_EQ(form->FLastBaseLocation, "C:\\Ancien\\");
    EXPECT_FALSE(form->IBServerProperties->Active());
    EXPECT_THROW(form->NbAttachments(), Exception);
    EXPECT_FALSE(form->IBServerProperties->Active());
  }
}

// The count is taken over the whole server, not one database. A second connection opened here
// raises it by one.
TEST_F(VelkarinServerTest, AttachmentCountIsServerWide) {
  const std::int32_t before = form->NbAttachments();
  EXPECT_FALSE(form->IBServerProperties->Active());
  {
    TpFIBDatabase db;
    db.DBName = site->ConnectionName(0);
    db.DBParams.Add("user_name=SYSDBA");
    db.DBParams.Add("password=" + settings::SiteAdminPassword());
    db.Open();
    EXPECT_EQ(form->NbAttachments(), before + 1);
  }
  // Once db has left its block, the count is expected back at its first value.
  EXPECT_EQ(form->NbAttachments(), before);
}

// The tool's output is logged once, whole, at level 250. Each of its lines also appears on screen
// exactly as output, with no time in front.
TEST_F(VelkarinServerTest, ServerToolOutputGoesToScreenAndLog) {
  std::string root;
  form->GetBaseLocation(root);
  // Only the screen lines added by RunServerTool are compared, hence the count taken before the
  // call.
  const int shown = form->MemoEnCours->Lines().Count();
  log->lines.clear();
  const std::string output = form->RunServerTool("instsvc.exe q", root);
  EXPECT_TRUE(TFormVelkarin::HasPhrase(output, "running")) << output;
  EXPECT_TRUE(log->Has(250, output));
  EXPECT_EQ(log->lines.size(), 1u);
  // Every line of the output was shown as it came, without a time in front.
  TStringList outputLines;
  outputLines.SetText(output);
  ASSERT_GT(outputLines.Count(), 0);
  std::vector<std::string> screen;
  for (int i = shown; i < form->MemoEnCours->Lines().Count(); ++i) screen.push_back(form->MemoEnCours->Lines().Get(i));
  for (int i = 0; i < outputLines.Count(); ++i)
    EXPECT_NE(std::find(screen.begin(), screen.end(), outputLines.Get(i)), screen.end()) << outputLines.Get(i);
}

// With an empty root, RunServerTool looks for the tool in ".\bin" under the working folder. Here
// the tool is a small shell script made executable for its owner. The upper-case phrase matches
// because HasPhrase ignores letter case.
TEST_F(VelkarinTest, EmptyRootRunsInBinUnderTheWorkingFolder) {
  Open();
  ForceDirectories(".\\bin");
  const std::string tool = winhost::ToHostPath(".\\bin\\outil.exe");
  WriteAnsi(".\\bin\\outil.exe", "#!/bin/sh\necho \"outil de bin\"\n");
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const std::string output = form->RunServerTool("outil.exe", "");
  EXPECT_TRUE(TFormVelkarin::HasPhrase(output, "OUTIL DE BIN")) << output;
}

}  // namespace
}  // namespace velkarintest
