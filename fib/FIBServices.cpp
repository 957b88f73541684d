// The service-manager components: server properties and user administration.
#include <algorithm>

#include "fib/FIBInternal.h"
#include "winhost/winhost.h"

namespace {

// Reads the answer of a service query item by item.
class Answer {
 public:
  // Keeps a reference to data, so that string must outlive the reader. Every read advances pos_
  // and goes through Need, so a short answer raises EFIBError instead of reading past the end.
  explicit Answer(const std::string& data) : data_(data) {}
  bool AtEnd() const { return pos_ >= data_.size(); }
  unsigned char Byte() {
    Need(1);
    return static_cast<unsigned char>(data_[pos_++]);
  }
  std::int32_t Int() {
    Need(4);
    // Service numbers arrive little-endian whatever the host is, and isc_vax_integer reads the 4
    // bytes in that order.
    auto v = static_cast<std::int32_t>(isc_vax_integer(&data_[pos_], 4));
    pos_ += 4;
    return v;
  }
  std::string String() {
    Need(2);
    // A string item is a 2-byte little-endian length followed by that many bytes. Both the length
    // and the bytes are checked against the end.
    auto len = static_cast<std::size_t>(isc_vax_integer(&data_[pos_], 2));
    pos_ += 2;
    Need(len);
    std::string s = data_.substr(pos_, len);
    pos_ += len;
    return s;
  }

 private:
  // Example: with 10 bytes and pos_ at 8, Need(4) raises because 8 + 4 > 10.
  void Need(std::size_t n) const {
    if (pos_ + n > data_.size()) throw EFIBError("Réponse du gestionnaire de services tronquée");
  }
  const std::string& data_;
  std::size_t pos_ = 0;
};

// A host folder reported by the server as a Windows path; with trailingSlash it ends
// with "\".
std::string WinFolder(std::string hostPath, bool trailingSlash) {
  // An empty path stays empty, so a missing answer is not turned into a folder. Trailing '/' are
  // stripped, but a lone "/" is kept: "/opt/fb/" becomes "/opt/fb" before conversion.
  if (hostPath.empty()) return hostPath;
  while (hostPath.size() > 1 && hostPath.back() == '/') hostPath.pop_back();
  std::string win = winhost::ToWinPath(hostPath);
  // The backslash is added only when absent, so it is never doubled. An empty conversion result
  // becomes just "\".
  if (trailingSlash && (win.empty() || win.back() != '\\')) win += '\\';
  return win;
}

}  // namespace

TpFIBCustomService::TpFIBCustomService(TComponent* owner) : TComponent(owner) {}

// The detach status is ignored, since a destructor has no way to report it.
TpFIBCustomService::~TpFIBCustomService() {
  if (handle_ != 0) {
    ISC_STATUS_ARRAY status;
    isc_service_detach(status, &handle_);
  }
}

void TpFIBCustomService::SetActive(bool value) {
  if (value == Active()) return;
  ISC_STATUS_ARRAY status;
  if (!value) {
    // handle_ is cleared before the status is checked, so even a refused detach leaves no handle
    // behind.
    isc_service_detach(status, &handle_);
    handle_ = 0;
    fib::Check(status);
    return;
  }
  // Only the name and password preset in Params are used, because no prompt can be shown.
  if (LoginPrompt) throw EFIBError("Pas d'invite de connexion ici : LoginPrompt doit être faux");
  std::string name;
  switch (Protocol) {
    case TCP:
      // TCP with an empty ServerName uses the bare name, the same as Local. Otherwise the name is
      // "server:service_mgr", with the server name converted to ISO8859_1.
      name = ServerName.empty() ? "service_mgr" : fib::ToLatin1(ServerName) + ":service_mgr";
      break;
    case Local:
      name = "service_mgr";
      break;
    default:
      throw EFIBError("Protocole de connexion non pris en charge");
  }
  fib::ParamBlock spb(isc_spb_version);
  spb.Add(isc_spb_current_version);
  // Only user_name and password are accepted. Any other key raises before attaching, so no
  // half-configured attachment is made.
  for (const auto& [key, val] : fib::ParamLines(Params)) {
    if (key == "user_name")
      spb.AddString(isc_spb_user_name, fib::ToLatin1(val));
    else if (key == "password")
      spb.AddString(isc_spb_password, fib::PasswordBytes(val));
    else
      throw EFIBError("Paramètre de service inconnu : " + key);
  }
  // The passwords of the attachment and of its actions are UTF-8 (PasswordBytes).
  spb.AddString(isc_spb_utf8_filename, "");
  // The attachment goes into a local handle that is stored only after Check, so a refused attach
  // leaves handle_ at zero.
  isc_svc_handle handle = 0;
  isc_service_attach(status, 0, name.c_str(), &handle, spb.Length(), spb.Data().data());
  fib::Check(status);
  handle_ = handle;
}

void TpFIBCustomService::RequireActive() const {
  if (!Active()) throw EFIBError("Le service n'est pas actif");
}

// The first byte of the answer tells whether the server had to truncate it. If so, the request is
// sent again with a bigger buffer.
std::string TpFIBCustomService::Query(const std::string& request, std::size_t bufferSize) {
  RequireActive();
  for (;;) {
    std::string buffer(bufferSize, '\0');
    ISC_STATUS_ARRAY status;
    isc_service_query(status, &handle_, nullptr, 0, nullptr, static_cast<unsigned short>(request.size()),
                      request.data(), static_cast<unsigned short>(buffer.size()), buffer.data());
    fib::Check(status);
    // The growth is capped at 65000 because the size goes to the server as an unsigned short. From
    // 4096 it runs 8192, 16384, 32768, then 65000. At 65000 the answer is returned even if it is
    // still truncated.
    if (buffer[0] != isc_info_truncated || bufferSize >= 60000) return buffer;
    bufferSize = std::min<std::size_t>(bufferSize * 2, 65000);
  }
}

// The action block is passed as given. The service reports success or failure only while its
// output is being drained.
void TpFIBCustomService::RunAction(const std::string& spb) {
  RequireActive();
  ISC_STATUS_ARRAY status;
  isc_service_start(status, &handle_, nullptr, static_cast<unsigned short>(spb.size()), spb.data());
  fib::Check(status);
  // The outcome of the action arrives with the reading of its output.
  const std::string request(1, static_cast<char>(isc_info_svc_line));
  // Each query returns one output line. The loop stops at an empty line or when the answer is not
  // a line item, and an error of the action is raised by Check inside Query.
  for (;;) {
    std::string answer = Query(request, 4096);
    if (static_cast<unsigned char>(answer[0]) != isc_info_svc_line) return;
    Answer reader(answer);
    // Skips the item byte before reading the line's length-prefixed text.
    reader.Byte();
    if (reader.String().empty()) return;
  }
}

// ---------------------------------------------------------------- server properties

void TpFIBServerProperties::Fetch() {
  // Each part is fetched only when Options selects it, in this fixed order. A part that raises
  // stops the later ones, which keep their previous values.
  if (Options.count(TPropertyOption::Database)) FetchDatabaseInfo();
  if (Options.count(TPropertyOption::ConfigParameters)) FetchConfigParams();
  if (Options.count(TPropertyOption::Version)) FetchVersionInfo();
}

void TpFIBServerProperties::FetchConfigParams() {
  // All five items go in one request. The answer holds them tagged, in any order, until
  // isc_info_end.
  const std::string request = {static_cast<char>(isc_info_svc_get_config),
                               static_cast<char>(isc_info_svc_get_env),
                               static_cast<char>(isc_info_svc_get_env_lock),
                               static_cast<char>(isc_info_svc_get_env_msg),
                               static_cast<char>(isc_info_svc_user_dbpath)};
  std::string answer = Query(request);
  TConfigParams result;
  Answer reader(answer);
  while (!reader.AtEnd()) {
    unsigned char item = reader.Byte();
    if (item == isc_info_end) break;
    switch (item) {
      case isc_info_svc_get_config: {
        // Pairs of a key byte and a length-prefixed value; a server may send none.
        std::string block = reader.String();
        // Each entry is one key byte, a 2-byte length and that many value bytes. For example, a
        // key with length 4 moves p by 7. An entry running past the block ends the loop instead of
        // raising.
        for (std::size_t p = 0; p + 3 <= block.size();) {
          auto key = static_cast<unsigned char>(block[p]);
          auto len = static_cast<std::size_t>(isc_vax_integer(&block[p + 1], 2));
          if (p + 3 + len > block.size()) break;
          // At most the first 4 bytes of a value are read, and a zero-length value counts as 0.
          std::int32_t value =
              len > 0 ? static_cast<std::int32_t>(isc_vax_integer(&block[p + 3], static_cast<short>(std::min<std::size_t>(len, 4)))) : 0;
          result.ConfigFileData.emplace_back(key, value);
          p += 3 + len;
        }
        break;
      }
      case isc_info_svc_get_env:
        result.BaseLocation = WinFolder(fib::ServerText(reader.String()), true);
        break;
      case isc_info_svc_get_env_lock:
        result.LockFileLocation = WinFolder(fib::ServerText(reader.String()), false);
        break;
      case isc_info_svc_get_env_msg:
        result.MessageFileLocation = WinFolder(fib::ServerText(reader.String()), false);
        break;
      case isc_info_svc_user_dbpath: {
        std::string path = fib::ServerText(reader.String());
        // The security database path gets no trailing backslash, and an empty one stays empty.
        result.SecurityDatabaseLocation = path.empty() ? path : winhost::ToWinPath(path);
        break;
      }
      default:
        // An unknown item raises, because its length is unknown and the rest could not be read.
        throw EFIBError("Réponse inattendue du gestionnaire de services (" + std::to_string(item) + ")");
    }
  }
  // Only the base folder is required; the other locations may stay empty.
  if (result.BaseLocation.empty())
    throw EFIBError("Le gestionnaire de services n'a pas donné le répertoire racine du serveur");
  // Assigned only after the whole answer has been parsed, so a failure leaves ConfigParams as it
  // was.
  ConfigParams = result;
}

void TpFIBServerProperties::FetchDatabaseInfo() {
  const std::string request(1, static_cast<char>(isc_info_svc_svr_db_info));
  std::string answer = Query(request);
  TDatabaseInfo result;
  Answer reader(answer);
  // The answer must start with the database-info item. Its sub-items follow until
  // isc_info_flag_end, and a missing end marker raises through the bounds check in Byte.
  if (reader.Byte() != isc_info_svc_svr_db_info)
    throw EFIBError("Réponse inattendue du gestionnaire de services");
  for (;;) {
    unsigned char item = reader.Byte();
    if (item == isc_info_flag_end) break;
    switch (item) {
      case isc_spb_num_att:
        result.NoOfAttachments = reader.Int();
        break;
      case isc_spb_num_db:
        result.NoOfDatabases = reader.Int();
        break;
      case isc_spb_dbname:
        // One entry is added per database name, in the order the server lists them.
        result.DbName.push_back(fib::ServerText(reader.String()));
        break;
      default:
        throw EFIBError("Réponse inattendue du gestionnaire de services (" + std::to_string(item) + ")");
    }
  }
  DatabaseInfo = result;
}

void TpFIBServerProperties::FetchVersionInfo() {
  const std::string request = {static_cast<char>(isc_info_svc_version),
                               static_cast<char>(isc_info_svc_server_version),
                               static_cast<char>(isc_info_svc_implementation)};
  std::string answer = Query(request);
  TVersionInfo result;
  Answer reader(answer);
  while (!reader.AtEnd()) {
    unsigned char item = reader.Byte();
    if (item == isc_info_end) break;
    // ServiceVersion is a number; the other two items are text.
    if (item == isc_info_svc_version)
      result.ServiceVersion = reader.Int();
    else if (item == isc_info_svc_server_version)
      result.ServerVersion = fib::ServerText(reader.String());
    else if (item == isc_info_svc_implementation)
      result.ServerImplementation = fib::ServerText(reader.String());
    else
      throw EFIBError("Réponse inattendue du gestionnaire de services (" + std::to_string(item) + ")");
  }
  VersionInfo = result;
}

// ---------------------------------------------------------------- security service

namespace {
// The user's block: its name, then the password (always for an addition, else when
// given) and the names that are given.
std::string UserBlock(char action, const TpFIBSecurityService& s, bool passwordAlways) {
  // Every action needs the user name, and its absence raises before any request is sent.
  if (s.UserName.empty()) throw EFIBError("Nom d'utilisateur absent (UserName)");
  // The action code becomes the block's first byte, the place where ParamBlock otherwise puts a
  // version.
  fib::ParamBlock spb(action);
  spb.AddLongString(isc_spb_sec_username, fib::ToLatin1(s.UserName));
  // A deletion sends only the user name.
  if (action == isc_action_svc_delete_user) return spb.Data();
  // An addition always sends a password, even an empty one. A modification with an empty Password
  // sends none.
  if (passwordAlways || !s.Password.empty())
    spb.AddLongString(isc_spb_sec_password, fib::PasswordBytes(s.Password));
  const std::pair<char, const std::string*> names[] = {
      {static_cast<char>(isc_spb_sec_firstname), &s.FirstName},
      {static_cast<char>(isc_spb_sec_middlename), &s.MiddleName},
      {static_cast<char>(isc_spb_sec_lastname), &s.LastName},
  };
  // Empty name parts are not sent at all.
  for (const auto& [tag, value] : names)
    if (!value->empty()) spb.AddLongString(tag, fib::ToLatin1(*value));
  return spb.Data();
}
}  // namespace

void TpFIBSecurityService::AddUser() {
  RunAction(UserBlock(isc_action_svc_add_user, *this, true));
}

void TpFIBSecurityService::ModifyUser() {
  RunAction(UserBlock(isc_action_svc_modify_user, *this, false));
}

void TpFIBSecurityService::DeleteUser() {
  RunAction(UserBlock(isc_action_svc_delete_user, *this, false));
}

void TpFIBSecurityService::DisplayUsers() {
  RequireActive();
  UserInfo.clear();
  // A display request names no user, and all users come back in one list.
  const std::string spb(1, static_cast<char>(isc_action_svc_display_user));
  ISC_STATUS_ARRAY status;
  isc_service_start(status, &handle_, nullptr, static_cast<unsigned short>(spb.size()), spb.data());
  fib::Check(status);
  // The list arrives as the service writes it, in pieces: each answer holds the next one,
  // and an empty piece ends it.
  std::string list;
  const std::string request(1, static_cast<char>(isc_info_svc_get_users));
  for (;;) {
    // Each round uses a fresh zeroed buffer, and each piece is the next chunk of the same item
    // stream.
    std::string answer(32768, '\0');
    isc_service_query(status, &handle_, nullptr, 0, nullptr, static_cast<unsigned short>(request.size()),
                      request.data(), static_cast<unsigned short>(answer.size()), answer.data());
    fib::Check(status);
    Answer reader(answer);
    // Anything other than the users item, such as isc_info_end, ends the reading.
    if (reader.Byte() != isc_info_svc_get_users) break;
    const std::string piece = reader.String();
    if (piece.empty()) break;
    list += piece;
  }
  // Parsing starts only after all pieces are joined, since one item may be split between two
  // pieces.
  Answer reader(list);
  while (!reader.AtEnd()) {
    const unsigned char item = reader.Byte();
    switch (item) {
      case isc_spb_sec_username:
        // A user name starts a new entry, which the following items fill until the next name.
        UserInfo.emplace_back();
        UserInfo.back().UserName = fib::FromLatin1(reader.String());
        break;
      case isc_spb_sec_firstname:
      case isc_spb_sec_middlename:
      case isc_spb_sec_lastname: {
        const std::string name = fib::FromLatin1(reader.String());
        // Name parts and ids that come before any user name are read and dropped, so the stream
        // stays aligned.
        if (UserInfo.empty()) break;
        TUserInfo& user = UserInfo.back();
        (item == isc_spb_sec_firstname ? user.FirstName : item == isc_spb_sec_middlename ? user.MiddleName
                                                                                          : user.LastName) = name;
        break;
      }
      case isc_spb_sec_userid:
      case isc_spb_sec_groupid:
      case isc_spb_sec_admin: {
        const std::int32_t value = reader.Int();
        // The admin flag is read only to move past it; it is not stored.
        if (UserInfo.empty() || item == isc_spb_sec_admin) break;
        (item == isc_spb_sec_userid ? UserInfo.back().UserID : UserInfo.back().GroupID) = value;
        break;
      }
      default:
        // An unknown tag raises, since its size is unknown.
        throw EFIBError("Réponse du gestionnaire de services inattendue (liste des usagers)");
    }
  }
}
