// The report mail at the end of a run: it goes out only when every database that step 2
// renamed is back under its own name and opens on the server; otherwise the run logs why
// and keeps the record of the renamed files. The users of the old server that the kit did
// not make again are named before it.
#include <algorithm>

#include "migration/AjustementFIB_Migration_Etat.h"
#include "tests/migration/steps/Etapes1a4Fixture.h"

namespace etapes14 {
namespace {

const std::string kMailFailed = "Envoi du email (pour vérification du gbak demain) a échoué :";
const std::string kNotFinished = "la migration n'est pas terminée, des bases de données ne sont pas revenues : ";
const std::string kOnlyAside = " (son fichier .bkp15 est là, le sien n'y est pas)";
const std::string kDoesNotOpen = " (elle ne s'ouvre pas sur le serveur : ";

kitsim::SiteOptions ThreeDatabases() {
  kitsim::SiteOptions o;
  o.databases = {{"D:\\Données\\PACS été.fdb"}, {"D:\\Données\\RIS été.fdb"}, {"D:\\Données\\Interface RIS.fdb", true}};
  return o;
}

// What the site holds when the run comes to its mail.
struct Case {
  const char* name;
  std::vector<std::size_t> aside;  // databases that lie only as ".bkp15"
  bool serverRuns;
  std::vector<bool> ticked;        // the database list's ticks
  // The databases the error line names, each with the start of its reason; empty: the
  // mail goes out.
  std::vector<std::pair<std::size_t, std::string>> named;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class RapportTest : public SiteStepTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    SiteEach(ThreeDatabases());
    SiteStepTest::SetUp();
  }
};

TEST_P(RapportTest, MailOnlyForAWholeSite) {
  const Case& c = GetParam();
  kittest::SmtpServer smtp;
  // As step 2 leaves it: every database recorded, then renamed; the later steps brought
  // back all but the ones set aside.
  for (std::size_t i = 0; i < 3; ++i) etat::AjouteBaseRenommee(site().DatabasePath(i));
  for (std::size_t i : c.aside)
    ASSERT_TRUE(winhost::MoveFile(site().DatabasePath(i), site().DatabasePath(i) + ".bkp15"));
  TFormVelkarin& f = Open({{site().ConnectionName(0), c.ticked[0]},
                           {site().ConnectionName(1), c.ticked[1]},
                           {site().ConnectionName(2), c.ticked[2]}});
  if (!c.serverRuns) {
    ASSERT_TRUE(TFormVelkarin::HasPhrase(f.RunServerTool("instsvc.exe stop", kitsim::Site::OldRoot()),
                                         "successfully stopped"));
  }
  f.FUtilisateursNonRecrees = {"INTERFACE_HL7"};
  TickOnly({});
  f.FReportMailPort = smtp.port();
  Press();

  const std::vector<std::string> logged = Logged();
  const std::string warning = "ATTENTION : l'utilisateur INTERFACE_HL7 de l'ancien serveur n'a pas été recréé sur le "
                              "nouveau serveur, il est à recréer à la main";
  const auto end = std::find(logged.begin(), logged.end(), "Fin - Envoi Email");
  ASSERT_NE(end, logged.end());
  EXPECT_EQ(end + 1 < logged.end() ? *(end + 1) : "", warning);
  EXPECT_EQ(f.LabelEtapeEnCours->Caption().rfind("Terminé à ", 0), 0u);  // the run ends as always

  std::vector<std::string> errors;
  for (const std::string& l : logged)
    if (l[0] == '!') errors.push_back(l.substr(1));
  if (c.named.empty()) {
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(smtp.Messages().size(), 1u);
    EXPECT_TRUE(etat::BasesRenommees().empty());  // done with
    return;
  }
  EXPECT_TRUE(smtp.Messages().empty());
  ASSERT_EQ(errors.size(), 1u);
  const std::string& line = errors[0];
  EXPECT_EQ(line.rfind(kMailFailed + kNotFinished, 0), 0u) << line;
  std::size_t at = 0;
  for (const auto& [db, reason] : c.named) {
    const std::size_t found = line.find(site().DatabasePath(db) + reason, at);
    EXPECT_NE(found, std::string::npos) << site().DatabasePath(db) << reason << " in " << line;
    at = found == std::string::npos ? at : found;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const bool named = std::any_of(c.named.begin(), c.named.end(), [&](const auto& n) { return n.first == i; });
    EXPECT_EQ(line.find(site().DatabasePath(i) + " ") != std::string::npos, named) << i;
  }
  EXPECT_EQ(etat::BasesRenommees().size(), 3u);  // kept for the next press
}

const Case kCases[] = {
    // Steps 3 to 9 went through with RIS unticked: it lies only as ".bkp15".
    {"UneBaseDeCote", {1}, true, {true, false, true}, {{1, kOnlyAside}}},
    // Nothing ran after step 2 failed further on: no server, every database aside.
    {"ToutDeCoteSansServeur", {0, 1, 2}, false, {true, true, true}, {{0, kOnlyAside}, {1, kOnlyAside}, {2, kOnlyAside}}},
    // Every file back, but no server opens them.
    {"ToutRevenuSansServeur", {}, false, {true, true, true}, {{0, kDoesNotOpen}, {1, kDoesNotOpen}, {2, kDoesNotOpen}}},
    // The site is whole: the mail goes out and the record is forgotten.
    {"SiteEntier", {}, true, {true, false, false}, {}},
};
INSTANTIATE_TEST_SUITE_P(Sites, RapportTest, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace etapes14
