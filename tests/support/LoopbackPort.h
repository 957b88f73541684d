// A TCP port of 127.0.0.1 that nothing listens on at the moment of the call, for the
// private servers of the tests and the simulated site.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kittest {

// Where the simulated sites reserve their ports for as long as they live: a site's
// server may be down a while (stopped, or its machine's power cut), its port free, and
// must find it free again. A file per port names its owner, a folder that lives as long
// as the reservation holds.
inline std::filesystem::path ReservedPortsFolder() {
  return std::filesystem::temp_directory_path() / ("kitsim-ports-" + std::to_string(getuid()));
}

// Whether port is reserved by an owner that is still there.
inline bool PortReserved(int port) {
  std::ifstream in(ReservedPortsFolder() / std::to_string(port));
  std::string owner;
  std::error_code ec;
  return std::getline(in, owner) && !owner.empty() && std::filesystem::exists(owner, ec);
}

// Reserves port for owner; false when another owner that is still there holds it.
inline bool ReservePort(int port, const std::string& owner) {
  std::error_code ec;
  std::filesystem::create_directories(ReservedPortsFolder(), ec);
  const std::filesystem::path file = ReservedPortsFolder() / std::to_string(port);
  const std::string text = owner + "\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      close(fd);
      return written;
    }
    if (PortReserved(port)) return false;
    std::filesystem::remove(file, ec);  // its owner is gone
  }
  return false;
}

inline void ReleasePort(int port) {
  std::error_code ec;
  std::filesystem::remove(ReservedPortsFolder() / std::to_string(port), ec);
}

// A port that nothing listens on and that no live site has reserved.
inline int FreeLoopbackPort() {
  for (int attempt = 0;; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket for a free port on 127.0.0.1");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      close(fd);
      throw std::runtime_error("no free port on 127.0.0.1");
    }
    close(fd);
    const int port = ntohs(address.sin_port);
    if (!PortReserved(port) || attempt >= 100) return port;
  }
}

}  // namespace kittest
