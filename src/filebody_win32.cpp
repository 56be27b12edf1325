#include <windows.h>

#include <algorithm>

#include "filebody.h"
#include "fileutil.h"
#include "win/win32/wide.h"

namespace dorvo {
namespace {

// Others may still write, rename or delete the file while it is open, as on other systems; a
// change is then noticed by its stamp.
HANDLE openShared(const std::string& path, DWORD access) {
  return CreateFileW(win32::widePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The stamp of an open handle; size -1 when it is no regular file.
FileStamp stampOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return {int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow),
          int64_t(uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace

FileStamp fileStamp(const std::string& path) {
  HANDLE h = openShared(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) return {};
  FileStamp stamp = stampOf(h);
  CloseHandle(h);
  return stamp;
}

std::shared_ptr<FileBody> FileBody::open(const std::string& path, const FileStamp& stamp, std::string& err) {
  HANDLE h = openShared(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    err = osError("open", path, win32::errnoOf(GetLastError()));
    return nullptr;
  }
  FileStamp now = stampOf(h);
  if (now.size < 0) {
    err = "open " + path + ": not a regular file";
  } else if (!(now == stamp)) {
    err = "open " + path + ": changed on disk";
  } else {
    return std::shared_ptr<FileBody>(new FileBody(intptr_t(h), path, stamp));
  }
  CloseHandle(h);
  return nullptr;
}

FileBody::~FileBody() { CloseHandle(HANDLE(file_)); }

bool FileBody::unchanged() const { return stampOf(HANDLE(file_)) == stamp_; }

// The offset travels in the request, so reads from several threads never share a file position.
int64_t FileBody::readPiece(int64_t offset, char* buf, size_t n, std::string& err) {
  OVERLAPPED at{};
  at.Offset = DWORD(uint64_t(offset));
  at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  DWORD got = 0;
  if (ReadFile(HANDLE(file_), buf, DWORD(std::min<size_t>(n, 1u << 30)), &got, &at)) return got;
  DWORD e = GetLastError();
  if (e == ERROR_HANDLE_EOF) return 0;
  err = osError("read", path_, win32::errnoOf(e));
  return -1;
}

}  // namespace dorvo
