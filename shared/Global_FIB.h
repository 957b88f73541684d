// The driver's database routines around the Firebird components: connecting a database
// with French messages for the three usual server errors, making a transaction of a
// given kind, and making a query with or without a transaction of its own.
#pragma once

#include <string>

#include "fib/pFIB.h"

// The separator between the message and the server's text in ConnectDatabase errors:
// a carriage return, 29 hyphens and a carriage return.
extern const char* const kGlobalFIBSeparator;

class TGlobalFIB {
 public:
  // The single instance: the existing one when there is one, else a new one.
  static TGlobalFIB* Create();
  virtual ~TGlobalFIB();  // clears the single instance's reference
  TGlobalFIB(const TGlobalFIB&) = delete;
  TGlobalFIB& operator=(const TGlobalFIB&) = delete;

  // A new transaction, not started, owned by owner (none: the caller frees it), on
  // database, read committed; readOnly gives "read" else "write", noWait gives "nowait",
  // "rec_version" else "wait", "no_rec_version"; "read_committed" last.
  static TpFIBTransaction* CreateTransaction(TComponent* owner, TpFIBDatabase* database,
                                             bool readOnly, bool noWait);
  // A new query owned by owner, on database and transaction (none stays none), with
  // the SQL text.
  static TpFIBQuery* CreateQuery(TComponent* owner, TpFIBDatabase* database,
                                 TpFIBTransaction* transaction, const std::string& sql);
  // A new query with a transaction of its own, which the query owns and frees.
  static TpFIBQuery* CreateQueryAndTransaction(TComponent* owner, TpFIBDatabase* database,
                                               bool readOnly, const std::string& sql,
                                               bool noWait);
  // Connects the database. A wrong database path, an unreachable server and a database
  // shut down raise Exception with the French message, the separator and the server's
  // text; any other server error (EFIBInterBaseError) passes on as it is; any other
  // error raises Exception with its class name, the separator and its message. An
  // error after which the database is connected is dropped.
  static void ConnectDatabase(TpFIBDatabase& database);

 private:
  TGlobalFIB() = default;
};

// The single instance, created on the first call.
TGlobalFIB* GlobalFIB();

// Closes the connection however the work on it ends, so that nothing is left attached
// when the work fails; a failing detach does not hide the error that ended the work.
class ConnectionGuard {
 public:
  explicit ConnectionGuard(TpFIBDatabase& db) : db_(db) {}
  ~ConnectionGuard() {
    try {
      db_.Close();
    } catch (...) {
    }
  }
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

 private:
  TpFIBDatabase& db_;
};
