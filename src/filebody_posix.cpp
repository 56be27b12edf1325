/*
 * Takes stamps and reads open files with POSIX calls. FileBody::open compares the stamp of the
 * descriptor, not of the path, so the file checked is the very one that is read later.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "filebody.h"
#include "fileutil.h"

namespace dorvo {
namespace {

FileStamp stampOf(const struct stat& st) {
  // 2 s and 5 ns become 2000000005, so two writes within one second can still differ.
  return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

FileStamp fileStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return stampOf(st);
}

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

FileBody::~FileBody() { ::close(int(file_)); }

bool FileBody::unchanged() const {
  struct stat st {};
  // Looks at the file that was opened, so another file renamed onto its path does not count as a
  // change.
  return ::fstat(int(file_), &st) == 0 && stampOf(st) == stamp_;
}

int64_t FileBody::readPiece(int64_t offset, char* buf, size_t n, std::string& err) {
  for (;;) {
    // pread leaves the file position alone, so threads can share the descriptor.
    ssize_t got = ::pread(int(file_), buf, n, offset);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    err = osError("read", path_, errno);
    return -1;
  }
}

}  // namespace dorvo
