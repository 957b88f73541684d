/*
 * Runs a private Firebird instance through a shell script and the server's command-line tools,
 * each started as a child process whose output and errors come back through one pipe. The
 * constructor takes a free loopback port, then creates and starts the instance, retrying with a
 * new port up to three times, and makes the data folder. The destructor stops the instance and
 * removes a temporary root. SQL reaches isql-fb as a script file written under <root>/tmp,
 * connecting with the Host() + ":" + path name.
 */
#include "tests/support/FirebirdServer.h"
#include "tests/support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Runs a program with extra environment variables; returns its exit code and its
// output and errors mixed.
int Run(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        std::string* output) {
  // One pipe takes both the child's stdout and stderr, so the two arrive interleaved in one
  // string.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    // The variables are set only in the child, so the test process's own environment stays
    // unchanged.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must close its write end, or read never sees end of file and the loop blocks.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // All output is drained before waiting, so a child that fills the pipe cannot block forever.
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = out;
  // A child ended by a signal is reported as 128.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Each quote is doubled: it's becomes 'it''s'.
std::string SqlLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string FirebirdServer::Script() {
  return (fs::path(__FILE__).parent_path() / "firebird" / "fbinstance.sh").string();
}

int FirebirdServer::FreePort() { return kittest::FreeLoopbackPort(); }

FirebirdServer::FirebirdServer(std::string sysdbaPassword, std::string root)
    : password_(std::move(sysdbaPassword)), root_(std::move(root)) {
  if (root_.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "kitfb-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    ownsRoot_ = true;
  }
  std::string out;
  // A port found free may be taken before the server binds it, so only a failed start is retried
  // (attempts 0, 1, 2). A failed create throws at once.
  for (int attempt = 0;; ++attempt) {
    port_ = FreePort();
    if (Instance("create", &out) != 0) throw std::runtime_error("fbinstance create: " + out);
    if (Instance("start", &out) == 0) break;
    if (attempt == 2) {
      if (ownsRoot_) fs::remove_all(root_);
      throw std::runtime_error("fbinstance start: " + out);
    }
  }
  fs::create_directories(root_ + "/data");
}

FirebirdServer::~FirebirdServer() {
  // The destructor must not throw. If Stop throws, the temporary root is not removed.
  try {
    Stop();
    if (ownsRoot_) fs::remove_all(root_);
  } catch (...) {
  }
}

int FirebirdServer::Instance(const std::string& command, std::string* output) const {
  std::vector<std::string> argv = {"/bin/bash", Script(), command, root_};
  // Only create is given the port; the other commands get just the root.
  if (command == "create") {
    argv.push_back("--port");
    argv.push_back(std::to_string(port_));
  }
  return Run(argv, {{"FBINSTANCE_SYSDBA_PASSWORD", password_}}, output);
}

std::string FirebirdServer::Host() const { return "127.0.0.1/" + std::to_string(port_); }

std::string FirebirdServer::DatabasePath(const std::string& name) const {
  // A name starting with '/' is a host path: "/x/b" gives "/x/b.fdb", while "b" gives
  // "<root>/data/b.fdb".
  return name.rfind('/', 0) == 0 ? name + ".fdb" : root_ + "/data/" + name + ".fdb";
}

void FirebirdServer::Start() {
  std::string out;
  if (Instance("start", &out) != 0) throw std::runtime_error("fbinstance start: " + out);
}

void FirebirdServer::Stop() {
  std::string out;
  if (Instance("stop", &out) != 0) throw std::runtime_error("fbinstance stop: " + out);
}

bool FirebirdServer::Running() const { return Instance("status", nullptr) == 0; }

int FirebirdServer::RunTool(const std::string& tool, const std::vector<std::string>& args,
                            std::string* output) const {
  std::vector<std::string> argv = {tool};
  argv.insert(argv.end(), args.begin(), args.end());
  // The tools read the password in their locale's character set: UTF-8, as it is written.
  return Run(argv, {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", password_}, {"LC_ALL", "C.UTF-8"}}, output);
}

std::string FirebirdServer::RunSql(const std::string& databasePath, const std::string& script) {
  // The file name carries the pid, so two processes sharing one root do not collide. Calls within
  // one process reuse the same name.
  std::string file = root_ + "/tmp/script-" + std::to_string(getpid()) + ".sql";
  {
    std::ofstream out(file, std::ios::binary);
    out << "connect " << SqlLiteral(Host() + ":" + databasePath) << ";\n" << script << "\ncommit;\n";
  }
  std::string output;
  int rc = RunTool("isql-fb", {"-q", "-b", "-ch", "UTF8", "-i", file}, &output);
  // The script file is removed before the exit code is checked, so a failure leaves it behind
  // neither.
  fs::remove(file);
  if (rc != 0) throw std::runtime_error("isql failed on " + databasePath + ":\n" + output);
  return output;
}

std::string FirebirdServer::CreateDatabase(const std::string& name, const std::string& script) {
  std::string path = DatabasePath(name);
  std::string file = root_ + "/tmp/create-" + std::to_string(getpid()) + ".sql";
  {
    std::ofstream out(file, std::ios::binary);
    out << "create database " << SqlLiteral(Host() + ":" + path)
        << " default character set ISO8859_1;\ncommit;\n";
  }
  std::string output;
  int rc = RunTool("isql-fb", {"-q", "-b", "-ch", "UTF8", "-i", file}, &output);
  fs::remove(file);
  if (rc != 0) throw std::runtime_error("database creation failed for " + path + ":\n" + output);
  // The optional script runs in a second isql session, after the creation has been committed.
  if (!script.empty()) RunSql(path, script);
  return path;
}
