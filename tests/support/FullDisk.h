// A small file system of its own (a size-limited tmpfs) mounted on a host folder, for the
// tests that fill a disk at a chosen point and free it again. Mount it only inside
// KIT_IN_PRIVATE_MOUNTS(): the mount then ends with the test's own mount namespace.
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

class FullDisk {
 public:
  // Mounts a tmpfs of the given size on the folder (made when missing); what the folder
  // held is hidden until the disk is unmounted, or, with keepContent, copied onto the new
  // disk first (which is then made that much larger).
  explicit FullDisk(std::string hostFolder, std::size_t bytes = 1u << 20, bool keepContent = false)
      : folder_(std::move(hostFolder)) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    fs::path kept;
    if (keepContent) {
      kept = fs::temp_directory_path() / ("kit-full-disk-" + std::to_string(getpid()));
      fs::remove_all(kept);
      fs::copy(folder_, kept, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      for (const auto& e : fs::recursive_directory_iterator(kept))
        if (e.is_regular_file()) bytes += static_cast<std::size_t>(e.file_size()) + 4096;
    }
    const std::string mount = "mount -t tmpfs -o size=" + std::to_string(bytes) + " kit-full-disk '" + folder_ + "'";
    if (std::system(mount.c_str()) != 0) throw std::runtime_error("cannot mount: " + mount);
    if (keepContent) {
      fs::copy(kept, folder_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      fs::remove_all(kept);
    }
  }
  ~FullDisk() {
    const std::string umount = "umount -l '" + folder_ + "'";
    if (std::system(umount.c_str()) != 0) std::fprintf(stderr, "cannot unmount %s\n", folder_.c_str());
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  const std::string& Folder() const { return folder_; }

  // Takes every byte that is left, with a filler file of the disk's own.
  void Fill() {
    const int fd = open(Filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot open the filler of " + folder_);
    const std::string block(4096, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
      }
    }
    close(fd);
  }
  // Gives the filler's room back.
  void Free() { std::filesystem::remove(Filler()); }

 private:
  std::string Filler() const { return folder_ + "/.kit-full-disk-filler"; }
  std::string folder_;
};

}  // namespace kittest
