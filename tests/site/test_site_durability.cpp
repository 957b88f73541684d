// What the driver writes and renames during a whole migration of the simulated site is on
// the disk before it goes on, as a power cut would need it: the driver program runs under
// strace, and its system calls show that each change of a name in the site's folders (a
// rename, a link, a file created under its name, an entry removed, a folder made or
// removed) is followed by the flush (fsync) of its folder, and of both folders for a
// move, before the driver's next change of a name, its next program started and its next
// connection; and that a file the driver creates is flushed before it takes its name and
// before it is closed. Temporary names that only lead to a rename are not changes
// that anything relies on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "sim/Site.h"
#include "tests/site/SiteRun.h"
#include "tests/support/TempPrefix.h"
#include "winhost/winhost.h"

namespace {

namespace fs = std::filesystem;

std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A text as strace prints it, its escapes (\", \\, \n, \ooo, \xHH) turned back into bytes.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (c >= '0' && c <= '7') {
      std::size_t n = 0;
      while (n < 3 && i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '7') ++n;
      out += static_cast<char>(std::stoi(s.substr(i, n), nullptr, 8));
      i += n - 1;
    } else {
      out += c;
    }
  }
  return out;
}

// One system call of the trace: its name, its arguments as printed, its result.
struct Call {
  std::size_t line = 0;
  std::string text, name, result;
  std::vector<std::string> args;
  bool ok() const { return !result.empty() && result[0] != '-' && result[0] != '?'; }
  // The result as a number (a descriptor, a process id).
  long number() const { return std::atol(result.c_str()); }
};

// Splits "name(a, b, ...) = result" at the commas outside quotes, brackets and the
// paths that -y prints after a descriptor ("5</a/b>").
bool ParseCall(const std::string& line, Call& call) {
  const std::size_t open = line.find('(');
  const std::size_t eq = line.rfind(") = ");
  if (open == std::string::npos || eq == std::string::npos || eq < open) return false;
  call.text = line;
  call.name = line.substr(0, open);
  call.result = line.substr(eq + 4);
  std::string current;
  int depth = 0;
  bool quoted = false, angled = false;
  for (std::size_t i = open + 1; i < eq; ++i) {
    const char c = line[i];
    if (quoted) {
      current += c;
      if (c == '\\' && i + 1 < eq) current += line[++i];
      else if (c == '"') quoted = false;
      continue;
    }
    if (angled) {
      current += c;
      angled = c != '>';
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '<' && !current.empty() && (std::isdigit(static_cast<unsigned char>(current.back())) || current.back() == 'D')) angled = true;
    else if (c == '{' || c == '[' || c == '(') ++depth;
    else if (c == '}' || c == ']' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      call.args.push_back(current);
      current.clear();
      if (i + 1 < eq && line[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty()) call.args.push_back(current);
  return true;
}

// The path of a quoted argument; the path -y gives a descriptor ("5</a/b>"); the
// descriptor's number.
std::string Quoted(const std::string& arg) {
  if (arg.size() < 2 || arg.front() != '"') return "";
  return Unescape(arg.substr(1, arg.rfind('"') - 1));
}
std::string FdPath(const std::string& arg) {
  const std::size_t lt = arg.find('<');
  if (lt == std::string::npos || arg.back() != '>') return "";
  return Unescape(arg.substr(lt + 1, arg.size() - lt - 2));
}
long FdNumber(const std::string& arg) { return std::atol(arg.c_str()); }

// A name given relative to a folder descriptor ("AT_FDCWD</kit>", "5</dir>").
std::string At(const std::string& dirArg, const std::string& nameArg) {
  const std::string name = Quoted(nameArg);
  if (name.empty() || name[0] == '/') return fs::path(name).lexically_normal().string();
  return (fs::path(FdPath(dirArg)) / name).lexically_normal().string();
}

std::string Folder(const std::string& path) { return fs::path(path).parent_path().string(); }

// The temporary names of the layer's writes and copies: "." <name> ".tmp" and six
// letters or digits, ".copy.tmp" and six.
bool Temporary(const std::string& path) {
  static const std::regex kTemp(R"(\..*\.tmp[A-Za-z0-9]{6})");
  return std::regex_match(fs::path(path).filename().string(), kTemp);
}

struct Change {
  std::size_t line;
  std::string text;
  std::set<std::string> folders;  // still to be flushed
};

// A file the driver has created, by its descriptor: written since its last flush.
struct NewFile {
  std::string name;
  bool unflushed = false;
};

class Checker {
 public:
  explicit Checker(std::string site) : site_(std::move(site)) {}

  void Feed(const Call& c) {
    if (!c.ok()) return;
    const std::string& n = c.name;
    if (n == "rename") Renamed(c, Path(c.args, 0), Path(c.args, 1));
    else if (n == "renameat" || n == "renameat2") Renamed(c, At(c.args[0], c.args[1]), At(c.args[2], c.args[3]));
    else if (n == "link" || n == "linkat") Linked(c, n == "link" ? Path(c.args, 0) : At(c.args[0], c.args[1]),
                                                  n == "link" ? Path(c.args, 1) : At(c.args[2], c.args[3]));
    else if (n == "unlink" || n == "rmdir" || n == "mkdir") Named(c, Path(c.args, 0));
    else if (n == "unlinkat" || n == "mkdirat") Named(c, At(c.args[0], c.args[1]));
    else if (n == "open" || n == "openat" || n == "creat") Opened(c);
    else if (n == "write" || n == "pwrite64" || n == "writev" || n == "ftruncate") Written(FdNumber(c.args[0]));
    else if (n == "copy_file_range" || n == "sendfile") Written(FdNumber(c.args[n == "sendfile" ? 0 : 2]));
    else if (n == "fsync" || n == "fdatasync") Flushed(c);
    else if (n == "close") Closed(c);
    else if ((n == "clone" || n == "clone3") && c.text.find("CLONE_THREAD") == std::string::npos) Acts(c, "a program started");
    else if (n == "fork" || n == "vfork") Acts(c, "a program started");
    else if (n == "connect") Acts(c, "a connection");
  }

  // The changes still unflushed when the driver ended count too.
  void End() { Acts(Call{0, "the end of the driver", "", "0", {}}, "the end of the driver"); }

  const std::vector<std::string>& faults() const { return faults_; }
  std::size_t changes() const { return changes_; }
  // The final names of every rename the driver made in the site's folders.
  const std::vector<std::string>& renamed() const { return renamed_; }

 private:
  static std::string Path(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? fs::path(Quoted(args[i])).lexically_normal().string() : "";
  }
  bool InSite(const std::string& path) const { return path.rfind(site_ + "/", 0) == 0; }

  // A change that the next action must find on the disk: folders of the changed names.
  void Acts(const Call& c, const std::string& what) {
    for (const Change& p : pending_)
      for (const std::string& folder : p.folders)
        faults_.push_back("line " + std::to_string(p.line) + ": " + p.text + "\n    its folder " + folder +
                          " is not flushed before " + what + " (line " + std::to_string(c.line) + ": " +
                          c.text.substr(0, 160) + ")");
    pending_.clear();
  }
  void Changes(const Call& c, std::set<std::string> folders) {
    Acts(c, "the next change of a name");
    ++changes_;
    pending_.push_back({c.line, c.text.substr(0, 240), std::move(folders)});
  }
  void Renamed(const Call& c, const std::string& from, const std::string& to) {
    if (!InSite(to) || Temporary(to)) return;
    // A file of the driver's under a temporary name takes its final one: its bytes first.
    const auto temp = temporaries_.find(from);
    if (temp != temporaries_.end() && files_.count(temp->second) && files_[temp->second].unflushed)
      faults_.push_back("line " + std::to_string(c.line) + ": " + c.text.substr(0, 240) +
                        "\n    the file is renamed before its bytes are flushed");
    renamed_.push_back(to);
    std::set<std::string> folders = {Folder(to)};
    if (!Temporary(from)) folders.insert(Folder(from));
    Changes(c, folders);
  }
  void Linked(const Call& c, const std::string& from, const std::string& to) {
    const std::string proc = "/proc/self/fd/";
    if (from.rfind(proc, 0) == 0) {
      const long fd = std::atol(from.c_str() + proc.size());
      if (files_.count(fd) && files_[fd].unflushed)
        faults_.push_back("line " + std::to_string(c.line) + ": " + c.text.substr(0, 240) +
                          "\n    the file is named before its bytes are flushed");
      temporaries_[to] = fd;
    }
    if (!InSite(to) || Temporary(to)) return;
    renamed_.push_back(to);
    Changes(c, {Folder(to)});
  }
  void Named(const Call& c, const std::string& path) {
    if (!InSite(path) || Temporary(path)) return;
    Changes(c, {Folder(path)});
  }
  void Opened(const Call& c) {
    const std::string flags = c.name == "openat" && c.args.size() > 2 ? c.args[2] : c.args.size() > 1 ? c.args[1] : "";
    const bool tmpfile = flags.find("O_TMPFILE") != std::string::npos;
    const bool created = c.name == "creat" || (flags.find("O_CREAT") != std::string::npos && flags.find("O_EXCL") != std::string::npos);
    if (!tmpfile && !created) return;
    const std::string path = c.name == "openat" ? At(c.args[0], c.args[1]) : Path(c.args, 0);
    if (!InSite(path)) return;
    files_[c.number()] = {path, false};
    if (tmpfile) return;  // no name yet
    if (Temporary(path)) temporaries_[path] = c.number();
    else Changes(c, {Folder(path)});
  }
  void Written(long fd) {
    const auto f = files_.find(fd);
    if (f != files_.end()) f->second.unflushed = true;
  }
  void Flushed(const Call& c) {
    const long fd = FdNumber(c.args[0]);
    if (files_.count(fd)) files_[fd].unflushed = false;
    const std::string folder = fs::path(FdPath(c.args[0])).lexically_normal().string();
    for (Change& p : pending_) p.folders.erase(folder);
    std::erase_if(pending_, [](const Change& p) { return p.folders.empty(); });
  }
  void Closed(const Call& c) {
    const long fd = FdNumber(c.args[0]);
    const auto f = files_.find(fd);
    if (f == files_.end()) return;
    if (f->second.unflushed)
      faults_.push_back("line " + std::to_string(c.line) + ": " + c.text.substr(0, 240) + "\n    the file " +
                        f->second.name + " is closed with bytes not flushed");
    files_.erase(f);
  }

  const std::string site_;
  std::vector<Change> pending_;
  std::map<long, NewFile> files_;
  std::map<std::string, long> temporaries_;
  std::vector<std::string> faults_;
  std::vector<std::string> renamed_;
  std::size_t changes_ = 0;
};

bool AnyEndsWith(const std::vector<std::string>& paths, const std::string& end) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
    return p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0;
  });
}

// The calls strace records: every change of a name, the creations and writes of files,
// the flushes, the closes, the programs started and the connections.
const char kTraced[] =
    "open,openat,creat,rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat,rmdir,"
    "write,pwrite64,writev,ftruncate,copy_file_range,sendfile,fsync,fdatasync,close,"
    "clone,clone3,fork,vfork,connect";

TEST(SiteDurability, EveryChangeOfANameIsFlushedWithItsFolderBeforeTheDriverGoesOn) {
  ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is not installed (scripts/setup.sh installs it)";
  TempPrefix prefix;
  kitsim::Site site(siterun::StandardSite(false, 5));
  const std::string trace = prefix.host("driver.strace");
  const std::string input = prefix.writeHost("press.txt", "press\nquit\n");
  const std::string output = prefix.host("driver.out");
  // The driver's own thread: the programs it starts and its reading threads are not traced.
  const std::string command = "strace -qq -y -s 4096 -e signal=none -e trace=" + std::string(kTraced) + " -o '" +
                              trace + "' '" + SWEEP_DRIVER_EXE + "' --smtp-port " + std::to_string(site.smtpPort()) +
                              " --tick-all < '" + input + "' > '" + output + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadHost(output);
  ASSERT_NE(ReadHost(output).find("Fin - Envoi Email"), std::string::npos) << ReadHost(output);

  Checker checker(fs::canonical(prefix.path()).string());
  std::istringstream lines(ReadHost(trace));
  std::size_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    Call call;
    call.line = ++number;
    if (ParseCall(line, call)) checker.Feed(call);
  }
  checker.End();
  // KIT_DURABILITY_TRACE=<file> keeps a copy of the trace, to read it.
  if (const char* keep = std::getenv("KIT_DURABILITY_TRACE")) fs::copy_file(trace, keep, fs::copy_options::overwrite_existing);
  std::cout << "== " << number << " calls traced, " << checker.changes() << " changes of a name in the site's folders, "
            << checker.renamed().size() << " of them renames or links\n";

  // The trace holds what the resume relies on: the settings file, the record of step 2,
  // a database renamed, a file set aside, a backup record, a backup parked.
  for (const char* end : {"/Velkarin.ini", "/Velkarin_Etat.ini", ".fdb.bkp15", "/FB15_Firebird.conf", ".origine",
                          "/Kit/Database0.fbk"})
    EXPECT_TRUE(AnyEndsWith(checker.renamed(), end)) << "no rename to a name ending with " << end;
  std::string shown;
  for (std::size_t i = 0; i < checker.faults().size() && i < 25; ++i) shown += checker.faults()[i] + "\n";
  EXPECT_TRUE(checker.faults().empty()) << checker.faults().size() << " changes not on the disk before the driver goes on "
                                        << "(the trace: " << trace << "):\n" << shown;
}

}  // namespace
