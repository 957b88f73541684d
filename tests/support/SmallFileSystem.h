// A small file system of its own (a size-limited tmpfs) mounted on a folder, for the tests
// of a full disk. Only inside KIT_IN_PRIVATE_MOUNTS(): the mount ends with the test's
// namespace whatever becomes of the test, and the destructor unmounts it before.
//
//   KIT_IN_PRIVATE_MOUNTS();
//   TempPrefix prefix;
//   kittest::SmallFileSystem disk(prefix.host("drive_c/Kit"));  // an empty folder now
//   ... put the files the test needs there ...
//   disk.Fill();   // not one byte left
//   ... the write that must fail and say why ...
//   disk.Free();   // the space back
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kittest {

class SmallFileSystem {
 public:
  // Mounts a file system of the given size on hostFolder (made when missing); what the
  // folder held is hidden until the destructor unmounts it.
  explicit SmallFileSystem(std::string hostFolder, std::size_t bytes = 256 * 1024) : folder_(std::move(hostFolder)) {
    std::filesystem::create_directories(folder_);
    const std::string mount = "mount -t tmpfs -o size=" + std::to_string(bytes) + " kit-small '" + folder_ + "'";
    if (std::system(mount.c_str()) != 0) throw std::runtime_error("cannot mount: " + mount);
  }
  ~SmallFileSystem() {
    Free();
    const std::string umount = "umount -l '" + folder_ + "'";
    if (std::system(umount.c_str()) != 0) std::fprintf(stderr, "cannot unmount %s\n", folder_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  const std::string& folder() const { return folder_; }

  // Takes every byte left with a file of its own, ".filler", until the system says the
  // disk is full.
  void Fill() {
    const int fd = ::open((folder_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the filler in " + folder_);
    static const char block[4096] = {};
    int err = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block, sizeof block);
      if (n > 0) continue;
      err = n < 0 ? errno : ENOSPC;
      if (err != EINTR) break;
    }
    ::close(fd);
    if (err != ENOSPC) throw std::runtime_error("the filler of " + folder_ + " did not fill it");
  }
  // Gives the space back.
  void Free() { ::unlink((folder_ + "/.filler").c_str()); }

 private:
  std::string folder_;
};

}  // namespace kittest
