// The driver window at rest: its layout, the settings file "Velkarin.ini" with the
// discovery of the site, and the backup-folder check.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "rtl/IniFiles.h"
#include "shared/Global_Settings.h"
#include "tests/migration/VelkarinTestSupport.h"
#include "vcl/Forms.h"

namespace velkarintest {
namespace {

std::vector<std::string> StepCaptions() {
  return std::vector<std::string>(TFormVelkarin::kStepCaptions,
                                  TFormVelkarin::kStepCaptions + TFormVelkarin::kStepCount);
}

TEST_F(VelkarinTest, WindowLayoutTabOrderAndPicture) {
  TFormVelkarin& f = Open();
  EXPECT_EQ(f.Caption(), "Migration Firebird 2.5");
  EXPECT_EQ(f.ClientWidth(), 1024);
  EXPECT_EQ(f.ClientHeight(), 621);
  EXPECT_EQ(f.ButtonExecute->Caption(), "Exécuter les étapes sélectionnées");
  EXPECT_EQ(f.bVerifierDLL->Caption(), "bVerifierDLL");
  EXPECT_EQ(f.LabelEtapeEnCours->Caption(), "");
  EXPECT_EQ(f.MemoEnCours->Lines().Count(), 0);

  std::vector<std::string> labels;
  for (int i = 0; i < f.ControlCount(); ++i)
    if (auto* l = dynamic_cast<TLabel*>(f.Controls(i)); l != nullptr && l != f.LabelEtapeEnCours)
      labels.push_back(l->Caption());
  EXPECT_EQ(labels, (std::vector<std::string>{"Étapes à faire", "Étape en cours:", "Répertoires applicatifs",
                                              "Emplacement des fichiers FBK du backup (temporaire)",
                                              "SMTP pour email", "Bases de données",
                                              "Repartir après la sous-étape"}));

  std::vector<std::string> tabs;
  for (TControl* c : f.TabOrderList()) tabs.push_back(c->Name());
  EXPECT_EQ(tabs, (std::vector<std::string>{"CheckListBoxToDo", "ButtonExecute", "CheckListBoxRepWin",
                                            "CheckListBoxDatabases", "MemoEnCours", "cboDBBackup", "cboSMTP",
                                            "seSousEtape", "bVerifierDLL"}));

  // The on-screen log lies along the bottom edge over the whole width, and stays there.
  EXPECT_EQ(f.MemoEnCours->Left(), 0);
  EXPECT_EQ(f.MemoEnCours->Width(), 1024);
  EXPECT_EQ(f.MemoEnCours->Height(), 303);
  EXPECT_EQ(f.MemoEnCours->Top() + f.MemoEnCours->Height(), 621);
  f.SetClientWidth(1200);
  f.SetClientHeight(700);
  EXPECT_EQ(f.MemoEnCours->Width(), 1200);
  EXPECT_EQ(f.MemoEnCours->Height(), 303);
  EXPECT_EQ(f.MemoEnCours->Top() + f.MemoEnCours->Height(), 700);
  f.SetClientWidth(1024);
  f.SetClientHeight(621);

  if (const char* picture = std::getenv("VELKARIN_PICTURE")) {
    f.CheckListBoxRepWin->Items().Add("C:\\Sites\\PACS.win");
    f.CheckListBoxRepWin->SetChecked(0, true);
    f.CheckListBoxDatabases->Items().Add("srvpacs:D:\\Données\\PACS.fdb");
    f.CheckListBoxDatabases->SetChecked(0, true);
    f.AjouteLog("Début", false);
    f.Show();
    Application->ProcessMessages();
    std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
    EXPECT_TRUE(SaveControlPicture(f, picture));
  }
}

// The running step's caption shows whole, whichever step runs: the label is as wide
// as its text, ends inside the window, and no other control lies over it.
TEST_F(VelkarinTest, RunningStepCaptionIsShownWhole) {
  TFormVelkarin& f = Open();
  f.Show();
  QApplication::processEvents();
  auto* label = static_cast<QLabel*>(f.LabelEtapeEnCours->Handle());
  std::vector<std::string> captions = StepCaptions();
  captions.push_back("Terminé à 23:59:59");
  for (const std::string& caption : captions) {
    f.LabelEtapeEnCours->SetCaption(caption);
    QApplication::processEvents();
    const QRect shown = label->geometry();
    EXPECT_GE(shown.width(), label->fontMetrics().horizontalAdvance(QString::fromStdString(caption))) << caption;
    EXPECT_GE(shown.height(), label->fontMetrics().height()) << caption;
    EXPECT_LE(shown.right(), f.ClientWidth() - 1) << caption;
    for (int i = 0; i < f.ControlCount(); ++i) {
      TControl* c = f.Controls(i);
      if (c == f.LabelEtapeEnCours) continue;
      EXPECT_FALSE(c->Handle()->geometry().intersects(shown)) << caption << " lies under " << c->Name();
    }
  }
}

TEST_F(VelkarinTest, FirstStartDiscoversFoldersAndDatabases) {
  MakeAppFolder("C:\\Site\\A.win", "srvA:D:\\Base A.fdb", "srvA:D:\\Base A2.fdb");
  MakeAppFolder("C:\\Site\\b.WIN", "srvB:D:\\Base B.fdb", "srvB:D:\\Base B2.fdb");
  ForceDirectories("C:\\Site\\Autre");             // not a ".win" folder
  ForceDirectories("C:\\Site\\.cache.win");         // hidden: left out
  TFormVelkarin& f = Open();

  // The folders in the listing's order; the databases folder by folder.
  std::vector<std::string> expectedFolders;
  for (const auto& e : winhost::FindFiles("C:\\Site\\*.win"))
    if (!e.hidden) expectedFolders.push_back("C:\\Site\\" + e.name);
  ASSERT_EQ(expectedFolders.size(), 2u);
  EXPECT_EQ(Items(f.CheckListBoxRepWin->Items()), expectedFolders);
  EXPECT_EQ(Ticks(*f.CheckListBoxRepWin), std::vector<bool>(2, false));
  std::vector<std::string> expectedDatabases;
  for (const std::string& folder : expectedFolders) {
    const bool a = folder.back() == 'n';  // "A.win" or "b.WIN"
    expectedDatabases.push_back(a ? "srvA:D:\\Base A.fdb" : "srvB:D:\\Base B.fdb");
    expectedDatabases.push_back(a ? "srvA:D:\\Base A2.fdb" : "srvB:D:\\Base B2.fdb");
  }
  EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()), expectedDatabases);
  EXPECT_EQ(Ticks(*f.CheckListBoxDatabases), std::vector<bool>(4, false));

  EXPECT_EQ(Items(f.CheckListBoxToDo->Items()), StepCaptions());
  EXPECT_EQ(Ticks(*f.CheckListBoxToDo), std::vector<bool>(9, true));
  // The default drive map's one fixed drive is C:; Z:, the host's root folder, is a
  // network drive and is never offered.
  EXPECT_EQ(Items(f.cboDBBackup->Items()), (std::vector<std::string>{"C:\\"}));
  EXPECT_EQ(f.cboDBBackup->Text(), "C:\\");
  EXPECT_EQ(f.cboSMTP->Text(), settings::PresetMailHosts().at(0));
  EXPECT_EQ(Items(f.cboSMTP->Items()), settings::PresetMailHosts());
  EXPECT_EQ(f.FSousEtape, 0);
  EXPECT_EQ(f.FLastBaseLocation, "");
  EXPECT_TRUE(f.MemoEnCours->Lines().Count() == 0);
}


TEST_F(VelkarinTest, DiscoveredFoldersComeInTheOrderWindowsListsThem) {
  MakeAppFolder("C:\\Site\\RIS.win", "srv:D:\\RIS.fdb", "srv:D:\\RIS2.fdb");
  MakeAppFolder("C:\\Site\\PACS.win", "srv:D:\\PACS.fdb", "srv:D:\\PACS2.fdb");
  MakeAppFolder("C:\\Site\\a.win", "srv:D:\\a.fdb", "srv:D:\\a2.fdb");
  TFormVelkarin& f = Open();
  EXPECT_EQ(Items(f.CheckListBoxRepWin->Items()),
            (std::vector<std::string>{"C:\\Site\\a.win", "C:\\Site\\PACS.win", "C:\\Site\\RIS.win"}));
}
TEST_F(VelkarinTest, SiteFilesEdgeCases) {
  // An empty "IBServer2.in" and a "Database.ini" without the key add nothing; an empty
  // "DatabaseName=" adds an empty item.
  WriteAnsi("C:\\Site\\A.win\\exec\\Database.ini", "[Database]\r\nServeur=x\r\n");
  WriteAnsi("C:\\Site\\A.win\\exec\\IBServer2.in", "");
  WriteAnsi("C:\\Site\\B.win\\exec\\Database.ini", "[Database]\r\ndatabasename=\r\nDatabaseName=second\r\n");
  TFormVelkarin& f = Open();
  EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()), (std::vector<std::string>{""}));
}

TEST_F(VelkarinTest, StoredListsAreKeptWithoutDiscovery) {
  MakeAppFolder("C:\\Site\\Stored.win", "", "srv:D:\\Stored.fdb");
  MakeAppFolder("C:\\Site\\Other.win", "srv:D:\\Other.fdb", "srv:D:\\Other2.fdb");
  struct Case {
    const char* stored;
    int expected;
  };
  const Case cases[] = {{"3", 3}, {"-2", -2}, {"abc", 0}, {"", 0}};
  for (const Case& c : cases) {
    WriteAnsi(".\\Velkarin.ini",
              "[ÉtapesToDo]\r\n"
              "Désinstallation FB 1.5=0\r\n"
              "Backup des BD=oui\r\n"
              "Une étape inconnue=0\r\n"
              "[Répertoires]\r\n"
              "C:\\Site\\Stored.win=0\r\n"
              "[Autres config]\r\n"
              "BackupPath=C:\\Sauvegardes\r\n"
              "SMTP=smtp.site.test\r\n"
              "LastBaseLocation=C:\\Program Files\\Firebird\\Firebird_1_5\\\r\n"
              "SousEtapeTerminee=" +
                  std::string(c.stored) + "\r\n");
    TFormVelkarin& f = Open();
    EXPECT_EQ(Items(f.CheckListBoxRepWin->Items()), (std::vector<std::string>{"C:\\Site\\Stored.win"}));
    EXPECT_EQ(Ticks(*f.CheckListBoxRepWin), (std::vector<bool>{false}));
    // No stored database list: the databases of the stored folder, even an empty name.
    EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()), (std::vector<std::string>{"", "srv:D:\\Stored.fdb"}));
    std::vector<bool> steps(9, true);
    steps[1] = false;
    EXPECT_EQ(Ticks(*f.CheckListBoxToDo), steps);
    EXPECT_EQ(f.cboDBBackup->Text(), "C:\\Sauvegardes");
    EXPECT_EQ(f.cboDBBackup->Items().Count(), 0);
    EXPECT_EQ(f.cboSMTP->Text(), "smtp.site.test");
    EXPECT_EQ(Items(f.cboSMTP->Items()), settings::PresetMailHosts());
    EXPECT_EQ(f.FLastBaseLocation, "C:\\Program Files\\Firebird\\Firebird_1_5\\");
    EXPECT_EQ(f.FSousEtape, c.expected) << c.stored;
    EXPECT_EQ(f.seSousEtape->Value(), c.expected) << c.stored;
  }
}

TEST_F(VelkarinTest, SettingsFileBytes) {
  // One folder whose two site files name the same database: one key in the file.
  MakeAppFolder("C:\\Site\\A.win", "srv:C:\\Données\\a.fdb", "srv:C:\\Données\\a.fdb");
  TFormVelkarin& f = Open();
  ASSERT_EQ(f.CheckListBoxDatabases->Items().Count(), 2);
  f.CheckListBoxToDo->SetChecked(1, false);
  f.CheckListBoxRepWin->SetChecked(0, true);
  f.CheckListBoxDatabases->SetChecked(1, true);
  f.cboDBBackup->SetText("C:\\Sauvegardes");
  f.FLastBaseLocation = "C:\\Program Files\\Firebird\\Firebird_1_5\\";
  f.seSousEtape->SetValue(2);
  f.FormClose();

  std::string expected = "[ÉtapesToDo]\r\n";
  for (int i = 0; i < 9; ++i) expected += StepCaptions()[i] + (i == 1 ? "=0\r\n" : "=1\r\n");
  expected +=
      "[Répertoires]\r\nC:\\Site\\A.win=1\r\n"
      "[Databases]\r\nsrv:C:\\Données\\a.fdb=1\r\n"
      "[Autres config]\r\nBackupPath=C:\\Sauvegardes\r\nSMTP=" +
      settings::PresetMailHosts().at(0) +
      "\r\nLastBaseLocation=C:\\Program Files\\Firebird\\Firebird_1_5\\\r\nSousEtapeTerminee=2\r\n";
  const std::string bytes = winhost::ReadFile(".\\Velkarin.ini");
  EXPECT_EQ(bytes, winhost::Utf8ToAnsi(expected));
  EXPECT_EQ(bytes.substr(0, 3), "[\xC9t");
  EXPECT_NE(bytes.find("[R\xE9pertoires]"), std::string::npos);
  EXPECT_EQ(bytes.find(settings::SiteAdminPassword()), std::string::npos);

  // From the next start on, the database is listed once, with the tick of the last.
  TFormVelkarin& g = Open();
  EXPECT_EQ(Items(g.CheckListBoxDatabases->Items()), (std::vector<std::string>{"srv:C:\\Données\\a.fdb"}));
  EXPECT_EQ(Ticks(*g.CheckListBoxDatabases), (std::vector<bool>{true}));
  EXPECT_EQ(g.FSousEtape, 2);
}

// The text in UTF-16 with its byte-order mark, as an editor saves it as "Unicode".
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  auto unit = [&](unsigned u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;  // the texts here are all in the first plane
    unsigned c = n == 1 ? b : n == 2 ? b & 0x1F : b & 0x0F;
    for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    unit(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// A settings file that an operator saved with a text editor in UTF-8, with or without a
// byte-order mark, or in UTF-16 ("Unicode", either byte order), holds the same plan as
// the one the driver wrote; the next save is in the ANSI code page again.
TEST_F(VelkarinTest, SettingsFileSavedInUtf8LoadsTheSamePlan) {
  std::string text = "[ÉtapesToDo]\r\n";
  for (int i = 0; i < 9; ++i) text += StepCaptions()[i] + (i < 2 ? "=0\r\n" : "=1\r\n");
  text +=
      "[Répertoires]\r\nC:\\Site\\Données.win=1\r\n"
      "[Databases]\r\n127.0.0.1:D:\\Données\\PACS principal.fdb=1\r\n"
      "[Autres config]\r\nBackupPath=D:\\Sauvegardes été\r\nSousEtapeTerminee=1\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"ANSI", winhost::Utf8ToAnsi(text)},
                        {"UTF-8", text},
                        {"UTF-8 BOM", "\xEF\xBB\xBF" + text},
                        {"UTF-16 LE", Utf16(text, false)},
                        {"UTF-16 BE", Utf16(text, true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winhost::WriteFile(".\\Velkarin.ini", c.bytes);
    TFormVelkarin& f = Open();
    std::vector<bool> steps(9, true);
    steps[0] = steps[1] = false;
    EXPECT_EQ(Ticks(*f.CheckListBoxToDo), steps);
    EXPECT_EQ(Items(f.CheckListBoxRepWin->Items()), (std::vector<std::string>{"C:\\Site\\Données.win"}));
    EXPECT_EQ(Ticks(*f.CheckListBoxRepWin), (std::vector<bool>{true}));
    EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()),
              (std::vector<std::string>{"127.0.0.1:D:\\Données\\PACS principal.fdb"}));
    EXPECT_EQ(Ticks(*f.CheckListBoxDatabases), (std::vector<bool>{true}));
    EXPECT_EQ(f.cboDBBackup->Text(), "D:\\Sauvegardes été");
    EXPECT_EQ(f.FSousEtape, 1);

    f.FormClose();
    const std::string saved = winhost::ReadFile(".\\Velkarin.ini");
    EXPECT_NE(saved.find("[\xC9tapesToDo]\r\n"), std::string::npos);
    EXPECT_NE(saved.find("[R\xE9pertoires]\r\nC:\\Site\\Donn\xE9" "es.win=1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("127.0.0.1:D:\\Donn\xE9" "es\\PACS principal.fdb=1\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("\xC3"), std::string::npos);
  }
}

// Sections of one name read as one list, an item listed once; the save leaves one
// section of each name, so the next start shows exactly what the window showed.
TEST_F(VelkarinTest, DuplicatedSectionsReadAsOneAndAreSavedOnce) {
  WriteAnsi(".\\Velkarin.ini",
            "[Databases]\r\nsrv:D:\\A.fdb=1\r\nsrv:D:\\B.fdb=0\r\n"
            "[Autres config]\r\nSMTP=smtp.site.test\r\n"
            "[ÉtapesToDo]\r\nBackup des BD=0\r\n"
            "[databases]\r\nsrv:D:\\C.fdb=1\r\nSRV:D:\\a.fdb=0\r\nsrv:D:\\D.fdb=1\r\n"
            "[ÉTAPESTODO]\r\nBackup des BD=1\r\nRestore des BD (fix metadata)=0\r\n");
  TFormVelkarin& f = Open();
  const std::vector<std::string> shown = {"srv:D:\\A.fdb", "srv:D:\\B.fdb", "srv:D:\\C.fdb", "srv:D:\\D.fdb"};
  EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()), shown);
  EXPECT_EQ(Ticks(*f.CheckListBoxDatabases), (std::vector<bool>{true, false, true, true}));
  std::vector<bool> steps(9, true);
  steps[5] = steps[6] = false;
  EXPECT_EQ(Ticks(*f.CheckListBoxToDo), steps);
  EXPECT_EQ(f.cboSMTP->Text(), "smtp.site.test");

  f.CheckListBoxDatabases->SetChecked(3, false);  // the operator unticks D
  f.FormClose();
  const std::string saved = AnsiUpperCase(winhost::AnsiToUtf8(winhost::ReadFile(".\\Velkarin.ini")));
  for (const char* section : {"[DATABASES]", "[ÉTAPESTODO]", "[AUTRES CONFIG]"}) {
    std::size_t count = 0;
    for (std::size_t at = saved.find(section); at != std::string::npos; at = saved.find(section, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << section << "\n" << saved;
  }
  TFormVelkarin& g = Open();
  EXPECT_EQ(Items(g.CheckListBoxDatabases->Items()), shown);
  EXPECT_EQ(Ticks(*g.CheckListBoxDatabases), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(Ticks(*g.CheckListBoxToDo), steps);
}

TEST_F(VelkarinTest, UnreadableSiteFileIsReportedAndTheRestLoads) {
  MakeAppFolder("C:\\Site\\A.win", "unused", "srv:D:\\A.fdb");
  // A file that exists but cannot be read, even by root.
  const std::string dbIni = winhost::ToHostPath("C:\\Site\\A.win\\exec\\Database.ini");
  std::filesystem::remove(dbIni);
  std::filesystem::create_symlink("/proc/self/mem", dbIni);
  WriteAnsi(".\\Velkarin.ini", "[ÉtapesToDo]\r\nBackup des BD=0\r\n[Autres config]\r\nSMTP=smtp.site.test\r\n");
  TFormVelkarin& f = Open();
  ASSERT_TRUE(winhost::FileExists("C:\\Site\\A.win\\exec\\Database.ini"));
  const std::vector<std::string> screen = Screen();
  ASSERT_EQ(screen.size(), 2u);
  EXPECT_EQ(screen[0], " >>>>>>>>>>>>>>>>>> ERREUR :");
  EXPECT_EQ(screen[1].rfind("Lecture impossible du fichier C:\\Site\\A.win\\exec\\Database.ini : ", 0), 0u)
      << screen[1];
  EXPECT_EQ(Items(f.CheckListBoxDatabases->Items()), (std::vector<std::string>{"srv:D:\\A.fdb"}));
  EXPECT_FALSE(f.CheckListBoxToDo->Checked(5));
  EXPECT_EQ(f.cboSMTP->Text(), "smtp.site.test");
}

TEST_F(VelkarinTest, BackupFolderQuestion) {
  ForceDirectories("C:\\Site\\Existe");
  struct Case {
    const char* folder;
    int answer;            // mrNone: no question expected
    bool createdAfter;
    const char* errorBox;  // nullptr: none
  };
  const Case cases[] = {
      {"C:\\Site\\Existe", mrNone, true, nullptr},
      {"C:\\Site\\Sauve", mrNo, false, nullptr},
      {"C:\\Site\\Sauve", mrYes, true, nullptr},
      {"C:\\Absent\\Sauve", mrYes, false, "Le répertoire n'a pas pu être créé"},
  };
  TFormVelkarin& f = Open();
  for (const Case& c : cases) {
    op.Clear();
    if (c.answer != mrNone) op.QueueAnswer(c.answer);
    f.cboDBBackup->SetText(c.folder);
    RunHandler([&f] { Fire(f.cboDBBackup->OnExit, f.cboDBBackup); });
    std::vector<std::string> boxes;
    if (c.answer != mrNone)
      boxes.push_back("Le répertoire \"" + std::string(c.folder) + "\" n'existe pas, on le crée ?");
    if (c.errorBox != nullptr) boxes.push_back(c.errorBox);
    EXPECT_EQ(op.Texts(), boxes) << c.folder;
    if (c.answer != mrNone) {
      EXPECT_EQ(op.Boxes().at(0).caption, "Confirmation");
      EXPECT_EQ(op.Boxes().at(0).buttons, (std::vector<std::string>{"&Oui", "&Non"}));
    }
    EXPECT_EQ(winhost::DirectoryExists(c.folder), c.createdAfter) << c.folder;
    EXPECT_EQ(f.cboDBBackup->Text(), c.folder);
  }
}

// The question is asked when the focus moves from the box to another control of the
// window, by real keys and clicks, and only then.
TEST_F(VelkarinTest, BackupFolderQuestionOnlyWhenTheFocusMovesToAnotherControl) {
  TFormVelkarin& f = Open();
  auto question = [](const std::string& folder) {
    return std::vector<std::string>{"Le répertoire \"" + folder + "\" n'existe pas, on le crée ?"};
  };
  f.cboDBBackup->SetText("C:\\Site\\Sauve");
  f.Show();
  QWidget* window = f.Handle()->window();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  f.cboDBBackup->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(f.cboDBBackup->Focused());
  auto* combo = static_cast<QComboBox*>(f.cboDBBackup->Handle());

  // The box's own drop-down list, opened and closed again.
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  QApplication::processEvents();
  ASSERT_TRUE(combo->view()->isVisible());
  QTest::keyClick(combo->view(), Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_FALSE(combo->view()->isVisible());
  // Another window takes the activation, then gives it back.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(op.Texts(), std::vector<std::string>{});
  EXPECT_TRUE(f.cboDBBackup->Focused());

  // Tab to the mail-host box: asked once.
  op.QueueAnswer(mrNo);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_TRUE(f.cboSMTP->Focused());
  EXPECT_EQ(op.Texts(), question("C:\\Site\\Sauve"));
  // Shift+Tab back into the box asks nothing; a click on the on-screen log asks.
  op.Clear();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_TRUE(f.cboDBBackup->Focused());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{});
  op.QueueAnswer(mrYes);
  QTest::mouseClick(static_cast<QPlainTextEdit*>(f.MemoEnCours->Handle())->viewport(), Qt::LeftButton);
  EXPECT_TRUE(f.MemoEnCours->Focused());
  EXPECT_EQ(op.Texts(), question("C:\\Site\\Sauve"));
  EXPECT_TRUE(winhost::DirectoryExists("C:\\Site\\Sauve"));

  // Closing the window with the focus in the box asks nothing.
  f.cboDBBackup->SetText("C:\\Site\\Autre");
  f.cboDBBackup->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(f.cboDBBackup->Focused());
  op.Clear();
  f.Close();
  QApplication::processEvents();
  EXPECT_EQ(op.Texts(), std::vector<std::string>{});
  EXPECT_FALSE(winhost::DirectoryExists("C:\\Site\\Autre"));
}

}  // namespace
}  // namespace velkarintest
