// Exclusive holds on files: flock on a descriptor of the process's own, closed on exec,
// so that the hold ends with the process and is never handed to the programs it starts.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "winhost/internal.h"

namespace winhost {

std::unique_ptr<FileLock> FileLock::TryLock(const std::string& winPath) {
  const std::string host = ToHostPath(winPath);
  const int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) detail::ThrowErrno("cannot open the lock file " + winPath, errno);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    detail::ThrowErrno("cannot lock " + winPath, err);
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

void FileLock::Write(const std::string& bytes) const {
  // Written over the start, then cut to its length: a reader sees the new bytes first.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) detail::ThrowErrno("cannot write the lock file", errno);
    done += static_cast<std::size_t>(n);
  }
  if (ftruncate(fd_, static_cast<off_t>(bytes.size())) != 0) detail::ThrowErrno("cannot write the lock file", errno);
  if (const int err = detail::FlushFile(fd_)) detail::ThrowErrno("cannot write the lock file", err);
}

FileLock::~FileLock() { close(fd_); }  // closing the descriptor ends the hold

}  // namespace winhost
