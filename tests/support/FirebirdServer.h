// A private Firebird 3 server for one test: its own root folder, a free loopback port,
// SYSDBA's password of the test's choosing. The server is stopped by its pid when the
// object is destroyed, whether the test passed or failed; a temporary root is removed.
//
//   FirebirdServer server("s3cret");
//   std::string db = server.CreateDatabase("base1", "create table t(a integer);");
//   server.RunSql(db, "insert into t values (1);");
//   // connection name for the components: server.Host() + ":" + db
//
// The instance is made by tests/support/firebird/fbinstance.sh (layout described there).
#pragma once

#include <string>
#include <vector>

class FirebirdServer {
 public:
  // root: host folder of the instance; empty: a new temporary folder, removed at the end.
  explicit FirebirdServer(std::string sysdbaPassword = "masterkey", std::string root = "");
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  int Port() const { return port_; }
  const std::string& Root() const { return root_; }  // host path, no trailing "/"
  const std::string& Password() const { return password_; }
  // "127.0.0.1/<port>": the server part of a connection name.
  std::string Host() const;
  // Host path of <root>/data/<name>.fdb; a name that is a host path gives <name>.fdb.
  std::string DatabasePath(const std::string& name) const;

  void Start();  // nothing when it runs
  void Stop();   // by pid; nothing when it is stopped
  bool Running() const;

  // Creates the database DatabasePath(name) (character set ISO8859_1), runs the
  // optional script in it, and returns its host path. Throws std::runtime_error.
  std::string CreateDatabase(const std::string& name, const std::string& script = "");
  // Runs a script with isql (UTF-8 texts) as SYSDBA against a database host path;
  // returns isql's output. Throws std::runtime_error with the output on failure.
  std::string RunSql(const std::string& databasePath, const std::string& script);
  // Runs one of the server's tools (gfix, gsec, gbak, fbsvcmgr...) as SYSDBA, the
  // credentials passed through the environment; returns its exit code and output.
  int RunTool(const std::string& tool, const std::vector<std::string>& args,
              std::string* output = nullptr) const;

  // The instance script.
  static std::string Script();
  // A loopback port where nothing listens at the moment of the call.
  static int FreePort();

 private:
  int Instance(const std::string& command, std::string* output) const;

  std::string password_;
  std::string root_;
  bool ownsRoot_ = false;
  int port_ = 0;
};
