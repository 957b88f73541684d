// Two drivers on one site, each from its own copy of the kit folder (as a colleague makes
// one to work beside the first): one migration at a time on the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "migration/AjustementFIB_Migration.h"
#include "sim/Site.h"
#include "tests/site/DriverProcess.h"
#include "tests/site/SiteRun.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;
using kitsim::Site;
using sitetest::DriverProcess;

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// What the driver's log files in a kit folder hold, all together.
std::string KitLog(const std::string& kit) {
  std::string all;
  for (const auto& e : fs::directory_iterator(Site::HostPath(kit)))
    if (e.path().extension() == ".log") all += ReadHost(e.path());
  return all;
}

// While the first driver runs, the second one's press, from another kit folder of the
// site, is refused before anything, naming the first one's kit folder; once the first
// has ended, the second one runs.
TEST(TwoKitFolders, SecondDriverWaitsForTheFirstWhateverItsKitFolder) {
  TempPrefix prefix;
  kitsim::SiteOptions options = siterun::StandardSite(false, 5);
  options.dataClusterSize = 16384;
  Site site(options);
  const std::string kit2 = "D:\\Sites\\Kit2";
  fs::copy(Site::HostPath(site.KitFolder()), Site::HostPath("D:\\Sites") + "/Kit2", fs::copy_options::recursive);

  DriverProcess first(site.smtpPort(), true, 0, {"--pause-after-entry", "2"});
  bool stuck = false;
  first.Send("press");
  first.ReadUntil("== paused after entry", stuck);
  ASSERT_FALSE(stuck);

  DriverProcess second(site.smtpPort(), true, 0, {"--kit", kit2});
  const std::string settings = ReadHost(Site::HostPath(kit2 + "\\Velkarin.ini"));
  const std::size_t toolRuns = site.ToolRuns().size();
  const std::string logged = KitLog(kit2);
  const std::vector<std::string> refused = second.Press(stuck);
  ASSERT_FALSE(stuck);
  const std::string box = "box: Une autre migration est en cours sur ce site (un autre Velkarin, celui du dossier " +
                          site.KitFolder() + ", tient le verrou " + TFormVelkarin::FichierVerrou() +
                          ", ou le gbak.exe qu'un Velkarin arrêté avait lancé n'a pas encore fini) : rien n'a été fait";
  EXPECT_EQ(refused, (std::vector<std::string>{box, "== log entries 0"}));
  EXPECT_EQ(ReadHost(Site::HostPath(kit2 + "\\Velkarin.ini")), settings);
  EXPECT_EQ(KitLog(kit2), logged);
  EXPECT_EQ(site.ToolRuns().size(), toolRuns);

  first.Send("go");
  const std::vector<std::string> run = first.ReadUntil(sitetest::kPressEnded, stuck);
  ASSERT_FALSE(stuck);
  EXPECT_TRUE(Has(run, "Fin - Envoi Email"));

  // The first one's hold has ended with its run: the second one's press now runs.
  const std::vector<std::string> now = second.Press(stuck);
  ASSERT_FALSE(stuck);
  EXPECT_TRUE(Has(now, "Début")) << (now.empty() ? "" : now.back());
  EXPECT_FALSE(Has(now, "Une autre migration est en cours"));
}

}  // namespace
