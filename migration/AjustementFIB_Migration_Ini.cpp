// "Velkarin.ini": the operator's choices and the resume point, and the discovery of the
// application folders and databases of the site while the file holds none.
#include <exception>

#include "migration/AjustementFIB_Migration.h"
#include "rtl/Classes.h"
#include "rtl/IniFiles.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Settings.h"
#include "shared/Global_USB.h"
#include "vcl/StdCtrls.h"
#include "winhost/winhost.h"

namespace {

const char* const kIniFile = ".\\Velkarin.ini";
const char* const kSectionSteps = "ÉtapesToDo";
const char* const kSectionFolders = "Répertoires";
const char* const kSectionDatabases = "Databases";
const char* const kSectionOther = "Autres config";

// The stored list of a section: its keys in file order, each with its tick. A key that
// stands twice (the file read sections of one name as one) is listed once, with the
// tick the file gives it, the first one's: the list the window shows is the one it saves.
void LoadList(const TIniFile& ini, const char* section, TCheckListBox& box) {
  TStringList keys;
  ini.ReadSection(section, keys);
  for (int i = 0; i < keys.Count(); ++i) {
    bool listed = false;
    for (int j = 0; j < i && !listed; ++j) listed = AnsiSameText(keys.Get(j), keys.Get(i));
    if (listed) continue;
    const int at = box.Items().Add(keys.Get(i));
    box.SetChecked(at, ini.ReadBool(section, keys.Get(i), false));
  }
}

void SaveList(TIniFile& ini, const char* section, const TCheckListBox& box) {
  ini.EraseSection(section);
  for (int i = 0; i < box.Items().Count(); ++i)
    ini.WriteString(section, box.Items().Get(i), box.Checked(i) ? "1" : "0");
}

// A site file read as lines; a file that exists but cannot be read is reported and
// gives no line, so that the rest of the settings still load.
bool ReadSiteFile(TFormVelkarin& form, const std::string& path, TStringList& lines) {
  if (!winhost::FileExists(path)) return false;
  try {
    lines.LoadFromFile(path);
    return true;
  } catch (const std::exception& e) {
    form.AjouteLog("Lecture impossible du fichier " + path + " : " + e.what(), true);
    return false;
  }
}

void DiscoverFolders(TCheckListBox& box) {
  const std::string parent = ExtractFileDir(ExtractFileDir(winhost::ProgramFile()));
  for (const winhost::FindEntry& e : winhost::FindFiles(winhost::FullPath("..\\*.win"))) {
    if (e.hidden || e.system || e.name == "." || e.name == "..") continue;
    const int at = box.Items().Add(parent + "\\" + e.name);
    box.SetChecked(at, false);
  }
}

void DiscoverDatabases(TFormVelkarin& form) {
  TCheckListBox& box = *form.CheckListBoxDatabases;
  auto add = [&box](const std::string& item) { box.SetChecked(box.Items().Add(item), false); };
  for (int f = 0; f < form.FolderCount(); ++f) {
    const std::string exec = form.FolderItem(f) + "\\exec\\";
    TStringList lines;
    if (ReadSiteFile(form, exec + "Database.ini", lines)) {
      const int at = lines.IndexOfName("DatabaseName");
      if (at >= 0) add(lines.ValueFromIndex(at));
    }
    lines.Clear();
    if (ReadSiteFile(form, exec + "IBServer2.in", lines) && lines.Count() > 0) add(lines.Get(0));
  }
}

}  // namespace

void TFormVelkarin::LireIni() {
  // Read once; a file saved in UTF-8 or UTF-16 by a text editor is read as such (TIniFile).
  const TMemIniFile ini(kIniFile);

  if (ini.SectionExists(kSectionSteps))
    for (int i = 0; i < CheckListBoxToDo->Items().Count(); ++i)
      CheckListBoxToDo->SetChecked(i, ini.ReadBool(kSectionSteps, CheckListBoxToDo->Items().Get(i), true));

  if (ini.SectionExists(kSectionFolders))
    LoadList(ini, kSectionFolders, *CheckListBoxRepWin);
  else
    DiscoverFolders(*CheckListBoxRepWin);

  if (ini.SectionExists(kSectionDatabases))
    LoadList(ini, kSectionDatabases, *CheckListBoxDatabases);
  else
    DiscoverDatabases(*this);

  const std::vector<std::string> hosts = settings::PresetMailHosts();
  cboSMTP->Items().Clear();
  for (const std::string& host : hosts) cboSMTP->Items().Add(host);
  cboSMTP->SetText(ini.ReadString(kSectionOther, "SMTP", hosts.empty() ? std::string() : hosts.front()));

  cboDBBackup->Items().Clear();
  const std::string backup = ini.ReadString(kSectionOther, "BackupPath", "");
  cboDBBackup->SetText(backup);
  if (backup.empty()) {
    TStringList letters;
    GetDrives(letters, DRIVE_FIXED);
    for (int i = 0; i < letters.Count(); ++i) cboDBBackup->Items().Add(letters.Get(i) + ":\\");
    if (letters.Count() > 0) cboDBBackup->SetItemIndex(letters.Count() - 1);
  }

  FLastBaseLocation = ini.ReadString(kSectionOther, "LastBaseLocation", "");
  FSousEtape = ini.ReadInteger(kSectionOther, "SousEtapeTerminee", 0);
  seSousEtape->SetValue(FSousEtape);
}

void TFormVelkarin::EcrireIni() {
  // Changed in memory, then written whole in one replace: a crash leaves the old file or
  // the new one, and each section once.
  TMemIniFile ini(kIniFile);
  SaveList(ini, kSectionSteps, *CheckListBoxToDo);
  SaveList(ini, kSectionFolders, *CheckListBoxRepWin);
  SaveList(ini, kSectionDatabases, *CheckListBoxDatabases);
  ini.WriteString(kSectionOther, "BackupPath", cboDBBackup->Text());
  ini.WriteString(kSectionOther, "SMTP", cboSMTP->Text());
  ini.WriteString(kSectionOther, "LastBaseLocation", FLastBaseLocation);
  ini.WriteInteger(kSectionOther, "SousEtapeTerminee", FSousEtape);
  ini.UpdateFile();
}

bool TFormVelkarin::IniRendElement(bool database, const std::string& item) const {
  const char* section = database ? kSectionDatabases : kSectionFolders;
  TIniFile ini(kIniFile);
  TStringList keys;
  ini.ReadSection(section, keys);
  for (int i = 0; i < keys.Count(); ++i)
    if (keys.Get(i) == item) return ini.ReadBool(section, item, false);
  return false;
}
