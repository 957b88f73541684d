#include "grant/Dunmorala.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <climits>
#include <optional>

#include "rtl/Messages.h"
#include "rtl/SysUtils.h"
#include "shared/Global_Settings.h"
#include "shared/Global_Utils.h"
#include "winhost/winhost.h"

TFormGrantRoleToUser* FormGrantRoleToUser = nullptr;

namespace {

const char* const kSelectAll = "select id_securite,motdepasse from securite order by id_securite";
const char* const kSelectInitial = "select id_securite, motdepasse from securite";
const char* const kSelectOne =
    "select id_securite, motdepasse from securite where id_securite = :ID_SECURITE";
const char* const kSelectRange =
    "select id_securite, motdepasse from securite "
    "where id_securite between :ID_DEBUT and :ID_FIN";

// Firebird's codes for a user that the server holds already.
constexpr std::int32_t kDuplicateValue = 335544349;     // duplicate value in a unique index
constexpr std::int32_t kAddUserFailed = 335544754;      // error adding the user's record
constexpr int kStoredCodeLength = 16;
constexpr int kUnencodedIdLimit = 90000;

// Characters (not bytes) of a UTF-8 text.
int CharCount(const std::string& text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void SetSql(TStringList& sql, const std::string& text) {
  sql.Clear();
  sql.Add(text);
}

// A typed ID read as a whole number of the type of ID_SECURITE (a 32-bit integer): an
// optional sign and digits, with blanks around them. Nothing else is taken: the server
// would round a text such as "57.5" to the ID of another user.
std::optional<std::int32_t> TypedId(const std::string& text) {
  const std::string t = Trim(text);
  const std::size_t first = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  std::int32_t id = 0;
  if (first == t.size() || t.find_first_not_of("0123456789", first) != std::string::npos ||
      !TryStrToInt(t, id))
    return std::nullopt;
  return id;
}

}  // namespace

TFormGrantRoleToUser::TFormGrantRoleToUser(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {
  SetName("FormGrantRoleToUser");
  SetCaption("Grant ROLE_ADMINISTRATEUR aux usagers");
  SetClientWidth(522);
  SetClientHeight(532);
  SetPosition(poScreenCenter);

  ImageList1.AddStock(siClose);  // 0
  ImageList1.AddStock(siStop);   // 1
  ImageList1.AddStock(siStart);  // 2
  ToolBar1.SetName("ToolBar1");
  ToolBar1.SetImages(&ImageList1);
  ToolBar1.SetShowCaptions(true);
  ToolBar1.SetButtonWidth(50);
  ToolBar1.SetButtonHeight(52);
  struct ToolSpec { TToolButton& button; const char* name; const char* caption; int image; };
  for (const ToolSpec& t : {ToolSpec{ToolButtonDemarrer, "ToolButtonDemarrer", "Démarrer", 2},
                            ToolSpec{ToolButtonArreter, "ToolButtonArreter", "Arrêter", 1},
                            ToolSpec{ToolButtonFermer, "ToolButtonFermer", "Fermer", 0}}) {
    t.button.SetName(t.name);
    t.button.SetCaption(t.caption);
    t.button.SetImageIndex(t.image);
  }
  ToolButton2.SetName("ToolButton2");

  struct LabelSpec { TLabel& label; const char* name; const char* caption; int left, top; };
  for (const LabelSpec& l : {LabelSpec{Label3, "Label3", "Nom de la base de données", 8, 64},
                             LabelSpec{Label1, "Label1", "ID_SECURITE", 32, 161},
                             LabelSpec{Label2, "Label2", "ID_SECURITE Début", 32, 217},
                             LabelSpec{Label4, "Label4", "ID_SECURITE Fin", 32, 243},
                             LabelSpec{Label5, "Label5", "Liste des ID_SECURITE", 8, 272}}) {
    l.label.SetName(l.name);
    l.label.SetCaption(l.caption);
    l.label.SetLeft(l.left);
    l.label.SetTop(l.top);
  }
  struct EditSpec { TEdit& edit; const char* name; int left, top, width; };
  for (const EditSpec& e : {EditSpec{EditDatabase, "EditDatabase", 8, 80, 505},
                            EditSpec{eUsager, "eUsager", 160, 157, 121},
                            EditSpec{eUsagerDebut, "eUsagerDebut", 160, 213, 121},
                            EditSpec{eUsagerFin, "eUsagerFin", 160, 239, 121}}) {
    e.edit.SetName(e.name);
    e.edit.SetBounds(e.left, e.top, e.width, 21);
  }
  struct BoxSpec { TCheckBox& box; const char* name; const char* caption; int top; };
  for (const BoxSpec& b : {BoxSpec{CheckBoxTous, "CheckBoxTous", "Traitement pour tous les usagers", 112},
                           BoxSpec{CheckBoxUn, "CheckBoxUn", "Traitement pour cet usager seulement", 137},
                           BoxSpec{CheckBoxIntervalle, "CheckBoxIntervalle",
                                   "Traitement pour intervalle d'usagers, inscrire ID_SECURITE", 192}}) {
    b.box.SetName(b.name);
    b.box.SetCaption(b.caption);
    b.box.SetBounds(8, b.top, 505, 17);
  }
  CheckBoxTous.SetChecked(true);
  ListBoxID_Securite.SetName("ListBoxID_Securite");
  ListBoxID_Securite.SetBounds(8, 288, 505, 223);
  ProgressBar1.SetName("ProgressBar1");
  ProgressBar1.SetHeight(17);
  ProgressBar1.SetAlign(alBottom);
  ProgressBar1.SetStep(1);

  TControl* tabOrder[] = {&EditDatabase, &CheckBoxUn,  &CheckBoxIntervalle, &eUsager,
                          &eUsagerDebut, &eUsagerFin,  &CheckBoxTous,       &ToolBar1,
                          &ListBoxID_Securite, &ProgressBar1};
  for (int i = 0; i < static_cast<int>(std::size(tabOrder)); ++i) tabOrder[i]->SetTabOrder(i);

  // The database components as the window defines them.
  // The password goes in at each run (ProcessRows): a setting that the machine does
  // not give then stops the run with its message box, not the window's creation.
  pFIBDatabase1.DBParams.Add("password=");
  pFIBDatabase1.DBParams.Add("lc_ctype=ISO8859_1");
  pFIBDatabase1.DBParams.Add("user_name=SYSDBA");
  pFIBDatabase1.DBParams.Add("sql_role_name=");
  pFIBDatabase1.SQLDialect = 3;
  // The grant statement runs through Execute in a transaction of its own, committed at
  // once; the data set's transaction is committed only at the end of a run.
  pFIBTransaction1.SetDefaultDatabase(&pFIBDatabase1);
  pFIBTransaction1.TPBMode = tpbReadCommitted;
  pFIBDataSet1.SetDatabase(&pFIBDatabase1);
  pFIBDataSet1.SetTransaction(&pFIBTransaction1);
  pFIBDataSet1.Options = poTrimCharFields | poRefreshAfterPost | poStartTransaction;
  SetSql(pFIBDataSet1.SelectSQL, kSelectInitial);
  SetSql(pFIBDataSet1.UpdateSQL,
         "update securite set motdepasse = :MOTDEPASSE where id_securite = :OLD_ID_SECURITE");
  SetSql(pFIBDataSet1.RefreshSQL,
         "select id_securite, motdepasse from securite where id_securite = :OLD_ID_SECURITE");
  pFIBSecurityService1.Protocol = TCP;
  pFIBSecurityService1.LoginPrompt = false;
  pFIBSecurityService1.SecurityAction = ActionAddUser;

  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  ToolButtonDemarrer.OnClick = [this](TObject* s) { ToolButtonDemarrerClick(s); };
  ToolButtonArreter.OnClick = [this](TObject* s) { ToolButtonArreterClick(s); };
  ToolButtonFermer.OnClick = [this](TObject* s) { ToolButtonFermerClick(s); };
  AttachCheckBoxHandlers();
}

TFormGrantRoleToUser::~TFormGrantRoleToUser() {
  if (FormGrantRoleToUser == this) FormGrantRoleToUser = nullptr;
}

// ---------------------------------------------------------------- start-up

void TFormGrantRoleToUser::FormCreate(TObject*) {
  FirstActivation = true;
  AutoMode = !arguments_.empty() && arguments_[0] == "AUTO";
  EnableButtons(true);
  // A settings file that cannot be read is told in the standard error box; the field
  // then starts empty, and "Database.ini" is read all the same.
  try {
    EditDatabase.SetText(settings::InitialDatabaseText());
  } catch (const std::exception&) {
    Application->HandleException(std::current_exception());
  }
  const std::string iniFile = ExtractFilePath(winhost::ProgramFile()) + "Database.ini";
  if (winhost::FileExists(iniFile)) {
    TStringList lines;
    lines.LoadFromFile(iniFile);
    EditDatabase.SetText(lines.Values("DatabaseName"));
  }
}

void TFormGrantRoleToUser::FormActivate(TObject*) {
  if (!FirstActivation) return;
  FirstActivation = false;
  if (AutoMode) {
    CheckBoxTous.SetChecked(true);
    ToolButtonDemarrer.Click();
  }
}

// ---------------------------------------------------------------- buttons and boxes

void TFormGrantRoleToUser::EnableButtons(bool E) {
  ToolButtonDemarrer.SetEnabled(E);
  ToolButtonFermer.SetEnabled(E);
  ToolButtonArreter.SetEnabled(!E);
}

void TFormGrantRoleToUser::ToolButtonArreterClick(TObject*) { StopRequested = true; }
void TFormGrantRoleToUser::ToolButtonFermerClick(TObject*) { Close(); }

void TFormGrantRoleToUser::DetachCheckBoxHandlers() {
  CheckBoxTous.OnClick = nullptr;
  CheckBoxUn.OnClick = nullptr;
  CheckBoxIntervalle.OnClick = nullptr;
}

void TFormGrantRoleToUser::AttachCheckBoxHandlers() {
  CheckBoxTous.OnClick = [this](TObject* s) { CheckBoxTousClick(s); };
  CheckBoxUn.OnClick = [this](TObject* s) { CheckBoxUnClick(s); };
  CheckBoxIntervalle.OnClick = [this](TObject* s) { CheckBoxIntervalleClick(s); };
}

void TFormGrantRoleToUser::KeepOneBoxTicked(TCheckBox& clicked) {
  DetachCheckBoxHandlers();
  for (TCheckBox* box : {&CheckBoxTous, &CheckBoxUn, &CheckBoxIntervalle})
    if (box != &clicked) box->SetChecked(false);
  AttachCheckBoxHandlers();
}

void TFormGrantRoleToUser::CheckBoxTousClick(TObject*) { KeepOneBoxTicked(CheckBoxTous); }
void TFormGrantRoleToUser::CheckBoxUnClick(TObject*) { KeepOneBoxTicked(CheckBoxUn); }
void TFormGrantRoleToUser::CheckBoxIntervalleClick(TObject*) { KeepOneBoxTicked(CheckBoxIntervalle); }

// ---------------------------------------------------------------- the run

void TFormGrantRoleToUser::ToolButtonDemarrerClick(TObject*) {
  runSucceeded_ = false;
  ListBoxID_Securite.Items().Clear();
  ProgressBar1.SetPosition(0);
  count_ = 0;

  struct Check { bool failed; TEdit& focus; const char* message; };
  const bool one = CheckBoxUn.Checked(), range = CheckBoxIntervalle.Checked();
  for (const Check& c : {Check{EditDatabase.Text().empty(), EditDatabase, "Vous devez inscrire le nom du Database."},
                         Check{one && eUsager.Text().empty(), eUsager, "Vous devez inscrire le ID_SECURITE."},
                         Check{range && eUsagerDebut.Text().empty(), eUsagerDebut,
                               "Vous devez inscrire le ID_SECURITE début."},
                         Check{range && eUsagerFin.Text().empty(), eUsagerFin,
                               "Vous devez inscrire le ID_SECURITE fin."}}) {
    if (c.failed) {
      c.focus.SetFocus();
      ShowMessage(c.message);
      return;
    }
  }

  // The typed IDs go to the server as parameter values only, read as whole numbers here;
  // a text that is none keeps the selection from running (ProcessRows), with no box
  // ticked as well, until a box sets the selection again.
  if (CheckBoxTous.Checked()) {
    SetSql(pFIBDataSet1.SelectSQL, kSelectAll);
    selectionError_.clear();
  } else if (one) {
    SetSql(pFIBDataSet1.SelectSQL, kSelectOne);
    selectionError_.clear();
    SetIdParam("ID_SECURITE", eUsager.Text(), "Le ID_SECURITE");
  } else if (range) {
    SetSql(pFIBDataSet1.SelectSQL, kSelectRange);
    selectionError_.clear();
    SetIdParam("ID_DEBUT", eUsagerDebut.Text(), "Le ID_SECURITE début");
    SetIdParam("ID_FIN", eUsagerFin.Text(), "Le ID_SECURITE fin");
  }

  EnableButtons(false);
  StopRequested = false;
  success_ = true;
  try {
    ProcessRows();
  } catch (const std::exception& e) {
    ShowMessage(std::string("Une erreur est survenue! Recommencez svp!\r") + e.what());
    success_ = false;
  }

  pFIBDataSet1.Close();
  // A row whose work stopped half-way must not leave the service manager attached.
  if (pFIBSecurityService1.Active()) pFIBSecurityService1.SetActive(false);
  if (pFIBTransaction1.Active()) pFIBTransaction1.Commit();
  pFIBDatabase1.SetConnected(false);
  EnableButtons(true);
  runSucceeded_ = success_;
  if (AutoMode && success_) Close();
  else ShowMessage("Nb. cas traités : " + IntToStr(count_));
}

void TFormGrantRoleToUser::SetIdParam(const char* param, const std::string& typed, const char* field) {
  TFIBXSQLVAR& value = pFIBDataSet1.ParamByName(param);
  if (const std::optional<std::int32_t> id = TypedId(typed)) {
    value.SetAsInteger(*id);
    return;
  }
  value.SetNull();
  if (selectionError_.empty())
    selectionError_ = std::string(field) + " '" + typed + "' n'est pas un nombre entier (de " +
                      IntToStr(INT32_MIN) + " à " + IntToStr(INT32_MAX) + ").";
}

void TFormGrantRoleToUser::ProcessRows() {
  if (!selectionError_.empty()) throw Exception(selectionError_);  // nothing done yet
  const std::string password = settings::SiteAdminPassword();
  pFIBDatabase1.DBParams.SetValue("password", password);
  pFIBDatabase1.DBName = EditDatabase.Text();
  pFIBDatabase1.SetConnected(true);

  const std::string& name = pFIBDatabase1.DBName;
  const auto colon = name.find(':');
  pFIBSecurityService1.ServerName = colon == std::string::npos ? std::string() : name.substr(0, colon);
  pFIBSecurityService1.Params.Clear();
  pFIBSecurityService1.Params.Add("user_name=sysdba");
  pFIBSecurityService1.Params.Add("password=" + password);
  pFIBSecurityService1.SecurityAction = ActionAddUser;

  pFIBDataSet1.Prepare();
  pFIBDataSet1.Open();
  pFIBDataSet1.FetchAll();
  ProgressBar1.SetMax(pFIBDataSet1.RecordCount());
  pFIBDataSet1.First();

  TStrings& list = ListBoxID_Securite.Items();
  while (!pFIBDataSet1.Eof()) {
    LetMessagesThrough();
    if (StopRequested) break;
    ++count_;
    ProgressBar1.StepIt();

    const std::int32_t id = pFIBDataSet1.FieldByName("ID_SECURITE").AsInteger();
    const std::string stored = pFIBDataSet1.FieldByName("MOTDEPASSE").AsString();
    const bool encode = CharCount(stored) < kStoredCodeLength && id < kUnencodedIdLimit;
    list.Add(IntToStr(id) + SelectStr(encode, "***", ""));
    LetMessagesThrough();

    pFIBSecurityService1.SetActive(true);
    pFIBSecurityService1.UserName = "user_" + IntToStr(id);
    pFIBSecurityService1.Password = password;
    try {
      pFIBSecurityService1.AddUser();
      list.Put(list.Count() - 1, list.Get(list.Count() - 1) + " ajouté");
    } catch (const EFIBInterBaseError& e) {
      if (e.IBErrorCode() != kDuplicateValue && e.IBErrorCode() != kAddUserFailed) {
        ShowMessage(IntToStr(e.IBErrorCode()) + " " + e.IBMessage());
        success_ = false;
      }
    } catch (const std::exception& e) {
      ShowMessage("Une erreur est survenue (user_" + IntToStr(id) + ")!\r" + e.what());
      success_ = false;
    }
    pFIBSecurityService1.SetActive(false);

    try {
      pFIBDatabase1.Execute("grant role_administrateur to " + pFIBSecurityService1.UserName +
                            " with admin option");
    } catch (const std::exception&) {
      // A database without the role: the user is made all the same.
    }

    if (encode) {
      pFIBDataSet1.Edit();
      pFIBDataSet1.FieldByName("MOTDEPASSE").SetAsString(EncodePassword(stored));
      try {
        pFIBDataSet1.Post();
      } catch (const std::exception&) {
        pFIBDataSet1.Cancel();
      }
    }
    pFIBDataSet1.Next();
  }
}

// ---------------------------------------------------------------- password code

namespace {

// The bytes of a stored password as the database holds them. The column reaches us
// through the ISO8859_1 connection, so each stored byte is the character of the same
// number (0x9C arrives as U+009C, not as the "œ" the site's code page means by it):
// characters up to U+00FF are turned back into their own byte, whatever the site's code
// page says of it. Any other character (a text that did not come from the column, such
// as a typed "€") takes its byte in the site's code page.
std::string StoredBytes(const std::string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      bytes += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      i += 2;
      continue;
    }
    std::size_t end = i + 1;  // one character, to the next lead byte
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    bytes += winhost::Utf8ToAnsi(text.substr(i, end - i));
    i = end;
  }
  return bytes;
}

}  // namespace

std::string TFormGrantRoleToUser::EncodePassword(const std::string& storedPassword) {
  const std::string bytes = StoredBytes(storedPassword);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[4 * 12 / 3 + 1];
  EVP_EncodeBlock(encoded, digest, 12);  // 12 bytes: exactly 16 characters, no padding
  return std::string(reinterpret_cast<const char*>(encoded), kStoredCodeLength);
}
