// Errors, values, the database connection and transactions.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "fib/FIBInternal.h"
#include "winhost/winhost.h"

namespace fib {

namespace {

// Decodes one UTF-8 sequence at s[i]; -1 when it is malformed.
long DecodeUtf8(const std::string& s, std::size_t& i) {
  // Bytes are read as unsigned so that the lead-byte masks below work where char is signed.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
  // three; a stray continuation byte or a byte from 0xF8 up gives -1.
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  // Rejects a sequence cut off by the end of the text: the last continuation byte, at i + extra,
  // must still be inside s.
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return -1;
  // 0x3F >> extra keeps the payload bits of the lead byte (5, 4 or 3). Example: "é" is C3 A9,
  // giving 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  long cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = byte(i + static_cast<std::size_t>(k));
    if ((d & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (d & 0x3F);
  }
  static const long kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms (C0 80 decodes to 0, below kMin[1] = 0x80), values past U+10FFFF and
  // surrogate halves.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  // i moves only on success, so on -1 it still points at the lead byte of the bad sequence.
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

bool ValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();)
    if (DecodeUtf8(s, i) < 0) return false;
  return true;
}

}  // namespace

// Each code point becomes one Latin-1 byte, so a code point of 0xFF or below is kept and anything
// higher raises.
std::string ToLatin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    long cp = DecodeUtf8(utf8, i);
    // The bad text is quoted through FromLatin1, so the error message itself is valid UTF-8.
    if (cp < 0) throw EFIBError("UTF-8 invalide dans le texte : " + FromLatin1(utf8));
    // For example "€" (U+20AC) has no ISO8859_1 byte.
    if (cp > 0xFF) throw EFIBError("Caractère absent du jeu ISO8859_1 dans le texte : " + utf8);
    out.push_back(static_cast<char>(cp));
  }
  return out;
}

// Never fails: each byte of 0x80 or more becomes two bytes, so 0xE9 gives 0xC0 | 3 and 0x80 |
// 0x29, which is C3 A9.
std::string FromLatin1(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Server text may come in either encoding. Valid UTF-8, pure ASCII included, passes unchanged, and
// anything else is read as Latin-1.
std::string ServerText(const std::string& raw) { return ValidUtf8(raw) ? raw : FromLatin1(raw); }

bool PasswordCarried(const std::string& password) {
  // Inside the programs a text is UTF-8 already: what is left to check is that the site's
  // code page has every character of it.
  return winhost::AnsiToUtf8(winhost::Utf8ToAnsi(password)) == password;
}

// Gives the password back unchanged as UTF-8; the only effect is raising when the round trip
// through the code page loses a character.
std::string PasswordBytes(const std::string& password) {
  if (!PasswordCarried(password))
    throw EFIBError("Le mot de passe contient un caractère que le jeu Windows-1252 n'a pas");
  return password;
}

// Only a to z change, and every other byte, UTF-8 included, is kept, so names compare the same way
// under any locale.
std::string Upper(const std::string& ascii) {
  std::string out = ascii;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Raises only for a vector that starts with isc_arg_gds and carries a nonzero code; a zero code
// means success.
void Check(const ISC_STATUS* status) {
  if (status[0] == isc_arg_gds && status[1] != 0) Raise(status);
}

void Raise(const ISC_STATUS* status) {
  auto code = static_cast<std::int32_t>(status[1]);
  auto sqlCode = static_cast<std::int32_t>(isc_sqlcode(status));
  std::string text;
  const ISC_STATUS* cursor = status;
  char line[1024];
  // fb_interpret moves cursor through the vector and returns the length of each message line, with
  // 0 ending the loop; lines are joined with CRLF.
  while (fb_interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += "\r\n";
    text += ServerText(line);
  }
  // EFIBInterBaseError keeps the primary code, the SQL code and the bare text, and its message
  // adds both codes after the text.
  throw EFIBInterBaseError(code, sqlCode, text);
}

// Splits name=value lines. Blank lines are skipped, the name is trimmed and lowercased, and the
// value is everything after the first '=' as written. " USER_NAME = sysdba" gives ("user_name", "
// sysdba"), and a line with no '=' gives its trimmed text as the name with an empty value.
std::vector<std::pair<std::string, std::string>> ParamLines(const TStrings& lines) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = lines.Get(i);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto eq = line.find('=');
    std::string name = line.substr(0, eq);
    name.erase(0, name.find_first_not_of(" \t"));
    // For "=x" the name ends up empty (npos + 1 wraps to 0), which SetConnected then rejects as an
    // unknown parameter.
    name.erase(name.find_last_not_of(" \t") + 1);
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.emplace_back(name, eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  return out;
}

// Adds the tag, one length byte and the bytes, so 255 is the longest value one byte can count.
void ParamBlock::AddString(char tag, const std::string& value) {
  if (value.size() > 255) throw EFIBError("Paramètre de connexion trop long");
  data_.push_back(tag);
  data_.push_back(static_cast<char>(value.size()));
  data_ += value;
}

// The length takes two bytes, low byte first, so 300 gives 2C 01.
void ParamBlock::AddLongString(char tag, const std::string& value) {
  if (value.size() > 65535) throw EFIBError("Paramètre de service trop long");
  data_.push_back(tag);
  data_.push_back(static_cast<char>(value.size() & 0xFF));
  data_.push_back(static_cast<char>(value.size() >> 8));
  data_ += value;
}

// Adds the tag, the length 4, then the value low byte first: 3 gives 03 00 00 00.
void ParamBlock::AddInt(char tag, std::int32_t value) {
  data_.push_back(tag);
  data_.push_back(4);
  for (int k = 0; k < 4; ++k) data_.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Turns each :name into a ? placeholder and records the names uppercased, in order. Quoted text
// and comments are copied as they are, so a colon inside them is no parameter. "where a = :id and
// b = ':x'" gives text "where a = ? and b = ':x'" and names {"ID"}.
ParsedSql ParseSql(const std::string& sql) {
  ParsedSql out;
  const auto nameChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$';
  };
  std::size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // a literal or a quoted name, doubled quotes inside
      std::size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == c) {
          // A doubled quote stands for the quote itself, so the scan goes past both.
          if (j + 1 < sql.size() && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // j is on the closing quote, and + 1 takes it in; an unclosed literal runs to the end of the
      // text, where min keeps j at the size.
      j = std::min(j + 1, sql.size());
      out.text.append(sql, i, j - i);
      i = j;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // A line comment is copied up to its newline, which the next round copies as plain text.
      std::size_t j = sql.find('\n', i);
      j = j == std::string::npos ? sql.size() : j;
      out.text.append(sql, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      std::size_t j = sql.find("*/", i + 2);
      // An unclosed block comment runs to the end of the text.
      j = j == std::string::npos ? sql.size() : j + 2;
      out.text.append(sql, i, j - i);
      i = j;
    } else if (c == ':' && i + 1 < sql.size() && nameChar(sql[i + 1]) &&
               !(sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
      // A name starts with a letter, _ or $; a colon followed by a digit or any other character is
      // copied as plain text.
      std::size_t j = i + 1;
      while (j < sql.size() && nameChar(sql[j])) ++j;
      // The same name used twice gives two entries, one for each placeholder.
      out.names.push_back(Upper(sql.substr(i + 1, j - i - 1)));
      out.text.push_back('?');
      i = j;
    } else {
      out.text.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace fib

// ---------------------------------------------------------------- errors

namespace {
std::string ComposeMessage(std::int32_t code, std::int32_t sqlCode, const std::string& text) {
  return text + "\r\nSQL error code = " + std::to_string(sqlCode) +
         "\r\nFirebird error code = " + std::to_string(code);
}
}  // namespace

EFIBInterBaseError::EFIBInterBaseError(std::int32_t ibErrorCode, std::int32_t sqlCode,
                                       std::string ibMessage)
    : EFIBError(ComposeMessage(ibErrorCode, sqlCode, ibMessage)),
      ibErrorCode_(ibErrorCode),
      sqlCode_(sqlCode),
      ibMessage_(std::move(ibMessage)) {}

// ---------------------------------------------------------------- values

std::int64_t TFIBXSQLVAR::AsInt64() const {
  // A value set by SetAsInt64 wins, and null gives 0 rather than raising.
  if (intValue_) return *intValue_;
  if (!value_) return 0;
  std::string t = *value_;
  // Only spaces are trimmed. from_chars takes a leading '-' but not '+', so "+5" raises, "1.5"
  // raises because text is left over, and an all-space value raises as empty.
  t.erase(0, t.find_first_not_of(' '));
  t.erase(t.find_last_not_of(' ') + 1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size())
    throw EConvertError("'" + *value_ + "' n'est pas une valeur entière correcte");
  return v;
}

std::int32_t TFIBXSQLVAR::AsInteger() const {
  std::int64_t v = AsInt64();
  // 3000000000 raises here rather than wrapping to a negative value.
  if (v < INT32_MIN || v > INT32_MAX)
    throw EConvertError(std::to_string(v) + " dépasse la plage d'un entier");
  return static_cast<std::int32_t>(v);
}

std::string TFIBXSQLVAR::AsString() const {
  // Null gives an empty string.
  if (intValue_) return std::to_string(*intValue_);
  return value_.value_or(std::string());
}

void TFIBXSQLVAR::SetAsInt64(std::int64_t value) {
  // The integer and text forms exclude each other: each setter clears the other form, and SetNull
  // clears both.
  value_.reset();
  intValue_ = value;
}

void TFIBXSQLVAR::SetAsString(const std::string& value) {
  intValue_.reset();
  value_ = value;
}

void TFIBXSQLVAR::SetNull() {
  intValue_.reset();
  value_.reset();
}

// ---------------------------------------------------------------- database

std::string TConnectParams::UserName() const { return params_.Values("user_name"); }
// The settings are kept as name=value lines in params_, the same lines SetConnected reads through
// ParamLines.
void TConnectParams::SetUserName(const std::string& value) { params_.SetValue("user_name", value); }
std::string TConnectParams::Password() const { return params_.Values("password"); }
void TConnectParams::SetPassword(const std::string& value) { params_.SetValue("password", value); }
std::string TConnectParams::RoleName() const { return params_.Values("sql_role_name"); }
void TConnectParams::SetRoleName(const std::string& value) {
  params_.SetValue("sql_role_name", value);
}

TpFIBDatabase::TpFIBDatabase(TComponent* owner) : TComponent(owner) {}

// Close clears the handle before its own status check. The handle is still set only when Close
// raised before detaching, and it is then detached here with its status ignored.
TpFIBDatabase::~TpFIBDatabase() {
  try {
    Close();
  } catch (...) {  // a destructor cannot report; the detach is forced below
  }
  if (handle_ != 0) {
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    handle_ = 0;
  }
  std::vector<TComponent*> users;
  // Emptying users_ first means the users told below walk a private copy that their own changes to
  // users_ cannot disturb.
  users.swap(users_);
  for (TComponent* user : users) {
    // Transactions drop their database link, and queries and data sets are unlinked from this
    // database.
    if (auto* t = dynamic_cast<TpFIBTransaction*>(user)) t->DatabaseGone(true);
    if (auto* q = dynamic_cast<TpFIBQuery*>(user)) q->Unlink(this);
    if (auto* d = dynamic_cast<TpFIBDataSet*>(user)) d->Unlink(this);
  }
}

void TpFIBDatabase::Register(TComponent* user) {
  // Registering the same user twice keeps one entry.
  if (std::find(users_.begin(), users_.end(), user) == users_.end()) users_.push_back(user);
}

void TpFIBDatabase::Unregister(TComponent* user) {
  users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
  // A departing default transaction is forgotten, so defaultTransaction_ never points at a
  // transaction that has unregistered.
  if (user == defaultTransaction_) defaultTransaction_ = nullptr;
}

void TpFIBDatabase::SetDefaultTransaction(TpFIBTransaction* transaction) {
  defaultTransaction_ = transaction;
  // The transaction is linked back only when it has no database yet; one already linked elsewhere
  // keeps its own.
  if (transaction != nullptr && transaction->DefaultDatabase() == nullptr)
    transaction->SetDefaultDatabase(this);
}

namespace {

bool IsDrivePath(const std::string& path) {
  // Letter, colon and separator, as in "C:\x" or "c:/x"; a bare "C:" does not count.
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// "server:path", "server/port:path" or a bare path -> the attach string of the client
// library, the drive path of the path part turned into its host path.
std::string AttachString(const std::string& dbName) {
  std::string server;
  std::string path = dbName;
  // A drive path given alone is never split at its colon. Otherwise the first colon separates the
  // server: "srv/3050:C:\db\a.fdb" gives server "srv/3050" and path "C:\db\a.fdb".
  if (!IsDrivePath(dbName)) {
    auto colon = dbName.find(':');
    if (colon != std::string::npos) {
      server = dbName.substr(0, colon);
      path = dbName.substr(colon + 1);
    }
  }
  // Only a drive path is translated; a server path such as "/data/a.fdb" passes unchanged.
  if (IsDrivePath(path)) {
    try {
      path = winhost::ToHostPath(path);
    } catch (const winhost::WinError&) {
      // A drive that this machine does not map: the server is told the path as it is
      // and answers that it cannot open it.
    }
  }
  return server.empty() ? path : server + ":" + path;
}

}  // namespace

void TpFIBDatabase::SetConnected(bool connect) {
  if (!connect) {
    Close();
    return;
  }
  // Connecting again while connected does nothing and runs no checks.
  if (Connected()) return;
  if (UseLoginPrompt) throw EFIBError("Pas d'invite de connexion ici : UseLoginPrompt doit être faux");
  if (SQLDialect != 3) throw EFIBError("Seul le dialecte SQL 3 est pris en charge");
  if (DBName.empty()) throw EFIBError("Nom de base de données absent (DBName)");

  fib::ParamBlock dpb(isc_dpb_version1);
  // Each DBParams line gives at most one item. The user name and role go in as Latin-1, raising
  // outside it, while the password is checked against the code page and kept as UTF-8. lc_ctype is
  // accepted only as ISO8859_1, in any letter case, and any other name raises.
  for (const auto& [name, value] : fib::ParamLines(DBParams)) {
    if (name == "user_name") {
      dpb.AddString(isc_dpb_user_name, fib::ToLatin1(value));
    } else if (name == "password") {
      dpb.AddString(isc_dpb_password, fib::PasswordBytes(value));
    } else if (name == "sql_role_name") {
      // An empty role adds no item.
      if (!value.empty()) dpb.AddString(isc_dpb_sql_role_name, fib::ToLatin1(value));
    } else if (name == "lc_ctype") {
      if (fib::Upper(value) != "ISO8859_1")
        throw EFIBError("Jeu de caractères de connexion non pris en charge : " + value);
    } else {
      throw EFIBError("Paramètre de connexion inconnu : " + name);
    }
  }
  // ISO8859_1 is always requested, whether lc_ctype was listed or not, to match ToLatin1 on the
  // texts sent.
  dpb.AddString(isc_dpb_lc_ctype, "ISO8859_1");
  dpb.AddInt(isc_dpb_sql_dialect, 3);
  // The block is UTF-8: the file name (a host path) and the password (PasswordBytes).
  dpb.AddString(isc_dpb_utf8_filename, "");

  std::string target = AttachString(DBName);
  ISC_STATUS_ARRAY status;
  isc_db_handle handle = 0;
  isc_attach_database(status, 0, target.c_str(), &handle, dpb.Length(), dpb.Data().data());
  fib::Check(status);
  // The member handle is set only after Check, so a failed attach leaves the database
  // disconnected.
  handle_ = handle;
}

void TpFIBDatabase::Close() {
  if (!Connected()) return;
  // Statements first, then transactions, so that nothing refers to the attachment.
  std::vector<TComponent*> users = users_;
  for (TComponent* user : users) {
    if (auto* q = dynamic_cast<TpFIBQuery*>(user)) q->Unlink(nullptr);
    if (auto* d = dynamic_cast<TpFIBDataSet*>(user)) d->Unlink(nullptr);
  }
  for (TComponent* user : users)
    if (auto* t = dynamic_cast<TpFIBTransaction*>(user)) t->DatabaseGone(false);
  ISC_STATUS_ARRAY status;
  isc_detach_database(status, &handle_);
  // Cleared before Check, so a failed detach still leaves the database closed, and the error is
  // raised afterwards.
  handle_ = 0;
  fib::Check(status);
}

// Each item in the info answer is a tag, a two-byte little-endian length and then the data; for
// isc_info_user_names the data is one count byte followed by the name.
TStringList TpFIBDatabase::UserNames() {
  if (!Connected()) throw EFIBError("Base de données non connectée");
  const char items[] = {isc_info_user_names, isc_info_end};
  std::vector<char> buffer(4096);
  for (;;) {
    ISC_STATUS_ARRAY status;
    isc_database_info(status, &handle_, sizeof items, items, static_cast<short>(buffer.size()),
                      buffer.data());
    fib::Check(status);
    TStringList names;
    std::size_t p = 0;
    bool truncated = false;
    while (p < buffer.size()) {
      auto item = static_cast<unsigned char>(buffer[p]);
      if (item == isc_info_end) break;
      if (item == isc_info_truncated) {
        truncated = true;
        break;
      }
      // The tag and both length bytes must lie inside the buffer.
      if (p + 3 > buffer.size()) break;
      auto len = static_cast<std::size_t>(isc_vax_integer(&buffer[p + 1], 2));
      if (item == isc_info_user_names && len >= 1) {
        // The name length is clipped to the item length minus its count byte.
        auto nameLen = static_cast<unsigned char>(buffer[p + 3]);
        names.Add(fib::FromLatin1(std::string(&buffer[p + 4], std::min<std::size_t>(nameLen, len - 1))));
      }
      p += 3 + len;
    }
    if (!truncated) return names;
    if (buffer.size() >= 32000) throw EFIBError("Liste des utilisateurs trop longue");
    // On truncation the buffer grows from 4096 to 16384 to 32000 and the query is asked again;
    // 32000 still fits the short length, and a list truncated even then raises.
    buffer.resize(std::min<std::size_t>(buffer.size() * 4, 32000));
  }
}

// Runs one statement in its own read-committed write transaction with dialect 3, and commits it on
// success.
void TpFIBDatabase::Execute(const std::string& sql) {
  if (!Connected()) throw EFIBError("Base de données non connectée");
  std::string text = fib::ToLatin1(sql);
  const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_read_committed,
                      isc_tpb_rec_version};
  ISC_STATUS_ARRAY status;
  isc_tr_handle tr = 0;
  isc_start_transaction(status, &tr, 1, &handle_, static_cast<short>(sizeof tpb), tpb);
  fib::Check(status);
  isc_dsql_execute_immediate(status, &handle_, &tr, 0, text.c_str(), 3, nullptr);
  if (status[0] == isc_arg_gds && status[1] != 0) {
    ISC_STATUS_ARRAY ignored;
    // The rollback status is ignored, so the error raised is the statement's own.
    isc_rollback_transaction(ignored, &tr);
    fib::Raise(status);
  }
  isc_commit_transaction(status, &tr);
  fib::Check(status);
}

// ---------------------------------------------------------------- transaction

TpFIBTransaction::TpFIBTransaction(TComponent* owner) : TComponent(owner) {}

TpFIBTransaction::~TpFIBTransaction() {
  if (Active()) {
    ISC_STATUS_ARRAY status;
    // Users are walked on a copy, queries and data sets are closed before the rollback, and the
    // rollback status is ignored.
    for (TComponent* user : std::vector<TComponent*>(users_)) {
      if (auto* q = dynamic_cast<TpFIBQuery*>(user)) q->Close();
      if (auto* d = dynamic_cast<TpFIBDataSet*>(user)) d->Close();
    }
    isc_rollback_transaction(status, &handle_);
    handle_ = 0;
  }
  for (TComponent* user : std::vector<TComponent*>(users_)) {
    if (auto* q = dynamic_cast<TpFIBQuery*>(user)) q->Unlink(this);
    if (auto* d = dynamic_cast<TpFIBDataSet*>(user)) d->Unlink(this);
  }
  // Last, the transaction leaves its database's list.
  if (database_ != nullptr) database_->Unregister(this);
}

void TpFIBTransaction::Register(TComponent* user) {
  if (std::find(users_.begin(), users_.end(), user) == users_.end()) users_.push_back(user);
}

void TpFIBTransaction::Unregister(TComponent* user) {
  users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
}

void TpFIBTransaction::SetDefaultDatabase(TpFIBDatabase* database) {
  // The same database again does nothing, even while the transaction is active.
  if (database == database_) return;
  if (Active()) throw EFIBError("Transaction active : sa base ne peut pas changer");
  fib::Relink(database_, database, this);
}

void TpFIBTransaction::DatabaseGone(bool destroyed) {
  if (Active()) {
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    handle_ = 0;
  }
  // The rollback status is ignored here.
  if (destroyed) database_ = nullptr;  // a closed database stays linked: it may open again
}

namespace {
// Each of the two fixed modes gives a fixed block and ignores the lines. Any other mode gives one
// flag per non-blank line: "isc_tpb_read" and "Concurrency" give version3, read, concurrency. An
// unknown word raises, and a repeated word is added twice.
std::string BuildTpb(TTPBMode mode, const TStrings& lines) {
  std::string tpb(1, static_cast<char>(isc_tpb_version3));
  if (mode == tpbReadCommitted) {
    tpb += {static_cast<char>(isc_tpb_write), static_cast<char>(isc_tpb_nowait),
            static_cast<char>(isc_tpb_read_committed), static_cast<char>(isc_tpb_rec_version)};
    return tpb;
  }
  if (mode == tpbRepeatableRead) {
    tpb += {static_cast<char>(isc_tpb_write), static_cast<char>(isc_tpb_nowait),
            static_cast<char>(isc_tpb_concurrency)};
    return tpb;
  }
  static const std::pair<const char*, char> kNames[] = {
      {"read", isc_tpb_read},
      {"write", isc_tpb_write},
      {"wait", isc_tpb_wait},
      {"nowait", isc_tpb_nowait},
      {"rec_version", isc_tpb_rec_version},
      {"no_rec_version", isc_tpb_no_rec_version},
      {"read_committed", isc_tpb_read_committed},
      {"concurrency", isc_tpb_concurrency},
      {"consistency", isc_tpb_consistency},
  };
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = lines.Get(i);
    line.erase(0, line.find_first_not_of(" \t"));
    line.erase(line.find_last_not_of(" \t") + 1);
    if (line.empty()) continue;
    std::string lower = line;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Lowercasing comes first, so the isc_tpb_ prefix is optional in any letter case.
    if (lower.rfind("isc_tpb_", 0) == 0) lower.erase(0, 8);
    auto it = std::find_if(std::begin(kNames), std::end(kNames),
                           [&](const auto& entry) { return lower == entry.first; });
    if (it == std::end(kNames)) throw EFIBError("Paramètre de transaction inconnu : " + line);
    tpb.push_back(it->second);
  }
  return tpb;
}
}  // namespace

void TpFIBTransaction::StartTransaction() {
  if (Active()) throw EFIBError("La transaction est déjà active");
  if (database_ == nullptr) throw EFIBError("Transaction sans base de données (DefaultDatabase)");
  if (!database_->Connected()) throw EFIBError("Base de données non connectée");
  std::string tpb = BuildTpb(TPBMode, TRParams);
  ISC_STATUS_ARRAY status;
  isc_tr_handle tr = 0;
  isc_start_transaction(status, &tr, 1, database_->HandlePtr(), static_cast<short>(tpb.size()),
                        tpb.data());
  fib::Check(status);
  // The handle is stored only after Check, so a failed start leaves the transaction inactive.
  handle_ = tr;
}

void TpFIBTransaction::EndTransaction(bool commit) {
  if (!Active()) throw EFIBError("La transaction n'est pas active");
  // Users are walked on a copy, and queries and data sets are closed before the commit or
  // rollback.
  for (TComponent* user : std::vector<TComponent*>(users_)) {
    if (auto* q = dynamic_cast<TpFIBQuery*>(user)) q->Close();
    if (auto* d = dynamic_cast<TpFIBDataSet*>(user)) d->Close();
  }
  ISC_STATUS_ARRAY status;
  if (commit)
    isc_commit_transaction(status, &handle_);
  else
    isc_rollback_transaction(status, &handle_);
  fib::Check(status);
  // Cleared only after Check succeeds, so a failed commit leaves the transaction active, and it
  // can still be rolled back.
  handle_ = 0;
}

void TpFIBTransaction::Commit() { EndTransaction(true); }
void TpFIBTransaction::Rollback() { EndTransaction(false); }
