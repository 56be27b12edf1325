/*
 * Does the file operations with POSIX calls, turning errno into a text where the caller gets a
 * reason. Where a descriptor is closed first, errno is saved before, since close may change it.
 * Both writers share writeAll, which closes the descriptor itself on failure, so they must return
 * at once then.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fileutil.h"

namespace dorvo {

std::string readFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  // Read straight into a buffer of the file's size; keep reading past it if the file grew.
  struct stat st {};
  size_t want = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
  // The spare byte lets the end be seen without growing: a 100-byte file fills 100 of 101, and the
  // next read returns 0. A reported size of 0 starts with 1 byte and grows to 65538 if data comes.
  out.resize(want + 1);
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2 + 65536);
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      out.clear();
      return osError("read", path, e);
    }
    if (n == 0) break;
    have += size_t(n);
  }
  ::close(fd);
  out.resize(have);
  return "";
}

// Writes all of data to fd; on failure closes fd and says why.
static std::string writeAll(int fd, const std::string& path, std::string_view data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands for it and the loop cannot spin forever.
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      return osError("write", path, e);
    }
    done += size_t(n);
  }
  return "";
}

std::string writeFileFrom(const std::string& path, const NextPiece& next, unsigned mode, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return osError("open", path, errno);
  for (;;) {
    std::string err;
    std::string_view piece = next(err);
    if (!err.empty()) {
      ::close(fd);
      return err;
    }
    if (piece.empty()) break;
    // A failure midway leaves the bytes written so far in the file; removing it is up to the
    // caller.
    if (err = writeAll(fd, path, piece); !err.empty()) return err;
  }
  if (sync && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return osError("sync", path, e);
  }
  // Some file systems report a failed write only here.
  if (::close(fd) != 0) return osError("close", path, errno);
  return "";
}

std::string mkdirAll(const std::string& path, unsigned mode) {
  if (path.empty()) return "";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? "" : osError("mkdir", path, ENOTDIR);
  }
  // The search starts before the last character to skip a trailing slash: "/a/b/" gives the parent
  // "/a". A slash at 0 means the parent is the root, which needs no creating.
  auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash != std::string::npos && slash > 0) {
    std::string err = mkdirAll(path.substr(0, slash), mode);
    if (!err.empty()) return err;
  }
  // EEXIST passes, because another process may have made the folder since the stat.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return osError("mkdir", path, errno);
  return "";
}

std::string appendFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return osError("open", path, errno);
  if (std::string err = writeAll(fd, path, data); !err.empty()) return err;
  ::close(fd);
  return "";
}

int64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

std::string replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? "" : osError("rename", from, errno);
}

}  // namespace dorvo
