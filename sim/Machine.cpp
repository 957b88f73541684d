// The simulated machine's power: cut (every process of the machine ends at once) and
// booted again (the servers whose services start with the machine, and nothing else).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "sim/SimInternal.h"
#include "sim/Site.h"
#include "winhost/winhost.h"

namespace kitsim {
namespace fs = std::filesystem;
using namespace detail;

namespace {

// Whether the process pid carries the mark of the machine (its environment as it started).
bool OfTheMachine(int pid, const std::string& mark) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t start = 0; start < env.size();) {
    std::size_t end = env.find('\0', start);
    if (end == std::string::npos) end = env.size();
    if (env.compare(start, end - start, mark) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The processes of the machine not yet in known, but for this one.
std::vector<int> NewProcesses(const std::string& mark, const std::set<int>& known) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid != getpid() && known.count(pid) == 0 && OfTheMachine(pid, mark)) out.push_back(pid);
  }
  return out;
}

}  // namespace

std::string MachineMark(const std::string& prefixHost) { return "KITSIM_MACHINE=" + prefixHost; }

void PowerCut(const std::string& prefixHost) {
  const std::string mark = MachineMark(prefixHost);
  // Every process is frozen first, so that none sees another end and acts on it (a
  // process that forks meanwhile is found by the next look), then all are killed.
  std::set<int> frozen;
  for (std::vector<int> found; !(found = NewProcesses(mark, frozen)).empty();)
    for (int pid : found) {
      kill(pid, SIGSTOP);
      frozen.insert(pid);
    }
  for (int pid : frozen) kill(pid, SIGKILL);
  // Until each has ended, so that whoever boots the machine next finds every port free
  // and no server still running; a child of this process is reaped. A caller of the
  // machine then ends too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int pid : frozen)
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid || ProcessStartTime(pid) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  if (OfTheMachine(getpid(), mark)) raise(SIGKILL);
}

std::vector<std::string> Boot(const std::string& prefixHost) {
  std::vector<std::string> started;
  // What the boot did with each service, as the machine's event log would say it.
  std::ofstream log(prefixHost + "/sim/boot.log", std::ios::app);
  const std::vector<ServiceState> services = Services(prefixHost);
  log << "boot: " << services.size() << " server folder(s)\n";
  for (const ServiceState& s : services) {
    const std::string root = winhost::ToWinPath(s.rootHost);
    if (!s.installed || !s.automatic) {
      log << root << ": " << (s.installed ? "starts by hand" : "not installed") << "\n";
      continue;
    }
    if (InstanceRunning(s.rootHost)) {
      log << root << ": running already (" << InstancePid(s.rootHost) << ")\n";
      continue;
    }
    // As the service manager starts a service: one that cannot start (its port taken by
    // the server started before it, say) stays stopped, and the machine goes on.
    // A port that something else holds a moment (a connection to itself, say) is
    // given a few tries.
    bool inUse = true;
    for (int attempt = 0; attempt < 20 && (inUse = PortInUse(InstancePort(s.rootHost))); ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (inUse) {
      log << root << ": port " << InstancePort(s.rootHost) << " in use\n";
      continue;
    }
    try {
      FbInstance("start", s.rootHost, 0, "");
    } catch (const std::exception& e) {
      log << root << ": did not start: " << e.what() << "\n";
      continue;
    }
    RecordPid(prefixHost + "/sim", InstancePid(s.rootHost), "firebird " + root);
    log << root << ": started (" << InstancePid(s.rootHost) << ")\n";
    started.push_back(root);
  }
  return started;
}

void Site::PowerCut() const { kitsim::PowerCut(prefix_); }
std::vector<std::string> Site::Boot() const { return kitsim::Boot(prefix_); }

void Site::SetServiceStartsAutomatically(const std::string& winRoot, bool automatic) {
  std::string root = winRoot;
  while (!root.empty() && root.back() == '\\') root.pop_back();
  const std::string marker = ManualMarker(stateHost(), HostPath(root));
  if (automatic) {
    fs::remove(marker);
  } else {
    WriteHostFile(marker, "manual\n");
  }
}

}  // namespace kitsim
