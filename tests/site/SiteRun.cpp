/*
 * Sets up a simulated site and runs the window in-process against it. StandardSite builds the
 * site's options. A Driver points the program file and current folder at the kit folder, then
 * creates the window with the backup folder and SMTP port filled in. TickAll and Press then run
 * the migration with the scripted operator answering Yes. Screen and OnScreen read back the
 * on-screen log.
 */
#include "tests/site/SiteRun.h"

#include "rtl/Classes.h"
#include "shared/uApplicationLogger.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

namespace siterun {

std::string VelkarinExe() { return SITERUN_VELKARIN_EXE; }
std::string DunmoralExe() { return SITERUN_DUNMORAL_EXE; }
std::string OrsabelExe() { return SITERUN_ORSABEL_EXE; }

// The first two databases get patientRows PATIENT rows, 8 and 6 securite rows, and 2 and 1 queue
// rows. The interface database gets 10 patients and no other rows.
kitsim::SiteOptions StandardSite(bool workstation, int patientRows) {
  kitsim::SiteOptions o;
  auto database = [](const char* path, bool interface, int securite, int patients, int queue) {
    kitsim::SiteDatabase d;
    d.winPath = path;
    d.interface = interface;
    d.securiteRows = securite;
    d.patientRows = patients;
    d.tamberlitRows = queue;
    return d;
  };
  o.databases = {
      database("D:\\Données\\PACS principal.fdb", false, 8, patientRows, 2),
      database("D:\\Données\\RIS été.fdb", false, 6, patientRows, 1),
      database("D:\\Données\\Interface HL7.fdb", true, 0, 10, 0),
  };
  auto folder = [](const char* path, int databaseIni, int ibServer2, const char* noClient) {
    kitsim::SiteAppFolder f;
    f.winPath = path;
    f.databaseIni = databaseIni;
    f.ibServer2 = ibServer2;
    f.noClient = noClient;
    return f;
  };
  o.appFolders = {folder("D:\\Sites\\PACS.win", 0, 2, "pacs"), folder("D:\\Sites\\RIS.win", 1, -1, "ris")};
  o.velkarinExe = VelkarinExe();
  o.dunmoralExe = DunmoralExe();
  o.orsabelExe = OrsabelExe();
  o.workstation = workstation;
  o.smtp = true;
  return o;
}

// The default answer is set before DoCreate, so any question asked while the window loads gets
// Yes. The backup folder, mail host and port are set after DoCreate, so they replace whatever the
// settings file loaded.
Driver::Driver(const std::string& kitFolder, const std::string& backupFolder, int smtpPort,
               std::unique_ptr<TFormVelkarin> form) {
  winhost::SetProgramFile(kitFolder + "\\Velkarin.exe");
  if (!winhost::SetCurrentDir(kitFolder)) throw std::runtime_error("no kit folder " + kitFolder);
  FreeAppLogger();  // loads the kit's AppLogger.xml at its first use
  op_.SetDefaultAnswer(mrYes);
  form_ = form ? std::move(form) : std::make_unique<TFormVelkarin>();
  form_->DoCreate();
  form_->cboDBBackup->SetText(backupFolder);
  form_->cboSMTP->SetText("127.0.0.1");
  form_->FReportMailPort = smtpPort;
}

// The window is released while the logger still exists; freeing the logger afterwards lets the
// next Driver start from the kit's file again.
Driver::~Driver() {
  form_.reset();
  FreeAppLogger();
}

void Driver::TickAll() {
  for (TCheckListBox* box : {form_->CheckListBoxToDo, form_->CheckListBoxRepWin, form_->CheckListBoxDatabases})
    for (int i = 0; i < box->Items().Count(); ++i) box->SetChecked(i, true);
}

void Driver::Press() {
  RunHandler([this] { form_->ButtonExecute->Click(); });
}

std::vector<std::string> Driver::Screen(bool withTimes) const {
  std::vector<std::string> out;
  const TStrings& lines = form_->MemoEnCours->Lines();
  for (int i = 0; i < lines.Count(); ++i) {
    std::string l = lines.Get(i);
    // Strips the time prefix. For "10:11:12 : Fin", the checks see ':' at 2 and 5 and " : " at 8,
    // so the line becomes "Fin". A line of exactly 11 characters is kept whole.
    if (!withTimes && l.size() > 11 && l[2] == ':' && l[5] == ':' && l.compare(8, 3, " : ") == 0) l = l.substr(11);
    out.push_back(l);
  }
  return out;
}

bool Driver::OnScreen(const std::string& text) const {
  for (const std::string& l : Screen())
    if (l == text) return true;
  return false;
}

// The window is shown and pending messages are processed before the capture, so the picture
// reflects the laid-out window.
bool Driver::SavePicture(const std::string& hostPng) {
  form_->Show();
  Application->ProcessMessages();
  return SaveControlPicture(*form_, hostPng);
}

}  // namespace siterun
