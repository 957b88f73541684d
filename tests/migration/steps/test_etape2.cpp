// Step 2, the 1.5 server removed: the service stopped and removed, the configuration
// files and libraries set aside, the database files renamed, never over an existing
// file, and the resume point after each kind of failure.
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapes14 {
namespace {

const std::string kOld = kitsim::Site::OldRoot();

class Etape2Test : public SiteStepTest {
 protected:
  void SetUp() override {
    SiteEach(TwoDatabases());
    SiteStepTest::SetUp();
  }
  std::string Db(int i) { return site().DatabasePath(static_cast<std::size_t>(i)); }
  // What a finished step leaves: everything set aside, every file renamed, the old
  // folder gone, the kit's own files untouched.
  void ExpectDone() {
    for (const char* n : {"FB15_Aliases.conf", "FB15_Firebird.conf", "FB15_Firebird.log", "FB15UDF_rfunc.dll"})
      EXPECT_TRUE(winhost::FileExists(std::string(".\\") + n)) << n;
    EXPECT_FALSE(winhost::FileExists(".\\FB15UDF_fbudf.dll"));
    EXPECT_FALSE(winhost::FileExists(".\\FB15UDF_ib_udf.dll"));
    for (int i : {0, 1}) {
      EXPECT_TRUE(winhost::FileExists(Db(i) + ".bkp15")) << Db(i);
      EXPECT_FALSE(winhost::FileExists(Db(i))) << Db(i);
    }
    EXPECT_FALSE(winhost::DirectoryExists(kOld));
    EXPECT_TRUE(site().UninstallerRan());
    EXPECT_FALSE(site().ServerAnswers(settings::SiteAdminPassword()));
  }
};

TEST_F(Etape2Test, EndToEndKeepsEverythingAndLeavesTheKitAlone) {
  // Files of the kit that carry the two standard library names.
  WriteAnsi(".\\fbudf.dll", "du kit");
  WriteAnsi(".\\ib_udf.dll", "du kit aussi");
  const std::string aliases = ReadAnsi(kOld + "Aliases.conf");
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  EXPECT_EQ(f.FSousEtape, 2);
  EXPECT_EQ(f.FLastBaseLocation, kOld);
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Désinstallation du Firebird 1.5 commencée.", "BaseLocation=" + kOld, "=> Arrêt du Service",
                          "Service stoppé", "=> Désinstallation Service", "Service désinstallé",
                          "=> Retirer fichiers de configuration et répertoire", "Move Aliases.conf",
                          "Move Firebird.conf", "Move Firebird.log", "Des librairies UDF non standards",
                          "Déplacement de rfunc.dll", "Renommage des bases de données", "Renommer " + Db(0) + " : OK",
                          "Renommer " + Db(1) + " : OK", "Appel du Uninstaller de Windows",
                          "Désinstallation du Firebird 1.5 terminée"}));
  ExpectDone();
  EXPECT_EQ(ReadAnsi(".\\FB15_Aliases.conf"), aliases);
  EXPECT_EQ(ReadAnsi(".\\fbudf.dll"), "du kit");
  EXPECT_EQ(ReadAnsi(".\\ib_udf.dll"), "du kit aussi");
  // The tool outputs went to the detail log only.
  int details = 0;
  for (const auto& [level, text] : log->lines) details += level == 250 && TFormVelkarin::HasPhrase(text, "Service");
  EXPECT_EQ(details, 2);
}

TEST_F(Etape2Test, EachFailureKeepsWhatWasDoneAndTheNextRunRepeatsOnlyWhatIsLeft) {
  // 1. The service tool is refused: the hint, nothing done, the counter stays 0.
  site().SetAccessDenied(true);
  TFormVelkarin& f = OpenBoth();
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }), "Le service n'a pas pu être stoppé");
  EXPECT_EQ(Logged().back(), ">>>>>> Vérifiez si Velkarin a été démarré en tant qu'Administrateur");
  EXPECT_EQ(f.FSousEtape, 0);
  EXPECT_EQ(f.FLastBaseLocation, kOld);
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  site().SetAccessDenied(false);

  // 2. The operator stopped the service by hand and resumes after sub-step 1; a file
  //    left from an earlier migration blocks the alias file, which stays in place.
  f.RunServerTool("instsvc.exe stop", kOld);
  WriteAnsi(".\\FB15_Aliases.conf", "# une migration précédente\r\n");
  log->lines.clear();
  f.FSousEtape = 1;
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }), "Erreur sur le MoveFile de Aliases.conf");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Sous-Étape déjà faite => Arrêt du Service", "BaseLocation=" + kOld,
                                                "=> Désinstallation Service", "Service désinstallé",
                                                "=> Retirer fichiers de configuration et répertoire"}));
  EXPECT_EQ(f.FSousEtape, 2);
  EXPECT_EQ(ReadAnsi(".\\FB15_Aliases.conf"), "# une migration précédente\r\n");
  EXPECT_TRUE(winhost::FileExists(kOld + "Aliases.conf"));
  ASSERT_TRUE(winhost::MoveFile(".\\FB15_Aliases.conf", ".\\Ancien_FB15_Aliases.conf"));

  // 3. Through the run: a database whose ".bkp15" file exists fails the step at once;
  //    the run keeps the counter and shows it.
  TFormVelkarin& r = f;
  TickOnly({2});
  WriteAnsi(Db(0) + ".bkp15", "déjà là");
  r.FSousEtape = 2;
  log->lines.clear();
  Press();
  EXPECT_TRUE(WasLogged("!Renommage de " + Db(0) + " a échoué"));
  EXPECT_TRUE(WasLogged("Sous-Étape déjà faite => Arrêt du Service"));
  EXPECT_TRUE(WasLogged("Sous-Étape déjà faite => Désinstallation du Service"));
  EXPECT_TRUE(WasLogged("Move Aliases.conf"));
  EXPECT_FALSE(WasLogged("=> Désinstallation Service"));
  EXPECT_EQ(r.FSousEtape, 2);
  EXPECT_EQ(r.seSousEtape->Value(), 2);
  EXPECT_TRUE(r.CheckListBoxToDo->Checked(1));
  EXPECT_TRUE(winhost::FileExists(Db(0)));
  EXPECT_EQ(ReadAnsi(Db(0) + ".bkp15"), "déjà là");

  // 4. The operator moves that file away; the next press does the rest: the files
  //    already set aside are not looked for again.
  ASSERT_TRUE(winhost::MoveFile(Db(0) + ".bkp15", Db(0) + ".ailleurs"));
  log->lines.clear();
  Press();
  EXPECT_FALSE(r.CheckListBoxToDo->Checked(1));
  EXPECT_EQ(r.FSousEtape, 0);
  for (const char* line : {"Move Aliases.conf", "Move Firebird.conf", "Déplacement de rfunc.dll"})
    EXPECT_FALSE(WasLogged(line)) << line;
  EXPECT_TRUE(WasLogged("Renommer " + Db(1) + " : OK"));
  EXPECT_TRUE(WasLogged("Désinstallation du Firebird 1.5 terminée"));
  ExpectDone();
}

TEST_F(Etape2Test, ResumedWithoutAKnownRootRemovesNothing) {
  TFormVelkarin& f = OpenBoth();
  f.FLastBaseLocation.clear();
  f.FSousEtape = 2;
  WriteAnsi(".\\Aliases.conf", "du kit");
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
            "Le répertoire du Firebird 1.5 est inconnu (BaseLocation vide) : rien n'a été retiré");
  EXPECT_EQ(ReadAnsi(".\\Aliases.conf"), "du kit");
  EXPECT_TRUE(winhost::FileExists(".\\AppLogger.xml"));
  for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
}

}  // namespace
}  // namespace etapes14
