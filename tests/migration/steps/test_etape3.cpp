// Step 3, the 2.5 server installed: the installer's exit code, the service checked
// through its service manager or, when it does not answer, through the service tool
// found in the guessed root, and the resume point after the installer.
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapes14 {
namespace {

const std::string kOld = kitsim::Site::OldRoot();
const std::string kNew = kitsim::Site::NewRoot();

class Etape3Test : public SiteStepTest {
 protected:
  void SetUp() override {
    SiteEach(TwoDatabases());
    SiteStepTest::SetUp();
    // As step 2 leaves the machine: the old server stopped, its root remembered.
    OpenBoth();
    ASSERT_TRUE(TFormVelkarin::HasPhrase(form->RunServerTool("instsvc.exe stop", kOld), "successfully stopped"));
    form->FLastBaseLocation = kOld;
    log->lines.clear();
  }
};

TEST_F(Etape3Test, InstallerFailsThenServiceStartedWithTheToolOfTheGuessedRoot) {
  TFormVelkarin& f = *form;
  site().SetInstallerExitCode(1);
  EXPECT_EQ(Failure([&] { f.InstallationFB25(); }),
            "Installation du serveur Firebird 2.5 ne s'est pas terminée correctement (1)");
  EXPECT_EQ(f.FSousEtape, 0);
  EXPECT_FALSE(winhost::DirectoryExists(kNew));

  // The installer ends well but leaves the service stopped.
  site().SetInstallerExitCode(0);
  site().SetInstallerStartsServer(false);
  log->lines.clear();
  f.InstallationFB25();
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Installation manuelle du Firebird 2.5 commencée.", "=> Choisir de ne pas générer gds32.dll",
                          "=> Vérification du Service", "!Le service FB25 n'est pas démarré",
                          "On essaie de le démarrer à partir de \"" + kNew + "\"", "=> Démarrage du Service",
                          "Service démarré", "Installation manuelle du Firebird 2.5 terminée"}));
  EXPECT_EQ(f.FSousEtape, 1);
  EXPECT_EQ(f.FLastBaseLocation, kOld);  // not changed on this path
  EXPECT_TRUE(site().ServerAnswers(settings::FactoryAdminPassword()));
  EXPECT_EQ(site().ServiceRoot(settings::FactoryAdminPassword()), kNew);

  // Resumed after the installer: it is not started again (it would fail now); the
  // query finds the service running and no start is given.
  site().SetInstallerExitCode(1);
  log->lines.clear();
  f.InstallationFB25();
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Sous-Étape déjà terminée => Installation de FB 2.5", "=> Vérification du Service",
                          "!Le service FB25 n'est pas démarré", "On essaie de le démarrer à partir de \"" + kNew + "\"",
                          "Service démarré", "Installation manuelle du Firebird 2.5 terminée"}));
}

TEST_F(Etape3Test, ServiceManagerThatAnswersAtOnceGivesTheNewRoot) {
  // A server whose factory password is the site's: its service manager answers the
  // driver's credentials.
  ScopedEnv factory("KIT_FACTORY_ADMIN_PASSWORD", settings::SiteAdminPassword());
  TFormVelkarin& f = *form;
  f.InstallationFB25();
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Installation manuelle du Firebird 2.5 commencée.",
                                                "=> Choisir de ne pas générer gds32.dll", "=> Vérification du Service",
                                                "Service démarré", "Installation manuelle du Firebird 2.5 terminée"}));
  EXPECT_EQ(f.FLastBaseLocation, kNew);
  for (const auto& [level, text] : log->lines) EXPECT_NE(level, 250) << text;  // no tool ran
}

// Once the new server is installed, the server names its root: a step 2 started again
// (a driver restarted without its resume point) is refused there before anything, by the
// version of the server program that lies in it, and the new server stays.
TEST_F(Etape3Test, AStep2StartedAgainLeavesTheNewServerAlone) {
  ScopedEnv factory("KIT_FACTORY_ADMIN_PASSWORD", settings::SiteAdminPassword());
  TFormVelkarin& f = *form;
  f.InstallationFB25();
  ASSERT_EQ(f.FLastBaseLocation, kNew);
  f.FSousEtape = 0;
  log->lines.clear();
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
            "Le répertoire du Firebird 1.5 \"" + kNew +
                "\" est refusé (ce n'est pas un serveur Firebird 1.5 : bin\\fbserver.exe est en version 2.5.9.27139) : "
                "rien n'a été retiré");
  EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  EXPECT_TRUE(winhost::FileExists(kNew + "Aliases.conf"));
  EXPECT_TRUE(winhost::FileExists(kNew + "bin\\instsvc.exe"));
}

// The driver stopped after the installer had installed and started the new server, before
// the step saved it: the resumed step finds that server running and does not start the
// installer again (it refuses an instance that is installed). The server is found through
// its service manager when it takes the site password, else through its service tool.
class Etape3RepriseTest : public Etape3Test, public ::testing::WithParamInterface<bool> {};

TEST_P(Etape3RepriseTest, InstallerNotRunAgainForANewServerThatRuns) {
  const bool answersSitePassword = GetParam();
  std::unique_ptr<ScopedEnv> factory;
  if (answersSitePassword)
    factory = std::make_unique<ScopedEnv>("KIT_FACTORY_ADMIN_PASSWORD", settings::SiteAdminPassword());
  TFormVelkarin& f = *form;
  f.InstallationFB25();
  ASSERT_EQ(f.FSousEtape, 1);
  ASSERT_TRUE(site().ServerAnswers(settings::FactoryAdminPassword()));
  f.FSousEtape = 0;
  log->lines.clear();
  EXPECT_EQ(Failure([&] { f.InstallationFB25(); }), "");
  const std::vector<std::string> head = {"Firebird 2.5 déjà installé et démarré dans \"" + kNew + "\"",
                                         "Sous-Étape déjà terminée => Installation de FB 2.5",
                                         "=> Vérification du Service"};
  std::vector<std::string> check = {"!Le service FB25 n'est pas démarré",
                                    "On essaie de le démarrer à partir de \"" + kNew + "\"", "Service démarré"};
  if (answersSitePassword) check = {"Service démarré"};
  std::vector<std::string> expected = head;
  expected.insert(expected.end(), check.begin(), check.end());
  expected.push_back("Installation manuelle du Firebird 2.5 terminée");
  EXPECT_EQ(Logged(), expected);
  EXPECT_EQ(f.FSousEtape, 1);
  EXPECT_TRUE(site().ServerAnswers(settings::FactoryAdminPassword()));
}
INSTANTIATE_TEST_SUITE_P(Serveur, Etape3RepriseTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "GestionnaireDeServices" : "OutilDeService"; });

TEST_F(Etape3Test, NoToolWhereTheRootIsGuessedFailsTheStep) {
  TFormVelkarin& f = *form;
  site().SetInstallerStartsServer(false);
  f.FSousEtape = 1;  // resumed: the installer is not started, so nothing is installed
  f.FLastBaseLocation.clear();
  EXPECT_EQ(Failure([&] { f.InstallationFB25(); }), "Le service n'a pas pu être démarré");
  EXPECT_TRUE(WasLogged("On essaie de le démarrer à partir de \"\""));
  EXPECT_EQ(f.FSousEtape, 1);
}

}  // namespace
}  // namespace etapes14
