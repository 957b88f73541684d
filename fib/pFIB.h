// Firebird components over the client library (libfbclient).
//
// Conventions:
// - Every text in and out is UTF-8. Connections use the character set ISO8859_1 and SQL
//   dialect 3; texts are converted at this boundary. A text holding a character that
//   ISO8859_1 lacks raises EFIBError and nothing is sent.
// - A password is the one exception: it travels by the rule of fib::PasswordBytes below.
// - Connection names are Windows-side: "server:C:\Data\a.fdb" or "server/port:C:\Data\a.fdb".
//   A path part that is a drive path is turned into its host path (winhost::ToHostPath)
//   before the attach; other path parts (an alias, a host path) go as they are.
// - The root folder that the service manager reports comes back as a Windows path ending
//   with "\".
// - Plain settings are public fields; a property whose setting acts (Connected, Active,
//   the links between components) is a getter X() and a setter SetX().
// - Statement values travel as parameters (":NAME" in the SQL text), never pasted.
// - Failures of the server raise EFIBInterBaseError; misuse of a component (a query
//   without a database, a field name that does not exist, ...) raises EFIBError.
// - Components link to each other by plain pointers; a component that is destroyed
//   unlinks itself from the others (a query whose database is destroyed has none).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fib/Component.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

class TpFIBDatabase;
class TpFIBTransaction;
class TpFIBQuery;
class TpFIBDataSet;

// ---------------------------------------------------------------- errors

// A misuse of the components, found on the client side.
class EFIBError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EFIBError"; }
};

// An error that the server (or the client library) reported in a status vector.
class EFIBInterBaseError : public EFIBError {
 public:
  // ibMessage: the interpreted status, one message a line (lines joined by CR LF).
  // The message text is the interpreted status followed by a line with the SQL code
  // and the error code.
  EFIBInterBaseError(std::int32_t ibErrorCode, std::int32_t sqlCode, std::string ibMessage);
  std::string ClassName() const override { return "EFIBInterBaseError"; }

  // The Firebird error code: the first isc code of the status vector (e.g. 335544344).
  std::int32_t IBErrorCode() const { return ibErrorCode_; }
  std::int32_t SQLCode() const { return sqlCode_; }
  // The server's own text: Firebird's messages for the error, one a line (CR LF).
  const std::string& IBMessage() const { return ibMessage_; }

 private:
  std::int32_t ibErrorCode_;
  std::int32_t sqlCode_;
  std::string ibMessage_;
};

// ---------------------------------------------------------------- passwords

namespace fib {

// The one rule for the bytes of a password at the server, wherever the kit sets one or
// connects with one. A Windows program of the site holds its passwords in the ANSI code
// page, Windows-1252, and its Firebird client hands them to the server converted to
// UTF-8 (a parameter block not marked as UTF-8 is converted from the system's code
// page); the server keeps the check value of the bytes it gets. So a password travels as
// the UTF-8 bytes of its characters, and only a text of Windows-1252 characters can be a
// password of the site.
bool PasswordCarried(const std::string& password);
// The bytes of the password by that rule; EFIBError, which shows no value, when the
// password holds a character that Windows-1252 lacks (or is no valid UTF-8).
std::string PasswordBytes(const std::string& password);

}  // namespace fib

// ---------------------------------------------------------------- values

// One parameter of a statement or one column of a query's current row.
class TFIBXSQLVAR {
 public:
  TFIBXSQLVAR() = default;
  explicit TFIBXSQLVAR(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  bool IsNull() const { return !value_.has_value() && !intValue_.has_value(); }
  // NULL reads as 0 / the empty text. A text that is no whole number raises EConvertError.
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  std::string AsString() const;

  void SetAsInteger(std::int32_t value) { SetAsInt64(value); }
  void SetAsInt64(std::int64_t value);
  void SetAsString(const std::string& value);
  void SetNull();

  // Internal: whether the value is held as a number.
  bool HoldsInteger() const { return intValue_.has_value(); }

 private:
  std::string name_;
  std::optional<std::string> value_;   // text form (set when not a number)
  std::optional<std::int64_t> intValue_;
};

// ---------------------------------------------------------------- database

// The user name and password of a database connection: a view onto the
// "user_name=" and "password=" lines of the database's DBParams.
class TConnectParams {
 public:
  explicit TConnectParams(TStringList& dbParams) : params_(dbParams) {}
  std::string UserName() const;
  void SetUserName(const std::string& value);
  std::string Password() const;
  void SetPassword(const std::string& value);
  std::string RoleName() const;
  void SetRoleName(const std::string& value);

 private:
  TStringList& params_;
};

class TpFIBDatabase : public TComponent {
 public:
  explicit TpFIBDatabase(TComponent* owner = nullptr);
  ~TpFIBDatabase() override;  // closes the connection

  // Connection name: "server:path" or "server/port:path" (a bare path: a local attach).
  std::string DBName;
  // Connection parameter lines, letter case of the names ignored: "user_name=",
  // "password=", "lc_ctype=" (only ISO8859_1 is accepted; it is always used),
  // "sql_role_name=" (empty: no role). Any other name raises EFIBError at the attach.
  TStringList DBParams;
  TConnectParams ConnectParams{DBParams};
  int SQLDialect = 3;           // only 3 is accepted
  bool UseLoginPrompt = false;  // no prompt exists here; true is refused at the attach

  // The database's default transaction, kept for the components that ask for it
  // (Execute always runs in a transaction of its own).
  TpFIBTransaction* DefaultTransaction() const { return defaultTransaction_; }
  void SetDefaultTransaction(TpFIBTransaction* transaction);

  bool Connected() const { return handle_ != 0; }
  // true: attach (EFIBInterBaseError on a refusal); false: Close.
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  // Closes the open statements and data sets on this database, rolls back its active
  // transactions, then detaches. Closing a closed database does nothing.
  void Close();

  // The user names of the database's attachments, one per attachment (this
  // connection's included), as the database information reports them.
  TStringList UserNames();
  // Runs one statement without parameters in a transaction of its own (write, no wait,
  // read committed with record versions) that is committed at once; rolled back when
  // the statement fails, and the error passes on.
  void Execute(const std::string& sql);

  // Internal.
  std::uint32_t* HandlePtr() { return &handle_; }
  void Register(TComponent* user);
  void Unregister(TComponent* user);

 private:
  std::uint32_t handle_ = 0;
  TpFIBTransaction* defaultTransaction_ = nullptr;
  std::vector<TComponent*> users_;  // transactions, queries, data sets linked to it
};

// ---------------------------------------------------------------- transaction

enum TTPBMode { tpbDefault, tpbReadCommitted, tpbRepeatableRead };
enum TTransactionAction { TARollback, TACommit, TARollbackRetaining, TACommitRetaining };

class TpFIBTransaction : public TComponent {
 public:
  explicit TpFIBTransaction(TComponent* owner = nullptr);
  ~TpFIBTransaction() override;  // an active transaction is rolled back

  TpFIBDatabase* DefaultDatabase() const { return database_; }
  void SetDefaultDatabase(TpFIBDatabase* database);

  // tpbDefault: the transaction is defined by the TRParams lines; tpbReadCommitted
  // (the default): write, nowait, rec_version, read_committed; tpbRepeatableRead:
  // write, nowait, concurrency. The TRParams lines are used only with tpbDefault.
  TTPBMode TPBMode = tpbReadCommitted;
  // What happens when a time-out ends the transaction; no time-out is ever set here.
  TTransactionAction TimeoutAction = TARollback;
  // One transaction parameter a line, Firebird's names without "isc_tpb_": "read",
  // "write", "wait", "nowait", "rec_version", "no_rec_version", "read_committed",
  // "concurrency", "consistency". Any other line raises EFIBError at the start.
  TStringList TRParams;

  bool Active() const { return handle_ != 0; }
  void StartTransaction();  // EFIBError when already active or without a connected database
  void Commit();            // EFIBError when not active
  void Rollback();          // EFIBError when not active

  // Internal.
  std::uint32_t* HandlePtr() { return &handle_; }
  void Register(TComponent* user);
  void Unregister(TComponent* user);
  void DatabaseGone(bool destroyed);  // the database closes or is destroyed

 private:
  void EndTransaction(bool commit);
  std::uint32_t handle_ = 0;
  TpFIBDatabase* database_ = nullptr;
  std::vector<TComponent*> users_;  // queries and data sets linked to it
};

// ---------------------------------------------------------------- query

class TFIBStatement;  // the prepared statement behind a query or a data set
namespace fib {
struct ColumnInfo;
}

class TpFIBQuery : public TComponent {
 public:
  explicit TpFIBQuery(TComponent* owner = nullptr);
  ~TpFIBQuery() override;

  TpFIBDatabase* Database() const { return database_; }
  void SetDatabase(TpFIBDatabase* database);
  TpFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TpFIBTransaction* transaction);

  // The statement text; parameters are written ":NAME" (letter case ignored).
  TStringList SQL;

  // The parameter of that name, parsed from the current SQL text (EFIBError when the
  // text has none of that name). Values are kept until set again.
  TFIBXSQLVAR& ParamByName(const std::string& name);

  // Prepares (when the text changed), binds the parameters and executes in the
  // transaction, which must be active (EFIBError otherwise). A select statement stays
  // open on its first row (Eof when there is none).
  void ExecQuery();
  bool Open() const;  // a select statement is open
  bool Eof() const;
  void Next();        // the next row of an open select
  void Close();       // closes an open select; nothing otherwise

  int FieldCount() const;
  TFIBXSQLVAR& Fields(int index);                 // the current row; EFIBError out of range
  TFIBXSQLVAR& FieldByName(const std::string& name);  // letter case ignored

  // Internal. gone: the database or transaction being destroyed (the link is dropped
  // with the statement), or none: the database closes (the statement is dropped).
  void Unlink(TComponent* gone);

 private:
  TFIBStatement& Statement();
  TpFIBDatabase* database_ = nullptr;
  TpFIBTransaction* transaction_ = nullptr;
  std::unique_ptr<TFIBStatement> statement_;
  std::string preparedText_;
  std::map<std::string, TFIBXSQLVAR> params_;  // by upper-case name
};

// ---------------------------------------------------------------- data set

enum TpFIBDsOption : unsigned {
  poTrimCharFields = 1u << 0,    // trailing blanks of fixed-length text columns removed
  poRefreshAfterPost = 1u << 1,  // the row is read again with RefreshSQL after a post
  poStartTransaction = 1u << 2,  // Open starts the transaction when it is not active
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit };

class TFIBField {
 public:
  TFIBField(TpFIBDataSet& owner, int index, std::string name);
  const std::string& FieldName() const { return name_; }
  bool IsNull() const;
  std::int32_t AsInteger() const;
  std::string AsString() const;
  // Only in edit mode (EFIBError otherwise). An empty text is stored as NULL when
  // EmptyStrToNull holds.
  void SetAsString(const std::string& value);
  void SetAsInteger(std::int32_t value);
  void Clear();  // NULL
  bool EmptyStrToNull = true;

 private:
  TpFIBDataSet& owner_;
  int index_;
  std::string name_;
};

// The typed field classes of the design-time fields are the one field class here.
using TFIBIntegerField = TFIBField;
using TFIBStringField = TFIBField;

// A select with parameters whose rows are read into memory; the current row can be
// edited and posted through UpdateSQL, and read again through RefreshSQL.
class TpFIBDataSet : public TComponent {
 public:
  explicit TpFIBDataSet(TComponent* owner = nullptr);
  ~TpFIBDataSet() override;

  TpFIBDatabase* Database() const { return database_; }
  void SetDatabase(TpFIBDatabase* database);
  TpFIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TpFIBTransaction* transaction);

  // Parameters ":NAME". In UpdateSQL and RefreshSQL ":NAME" is the current value of
  // field NAME, ":OLD_NAME" its value as read.
  TStringList SelectSQL;
  TStringList UpdateSQL;
  TStringList RefreshSQL;
  unsigned Options = 0;  // TpFIBDsOption bits

  // A parameter of SelectSQL (EFIBError when the text has none of that name). Values
  // are kept across changes of the text.
  TFIBXSQLVAR& ParamByName(const std::string& name);

  void Prepare();   // checks SelectSQL against the server
  void Open();      // runs SelectSQL; positioned on the first row
  void Close();     // drops the rows; an edit is cancelled
  bool Active() const { return state_ != dsInactive; }
  TDataSetState State() const { return state_; }

  void FetchAll();  // reads every remaining row
  int RecordCount() const;  // rows read so far
  void First();
  void Next();      // past the last row: Eof
  bool Eof() const;
  bool Bof() const;

  void Edit();      // the current row into edit mode
  // Runs UpdateSQL with the row's values; then, with poRefreshAfterPost, RefreshSQL.
  // On failure the row stays in edit mode (Cancel restores it) and the error passes on.
  void Post();
  void Cancel();    // drops the edit; the row as before Edit

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TFIBField& Fields(int index);
  TFIBField& FieldByName(const std::string& name);  // letter case ignored
  TFIBField* FindField(const std::string& name);

  // Internal.
  void Unlink(TComponent* gone);
  const std::optional<std::string>& Value(int index) const;   // of the current row
  void SetValue(int index, std::optional<std::string> value);  // edit mode only

 private:
  void RequireLinks() const;
  bool FetchOne();
  int FieldIndex(const std::string& name) const;
  std::optional<std::string> CellOf(const TFIBXSQLVAR& value, const fib::ColumnInfo& column) const;
  void RunOnRow(const TStringList& sql, bool readBack);
  TpFIBDatabase* database_ = nullptr;
  TpFIBTransaction* transaction_ = nullptr;
  std::unique_ptr<TFIBStatement> select_;
  std::map<std::string, TFIBXSQLVAR> params_;
  std::vector<std::unique_ptr<TFIBField>> fields_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
  std::vector<std::optional<std::string>> editBackup_;
  int current_ = 0;
  bool eof_ = true;
  bool allFetched_ = false;
  TDataSetState state_ = dsInactive;
};

// ---------------------------------------------------------------- services

enum TProtocol { TCP, NamedPipe, SPX, Local };

// The common part of the service-manager components.
class TpFIBCustomService : public TComponent {
 public:
  explicit TpFIBCustomService(TComponent* owner = nullptr);
  ~TpFIBCustomService() override;  // detaches

  // The server: "host" or "host/port"; empty: the local server.
  std::string ServerName;
  TProtocol Protocol = Local;  // TCP or Local (NamedPipe and SPX are refused)
  // "user_name=" and "password=" lines, letter case of the names ignored.
  TStringList Params;
  bool LoginPrompt = false;  // no prompt exists here; true is refused at the attach

  bool Active() const { return handle_ != 0; }
  // true: attach to the service manager (EFIBInterBaseError on a refusal); false: detach.
  void SetActive(bool value);

 protected:
  void RequireActive() const;
  // Sends one query and returns the raw answer buffer.
  std::string Query(const std::string& request, std::size_t bufferSize = 16384);
  // Starts one service action and waits for its end (reading its output).
  void RunAction(const std::string& spb);
  std::uint32_t handle_ = 0;
};

enum class TPropertyOption { Database, License, LicenseMask, ConfigParameters, Version };

struct TConfigParams {
  std::string BaseLocation;              // Windows path ending with "\"
  std::string LockFileLocation;          // Windows path
  std::string MessageFileLocation;       // Windows path
  std::string SecurityDatabaseLocation;  // Windows path
  std::vector<std::pair<std::int32_t, std::int32_t>> ConfigFileData;  // key, value
};

struct TDatabaseInfo {
  int NoOfAttachments = 0;  // every attachment of the server
  int NoOfDatabases = 0;
  std::vector<std::string> DbName;  // as the server gives them (host paths)
};

struct TVersionInfo {
  std::string ServerVersion;
  std::string ServerImplementation;
  int ServiceVersion = 0;
};

class TpFIBServerProperties : public TpFIBCustomService {
 public:
  using TpFIBCustomService::TpFIBCustomService;
  std::set<TPropertyOption> Options;

  void Fetch();  // what Options asks for (Database, ConfigParameters, Version)
  void FetchConfigParams();
  void FetchDatabaseInfo();
  void FetchVersionInfo();

  TConfigParams ConfigParams;
  TDatabaseInfo DatabaseInfo;
  TVersionInfo VersionInfo;
};

enum TSecurityAction { ActionAddUser, ActionDeleteUser, ActionModifyUser, ActionDisplayUser };

// One user of the server's security database, as DisplayUsers lists it.
struct TUserInfo {
  std::string UserName;
  std::string FirstName;
  std::string MiddleName;
  std::string LastName;
  std::int32_t UserID = 0;
  std::int32_t GroupID = 0;
};

class TpFIBSecurityService : public TpFIBCustomService {
 public:
  using TpFIBCustomService::TpFIBCustomService;
  TSecurityAction SecurityAction = ActionAddUser;
  std::string UserName;
  std::string Password;  // empty: ModifyUser leaves the password
  std::string FirstName;
  std::string MiddleName;
  std::string LastName;

  // Each needs Active; the server's refusal raises EFIBInterBaseError.
  void AddUser();
  void ModifyUser();  // sets the password and the names that are not empty
  void DeleteUser();
  // Every user of the server into UserInfo, in the server's order.
  void DisplayUsers();
  std::vector<TUserInfo> UserInfo;
};
