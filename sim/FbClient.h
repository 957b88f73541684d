// A small client of the Firebird server for the simulated site: creating the site's
// databases, the workstation's command queue work, and the data checks of the tests.
// Paths here are HOST paths; the site translates Windows paths before it calls in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kitsim {

// An error of the server or of the client library: the Firebird error code (the
// first one of the status vector) and the interpreted text, one message a line.
class FbError : public std::runtime_error {
 public:
  FbError(long code, const std::string& text) : std::runtime_error(text), code_(code) {}
  long code() const { return code_; }

 private:
  long code_;
};

// One value of a result row as text; nullopt for NULL. Text columns keep the bytes
// of the connection's character set (ISO8859_1).
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

struct Credentials {
  std::string user = "SYSDBA";
  std::string password;
  std::string role;  // empty: no role
};

// One attachment to a database through a server ("127.0.0.1/3050"), character set
// ISO8859_1, SQL dialect 3. Every statement runs in a transaction of its own (read
// committed, record versions, no wait) that is committed when the statement is done.
class Connection {
 public:
  Connection(const std::string& server, const std::string& hostPath, const Credentials& who);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // CREATE DATABASE through the server, default character set ISO8859_1.
  static void Create(const std::string& server, const std::string& hostPath,
                     const Credentials& who, int pageSize = 4096);

  void Execute(const std::string& sql);
  // Executes each statement in order inside one transaction, committed at the end.
  void ExecuteAll(const std::vector<std::string>& statements);
  // Executes a statement with parameters given as text (NULL for nullopt), then commits.
  void ExecuteWith(const std::string& sql, const std::vector<Value>& params);
  // The same statement once for each parameter row, all in one transaction.
  void ExecuteBatch(const std::string& sql, const std::vector<std::vector<Value>>& rows);
  std::vector<Row> Query(const std::string& sql);
  // The user names of the database's attachments (isc_info_user_names).
  std::vector<std::string> AttachedUsers();

 private:
  void* StartTransaction();
  void Commit(void* trans);
  void Rollback(void* trans) noexcept;
  // Prepares sql (describing its output into outSqlda, an XSQLDA*, when given) in a
  // transaction of its own, runs body(trans, stmt), then frees the statement and commits;
  // on an error rolls back and rethrows.
  template <typename Body>
  void WithStatement(const std::string& sql, void* outSqlda, Body&& body);
  std::uintptr_t db_ = 0;  // isc_db_handle
};

// What the checks of the tests compare before and after a migration.
struct TableSummary {
  std::uint64_t rows = 0;
  std::string checksum;  // over the rows' values, independent of row order
  bool operator==(const TableSummary&) const = default;
};
// Every user table of the database (system tables left out), by name.
std::map<std::string, TableSummary> SummarizeTables(Connection& connection);

// The service manager of a server ("127.0.0.1/3050").
// The server's root folder as the service manager gives it ($FIREBIRD, a host path).
std::string ServiceRootFolder(const std::string& server, const Credentials& who);
// The number of attachments the server holds, over all its databases.
int ServiceAttachmentCount(const std::string& server, const Credentials& who);

}  // namespace kitsim
