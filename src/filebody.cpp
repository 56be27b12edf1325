#include "filebody.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileutil.h"
#include "log.h"
#include "paths.h"

namespace dorvo {

FileStamp stampOf(const struct stat& st) { return {int64_t(st.st_size), st.st_mtim}; }

std::shared_ptr<FileBody> FileBody::open(const std::string& path, const FileStamp& stamp, std::string& err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = osError("open", path, errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = "open " + path + ": not a regular file";
  } else if (!(stampOf(st) == stamp)) {
    err = "open " + path + ": changed on disk";
  } else {
    return std::shared_ptr<FileBody>(new FileBody(fd, path, stamp));
  }
  ::close(fd);
  return nullptr;
}

FileBody::~FileBody() { ::close(fd_); }

void FileBody::fail(std::string& err, std::string reason) {
  err = std::move(reason);
  if (!logged_.exchange(true)) logf("read {}: {}", baseName(path_), err);
}

int64_t FileBody::readAt(int64_t offset, char* buf, size_t n, std::string& err) {
  if (offset >= stamp_.size) return 0;
  if (int64_t(n) > stamp_.size - offset) n = size_t(stamp_.size - offset);
  // Written to in place while it is read: what arrives would be neither version.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !(stampOf(st) == stamp_)) {
    fail(err, "changed on disk");
    return -1;
  }
  for (;;) {
    ssize_t got = ::pread(fd_, buf, n, offset);
    if (got >= 0) {
      // The file ends earlier than when it was opened.
      if (got == 0 && n > 0) {
        fail(err, "changed on disk");
        return -1;
      }
      return got;
    }
    if (errno == EINTR) continue;
    fail(err, osError("read", path_, errno));
    return -1;
  }
}

}  // namespace dorvo
