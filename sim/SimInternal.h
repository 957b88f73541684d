// Host-side helpers of the simulated site (processes, state files). Not for the kit.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kitsim::detail {

std::string EnvOr(const char* name, const std::string& fallback);
std::string FbInstanceScript();
std::string MakePeScript();
std::string SmtpSinkScript();
std::string GbakProgram();

// Runs a host program and waits; its exit code (-1 when it could not start).
// extraEnv: "NAME=value" entries added to the environment. output: stdout and stderr.
int RunHost(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            std::string* output = nullptr);
// Starts a host program in the background (a session of its own) with its output
// going to outputFile; its pid, or -1.
int SpawnHost(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              const std::string& outputFile, bool dieWithParent);

// /proc/<pid>/stat start time, 0 when the process is gone.
unsigned long long ProcessStartTime(int pid);
// Ends a process: SIGTERM, then SIGKILL when it lingers; reaps it when it is our child.
void EndProcess(int pid);

// name=value lines of <state>/site.env.
std::map<std::string, std::string> ReadState(const std::string& stateHost);
void WriteState(const std::string& stateHost, const std::map<std::string, std::string>& values);
std::string ReadHostFile(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, const std::string& bytes);
bool HostExists(const std::string& hostPath);

// The servers of the machine (its Firebird folders) and how their services stand.
struct ServiceState {
  std::string rootHost;
  bool installed = false;  // its service tool is there and its service not removed
  bool automatic = true;   // its service starts with the machine
};
std::vector<ServiceState> Services(const std::string& prefixHost);
std::string RemovedMarker(const std::string& stateHost, const std::string& rootHost);
std::string ManualMarker(const std::string& stateHost, const std::string& rootHost);

// fbinstance.sh with the SYSDBA password kept in the environment.
void FbInstance(const std::string& command, const std::string& rootHost, int port,
                const std::string& password);
// The server pid of an instance root (firebird.pid), or -1.
int InstancePid(const std::string& rootHost);
// Whether the server of an instance root runs: its pid is alive and is a server of that
// root (FIREBIRD=<root> in its environment), not a process that got the number since.
bool InstanceRunning(const std::string& rootHost);
// RemoteServicePort of an instance root's firebird.conf (first line wins), or 0.
int InstancePort(const std::string& rootHost);

// Whether something accepts connections on 127.0.0.1:port.
bool PortInUse(int port);

std::string ShellQuote(const std::string& text);
std::string Lower(std::string text);

}  // namespace kitsim::detail
