// Step 2, the 1.5 server removed: the service stopped and removed, the configuration
// files and libraries set aside, the database files renamed, never over an existing
// file, and the resume point after each kind of failure.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "migration/AjustementFIB_Migration_BD.h"
#include "migration/AjustementFIB_Migration_Etat.h"
#include "migration/AjustementFIB_Migration_Noms.h"
#include "shared/Global_File.h"
#include "tests/migration/steps/Etapes1a4Fixture.h"
#include "tests/support/PrivateMounts.h"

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
    for (const char* n :
         {"FB15_Aliases.conf", "FB15_Firebird.conf", "FB15_Firebird.log", "FB15_security3.fdb", "FB15UDF_rfunc.dll"})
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
                          "Move Firebird.conf", "Move Firebird.log", "Move security3.fdb",
                          "Des librairies UDF non standards",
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
  //    left from an earlier migration blocks the alias file: the step fails before the
  //    service is removed, and the alias file stays in place.
  f.RunServerTool("instsvc.exe stop", kOld);
  WriteAnsi(".\\FB15_Aliases.conf", "# une migration précédente\r\n");
  log->lines.clear();
  f.FSousEtape = 1;
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }), "Erreur sur le MoveFile de Aliases.conf");
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Sous-Étape déjà faite => Arrêt du Service", "BaseLocation=" + kOld,
                          "!>>> .\\FB15_Aliases.conf existe déjà dans le dossier du kit (laissé par une migration "
                          "précédente ?) : déplacez-le hors du dossier du kit, puis relancez l'étape",
                          "!>>> L'étape n'a rien changé : faites ce qui est dit ci-dessus, puis relancez-la"}));
  EXPECT_EQ(f.FSousEtape, 1);
  EXPECT_EQ(ReadAnsi(".\\FB15_Aliases.conf"), "# une migration précédente\r\n");
  EXPECT_TRUE(winhost::FileExists(kOld + "Aliases.conf"));
  ASSERT_TRUE(winhost::MoveFile(".\\FB15_Aliases.conf", ".\\Ancien_FB15_Aliases.conf"));

  // 3. Through the run: a database whose ".bkp15" file exists fails the step before
  //    anything is moved; the run keeps the counter and shows it.
  TFormVelkarin& r = f;
  TickOnly({2});
  WriteAnsi(Db(0) + ".bkp15", "déjà là");
  r.FSousEtape = 2;
  log->lines.clear();
  Press();
  EXPECT_TRUE(WasLogged("!Renommage de " + Db(0) + " a échoué"));
  EXPECT_TRUE(WasLogged("Sous-Étape déjà faite => Arrêt du Service"));
  EXPECT_TRUE(WasLogged("!>>> " + Db(0) + ".bkp15 existe déjà à côté de la base " + Db(0) +
                        " : déplacez-le ailleurs ou décochez la base, puis relancez l'étape"));
  EXPECT_FALSE(WasLogged("Move Aliases.conf"));
  EXPECT_FALSE(WasLogged("=> Désinstallation Service"));
  EXPECT_EQ(r.FSousEtape, 2);
  EXPECT_EQ(r.seSousEtape->Value(), 2);
  EXPECT_TRUE(r.CheckListBoxToDo->Checked(1));
  EXPECT_TRUE(winhost::FileExists(Db(0)));
  EXPECT_EQ(ReadAnsi(Db(0) + ".bkp15"), "déjà là");

  // 4. The operator moves that file away; the next press does the rest.
  ASSERT_TRUE(winhost::MoveFile(Db(0) + ".bkp15", Db(0) + ".ailleurs"));
  log->lines.clear();
  Press();
  EXPECT_FALSE(r.CheckListBoxToDo->Checked(1));
  EXPECT_EQ(r.FSousEtape, 0);
  for (const char* line : {"Move Aliases.conf", "Move Firebird.conf", "Déplacement de rfunc.dll"})
    EXPECT_TRUE(WasLogged(line)) << line;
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

// A root from the settings file is checked before anything is run, moved, renamed or
// deleted under it; the refusal names the root and the run keeps the step's tick.
TEST_F(Etape2Test, AStoredRootThatIsNoServerFolderIsRefusedBeforeAnything) {
  const std::string share = winhost::PrefixDir() + "/drive_n";
  std::filesystem::create_directories(share);
  winhost::SetDrive({'N', winhost::kDriveRemote, 0, share});
  // Other names of the kit's folders: a second letter for drive D:, a link inside it;
  // and an application folder beside the kit.
  winhost::SetDrive({'K', winhost::kDriveFixed, 0, kitsim::Site::HostPath("D:\\")});
  std::filesystem::create_directory_symlink(kitsim::Site::HostPath("D:\\Sites"), kitsim::Site::HostPath("D:\\Lien"));
  ASSERT_TRUE(ForceDirectories("D:\\Sites\\PACS.win\\exec"));
  struct Case {
    const char* root;
    int doneSubSteps;
    const char* reason;
    bool toolInside;  // a "bin\instsvc.exe" lies under the root
  };
  const Case cases[] = {
      {".\\", 2, "ce n'est pas un chemin absolu", true},
      {"C:\\", 2, "c'est la racine du disque C:", true},
      {"D:\\Sites\\", 1, "c'est le répertoire de travail ou un répertoire au-dessus de lui", true},
      {"D:\\Sites\\Kit\\", 2, "c'est le répertoire de travail ou un répertoire au-dessus de lui", true},
      {"N:\\Firebird_1_5\\", 1, "le disque N: n'est pas un disque local", true},
      {"\\\\serveur\\partage\\Firebird_1_5\\", 2, "c'est un chemin réseau", false},
      {"E:\\Firebird_1_5\\", 2, "le disque E: n'est pas un disque local", false},
      {"C:\\Program Files\\Firebird\\", 1, "il ne contient pas bin\\instsvc.exe", false},
      {"C:\\Program Files\\Firebird\\Firebird_1_5", 2, "il ne se termine pas par \\", false},
      {"\\\\?\\C:\\Program Files\\Firebird\\Firebird_1_5\\", 2,
       "c'est un chemin \\\\?\\ (chemin étendu ou de périphérique)", false},
      {"D:\\Sites\\Kit\\WinUtil\\", 2, "il est dans le répertoire de travail D:\\Sites\\Kit", true},
      {"K:\\Sites\\", 1, "c'est le répertoire de travail ou un répertoire au-dessus de lui", true},
      {"D:\\Lien\\", 2, "c'est le répertoire de travail ou un répertoire au-dessus de lui", false},
      {"K:\\Lien\\Kit\\", 1, "c'est le répertoire de travail ou un répertoire au-dessus de lui", false},
      {"D:\\Sites\\PACS.win\\Firebird_1_5\\", 2, "il est dans le répertoire d'application D:\\Sites\\PACS.win",
       true},
  };
  for (const Case& c : cases) {
    const std::string root = c.root;
    const std::string tool = root + "bin\\instsvc.exe";
    if (c.toolInside) {
      ASSERT_TRUE(ForceDirectories(root + "bin"));
      WriteAnsi(tool, "outil");
    }
    WriteAnsi(".\\Velkarin.ini", "[Autres config]\r\nLastBaseLocation=" + root +
                                       "\r\nSousEtapeTerminee=" + std::to_string(c.doneSubSteps) + "\r\n");
    TFormVelkarin& f = OpenBoth();
    ASSERT_EQ(f.FLastBaseLocation, root);
    TickOnly({2});
    log->lines.clear();
    Press();
    EXPECT_EQ(Logged().back(), "!Le répertoire du Firebird 1.5 \"" + root + "\" est refusé (" + c.reason +
                                   ") : rien n'a été retiré")
        << root;
    for (const char* line : {"=> Désinstallation Service", "Renommage des bases de données", "Move Aliases.conf",
                             "Appel du Uninstaller de Windows"})
      EXPECT_FALSE(WasLogged(line)) << root << ": " << line;
    EXPECT_TRUE(f.CheckListBoxToDo->Checked(1)) << root;
    EXPECT_EQ(f.seSousEtape->Value(), c.doneSubSteps) << root;
    for (int i : {0, 1}) {
      EXPECT_TRUE(winhost::FileExists(Db(i))) << root;
      EXPECT_FALSE(winhost::FileExists(Db(i) + ".bkp15")) << root;
    }
    if (c.toolInside) {
      EXPECT_EQ(ReadAnsi(tool), "outil") << root;
    }
    for (const char* kept : {".\\Velkarin.ini", ".\\AppLogger.xml"}) EXPECT_TRUE(winhost::FileExists(kept)) << root;
    EXPECT_TRUE(winhost::FileExists(kOld + "Aliases.conf")) << root;
    EXPECT_FALSE(site().UninstallerRan()) << root;
  }
}

// A root read from the server is checked the same way, before the stop command runs.
TEST_F(Etape2Test, ARootFromTheServerIsCheckedBeforeTheServiceIsStopped) {
  TFormVelkarin& f = OpenBoth();
  const std::string refused = "Le répertoire du Firebird 1.5 \"" + kOld + "\" est refusé (";

  // The old server's folder without its service tool.
  ASSERT_TRUE(winhost::MoveFile(kOld + "bin\\instsvc.exe", kOld + "bin\\instsvc.old"));
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
            refused + "il ne contient pas bin\\instsvc.exe) : rien n'a été retiré");
  ASSERT_TRUE(winhost::MoveFile(kOld + "bin\\instsvc.old", kOld + "bin\\instsvc.exe"));

  // The working folder inside the old server's folder.
  ASSERT_TRUE(ForceDirectories(kOld + "Migration"));
  ASSERT_TRUE(winhost::SetCurrentDir(kOld + "Migration"));
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
            refused + "c'est le répertoire de travail ou un répertoire au-dessus de lui) : rien n'a été retiré");

  EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
  EXPECT_EQ(f.FSousEtape, 0);
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  EXPECT_TRUE(winhost::FileExists(kOld + "Aliases.conf"));
  for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
}

// What the later steps need may not lie under the root read from the server, whatever
// it is named with: the step fails before the service is stopped, and nothing of the
// site is moved, renamed or deleted.
TEST_F(Etape2Test, ARootHoldingWhatTheLaterStepsNeedIsRefusedBeforeTheServiceIsStopped) {
  namespace fs = std::filesystem;
  const std::string data = kOld + "Data\\";
  const std::string pacs = data + "PACS.fdb";
  const std::string old = "D:\\Données\\Ancienne.fdb";
  struct Case {
    const char* name;
    std::function<void(TFormVelkarin&)> setUp;  // on the window just opened
    std::string reason;
    std::function<void()> undo;
  };
  const std::vector<Case> cases = {
      {"an unticked database under the root",
       [&](TFormVelkarin& f) {
         ASSERT_TRUE(ForceDirectories(data));
         WriteAnsi(pacs, "base");
         f.CheckListBoxDatabases->Items().Add(site().server() + ":" + pacs);
       },
       "il contient la base de données " + pacs, [&] { fs::remove_all(kitsim::Site::HostPath(data)); }},
      {"a ticked database named with \"/\", \"\\\\\" and other letter case",
       [&](TFormVelkarin& f) {
         ASSERT_TRUE(ForceDirectories(data));
         WriteAnsi(pacs, "base");
         f.CheckListBoxDatabases->SetChecked(
             f.CheckListBoxDatabases->Items().Add("127.0.0.1:c:/program files\\\\firebird/FIREBIRD_1_5/data/pacs.FDB"), true);
       },
       "il contient la base de données c:/program files\\\\firebird/FIREBIRD_1_5/data/pacs.FDB",
       [&] { fs::remove_all(kitsim::Site::HostPath(data)); }},
      {"a database whose .bkp15 is a link into the root",
       [&](TFormVelkarin& f) {
         ASSERT_TRUE(ForceDirectories(data));
         WriteAnsi(data + "Ancienne.fdb.bkp15", "base");
         fs::create_symlink(kitsim::Site::HostPath(data + "Ancienne.fdb.bkp15"), kitsim::Site::HostPath(old + ".bkp15"));
         f.CheckListBoxDatabases->Items().Add(site().server() + ":" + old);
       },
       "il contient le fichier " + old + ".bkp15",
       [&] {
         fs::remove_all(kitsim::Site::HostPath(data));
         fs::remove(kitsim::Site::HostPath(old + ".bkp15"));
       }},
      {"the backup folder under the root, not made yet",
       [&](TFormVelkarin& f) { f.cboDBBackup->SetText("C:/Program Files/Firebird/firebird_1_5/Sauvegardes"); },
       "il contient le répertoire de sauvegarde C:/Program Files/Firebird/firebird_1_5/Sauvegardes", [] {}},
      {"an application folder under the root",
       [&](TFormVelkarin& f) {
         ASSERT_TRUE(ForceDirectories(kOld + "PACS.win\\exec"));
         f.CheckListBoxRepWin->Items().Add(kOld + "PACS.win");
       },
       "il contient le répertoire d'application " + kOld + "PACS.win",
       [&] { fs::remove_all(kitsim::Site::HostPath(kOld + "PACS.win")); }},
      {"a drive whose root lies under the root",
       [&](TFormVelkarin&) {
         ASSERT_TRUE(ForceDirectories(data));
         winhost::SetDrive({'R', winhost::kDriveFixed, 0, kitsim::Site::HostPath(data)});
       },
       "il contient la racine du disque R:",
       [&] {
         winhost::RemoveDrive('R');
         fs::remove_all(kitsim::Site::HostPath(data));
       }},
      // The machine folder named through a link: the working folder inside the root is
      // still the working folder.
      {"the working folder under the root, the prefix named through a link",
       [&](TFormVelkarin&) {
         const std::string link = winhost::PrefixDir() + "/par-un-lien";
         fs::create_directory_symlink(winhost::PrefixDir(), link);
         for (winhost::Drive d : winhost::Drives()) {
           if (d.letter == 'Z' || d.hostRoot.rfind(winhost::PrefixDir(), 0) != 0) continue;
           d.hostRoot = link + d.hostRoot.substr(winhost::PrefixDir().size());
           winhost::SetDrive(d);
         }
         ASSERT_TRUE(ForceDirectories(kOld + "Migration"));
         ASSERT_TRUE(winhost::SetCurrentDir(kOld + "Migration"));
       },
       "c'est le répertoire de travail ou un répertoire au-dessus de lui",
       [&] {
         const std::string link = winhost::PrefixDir() + "/par-un-lien";
         for (winhost::Drive d : winhost::Drives()) {
           if (d.hostRoot.rfind(link, 0) != 0) continue;
           d.hostRoot = winhost::PrefixDir() + d.hostRoot.substr(link.size());
           winhost::SetDrive(d);
         }
         fs::remove(link);
         ASSERT_TRUE(winhost::SetCurrentDir(site().KitFolder()));
         fs::remove(kitsim::Site::HostPath(kOld + "Migration"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFormVelkarin& f = OpenBoth();
    c.setUp(f);
    log->lines.clear();
    EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
              "Le répertoire du Firebird 1.5 \"" + kOld + "\" est refusé (" + c.reason + ") : rien n'a été retiré");
    EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
    EXPECT_EQ(f.FSousEtape, 0);
    EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
    EXPECT_TRUE(winhost::FileExists(kOld + "Aliases.conf"));
    EXPECT_TRUE(winhost::FileExists(kOld + "bin\\instsvc.exe"));
    EXPECT_FALSE(site().UninstallerRan());
    for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
    EXPECT_TRUE(winhost::FileExists(site().KitFolder() + "\\AppLogger.xml"));
    EXPECT_TRUE(winhost::DirectoryExists(site().KitFolder() + "\\WinUtil"));
    c.undo();
  }
  // Undone, the same site goes through.
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  ExpectDone();
}

// A UDF folder that is a link leads elsewhere (the system folder): it stays in place,
// and so does every library that is a link; only the old folder's own files move.
TEST_F(Etape2Test, AUdfFolderOrLibraryThatIsALinkStaysInPlace) {
  namespace fs = std::filesystem;
  const std::string system = winhost::SystemDir() + "\\";
  WriteAnsi(system + "fbclient.dll", "client du système");
  WriteAnsi(system + "msvcrt.dll", "runtime du système");
  const std::string udf = kitsim::Site::HostPath(kOld + "UDF");
  fs::rename(udf, udf + ".vrai");
  fs::create_directory_symlink(kitsim::Site::HostPath(winhost::SystemDir()), udf);
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  EXPECT_TRUE(WasLogged("Le répertoire UDF est un lien : il est laissé en place"));
  EXPECT_FALSE(WasLogged("Des librairies UDF non standards"));
  EXPECT_EQ(ReadAnsi(system + "fbclient.dll"), "client du système");
  EXPECT_EQ(ReadAnsi(system + "msvcrt.dll"), "runtime du système");
  for (const char* n : {"FB15UDF_fbclient.dll", "FB15UDF_msvcrt.dll"}) EXPECT_FALSE(winhost::FileExists(std::string(".\\") + n));
  EXPECT_TRUE(WasLogged("Désinstallation du Firebird 1.5 terminée"));
}

// Inside the old folder's own UDF folder, a library that is a link stays; the others move.
TEST_F(Etape2Test, ALibraryThatIsALinkStaysInPlace) {
  namespace fs = std::filesystem;
  const std::string system = winhost::SystemDir() + "\\";
  WriteAnsi(system + "msvcrt.dll", "runtime du système");
  fs::create_symlink(kitsim::Site::HostPath(system + "msvcrt.dll"), kitsim::Site::HostPath(kOld + "UDF") + "/msvcrt.dll");
  TFormVelkarin& g = OpenBoth();
  g.DesinstallationFB15();
  EXPECT_EQ(ReadAnsi(system + "msvcrt.dll"), "runtime du système");
  EXPECT_TRUE(WasLogged("msvcrt.dll n'est pas un fichier : laissé en place"));
  EXPECT_TRUE(WasLogged("Déplacement de rfunc.dll"));
  EXPECT_FALSE(winhost::FileExists(".\\FB15UDF_msvcrt.dll"));
  EXPECT_TRUE(winhost::FileExists(".\\FB15UDF_rfunc.dll"));
}

// A database or a backup under the root goes with the folder when nothing stops the step,
// whether the list names it by an alias, only the alias file names it, or nothing does.
// It is known by what it holds, whatever its name; the step then fails before the
// service is stopped, naming it, and nothing is run, moved, renamed or deleted. The
// server's own databases (its security database) do not count.
TEST_F(Etape2Test, ADatabaseOrBackupUnderTheRootRefusesTheStepBeforeAnything) {
  namespace fs = std::filesystem;
  const std::string archive = kOld + "Archive.fdb";
  const std::string alias = "ARCHIVE = " + archive + "\r\n";
  // A real backup of a site database, made by the server's backup tool.
  const std::string backup = kOld + "Ancien\\sauvegarde du lundi";
  {
    TFormVelkarin& f = OpenBoth();
    ASSERT_TRUE(ForceDirectories(kOld + "Ancien"));
    sauvegardebd::IdentiteGbak identite(settings::SiteAdminPassword());
    f.RunServerTool("gbak.exe -b \"" + Db(0) + "\" \"" + backup + "\"", kOld);
    ASSERT_TRUE(winhost::FileExists(backup));
    ASSERT_TRUE(winhost::CopyFile(Db(1), ".\\copie.fdb", true));
  }
  auto copy = [](const std::string& to) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(to)));
    ASSERT_TRUE(winhost::CopyFile(".\\copie.fdb", to, true));
  };
  const std::string refused = "Le répertoire du Firebird 1.5 \"" + kOld + "\" est refusé (";
  const std::string unnamed = "il contient des fichiers de bases de données ou de sauvegardes : ";
  struct Case {
    std::string name;
    std::string item;  // added to the list, "" for none
    bool ticked;
    std::function<void()> setUp;
    std::string reason;
    std::vector<std::string> files;  // made by the case, removed after it
  };
  const std::vector<Case> cases = {
      {"the list names it by its alias, ticked", site().server() + ":ARCHIVE", true,
       [&] {
         copy(archive);
         winhost::AppendFile(kOld + "Aliases.conf", alias);
       },
       "il contient la base de données " + archive, {archive}},
      {"the list names it by its alias, not ticked", "127.0.0.1:archive", false,
       [&] {
         copy(archive);
         winhost::AppendFile(kOld + "Aliases.conf", alias);
       },
       "il contient la base de données " + archive, {archive}},
      {"only the alias file names it", "", false,
       [&] {
         copy(archive);
         winhost::AppendFile(kOld + "Aliases.conf", alias);
       },
       unnamed + archive, {archive}},
      {"nothing names it", "", false, [&] { copy(kOld + "Ancien\\Copie HL7.fdb"); },
       unnamed + kOld + "Ancien\\Copie HL7.fdb", {kOld + "Ancien\\Copie HL7.fdb"}},
      {"a database under another name, and a backup", "", false, [&] { copy(kOld + "UDF\\base.old"); },
       unnamed + kOld + "Ancien\\sauvegarde du lundi ; " + kOld + "UDF\\base.old", {kOld + "UDF\\base.old"}},
  };
  const std::string aliases = ReadAnsi(kOld + "Aliases.conf");
  ASSERT_TRUE(winhost::MoveFile(backup, ".\\sauvegarde"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "a database under another name, and a backup") {
      ASSERT_TRUE(winhost::MoveFile(".\\sauvegarde", backup));
    }
    c.setUp();
    TFormVelkarin& f = OpenBoth();
    if (!c.item.empty()) f.CheckListBoxDatabases->SetChecked(f.CheckListBoxDatabases->Items().Add(c.item), c.ticked);
    log->lines.clear();
    EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }), refused + c.reason + ") : rien n'a été retiré");
    EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
    EXPECT_EQ(f.FSousEtape, 0);
    EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
    EXPECT_FALSE(site().UninstallerRan());
    for (const std::string& file : c.files) EXPECT_TRUE(winhost::FileExists(file)) << file;
    for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
    for (const std::string& file : c.files) fs::remove(kitsim::Site::HostPath(file));
    WriteAnsi(kOld + "Aliases.conf", aliases);
  }
  EXPECT_TRUE(winhost::FileExists(backup));
  fs::remove_all(kitsim::Site::HostPath(kOld + "Ancien"));
  // Files that only look like databases by their names do not stop the step; they are
  // the site's and stay where they are. The server's own security database goes aside.
  WriteAnsi(kOld + "Notes.fdb", "des notes");
  WriteAnsi(kOld + "Ancien.fbk", "");
  ASSERT_TRUE(winhost::FileExists(kOld + "security3.fdb"));
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  EXPECT_EQ(ReadAnsi(kOld + "Notes.fdb"), "des notes");
  EXPECT_TRUE(winhost::FileExists(kOld + "Ancien.fbk"));
  ASSERT_TRUE(winhost::DeleteFile(kOld + "Notes.fdb"));
  ASSERT_TRUE(winhost::DeleteFile(kOld + "Ancien.fbk"));
  ASSERT_TRUE(winhost::RemoveDir(kOld));
  ExpectDone();
}

// A list item that names an alias of the old server is the database that the alias file
// gives: step 2 renames that file, and the path still resolves once the alias file lies
// in the kit folder.
TEST_F(Etape2Test, AnAliasOfTheListIsTheDatabaseItNames) {
  winhost::AppendFile(kOld + "Aliases.conf", winhost::Utf8ToAnsi("Pacs = " + Db(0) + "   # la base PACS\r\n"));
  TFormVelkarin& f = Open({{site().server() + ":PACS", true}, {site().ConnectionName(1), true}});
  f.FLastBaseLocation = kOld;  // as the run has read it before step 1
  EXPECT_EQ(f.CheminBase(site().server() + ":pacs"), Db(0));
  f.DesinstallationFB15();
  EXPECT_TRUE(WasLogged("Renommer " + Db(0) + " : OK"));
  ExpectDone();
  EXPECT_EQ(f.FichierAliases(), ".\\FB15_Aliases.conf");
  EXPECT_EQ(f.CheminBase(site().server() + ":PACS"), Db(0));
  EXPECT_EQ(sauvegardebd::LigneBackup(f, 0, kOld).Texte().find("\"" + Db(0) + ".bkp15\""), std::string("gbak.exe -b ").size());
  EXPECT_EQ(f.CheminBaseConnu("127.0.0.1:INCONNU"), "");
  EXPECT_EQ(Failure([&] { f.CheminBase("127.0.0.1:INCONNU"); }),
            "La base \"127.0.0.1:INCONNU\" est refusée (l'alias INCONNU n'est pas dans .\\FB15_Aliases.conf)");
}

// Through the run: an alias of the list that the old server's alias file does not give
// refuses the run before step 1, the root read from the server; once the file gives it,
// step 2 renames the database it names.
TEST_F(Etape2Test, AnAliasThatTheFileDoesNotGiveRefusesTheRunBeforeStep1) {
  TFormVelkarin& f = Open({{site().server() + ":ARCHIVE", true}, {site().ConnectionName(1), true}});
  TickOnly({2});
  f.FLastBaseLocation.clear();
  Press();
  EXPECT_TRUE(WasLogged("!>>> La base \"" + site().server() + ":ARCHIVE\" est refusée (l'alias ARCHIVE n'est pas dans " +
                        kOld + "Aliases.conf)"));
  EXPECT_TRUE(WasLogged("!Aucune étape n'a été faite : une base ou un répertoire de la liste est refusé"));
  EXPECT_FALSE(WasLogged("Début Étape Désinstallation FB 1.5"));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));

  winhost::AppendFile(kOld + "Aliases.conf", winhost::Utf8ToAnsi("ARCHIVE = " + Db(0) + "\r\n"));
  log->lines.clear();
  Press();
  EXPECT_TRUE(WasLogged("Renommer " + Db(0) + " : OK"));
  EXPECT_FALSE(f.CheckListBoxToDo->Checked(1));
  ExpectDone();
}

// A step 2 that stopped after renaming some databases goes on with the others when it is
// resumed: a database whose file is gone and whose ".bkp15" this migration made (its
// record names it) counts as renamed.
TEST_F(Etape2Test, AResumedStepCountsADatabaseAlreadyRenamed) {
  ASSERT_TRUE(winhost::CopyFile(Db(0), Db(0) + ".bkp15", true));
  etat::AjouteBaseRenommee(Db(0));
  const std::string saved = ReadAnsi(Db(0) + ".bkp15");
  TFormVelkarin& f = OpenBoth();
  f.RunServerTool("instsvc.exe stop", kOld);
  ASSERT_TRUE(winhost::DeleteFile(Db(0)));
  f.FLastBaseLocation = kOld;
  f.FSousEtape = 1;
  f.DesinstallationFB15();
  EXPECT_TRUE(WasLogged("Renommer " + Db(0) + " : déjà fait"));
  EXPECT_TRUE(WasLogged("Renommer " + Db(1) + " : OK"));
  ExpectDone();
  EXPECT_EQ(ReadAnsi(Db(0) + ".bkp15"), saved);
}

// A root whose server is not the 1.5 one, by the version of its server program, is not
// this step's to remove: the new server's folder that the registry names after step 3.
TEST_F(Etape2Test, ARootWhoseServerIsNotThe15OneIsRefusedBeforeAnything) {
  const std::string server = kOld + "bin\\fbserver.exe";
  ASSERT_TRUE(winhost::MoveFile(server, ".\\fbserver15.exe"));
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"the 2.5 server's program",
       [&] { ASSERT_TRUE(winhost::CopyFile(site().KitFolder() + "\\WinUtil\\firebird\\fbclient.dll", server, true)); },
       "bin\\fbserver.exe est en version 2.5.9.27139"},
      {"a program without a version", [&] { WriteAnsi(server, "MZ"); }, "bin\\fbserver.exe n'a pas de version"},
      {"no server program", [] {}, "il ne contient ni bin\\fbserver.exe ni bin\\fb_inet_server.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    TFormVelkarin& f = OpenBoth();
    log->lines.clear();
    EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
              "Le répertoire du Firebird 1.5 \"" + kOld + "\" est refusé (ce n'est pas un serveur Firebird 1.5 : " +
                  c.reason + ") : rien n'a été retiré");
    EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
    EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
    EXPECT_TRUE(winhost::FileExists(kOld + "Aliases.conf"));
    for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
    winhost::DeleteFile(server);
  }
  ASSERT_TRUE(winhost::MoveFile(".\\fbserver15.exe", server));
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  ExpectDone();
}

// A folder of another file system mounted in the root (the data folder, the system folder
// as its UDF folder) would be emptied through the mount: the step fails before anything.
class Etape2MountTest : public Etape2Test {
 protected:
  void SetUp() override {
    if (std::getenv("KIT_PRIVATE_MOUNTS")) Etape2Test::SetUp();
  }
};

TEST_F(Etape2MountTest, ARootHoldingAMountPointIsRefusedBeforeAnything) {
  KIT_IN_PRIVATE_MOUNTS();
  const std::string system = winhost::SystemDir();
  WriteAnsi(system + "\\fbclient.dll", "client du système");
  struct Case {
    std::string mountPoint, what;
  };
  const Case cases[] = {{kOld + "Data", "D:\\Données"}, {kOld + "UDF", system}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mountPoint);
    ASSERT_TRUE(ForceDirectories(c.mountPoint));
    const std::string point = kitsim::Site::HostPath(c.mountPoint);
    const std::string mount = "mount --bind '" + kitsim::Site::HostPath(c.what) + "' '" + point + "'";
    ASSERT_EQ(std::system(mount.c_str()), 0) << mount;
    TFormVelkarin& f = OpenBoth();
    log->lines.clear();
    EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
              "Le répertoire du Firebird 1.5 \"" + kOld + "\" est refusé (il contient le point de montage " +
                  c.mountPoint + ") : rien n'a été retiré");
    EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
    EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
    EXPECT_FALSE(site().UninstallerRan());
    for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
    EXPECT_EQ(ReadAnsi(system + "\\fbclient.dll"), "client du système");
    EXPECT_TRUE(winhost::FileExists(system + "\\msiexec.exe"));
    const std::string umount = "umount '" + point + "'";
    ASSERT_EQ(std::system(umount.c_str()), 0);
  }
}

// A kit folder whose name holds letters that the resolver folds but the 8-bit upper
// case does not: a root that names it in other letters is still the kit.
class Etape2KitNameTest : public Etape2Test {
 protected:
  void SetUp() override {
    kitsim::SiteOptions o = TwoDatabases();
    o.kitFolder = "D:\\Sites\\Kit Łódź";
    SiteEach(o);
    SiteStepTest::SetUp();
  }
};

TEST_F(Etape2KitNameTest, ARootNamingTheKitInOtherLettersIsRefused) {
  for (const std::string root : {"d:\\sites\\kit łódź\\", "D:\\SITES\\KIT ŁÓDŹ\\"}) {
    SCOPED_TRACE(root);
    ASSERT_TRUE(ForceDirectories(root + "bin"));
    WriteAnsi(root + "bin\\instsvc.exe", "outil");
    TFormVelkarin& f = OpenBoth();
    f.FLastBaseLocation = root;
    f.FSousEtape = 2;
    log->lines.clear();
    EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }),
              "Le répertoire du Firebird 1.5 \"" + root +
                  "\" est refusé (c'est le répertoire de travail ou un répertoire au-dessus de lui) : rien n'a été retiré");
    EXPECT_FALSE(WasLogged("Renommage des bases de données"));
    for (const char* kept : {".\\AppLogger.xml", ".\\bin\\instsvc.exe"}) EXPECT_TRUE(winhost::FileExists(kept)) << kept;
    EXPECT_TRUE(winhost::DirectoryExists(".\\WinUtil"));
    for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i)));
  }
}

// ------------------------------------------------------------------ cases on a fresh site each

// A case on a site of its own: what is done to the site (and the window) before the
// step, and what the step then does. The fixture's helpers are public to the cases.
class Etape2Cases;
struct SiteCase {
  const char* name;
  std::function<void(Etape2Cases&, TFormVelkarin&)> setUp;
  std::string failure;  // "" when the step must go through
  std::vector<std::string> lines;  // lines the step logs (errors as "!" + text)
};
class Etape2Cases : public Etape2Test, public ::testing::WithParamInterface<SiteCase> {
 public:
  using Etape2Test::Db;
  using Etape2Test::site;
  // What the step would have done before the stop: its root saved.
  void RootSaved() { etat::SetRacineEtape2(kOld); }
  void Tool(TFormVelkarin& f, const std::string& command) { f.RunServerTool("instsvc.exe " + command, kOld); }
  // What the step would have set aside and renamed, each database recorded before.
  void SetAsideAndRenamed() {
    for (const char* n : {"Aliases.conf", "Firebird.conf", "Firebird.log", "security3.fdb"})
      ASSERT_TRUE(winhost::MoveFile(kOld + n, noms::AsideFile(n))) << n;
    ASSERT_TRUE(winhost::MoveFile(kOld + "UDF\\rfunc.dll", noms::AsideUdf("rfunc.dll")));
    for (int i : {0, 1}) {
      etat::AjouteBaseRenommee(Db(i));
      ASSERT_TRUE(winhost::MoveFile(Db(i), Db(i) + ".bkp15"));
    }
  }
};
std::string CaseName(const ::testing::TestParamInfo<SiteCase>& p) { return p.param.name; }
void PrintTo(const SiteCase& c, std::ostream* os) { *os << c.name; }

// Before the service is stopped, step 2 checks everything it will move and rename; a
// step 2 that is the first step of its press also checks that nobody is back on the
// server. Any of these stops the step with nothing stopped, moved or renamed, and says
// what to do; once it is done, the next press goes through.
class Etape2Plan : public Etape2Cases {};
TEST_P(Etape2Plan, StopsTheStepBeforeTheServiceIsStopped) {
  const SiteCase& c = GetParam();
  TFormVelkarin& f = OpenBoth();
  TickOnly({2});
  c.setUp(*this, f);
  const std::string aliases = ReadAnsi(kOld + "Aliases.conf");
  log->lines.clear();
  Press();
  EXPECT_TRUE(WasLogged("!" + c.failure)) << c.failure;
  for (const std::string& line : c.lines) EXPECT_TRUE(WasLogged(line)) << line;
  EXPECT_FALSE(WasLogged("=> Arrêt du Service"));
  EXPECT_TRUE(f.CheckListBoxToDo->Checked(1));
  EXPECT_EQ(f.FSousEtape, 0);
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  EXPECT_EQ(ReadAnsi(kOld + "Aliases.conf"), aliases);
  EXPECT_TRUE(winhost::FileExists(kOld + "UDF\\rfunc.dll"));
  EXPECT_TRUE(winhost::FileExists(Db(0)));
  EXPECT_FALSE(winhost::FileExists(Db(0) + ".bkp15"));
  EXPECT_TRUE(etat::BasesRenommees().empty());
  EXPECT_FALSE(site().UninstallerRan());
}

const std::string kRelancez = ", puis relancez l'étape";
const std::string kDejaDansLeKit =
    " existe déjà dans le dossier du kit (laissé par une migration précédente ?) : déplacez-le hors du dossier du kit" +
    kRelancez;
SiteCase Restant(const char* name, const std::string& aside, const std::string& failure) {
  return {name, [aside](Etape2Cases&, TFormVelkarin&) { winhost::WriteFile(aside, "d'un autre site"); }, failure,
          {"!>>> " + aside + kDejaDansLeKit}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Etape2Plan,
    ::testing::Values(
        SiteCase{"ATickedDatabaseWhoseFileIsGone",
                 [](Etape2Cases& e, TFormVelkarin&) {
                   ASSERT_TRUE(winhost::MoveFile(e.Db(1), "D:\\Données\\retirée.fdb"));
                 },
                 "La base D:\\Données\\Interface RIS.fdb n'existe pas",
                 {"!>>> La base D:\\Données\\Interface RIS.fdb n'existe pas (ni D:\\Données\\Interface RIS.fdb.bkp15) : "
                  "remettez son fichier en place ou décochez-la" + kRelancez}},
        SiteCase{"ABkp15ThatThisMigrationDidNotMake",
                 [](Etape2Cases& e, TFormVelkarin&) {
                   ASSERT_TRUE(winhost::MoveFile(e.Db(1), e.Db(1) + ".bkp15"));
                 },
                 "La base D:\\Données\\Interface RIS.fdb n'existe pas",
                 {"!>>> La base D:\\Données\\Interface RIS.fdb n'existe pas, et D:\\Données\\Interface RIS.fdb.bkp15 "
                  "n'a pas été fait par cette migration : remettez la base en place ou décochez-la" + kRelancez}},
        SiteCase{"ABkp15NameTaken",
                 [](Etape2Cases& e, TFormVelkarin&) { winhost::WriteFile(e.Db(1) + ".bkp15", "ancien"); },
                 "Renommage de D:\\Données\\Interface RIS.fdb a échoué",
                 {"!>>> D:\\Données\\Interface RIS.fdb.bkp15 existe déjà à côté de la base D:\\Données\\Interface "
                  "RIS.fdb : déplacez-le ailleurs ou décochez la base" + kRelancez}},
        Restant("ALeftoverLogInTheKit", ".\\FB15_Firebird.log", "Erreur sur le MoveFile de Firebird.log"),
        Restant("ALeftoverAliasFileInTheKit", ".\\FB15_Aliases.conf", "Erreur sur le MoveFile de Aliases.conf"),
        Restant("ALeftoverConfigurationInTheKit", ".\\FB15_Firebird.conf", "Erreur sur le MoveFile de Firebird.conf"),
        Restant("ALeftoverSecurityDatabaseInTheKit", ".\\FB15_security3.fdb",
                "Erreur sur le MoveFile de security3.fdb"),
        Restant("ALeftoverLibraryInTheKit", ".\\FB15UDF_rfunc.dll", "Erreur sur le déplacement de rfunc.dll"),
        SiteCase{"AUserBackOnTheServer",
                 [](Etape2Cases& e, TFormVelkarin&) { e.site().StartWorkstation(0, false); },
                 "Il reste 1 utilisateurs connectés au serveur : refaites l'étape \"Déconnexion des utilisateurs "
                 "Firebird\" avant celle-ci (rien n'a été arrêté)",
                 {}}),
    CaseName);

// Once the operator has done what the line said, the same press goes through.
TEST_F(Etape2Test, AfterTheOperatorsMendTheNextPressGoesThrough) {
  WriteAnsi(".\\FB15_Firebird.log", "d'un autre site");
  ASSERT_TRUE(winhost::MoveFile(Db(1), "D:\\Données\\retirée.fdb"));
  TFormVelkarin& f = OpenBoth();
  TickOnly({2});
  Press();
  EXPECT_TRUE(WasLogged("!Erreur sur le MoveFile de Firebird.log"));
  EXPECT_TRUE(WasLogged("!>>> L'étape n'a rien changé : faites ce qui est dit ci-dessus, puis relancez-la"));
  EXPECT_TRUE(site().ServerAnswers(settings::SiteAdminPassword()));
  ASSERT_TRUE(winhost::MoveFile(".\\FB15_Firebird.log", ".\\Ancien site - Firebird.log"));
  ASSERT_TRUE(winhost::MoveFile("D:\\Données\\retirée.fdb", Db(1)));
  log->lines.clear();
  Press();
  EXPECT_FALSE(f.CheckListBoxToDo->Checked(1));
  ExpectDone();
  EXPECT_EQ(etat::BasesRenommees(), (std::vector<std::string>{Db(0), Db(1)}));
  EXPECT_EQ(etat::RacineEtape2(), kOld);
}

// When step 1 ended in the same press, the operator has answered its question about the
// users that remain: step 2 goes on.
TEST_F(Etape2Test, AfterStep1OfTheSamePressAUserLeftDoesNotStopTheStep) {
  site().StartWorkstation(0, true);
  TFormVelkarin& f = OpenBoth();
  f.FDeconnexionFaite = true;
  f.DesinstallationFB15();
  ExpectDone();
}

// The old server's users that the kit does not make again (all but SYSDBA and the
// "user_<ID>" ones) are each named in a warning before the stop, kept for the end of the
// run, and the old security database is set aside in the kit folder.
TEST_F(Etape2Test, TheOldServersOwnUsersAreNamedAndItsSecurityDatabaseKept) {
  TFormVelkarin& f = OpenBoth();
  {
    TpFIBSecurityService security;
    security.ServerName = site().server();
    security.Protocol = TCP;
    security.LoginPrompt = false;
    security.Params.Add("user_name=sysdba");
    security.Params.Add("password=" + settings::SiteAdminPassword());
    security.SecurityAction = ActionAddUser;
    security.SetActive(true);
    for (const char* user : {"INTERFACE_HL7", "USER_12", "USER_7B"}) {
      security.UserName = user;
      security.Password = "passe1";
      security.AddUser();
    }
    security.SetActive(false);
  }
  const std::string head = winhost::ReadFileStart(kOld + "security3.fdb", 1);
  f.DesinstallationFB15();
  std::vector<std::string> named = f.FUtilisateursNonRecrees;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, (std::vector<std::string>{"INTERFACE_HL7", "USER_7B"}));
  std::vector<std::string> warnings;
  for (const auto& [level, text] : log->lines)
    if (level == 50) warnings.push_back(text);
  std::sort(warnings.begin(), warnings.end());
  const std::string tail =
      " du Firebird 1.5 ne sera pas recréé sur le Firebird 2.5 (à recréer à la main, voir le README ; l'ancienne "
      "base de sécurité est gardée dans le dossier du kit)";
  EXPECT_EQ(warnings, (std::vector<std::string>{"Attention : l'usager INTERFACE_HL7" + tail,
                                                "Attention : l'usager USER_7B" + tail}));
  bool shown = false;
  for (int i = 0; i < f.MemoLines().Count(); ++i)
    shown = shown || f.MemoLines().Get(i).find(" : Attention : l'usager INTERFACE_HL7" + tail) != std::string::npos;
  EXPECT_TRUE(shown);
  // Named before the stop.
  std::size_t warned = 0, stopped = 0;
  for (std::size_t i = 0; i < log->lines.size(); ++i) {
    if (log->lines[i].first == 50 && warned == 0) warned = i + 1;
    if (log->lines[i].second == "=> Arrêt du Service") stopped = i + 1;
  }
  EXPECT_LT(warned, stopped);
  EXPECT_EQ(winhost::ReadFileStart(noms::AsideFile("security3.fdb"), 1), head);
  ExpectDone();
}

// After the uninstaller, only what a 1.5 server's installation puts in its folder is
// deleted. Every other file stays where it is, named in the log, and the folder with
// it; a link is not followed, and the step goes on.
class Etape2Dossier : public Etape2Cases {};
struct Reste {
  std::string path, content;  // a file of the site and what it holds
};
TEST_P(Etape2Dossier, KeepsWhatTheInstallationDidNotPutThere) {
  const SiteCase& c = GetParam();
  TFormVelkarin& f = OpenBoth();
  c.setUp(*this, f);
  f.DesinstallationFB15();
  for (const std::string& line : c.lines) EXPECT_TRUE(WasLogged(line)) << line;
  EXPECT_TRUE(WasLogged("Désinstallation du Firebird 1.5 terminée"));
  EXPECT_FALSE(WasLogged("!>>>> Erreur sur la suppression du répertoire FB15"));
  for (const char* gone : {"bin", "UDF", "plugins", "intl", "lock", "tmp"})
    EXPECT_FALSE(winhost::DirectoryExists(kOld + gone) && !winhost::IsLink(kOld + gone)) << gone;
  for (const char* gone : {"unins000.exe", "unins000.dat", "firebird.msg", "databases.conf", "server.out"})
    EXPECT_FALSE(winhost::FileExists(kOld + gone)) << gone;
  // The server package that the simulated server's plugins lead to is whole.
  EXPECT_TRUE(std::filesystem::exists("/usr/lib/x86_64-linux-gnu/firebird/3.0/plugins/libEngine12.so"));
  for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i) + ".bkp15"));
}

const std::string kGarde = "!>>>> Le répertoire " + kOld + " est gardé : il contient ";
const std::string kPasDeLInstallation =
    " élément(s) qui ne viennent pas de l'installation du Firebird 1.5, laissés en place";

// A compressed copy of a database and an external table's data file, in a folder of its
// own, stay where they are with their content.
TEST_F(Etape2Test, TheSitesFilesInTheOldFolderStayWithTheirContent) {
  const std::vector<Reste> files = {{kOld + "RIS été.fdb.zip", std::string("PK\x03\x04", 4) + "copie compressée"},
                                    {kOld + "Externes\\hl7_entrees.dat", "0001MESSAGE ADT^A01"}};
  for (const Reste& r : files) {
    ASSERT_TRUE(ForceDirectories(ExtractFileDir(r.path)));
    winhost::WriteFile(r.path, r.content);
  }
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  for (const Reste& r : files) EXPECT_EQ(winhost::ReadFile(r.path), r.content) << r.path;
  EXPECT_TRUE(WasLogged(kGarde + "2" + kPasDeLInstallation));
  EXPECT_TRUE(WasLogged("Laissé en place : " + kOld + "Externes\\hl7_entrees.dat"));
  EXPECT_TRUE(WasLogged("Laissé en place : " + kOld + "RIS été.fdb.zip"));
  EXPECT_FALSE(winhost::DirectoryExists(kOld + "bin"));
  EXPECT_TRUE(WasLogged("Désinstallation du Firebird 1.5 terminée"));
}

std::vector<std::string> Nommes(int count) {
  std::vector<std::string> lines = {kGarde + IntToStr(count) + kPasDeLInstallation};
  for (int i = 0; i < std::min(count, 20); ++i)
    lines.push_back("Laissé en place : " + kOld + "Exports\\export " + IntToStr(100 + i) + ".txt");
  if (count > 20) lines.push_back("... et " + IntToStr(count - 20) + " autres");
  return lines;
}
SiteCase Exports(const char* name, int count) {
  return {name,
          [count](Etape2Cases&, TFormVelkarin&) {
            ASSERT_TRUE(ForceDirectories(kOld + "Exports"));
            for (int i = 0; i < count; ++i)
              winhost::WriteFile(kOld + "Exports\\export " + IntToStr(100 + i) + ".txt", "ligne");
          },
          "", Nommes(count)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Etape2Dossier,
    ::testing::Values(
        Exports("TwentyFilesAreEachNamed", 20), Exports("BeyondTwentyTheRestIsCounted", 23)),
    CaseName);

// A link under the old folder (to a folder of the site, the server's temporary folder
// as a link, a library of the installation's name that leads to a file of the site) is
// never followed: what it leads to stays, the link to a folder stays and is named.
TEST_F(Etape2Test, ALinkIsNotFollowedByTheDeletion) {
  namespace fs = std::filesystem;
  fs::create_directory_symlink(kitsim::Site::HostPath("D:\\Données"), kitsim::Site::HostPath(kOld + "Vers données"));
  ASSERT_TRUE(ForceDirectories("D:\\Autres"));
  winhost::WriteFile("D:\\Autres\\garder.tmp", "du site");
  winhost::WriteFile("D:\\Autres\\fbudf.so", "du site aussi");
  fs::remove_all(kitsim::Site::HostPath(kOld + "tmp"));
  fs::create_directory_symlink(kitsim::Site::HostPath("D:\\Autres"), kitsim::Site::HostPath(kOld + "tmp"));
  ASSERT_TRUE(winhost::DeleteFile(kOld + "UDF\\fbudf.so"));
  fs::create_symlink(kitsim::Site::HostPath("D:\\Autres\\fbudf.so"), kitsim::Site::HostPath(kOld + "UDF\\fbudf.so"));
  TFormVelkarin& f = OpenBoth();
  f.DesinstallationFB15();
  EXPECT_EQ(winhost::ReadFile("D:\\Autres\\garder.tmp"), "du site");
  EXPECT_EQ(winhost::ReadFile("D:\\Autres\\fbudf.so"), "du site aussi");
  EXPECT_FALSE(winhost::FileExists(kOld + "UDF\\fbudf.so"));
  for (const std::string& line : {kGarde + "2" + kPasDeLInstallation, "Laissé en place : " + kOld + "tmp",
                                  "Laissé en place : " + kOld + "Vers données"})
    EXPECT_TRUE(WasLogged(line)) << line;
  for (int i : {0, 1}) EXPECT_TRUE(winhost::FileExists(Db(i) + ".bkp15"));
}

// A step 2 that the driver's end interrupted is judged, when it starts again, by what the
// machine shows: a service already stopped or removed, a folder that the step has
// emptied itself (its root saved before it changed anything, its databases in its
// record). The step logs those as done and goes through; it never asks the server it
// stopped itself for its root.
class Etape2Reprise : public Etape2Cases {};
TEST_P(Etape2Reprise, GoesThroughFromWhatTheMachineShows) {
  const SiteCase& c = GetParam();
  TFormVelkarin& f = OpenBoth();
  c.setUp(*this, f);
  log->lines.clear();
  EXPECT_EQ(Failure([&] { f.DesinstallationFB15(); }), c.failure);
  for (const std::string& line : c.lines) EXPECT_TRUE(WasLogged(line)) << line;
  EXPECT_FALSE(WasLogged("Désinstallation du Firebird 1.5 commencée."));
  EXPECT_EQ(f.FSousEtape, 2);
  ExpectDone();
}

// A step stopped after the service tool's commands, and after the uninstaller when
// uninstalled (the files set aside and the databases renamed before it), with the
// counter as the settings file gave it back.
SiteCase Interrompue(const char* name, std::vector<std::string> commands, bool uninstalled, int counter,
                     std::vector<std::string> lines) {
  return {name,
          [=](Etape2Cases& t, TFormVelkarin& f) {
            t.RootSaved();
            for (const std::string& command : commands) t.Tool(f, command);
            if (uninstalled) {
              t.SetAsideAndRenamed();
              RunProgram(kOld + "unins000.exe", "", SW_SHOWNORMAL, true);
              ASSERT_FALSE(winhost::FileExists(kOld + "bin\\instsvc.exe"));
            }
            f.FSousEtape = counter;
          },
          "", lines};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Etape2Reprise,
    ::testing::Values(
        Interrompue("StoppedBeforeSubStep1WasSaved", {"stop"}, false, 0,
                    {"Sous-Étape déjà faite => Arrêt du Service (le service est arrêté)", "=> Désinstallation Service",
                     "Service désinstallé"}),
        Interrompue("RemovedBeforeSubStep2WasSaved", {"stop", "remove"}, false, 1,
                    {"Sous-Étape déjà faite => Arrêt du Service",
                     "Sous-Étape déjà faite => Désinstallation du Service (le service n'est plus installé)"}),
        Interrompue("RemovedAndTheCounterReset", {"stop", "remove"}, false, 0,
                    {"Sous-Étape déjà faite => Arrêt du Service (le service est arrêté)",
                     "Sous-Étape déjà faite => Désinstallation du Service (le service n'est plus installé)"}),
        Interrompue("TheUninstallerRanBeforeTheFolderWasDeleted", {"stop", "remove"}, true, 2,
                    {"Sous-Étape déjà faite => Arrêt du Service", "Sous-Étape déjà faite => Désinstallation du Service",
                     "Renommer D:\\Données\\PACS été.fdb : déjà fait",
                     "Renommer D:\\Données\\Interface RIS.fdb : déjà fait"}),
        // Stopped and counted, then the machine started again, which started the
        // service: it is stopped again before it is removed.
        SiteCase{"StoppedThenTheMachineBootedBeforeTheRemoval",
                 [](Etape2Cases& test, TFormVelkarin& f) {
                   test.RootSaved();
                   test.Tool(f, "stop");
                   f.FSousEtape = 1;
                   test.site().PowerCut();
                   ASSERT_EQ(test.site().Boot(), std::vector<std::string>{ExcludeTrailingPathDelimiter(kOld)});
                 },
                 "",
                 {"Le service du Firebird 1.5 tourne de nouveau depuis son arrêt (machine redémarrée ?) : il est "
                  "arrêté à nouveau",
                  "=> Arrêt du Service", "Service stoppé", "=> Désinstallation Service", "Service désinstallé"}},
        SiteCase{"TheStepEndedBeforeTheRunSavedIt",
                 [](Etape2Cases&, TFormVelkarin& f) {
                   f.DesinstallationFB15();
                   f.FSousEtape = 2;
                 },
                 "", {"Renommer D:\\Données\\PACS été.fdb : déjà fait", "Désinstallation du Firebird 1.5 terminée"}},
        SiteCase{"TheStepEndedAndTheCounterReset",
                 [](Etape2Cases&, TFormVelkarin& f) {
                   f.DesinstallationFB15();
                   f.FSousEtape = 0;
                 },
                 "",
                 {"Sous-Étape déjà faite => Arrêt du Service (le service est arrêté)",
                  "Sous-Étape déjà faite => Désinstallation du Service (le service n'est plus installé)",
                  "Renommer D:\\Données\\Interface RIS.fdb : déjà fait"}}),
    CaseName);

}  // namespace
}  // namespace etapes14
