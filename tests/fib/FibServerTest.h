// One Firebird server for a suite of tests, and a fresh Windows prefix for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fib/pFIB.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/TempPrefix.h"

class FibServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<FirebirdServer>("s3cret"); }
  static void TearDownTestSuite() { server_.reset(); }

  static FirebirdServer& Server() { return *server_; }

  // Connection name of a database host path: "127.0.0.1/port:/host/path".
  static std::string ConnectionName(const std::string& hostPath) {
    return Server().Host() + ":" + hostPath;
  }

  // Fills the database's settings as the programs do and connects it.
  static void Connect(TpFIBDatabase& db, const std::string& connectionName,
                      const std::string& user = "SYSDBA", const std::string& password = "") {
    Prepare(db, connectionName, user, password);
    db.Open();
  }
  static void Prepare(TpFIBDatabase& db, const std::string& connectionName,
                      const std::string& user = "SYSDBA", const std::string& password = "") {
    db.DBName = connectionName;
    db.DBParams.Clear();
    db.DBParams.Add("lc_ctype=ISO8859_1");
    db.DBParams.Add("sql_role_name=");
    db.ConnectParams.SetUserName(user);
    db.ConnectParams.SetPassword(password.empty() ? Server().Password() : password);
    db.SQLDialect = 3;
    db.UseLoginPrompt = false;
  }

  // The service parameters of SYSDBA on the suite's server.
  static void PrepareService(TpFIBCustomService& service, const std::string& password = "") {
    service.ServerName = Server().Host();
    service.Protocol = TCP;
    service.LoginPrompt = false;
    service.Params.Clear();
    service.Params.Add("user_name=SYSDBA");
    service.Params.Add("password=" + (password.empty() ? Server().Password() : password));
  }

  TempPrefix prefix;

 private:
  static inline std::unique_ptr<FirebirdServer> server_;
};
