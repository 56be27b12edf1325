// The file operations through the C runtime's wide functions, so that paths in any script work;
// files are always binary.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "fileutil.h"
#include "win/win32/wide.h"

namespace dorvo {
namespace {

int openWide(const std::string& path, int flags, int mode = _S_IREAD | _S_IWRITE) {
  return ::_wopen(win32::widePath(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, mode);
}

std::string writeAll(int fd, const std::string& path, std::string_view data) {
  for (size_t done = 0; done < data.size();) {
    size_t piece = std::min<size_t>(data.size() - done, 1u << 30);
    int n = ::_write(fd, data.data() + done, unsigned(piece));
    if (n <= 0) return osError("write", path, n < 0 ? errno : EIO);
    done += size_t(n);
  }
  return "";
}

}  // namespace

std::string readFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = openWide(path, _O_RDONLY);
  if (fd < 0) return osError("open", path, errno);
  int64_t size = ::_filelengthi64(fd);
  out.resize(size > 0 ? size_t(size) + 1 : 1);
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.size() * 2 + 65536);
    size_t piece = std::min<size_t>(out.size() - have, 1u << 30);
    int n = ::_read(fd, out.data() + have, unsigned(piece));
    if (n < 0) {
      int e = errno;
      ::_close(fd);
      out.clear();
      return osError("read", path, e);
    }
    if (n == 0) break;
    have += size_t(n);
  }
  ::_close(fd);
  out.resize(have);
  return "";
}

std::string writeFileFrom(const std::string& path, const NextPiece& next, unsigned, bool sync) {
  int fd = openWide(path, _O_WRONLY | _O_CREAT | _O_TRUNC);
  if (fd < 0) return osError("open", path, errno);
  std::string err;
  for (;;) {
    std::string_view piece = next(err);
    if (!err.empty() || piece.empty()) break;
    if (err = writeAll(fd, path, piece); !err.empty()) break;
  }
  if (err.empty() && sync && ::_commit(fd) != 0) err = osError("sync", path, errno);
  if (::_close(fd) != 0 && err.empty()) err = osError("close", path, errno);
  return err;
}

std::string mkdirAll(const std::string& path, unsigned) {
  if (path.empty()) return "";
  struct _stat64 st {};
  if (::_wstat64(win32::widePath(path).c_str(), &st) == 0) {
    return (st.st_mode & _S_IFDIR) ? "" : osError("mkdir", path, ENOTDIR);
  }
  auto slash = path.find_last_of("/\\", path.size() > 1 ? path.size() - 2 : 0);
  // Stop at the root ("C:/" or "/").
  if (slash != std::string::npos && slash > 0 && path[slash - 1] != ':') {
    std::string err = mkdirAll(path.substr(0, slash), 0);
    if (!err.empty()) return err;
  }
  if (::_wmkdir(win32::widePath(path).c_str()) != 0 && errno != EEXIST) return osError("mkdir", path, errno);
  return "";
}

std::string appendFile(const std::string& path, std::string_view data) {
  int fd = openWide(path, _O_WRONLY | _O_APPEND | _O_CREAT);
  if (fd < 0) return osError("open", path, errno);
  std::string err = writeAll(fd, path, data);
  ::_close(fd);
  return err;
}

int64_t fileSize(const std::string& path) {
  struct _stat64 st {};
  return ::_wstat64(win32::widePath(path).c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

void removeFile(const std::string& path) { ::_wunlink(win32::widePath(path).c_str()); }

// A reader that opened the target without delete sharing (the C runtime's own streams, a virus
// scanner, an indexer) makes the replace fail for as long as it holds the file: tried again for
// up to half a second before it counts as a failure.
std::string replaceFile(const std::string& from, const std::string& to) {
  std::wstring wideFrom = win32::widePath(from), wideTo = win32::widePath(to);
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return "";
    DWORD e = GetLastError();
    if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || attempt == 50) {
      return osError("rename", from, win32::errnoOf(e));
    }
    Sleep(10);
  }
}

}  // namespace dorvo
