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

FileLock::~FileLock() { close(fd_); }  // closing the descriptor ends the hold

}  // namespace winhost
