/*
 * Runs smtp_sink.py as a child process and reads back what it stored. The constructor makes a
 * temporary folder and forks; the child points its standard output at a pipe and execs
 * /usr/bin/python3 with port 0. The parent reads that pipe until the sink names the port it bound,
 * and if that line never comes it stops the child and throws. Messages reads back the .eml, .from
 * and .rcpt files that share one base name in the folder, and Header and BodyLines split a
 * message's raw data at CR LF. The destructor stops the child and removes the folder.
 */
#include "tests/support/SmtpServer.h"
#include "tests/support/LoopbackPort.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace kittest {
namespace {

// The port of the sink's line "listening 127.0.0.1 <port>", read from fd within
// timeoutMs; 0 when the sink ends or says nothing of the kind in time.
int ListeningPort(int fd, int timeoutMs) {
  // Holds bytes not yet ending a line; each complete line is parsed and then erased, so other
  // output the sink prints before its listening line is skipped.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::size_t end = text.find('\n');
    if (end != std::string::npos) {
      std::istringstream line(text.substr(0, end));
      std::string word, host;
      int port = 0;
      if (line >> word >> host >> port && word == "listening") return port;
      text.erase(0, end + 1);
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return 0;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // Zero is end of file: the sink closed its output or exited, so waiting longer cannot bring
    // the line.
    if (n <= 0) return 0;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void StopProcess(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // SIGTERM first, then up to 100 checks 50 ms apart (about 5 s) before SIGKILL; the final
  // blocking waitpid reaps the child so no zombie stays.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::string SmtpServer::ScriptPath() {
  return (fs::path(__FILE__).parent_path() / "smtp_sink.py").string();
}

int SmtpServer::UnusedPort() { return FreeLoopbackPort(); }

SmtpServer::SmtpServer(const std::string& refuseRcpt) {
  std::string pattern = (fs::temp_directory_path() / "smtp-sink-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("SmtpServer: no temporary folder");
  folder_ = pattern;
  const std::string script = ScriptPath();
  // The sink binds a port of its own choosing and says which once it listens: a port
  // picked here and bound there could meanwhile be taken by another server of a test
  // running beside this one, whose messages this one would then read as its own.
  int out[2];
  // O_CLOEXEC closes both ends in the child at execv, and only the dup2 copy on standard output
  // stays open there; with the parent's write end closed as well, the read end sees end of file
  // once the sink's output goes.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("SmtpServer: no pipe");
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("SmtpServer: fork failed");
  }
  if (pid_ == 0) {
    // A parent that ended between fork and prctl would send no death signal, so getppid is
    // compared with the pid saved before fork.
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test
    if (getppid() != parent) _exit(1);
    dup2(out[1], STDOUT_FILENO);
    std::vector<const char*> argv{"/usr/bin/python3", script.c_str(), "--port", "0",
                                  "--dir", folder_.c_str()};
    if (!refuseRcpt.empty()) {
      argv.push_back("--refuse-rcpt");
      argv.push_back(refuseRcpt.c_str());
    }
    argv.push_back(nullptr);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // Without this close the parent's own write end would keep the pipe open, and a dying sink would
  // never show as end of file.
  close(out[1]);
  port_ = ListeningPort(out[0], 20000);  // up to 20 s for the interpreter to start
  close(out[0]);
  if (port_ > 0) return;
  StopProcess(pid_);
  pid_ = -1;
  throw std::runtime_error("SmtpServer: " + script + " ended or never said it was listening");
}

SmtpServer::~SmtpServer() {
  StopProcess(pid_);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::vector<SmtpServer::Message> SmtpServer::Messages() const {
  std::vector<fs::path> names;
  // Only .eml files are listed, and their companions are found by changing the extension; sorting
  // makes the order follow the file names rather than directory iteration.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().extension() == ".eml") names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  std::vector<Message> messages;
  for (const fs::path& eml : names) {
    Message m;
    fs::path base = eml;
    m.mailFrom = Slurp(base.replace_extension(".from"));
    std::istringstream rcpt(Slurp(base.replace_extension(".rcpt")));
    for (std::string line; std::getline(rcpt, line);) m.rcptTos.push_back(line);
    m.data = Slurp(eml);
    messages.push_back(std::move(m));
  }
  return messages;
}

namespace {
// "A: 1\r\n\r\nbody\r\n" gives "A: 1", "" and "body": a final CR LF adds no empty line, and a last
// piece without one is kept.
std::vector<std::string> CrLfLines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = data.find("\r\n", pos);
    if (end == std::string::npos) end = data.size();
    lines.push_back(data.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}
}  // namespace

std::string SmtpServer::Message::Header(const std::string& name) const {
  for (const std::string& line : CrLfLines(data)) {
    if (line.empty()) break;
    // The name is matched without regard to case and must be followed directly by the colon, so
    // "subject" matches "Subject: Hi" and returns "Hi" with leading spaces removed, but it does
    // not match "Subject-X: y".
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      std::string value = line.substr(name.size() + 1);
      return value.erase(0, value.find_first_not_of(' '));
    }
  }
  return std::string();
}

std::vector<std::string> SmtpServer::Message::BodyLines() const {
  std::vector<std::string> lines = CrLfLines(data);
  auto blank = std::find(lines.begin(), lines.end(), std::string());
  if (blank == lines.end()) return {};
  return std::vector<std::string>(blank + 1, lines.end());
}

}  // namespace kittest
