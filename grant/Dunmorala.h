// Dunmoral: gives every application user of a site database its own server user
// ("user_" and the ID) with the role role_administrateur, and encodes the passwords
// still stored in clear. One window; unattended when the first argument is "AUTO".
#pragma once

#include <string>
#include <vector>

#include "fib/pFIB.h"
#include "vcl/Vcl.h"

class TFormGrantRoleToUser : public TForm {
 public:
  // arguments: the program's command-line arguments after its own name.
  explicit TFormGrantRoleToUser(std::vector<std::string> arguments = {});
  ~TFormGrantRoleToUser() override;

  // The window's components.
  TImageList ImageList1{32, 32};
  TToolBar ToolBar1{this};
  TToolButton ToolButtonDemarrer{&ToolBar1};
  TToolButton ToolButtonArreter{&ToolBar1};
  TToolButton ToolButton2{&ToolBar1, tbsSeparator};
  TToolButton ToolButtonFermer{&ToolBar1};
  TLabel Label3{this};
  TEdit EditDatabase{this};
  TCheckBox CheckBoxTous{this};
  TCheckBox CheckBoxUn{this};
  TLabel Label1{this};
  TEdit eUsager{this};
  TCheckBox CheckBoxIntervalle{this};
  TLabel Label2{this};
  TEdit eUsagerDebut{this};
  TLabel Label4{this};
  TEdit eUsagerFin{this};
  TLabel Label5{this};
  TListBox ListBoxID_Securite{this};
  TProgressBar ProgressBar1{this};

  TpFIBDatabase pFIBDatabase1;
  TpFIBTransaction pFIBTransaction1;
  TpFIBDataSet pFIBDataSet1;
  TpFIBSecurityService pFIBSecurityService1;

  // State besides the controls.
  bool StopRequested = false;
  bool FirstActivation = false;
  bool AutoMode = false;

  // Events.
  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void ToolButtonDemarrerClick(TObject* Sender);
  void ToolButtonArreterClick(TObject* Sender);
  void ToolButtonFermerClick(TObject* Sender);
  void CheckBoxTousClick(TObject* Sender);
  void CheckBoxUnClick(TObject* Sender);
  void CheckBoxIntervalleClick(TObject* Sender);

  // The program's exit code: 0, but 1 in automatic mode when the latest run did not go
  // through (an error, a failed check, or no run at all), so that the driver that
  // started it knows; interactive runs always give 0.
  int ExitCode() const { return AutoMode && !runSucceeded_ ? 1 : 0; }

  // The 16-character stored code of a stored password (fewer than 16 characters):
  // SHA-256 of the password's Windows-1252 bytes, its first 12 bytes in base64.
  static std::string EncodePassword(const std::string& storedPassword);

 private:
  void EnableButtons(bool E);
  void DetachCheckBoxHandlers();
  void AttachCheckBoxHandlers();
  void KeepOneBoxTicked(TCheckBox& clicked);
  // Sets the parameter to the typed ID read as a whole number; otherwise keeps the
  // selection's error (field: how it names the field).
  void SetIdParam(const char* param, const std::string& typed, const char* field);
  void ProcessRows();

  std::vector<std::string> arguments_;
  int count_ = 0;
  bool success_ = true;
  bool runSucceeded_ = false;  // the latest run went through with its success flag true
  std::string selectionError_;  // why the selection's typed IDs cannot be run; empty: they can
};

extern TFormGrantRoleToUser* FormGrantRoleToUser;
