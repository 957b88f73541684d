/*
 * Collects a text file's bytes in memory and writes them out only on Close, through a descriptor
 * opened via winhost. The three open modes all go through Open, and each failure becomes an
 * EInOutError whose code RunTimeCode derives from errno.
 */
#include "rtl/TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/SysUtils.h"
#include "winhost/winhost.h"

namespace {
// Any errno value not listed here gives 1117.
int RunTimeCode(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return 5;
    case ENOSPC:
    case EDQUOT: return 112;
    default: return 1117;  // ERROR_IO_DEVICE
  }
}
}  // namespace

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TextFile::Assign(const std::string& winPath) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  winPath_ = winPath;
  buffer_.clear();
}

// Reopening closes the earlier descriptor and drops its unwritten buffer; an empty path raises
// code 2 before anything is opened.
void TextFile::Open(int flags) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  buffer_.clear();
  if (winPath_.empty()) RaiseInOutError(2);
  int fd = -1;
  try {
    fd = winhost::OpenWinFile(winPath_, flags | O_CLOEXEC, 0666);
  } catch (const winhost::WinError&) {
    RaiseInOutError(3);
  }
  if (fd < 0) RaiseInOutError(RunTimeCode(errno));
  fd_ = fd;
  atEnd_ = (flags & O_APPEND) != 0;
}

void TextFile::Rewrite() { Open(O_WRONLY | O_CREAT | O_TRUNC); }

void TextFile::Append() { Open(O_WRONLY | O_APPEND); }

void TextFile::AppendOrCreate() { Open(O_WRONLY | O_APPEND | O_CREAT); }

void TextFile::Write(const std::string& bytes) {
  if (fd_ < 0) RaiseInOutError(105);
  buffer_ += bytes;
}

void TextFile::Close() {
  if (fd_ < 0) RaiseInOutError(103);
  // fd_ is cleared before writing, so after any failure the object counts as closed and the
  // destructor leaves the descriptor alone.
  int fd = fd_;
  fd_ = -1;
  std::size_t done = 0;
  int err = 0;
  struct stat before {};
  // The size is taken only for a file opened at its end with bytes to write; if a write then fails
  // after part of the buffer went out, the file is truncated back to that size.
  const bool cutBack = atEnd_ && !buffer_.empty() && fstat(fd, &before) == 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  if (err != 0 && done > 0 && cutBack && ftruncate(fd, before.st_size) != 0) {
    // the part stays: the error below says the write failed
  }
  // An interrupted close is not reported, and an earlier write error takes precedence over a close
  // error.
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) RaiseInOutError(RunTimeCode(err));
}
