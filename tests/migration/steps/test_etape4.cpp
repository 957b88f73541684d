// Step 4, the configuration carried over: the processor mask, the new "Firebird.conf"
// line for line, the alias file and libraries put back, the service restarted, the
// administrator password changed with the factory one, and steps 2 to 4 in one run.
#include <algorithm>
#include <filesystem>

#include "migration/AjustementFIB_Migration_Etat.h"
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapes14 {
namespace {

const std::string kOld = kitsim::Site::OldRoot();
const std::string kNew = kitsim::Site::NewRoot();
const std::string kHeader = "#Configuration ajoutée par Velkarin";
const std::string kCacheComment = "#Avec des pages de 4Ko ça donne 32Mo RAM alloué par database";
const std::string kCache = "DefaultDbCachePages = 8192";

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The service tool of Root replaced by one that fails when the shell test condition
// holds (on its command "$1"), and hands everything else to the real one, kept beside
// it as "instsvc_vrai.exe".
void ServiceToolFailingWhen(const std::string& Root, const std::string& condition) {
  const std::string bin = Root + "bin\\";
  ASSERT_TRUE(winhost::MoveFile(bin + "instsvc.exe", bin + "instsvc_vrai.exe"));
  winhost::WriteFile(bin + "instsvc.exe", "#!/bin/sh\nif " + condition +
                                              "; then echo panne; exit 1; fi\n"
                                              "exec \"$(dirname \"$0\")/instsvc_vrai.exe\" \"$@\"\n");
  std::filesystem::permissions(winhost::ToHostPath(bin + "instsvc.exe"), std::filesystem::perms::owner_all);
}

// ------------------------------------------------------------------ processor mask

class MaskTest : public velkarintest::VelkarinTest {
 protected:
  void SetUp() override {
    Application->Initialize();
    VelkarinTest::SetUp();
  }
};

TEST_F(MaskTest, MaskFollowsTheProcessorCount) {
  const std::pair<int, int> cases[] = {{1, 1},   {2, 3},    {3, 7},    {4, 14},     {5, 30},     {6, 62},
                                       {7, 126}, {8, 126}, {12, 126}, {15, 126}, {16, 16380}, {32, 16380}};
  TFormVelkarin& f = Open();
  for (const auto& [n, mask] : cases) {
    winhost::SetSessionSetting("ProcessorCount", std::to_string(n));
    f.MemoEnCours->Lines().Clear();
    EXPECT_EQ(f.CalculCpuAffinityMask(), mask) << n;
    EXPECT_EQ(Screen(), (std::vector<std::string>{"Nb de processeurs :" + std::to_string(n),
                                                  "CpuAffinityMask :" + std::to_string(mask)}));
  }
}

// ------------------------------------------------------------------ against a running server

class Etape4Test : public SiteStepTest {
 protected:
  static void SetUpTestSuite() { SiteOnce(TwoDatabases()); }
  void SetUp() override {
    SiteStepTest::SetUp();
    for (const winhost::FindEntry& e : winhost::FindFiles(".\\FB25_Aliases*.conf")) winhost::DeleteFile(".\\" + e.name);
  }
};

TEST_F(Etape4Test, NewConfigurationLineForLineAndASecondRunInsertsTheBlockAgain) {
  winhost::SetSessionSetting("ProcessorCount", "4");
  WriteAnsi(".\\FB15_Firebird.conf",
            "# Réglages de l'ancien serveur\r\nConnectionTimeout = 180\r\n\r\n   # en retrait\r\n  TcpNoNagle = 1\r\n");
  WriteAnsi(".\\FB15_Aliases.conf", "PACS = D:\\Données\\PACS été.fdb\r\n");
  WriteAnsi(".\\FB15UDF_outils été.dll", "bibliothèque");
  const std::vector<std::string> installed = Lines(kOld + "Firebird.conf");
  ASSERT_FALSE(installed.empty());
  TFormVelkarin& f = OpenBoth();
  f.FSousEtape = 1;  // the password of this server is the site's already
  f.UpdateConfig();

  const std::vector<std::string> first =
      Concat({kHeader, "ConnectionTimeout = 180", "  TcpNoNagle = 1", kCacheComment, kCache, "CpuAffinityMask=14"},
             installed);
  EXPECT_EQ(Lines(kOld + "Firebird.conf"), first);
  const std::string bytes = winhost::ReadFile(kOld + "Firebird.conf");
  EXPECT_EQ(bytes.rfind(winhost::Utf8ToAnsi(kHeader) + "\r\n", 0), 0u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  for (std::size_t p = bytes.find('\n'); p != std::string::npos; p = bytes.find('\n', p + 1))
    ASSERT_EQ(bytes[p - 1], '\r') << "line end at " << p;
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "=> Configuration de FB 2.5", "Sous-Étape déjà faite => SYSDBA modifié",
                          "BaseLocation=" + kOld, "=> Remplace fichiers de configuration en provenance de FB 1.5",
                          "Aliases.conf de FB 2.5 conservé sous .\\FB25_Aliases.conf", "Copie Aliases.conf",
                          "=> Copie des librairies UDF non standards",
                          "Déplacement de outils été.dll", "Nb de processeurs :4", "CpuAffinityMask :14",
                          "Fichier conf :", "ConnectionTimeout = 180", "  TcpNoNagle = 1",
                          "Redémarrage du FBServer (pour appliqer la nouvelle configuration", "=> Arrêt du Service",
                          "Service stoppé", "=> Démarrage du Service", "Service démarré"}));
  EXPECT_EQ(ReadAnsi(kOld + "Aliases.conf"), "PACS = D:\\Données\\PACS été.fdb\r\n");
  EXPECT_TRUE(winhost::FileExists(".\\FB15_Aliases.conf"));
  EXPECT_EQ(ReadAnsi(kOld + "UDF\\outils été.dll"), "bibliothèque");
  EXPECT_FALSE(winhost::FileExists(".\\FB15UDF_outils été.dll"));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));  // restarted with it

  // Again, with an old configuration of comments and blank lines only, then with none:
  // the block goes in front of the first run's each time.
  const std::vector<std::string> added = {kHeader, kCacheComment, kCache, "CpuAffinityMask=14"};
  WriteAnsi(".\\FB15_Firebird.conf", "# rien d'actif\r\n\r\n \t \r\n");
  log->lines.clear();
  f.UpdateConfig();
  EXPECT_TRUE(WasLogged("Fichier conf :"));
  EXPECT_FALSE(WasLogged("Déplacement de outils été.dll"));
  const std::vector<std::string> second = Concat(added, first);
  EXPECT_EQ(Lines(kOld + "Firebird.conf"), second);

  ASSERT_TRUE(winhost::DeleteFile(".\\FB15_Firebird.conf"));
  log->lines.clear();
  f.UpdateConfig();
  EXPECT_FALSE(WasLogged("Fichier conf :"));
  EXPECT_EQ(Lines(kOld + "Firebird.conf"), Concat(added, second));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
}

// The new server's own alias file is kept in the kit folder before the old one replaces
// it, under the first free name: an earlier copy is never written over.
TEST_F(Etape4Test, NewServersAliasFileIsKeptBeforeItIsReplaced) {
  WriteAnsi(".\\FB15_Aliases.conf", "PACS = D:\\Données\\PACS été.fdb\r\n");
  struct Case {
    std::vector<std::string> earlier;  // copies there before
    std::string kept;
  };
  const Case cases[] = {
      {{}, ".\\FB25_Aliases.conf"},
      {{".\\FB25_Aliases.conf"}, ".\\FB25_Aliases_2.conf"},
      {{".\\FB25_Aliases.conf", ".\\FB25_Aliases_2.conf"}, ".\\FB25_Aliases_3.conf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    for (const winhost::FindEntry& e : winhost::FindFiles(".\\FB25_Aliases*.conf")) winhost::DeleteFile(".\\" + e.name);
    for (const std::string& e : c.earlier) WriteAnsi(e, "copie précédente " + e);
    WriteAnsi(kOld + "Aliases.conf", "AJOUT = D:\\Données\\Ajouté à la main.fdb\r\n");
    log->lines.clear();
    TFormVelkarin& f = OpenBoth();
    f.FSousEtape = 1;
    EXPECT_EQ(Failure([&] { f.UpdateConfig(); }), "");
    EXPECT_EQ(ReadAnsi(c.kept), "AJOUT = D:\\Données\\Ajouté à la main.fdb\r\n");
    for (const std::string& e : c.earlier) EXPECT_EQ(ReadAnsi(e), "copie précédente " + e);
    EXPECT_EQ(ReadAnsi(kOld + "Aliases.conf"), "PACS = D:\\Données\\PACS été.fdb\r\n");
    const std::vector<std::string> logged = Logged();
    const auto at = std::find(logged.begin(), logged.end(), "Aliases.conf de FB 2.5 conservé sous " + c.kept);
    ASSERT_NE(at, logged.end());
    EXPECT_EQ(*(at + 1), "Copie Aliases.conf");
  }
  ASSERT_TRUE(winhost::DeleteFile(".\\FB15_Aliases.conf"));
}

TEST_F(Etape4Test, LibraryThatCannotBeMovedStopsBeforeTheConfiguration) {
  WriteAnsi(".\\FB15UDF_ib_udf.dll", "ancienne");  // the server has its own ib_udf.dll
  const std::string conf = winhost::ReadFile(kOld + "Firebird.conf");
  TFormVelkarin& f = OpenBoth();
  f.FSousEtape = 1;
  EXPECT_EQ(Failure([&] { f.UpdateConfig(); }), "Erreur sur le déplacement de FB15UDF_ib_udf.dll");
  EXPECT_EQ(winhost::ReadFile(kOld + "Firebird.conf"), conf);
  EXPECT_EQ(ReadAnsi(".\\FB15UDF_ib_udf.dll"), "ancienne");
  EXPECT_EQ(f.FSousEtape, 1);
  ASSERT_TRUE(winhost::DeleteFile(".\\FB15UDF_ib_udf.dll"));
}

TEST_F(Etape4Test, WrongFactoryPasswordChangesNothing) {
  const std::string conf = winhost::ReadFile(kOld + "Firebird.conf");
  const std::string sitePassword = settings::SiteAdminPassword();
  ScopedEnv factory("KIT_FACTORY_ADMIN_PASSWORD", "pasleben");
  // A server that the site password does not open yet: the change is tried.
  ScopedEnv other("KIT_SITE_ADMIN_PASSWORD", "pasencore");
  TFormVelkarin& f = OpenBoth();
  const std::string message = Failure([&] { f.UpdateConfig(); });
  EXPECT_EQ(message.rfind(">> Erreur sur Changement SYSDBA:", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string(">> Erreur sur Changement SYSDBA:").size());
  EXPECT_EQ(message.find("pasleben"), std::string::npos);
  EXPECT_EQ(f.FSousEtape, 0);
  EXPECT_FALSE(f.IBSecurityService->Active());
  EXPECT_EQ(Logged(), (std::vector<std::string>{"=> Configuration de FB 2.5", "=> Changement de SYSDBA"}));
  EXPECT_EQ(winhost::ReadFile(kOld + "Firebird.conf"), conf);
  EXPECT_TRUE(site().ServerAnswers(sitePassword));
}

// The driver stopped after the password change, before the step saved it: the server
// takes the site password already, so the factory one is not tried (it would be refused).
TEST_F(Etape4Test, PasswordAlreadyTheSitesIsNotChangedAgain) {
  TFormVelkarin& f = OpenBoth();
  f.FSousEtape = 0;
  EXPECT_EQ(Failure([&] { f.UpdateConfig(); }), "");
  const std::vector<std::string> logged = Logged();
  ASSERT_GE(logged.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(logged.begin(), logged.begin() + 4),
            (std::vector<std::string>{"=> Configuration de FB 2.5", "SYSDBA a déjà le mot de passe du site",
                                      "Sous-Étape déjà faite => SYSDBA modifié", "BaseLocation=" + kOld}));
  EXPECT_FALSE(WasLogged("=> Changement de SYSDBA"));
  EXPECT_EQ(f.FSousEtape, 1);
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
}

// ------------------------------------------------------------------ resumed between stop and start

class Etape4RepriseTest : public SiteStepTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    SiteEach(TwoDatabases());
    SiteStepTest::SetUp();
  }
};

// The step stopped the service and went no further (a start that fails here, as a driver
// killed there leaves it): the resumed step starts the stopped service it had saved the
// root of, asks the server whether its password is the site's (it is: no change, the
// factory password is not tried), and goes through; with the resume point the run saved
// (1), and with one that the operator set back to 0.
TEST_P(Etape4RepriseTest, ResumedAfterTheStopStartsTheServiceAndAsksTheServer) {
  const std::string bin = kOld + "bin\\";
  ServiceToolFailingWhen(kOld, "[ \"$1\" = start ] && [ -e \"$(dirname \"$0\")/coupure\" ]");
  winhost::WriteFile(bin + "coupure", "");

  TFormVelkarin& f = OpenBoth();
  f.FSousEtape = 1;
  EXPECT_EQ(Failure([&] { f.UpdateConfig(); }), "Le service n'a pas pu être démarré");
  ASSERT_FALSE(site().ServerAnswers(settings::SiteAdminPassword()));

  ASSERT_TRUE(winhost::DeleteFile(bin + "coupure"));
  f.FSousEtape = GetParam();
  log->lines.clear();
  EXPECT_EQ(Failure([&] { f.UpdateConfig(); }), "");
  const std::vector<std::string> expected = {
      "Le service du Firebird 2.5 est arrêté => Démarrage du Service", "Service démarré",
      "Sous-Étape déjà faite => SYSDBA modifié", "BaseLocation=" + kOld,
      "Service stoppé", "Service démarré"};
  std::vector<std::string> seen;
  for (const std::string& l : Logged())
    if (std::find(expected.begin(), expected.end(), l) != expected.end()) seen.push_back(l);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(WasLogged("SYSDBA a déjà le mot de passe du site"), GetParam() == 0);
  EXPECT_FALSE(WasLogged("=> Changement de SYSDBA"));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  EXPECT_EQ(etat::RacineEtape4(), "");

  // Once the step went through, the next run reads the root from the server again.
  log->lines.clear();
  EXPECT_EQ(Failure([&] { f.UpdateConfig(); }), "");
  EXPECT_FALSE(WasLogged("Le service du Firebird 2.5 est arrêté => Démarrage du Service"));
  EXPECT_TRUE(WasLogged("Service stoppé"));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
}
INSTANTIATE_TEST_SUITE_P(PointDeReprise, Etape4RepriseTest, ::testing::Values(1, 0));

// ------------------------------------------------------------------ steps 2 to 4 in one run

class Etapes2a4Test : public SiteStepTest {
 protected:
  void SetUp() override {
    SiteEach(TwoDatabases());
    SiteStepTest::SetUp();
  }
};

TEST_F(Etapes2a4Test, NewServerOnTheOldPortWithTheSitePassword) {
  winhost::SetSessionSetting("ProcessorCount", "32");
  const std::string aliases = ReadAnsi(kOld + "Aliases.conf");
  TFormVelkarin& f = OpenBoth();
  TickOnly({2, 3, 4});
  Press();
  // The only error lines: the new service does not know the site password yet when
  // step 3 looks (so the service tool is asked), and nobody takes the report mail.
  std::vector<std::string> errors;
  for (const std::string& l : Logged())
    if (l[0] == '!') errors.push_back(l.substr(0, l.find(':')));
  EXPECT_EQ(errors, (std::vector<std::string>{"!Le service FB25 n'est pas démarré",
                                              "!Envoi du email (pour vérification du gbak demain) a échoué "}));
  for (int i = 0; i < TFormVelkarin::kStepCount; ++i) EXPECT_FALSE(f.CheckListBoxToDo->Checked(i)) << i;
  EXPECT_EQ(f.LabelEtapeEnCours->Caption().rfind("Terminé à ", 0), 0u);

  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));  // same port as before
  EXPECT_FALSE(site().ServerAnswers(settings::FactoryAdminPassword()));  // changed for good
  EXPECT_EQ(site().ServiceRoot(settings::SiteAdminPassword()), kNew);
  EXPECT_EQ(f.FLastBaseLocation, kNew);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_TRUE(winhost::FileExists(site().DatabasePath(i) + ".bkp15"));
    EXPECT_FALSE(winhost::FileExists(site().DatabasePath(i)));
  }
  EXPECT_FALSE(winhost::DirectoryExists(kOld));
  EXPECT_EQ(ReadAnsi(kNew + "Aliases.conf"), aliases);
  EXPECT_TRUE(winhost::FileExists(kNew + "UDF\\rfunc.dll"));

  // The old server's active settings lead the new file, then the added lines.
  std::vector<std::string> carried;
  TStringList old;
  old.LoadFromFile(".\\FB15_Firebird.conf");
  for (const std::string& l : old.Lines())
    if (!TrimLeft(l).empty() && TrimLeft(l)[0] != '#') carried.push_back(l);
  ASSERT_FALSE(carried.empty());
  const std::vector<std::string> conf = Lines(kNew + "Firebird.conf");
  const std::vector<std::string> head =
      Concat(Concat({kHeader}, carried), {kCacheComment, kCache, "CpuAffinityMask=16380"});
  ASSERT_GT(conf.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(conf.begin(), conf.begin() + static_cast<long>(head.size())), head);
}

// Step 4 changed the password, saved its root and failed at the stop; the operator
// installed 2.5 again (service stopped and removed, folder deleted, step 3 ticked again
// from sub-step 0). The new server has the factory password: step 4 sees it and changes
// it, whatever the earlier run saved, and step 6 then backs up with the site password.
TEST_F(Etapes2a4Test, AServerInstalledAgainGetsTheSitePasswordFromStep4) {
  namespace fs = std::filesystem;
  TFormVelkarin& f = OpenBoth();
  f.cboDBBackup->SetText(site().options().backupFolder);
  TickOnly({2, 3});
  Press();
  ASSERT_TRUE(site().ServerAnswers(settings::FactoryAdminPassword()));

  ServiceToolFailingWhen(kNew, "[ \"$1\" = stop ]");
  TickOnly({4});
  Press();
  ASSERT_TRUE(WasLogged("=> SYSDBA modifié"));
  ASSERT_TRUE(WasLogged("!Le service n'a pas pu être stoppé"));
  ASSERT_EQ(etat::RacineEtape4(), kNew);
  ASSERT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));

  // The operator installs 2.5 again.
  for (const char* command : {"stop", "remove"})
    ASSERT_TRUE(TFormVelkarin::HasPhrase(f.RunServerTool(std::string("instsvc_vrai.exe ") + command, kNew),
                                         "successfully"))
        << command;
  fs::remove_all(winhost::ToHostPath(kNew));
  TickOnly({3, 4, 6});
  f.seSousEtape->SetValue(0);
  log->lines.clear();
  Press();
  EXPECT_TRUE(WasLogged("Installation manuelle du Firebird 2.5 commencée."));
  EXPECT_TRUE(WasLogged("=> Changement de SYSDBA"));
  EXPECT_FALSE(WasLogged("Sous-Étape déjà faite => SYSDBA modifié"));
  EXPECT_TRUE(WasLogged("backup terminé"));
  std::vector<std::string> errors;
  for (const std::string& l : Logged())
    if (l[0] == '!') errors.push_back(l.substr(0, l.find(':')));
  EXPECT_EQ(errors, (std::vector<std::string>{"!Le service FB25 n'est pas démarré",
                                              "!Envoi du email (pour vérification du gbak demain) a échoué "}));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  EXPECT_FALSE(site().ServerAnswers(settings::FactoryAdminPassword()));
  EXPECT_EQ(etat::RacineEtape4(), "");
}

}  // namespace
}  // namespace etapes14
