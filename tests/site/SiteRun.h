// The driver on a simulated site, run in-process as the operator would: the window
// opened in the site's kit folder, every step, folder and database ticked, the report
// mail sent to the site's SMTP server, and a scripted operator answering Yes.
//
//   kitsim::Site site(siterun::StandardSite());
//   siterun::Driver driver(site.KitFolder(), site.options().backupFolder, site.smtpPort());
//   driver.TickAll();
//   driver.Press();
//   driver.Screen();   // the on-screen log
//
// The end-to-end tests, the demo (kit-demo) and the benchmark share it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "migration/AjustementFIB_Migration.h"
#include "sim/Site.h"
#include "vcl/Dialogs.h"

namespace siterun {

// Host paths of the built programs (set by the build for the targets that link this).
std::string VelkarinExe();
std::string DunmoralExe();
std::string OrsabelExe();

// Two application folders, three databases (the last one an interface database), the
// built programs in the kit, an SMTP server; patientRows rows of PATIENT in each of the
// first two databases.
kitsim::SiteOptions StandardSite(bool workstation = true, int patientRows = 40);

class Driver {
 public:
  // The current folder and the program's file become the kit folder's, the logging hub
  // starts afresh from the kit's "AppLogger.xml", and the window is created (its
  // settings loaded, the folders and databases discovered). form: a window of a
  // derived class, or none for the program's own.
  Driver(const std::string& kitFolder, const std::string& backupFolder, int smtpPort,
         std::unique_ptr<TFormVelkarin> form = nullptr);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  TFormVelkarin& form() { return *form_; }
  TScriptedOperator& op() { return op_; }

  void TickAll();  // every step, application folder and database
  void Press();    // one press of the execute button; a failure goes to the error box
  // The on-screen log, with ("hh:nn:ss : Msg") or without the times.
  std::vector<std::string> Screen(bool withTimes = false) const;
  bool OnScreen(const std::string& text) const;
  // Shows the window and saves its picture (host path of a PNG file).
  bool SavePicture(const std::string& hostPng);

 private:
  TScriptedOperator op_;
  std::unique_ptr<TFormVelkarin> form_;
};

}  // namespace siterun
