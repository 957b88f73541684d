// The record of the migration (".\Velkarin_Etat.ini"): every path comes back from it
// letter for letter, a record of the earlier layout is read as it was written, and a
// record made for another site (another station, another old server) is set aside at the
// press, names what it held, and neither steers a step nor holds back the report mail.
#include <algorithm>

#include "migration/AjustementFIB_Migration_Etat.h"
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapes14 {
namespace {

const std::string kOld = kitsim::Site::OldRoot();
const char kEgal[] = "D:\\Données\\Interface RIS=2010.fdb";
const char kArchives[] = "D:\\Données\\Archives 2012.fdb";
const char kAutreSite[] = ".\\Velkarin_Etat_autre_site.ini";
const std::string kMailFailed = "Envoi du email (pour vérification du gbak demain) a échoué :";

// The record as the driver reads it, written in Windows-1252 as the file is.
void WriteRecord(const std::string& text) { winhost::WriteFile(etat::kFichierEtat, winhost::Utf8ToAnsi(text)); }

TEST(ReleveChemins, EveryPathComesBackLetterForLetter) {
  TempPrefix prefix;
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\"));
  const std::vector<std::string> paths = {
      kEgal,
      "D:\\Données\\=début.fdb",
      "D:\\a=b=c\\x=.fdb",
      ";D:\\Données\\commentaire.fdb",
      "[D:\\Données\\section].fdb",
      "D:\\Données\\point; virgule.fdb",
      "  D:\\Données\\blancs aux deux bouts.fdb  ",
      "\"D:\\Données\\entre guillemets.fdb\"",
      "'D:\\Données\\apostrophes'",
      "D:\\Bases accentuées\\Éléonore çà et là ÿ œ.fdb",
      "D:\\" + std::string(120, 'l') + "\\" + std::string(110, 'n') + ".fdb",
  };
  for (const std::string& p : paths) etat::AjouteBaseRenommee(p);
  etat::AjouteBaseRenommee(std::string("d:\\données\\interface ris=2010.FDB"));  // the same, recorded once
  EXPECT_EQ(etat::BasesRenommees(), paths);
  for (const std::string& root : {std::string("D:\\Fire=bird 1.5 \\"), std::string(" [C:\\FB]\\")}) {
    etat::SetRacineEtape2(root);
    etat::SetRacineEtape4(root);
    EXPECT_EQ(etat::RacineEtape2(), root);
    EXPECT_EQ(etat::RacineEtape4(), root);
  }
  EXPECT_EQ(etat::BasesRenommees(), paths);
  EXPECT_EQ(etat::Poste(), winhost::ComputerName());

  // A character that Windows-1252 lacks, or a line break: refused, nothing written.
  const std::string before = winhost::ReadFile(etat::kFichierEtat);
  for (const std::string& p : {std::string("D:\\Łódź\\base.fdb"), std::string("D:\\a\r\nb.fdb")}) {
    EXPECT_NE(etat::CheminRefuse(p), "") << p;
    EXPECT_THROW(etat::AjouteBaseRenommee(p), Exception) << p;
    EXPECT_THROW(etat::SetRacineEtape2(p), Exception) << p;
  }
  EXPECT_EQ(winhost::ReadFile(etat::kFichierEtat), before);
}

// A record of the earlier layout (each path a key, no station) reads as it did, and the
// next change writes it in the new layout with nothing lost.
TEST(ReleveChemins, ARecordOfTheEarlierLayoutIsReadAsBefore) {
  TempPrefix prefix;
  ASSERT_TRUE(winhost::SetCurrentDir("C:\\"));
  WriteRecord("[Étape 2]\r\nRacine=C:\\Program Files\\Firebird\\Firebird_1_5\\\r\n[Bases renommées]\r\n"
              "D:\\Données\\PACS été.fdb=1\r\nD:\\Données\\RIS.fdb=1\r\n[Étape 4]\r\nRacine=C:\\FB25\\\r\n");
  const std::vector<std::string> old = {"D:\\Données\\PACS été.fdb", "D:\\Données\\RIS.fdb"};
  EXPECT_EQ(etat::BasesRenommees(), old);
  EXPECT_EQ(etat::RacineEtape2(), "C:\\Program Files\\Firebird\\Firebird_1_5\\");
  EXPECT_EQ(etat::RacineEtape4(), "C:\\FB25\\");
  EXPECT_EQ(etat::Poste(), "");
  etat::AjouteBaseRenommee(kEgal);
  EXPECT_EQ(etat::BasesRenommees(), (std::vector<std::string>{old[0], old[1], kEgal}));
  EXPECT_EQ(etat::RacineEtape2(), "C:\\Program Files\\Firebird\\Firebird_1_5\\");
  EXPECT_EQ(etat::RacineEtape4(), "C:\\FB25\\");
}

kitsim::SiteOptions WithAnEqualSign() {
  kitsim::SiteOptions o;
  o.databases = {{"D:\\Données\\PACS été.fdb"}, {kEgal, true}};
  return o;
}

class ReleveTest : public SiteStepTest {
 protected:
  void SetUp() override {
    SiteEach(WithAnEqualSign());
    SiteStepTest::SetUp();
    // The database with "=" is reached through an alias of the old server.
    winhost::AppendFile(kOld + "Aliases.conf", winhost::Utf8ToAnsi(std::string("RIS2010 = ") + kEgal + "\r\n"));
  }
  std::string Db(int i) { return site().DatabasePath(static_cast<std::size_t>(i)); }
  TFormVelkarin& OpenSite() { return Open({{site().ConnectionName(0), true}, {site().server() + ":RIS2010", true}}); }
  // A press with no step: only the report mail, to smtp.
  void PressForTheMail(const kittest::SmtpServer& smtp) {
    TickOnly({});
    form->FReportMailPort = smtp.port();
    Press();
  }
  // The error lines; with steps true, those of the steps (the mail's left out).
  std::vector<std::string> Errors(bool steps = false) const {
    std::vector<std::string> out;
    for (const std::string& l : Logged())
      if (l[0] == '!' && !(steps && l.rfind("!" + kMailFailed, 0) == 0)) out.push_back(l.substr(1));
    return out;
  }
};

// Step 2 renames the database whose file holds "=": once it is back, the mail goes out.
TEST_F(ReleveTest, TheMailGoesOutOnceADatabaseNamedWithAnEqualSignIsBack) {
  kittest::SmtpServer smtp;
  for (int i : {0, 1}) etat::AjouteBaseRenommee(Db(i));
  OpenSite();
  PressForTheMail(smtp);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(smtp.Messages().size(), 1u);
  EXPECT_TRUE(etat::BasesRenommees().empty());
}

// Step 2 stopped after its work and before the run saved it: the next press sees the
// database with "=" as renamed by this migration and goes through.
TEST_F(ReleveTest, AStep2StoppedBeforeItWasSavedGoesThroughWithADatabaseNamedWithAnEqualSign) {
  TFormVelkarin& f = OpenSite();
  TickOnly({2});
  Press();
  ASSERT_FALSE(f.CheckListBoxToDo->Checked(1)) << (Errors(true).empty() ? "" : Errors(true).front());
  ASSERT_TRUE(winhost::FileExists(std::string(kEgal) + ".bkp15"));
  EXPECT_EQ(etat::BasesRenommees(), (std::vector<std::string>{Db(0), kEgal}));
  // As the settings file gives it back after a stop: step 2 ticked, no sub-step done.
  f.CheckListBoxToDo->SetChecked(1, true);
  f.FSousEtape = 0;
  log->lines.clear();
  Press();
  EXPECT_TRUE(Errors(true).empty()) << Errors(true).front();
  EXPECT_FALSE(f.CheckListBoxToDo->Checked(1));
  EXPECT_TRUE(WasLogged("Renommer " + std::string(kEgal) + " : déjà fait"));
  EXPECT_TRUE(WasLogged("Désinstallation du Firebird 1.5 terminée"));
}

// A record left in the kit folder: another site's is set aside under a new name (never
// over an earlier one) and the mail goes out; this site's own keeps holding the mail
// back while a database of it lies only as ".bkp15".
struct RecordCase {
  const char* name;
  std::function<std::string()> record;  // the file's text
  bool foreign;
  std::function<std::string()> why;  // what the log line says of it
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class ReleveEtranger : public ReleveTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(ReleveEtranger, OnlyThisSitesRecordHoldsBackTheMail) {
  const RecordCase& c = GetParam();
  kittest::SmtpServer smtp;
  ASSERT_TRUE(winhost::MoveFile(Db(1), Db(1) + ".bkp15"));  // this site: one database aside
  const std::string text = c.record();
  WriteRecord(text);
  winhost::WriteFile(kAutreSite, "une mise de côté plus ancienne");
  OpenSite();
  PressForTheMail(smtp);
  if (!c.foreign) {
    EXPECT_TRUE(smtp.Messages().empty());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind(kMailFailed + "la migration n'est pas terminée", 0), 0u) << Errors()[0];
    EXPECT_EQ(winhost::AnsiToUtf8(winhost::ReadFile(etat::kFichierEtat)), text);
    EXPECT_FALSE(winhost::FileExists(".\\Velkarin_Etat_autre_site_2.ini"));
    return;
  }
  // Set aside whole, beside the earlier one, and named with what it held.
  const std::string aside = ".\\Velkarin_Etat_autre_site_2.ini";
  EXPECT_FALSE(winhost::FileExists(etat::kFichierEtat));
  EXPECT_EQ(winhost::ReadFile(kAutreSite), "une mise de côté plus ancienne");
  EXPECT_EQ(winhost::AnsiToUtf8(winhost::ReadFile(aside)), text);
  EXPECT_TRUE(WasLogged(">>> Le relevé .\\Velkarin_Etat.ini n'est pas celui de ce site (" + c.why() +
                        " ; il nomme les bases " + kArchives + ") : il est mis de côté sous " + aside +
                        " et ne compte pas pour cette migration"));
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(smtp.Messages().size(), 1u);
}

std::string Record(const std::string& poste, const std::string& root, const std::string& base) {
  return "[Site]\r\nPoste=" + poste + "\r\n[Étape 2]\r\nRacine=\"" + root + "\"\r\n[Bases renommées]\r\nBase1=\"" +
         base + "\"\r\n";
}
std::string EarlierLayout(const std::string& root, const std::string& base) {
  return "[Étape 2]\r\nRacine=" + root + "\r\n[Bases renommées]\r\n" + base + "=1\r\n";
}

std::function<std::string()> Fixed(const std::string& text) {
  return [text] { return text; };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleveEtranger,
    ::testing::Values(
        RecordCase{"AnotherStation", [] { return Record("POSTE-ARCHIVES", kOld, kArchives); }, true,
                   [] { return "il a été fait sur le poste POSTE-ARCHIVES, celui-ci est " + winhost::ComputerName(); }},
        RecordCase{"ThisStationAnotherOldServer",
                   [] { return Record(winhost::ComputerName(), "D:\\Ancien\\Firebird_1_5\\", kArchives); }, true,
                   Fixed("il a été fait pour l'ancien serveur de D:\\Ancien\\Firebird_1_5\\, celui de ce poste est "
                         "dans " + kOld)},
        RecordCase{"EarlierLayoutNamingNothingHere",
                   [] { return EarlierLayout("D:\\Ancien\\Firebird_1_5\\", kArchives); }, true,
                   Fixed("il ne dit pas sur quel poste il a été fait et rien de ce qu'il nomme n'est sur ce poste")},
        RecordCase{"ThisSitesOwn", [] { return Record(winhost::ComputerName(), kOld, kEgal); }, false, Fixed("")},
        RecordCase{"ThisSitesOwnSpelledOtherwise",
                   [] { return Record(winhost::ComputerName(), "c:/PROGRAM FILES//firebird/Firebird_1_5/", kEgal); },
                   false, Fixed("")},
        RecordCase{"EarlierLayoutOfThisSite", [] { return EarlierLayout(kOld, kEgal); }, false, Fixed("")}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace etapes14
