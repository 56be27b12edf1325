#pragma once
// An open document's bytes, read in pieces from any thread as the web engine asks for them, so that
// a document never passes whole through memory or through the UI thread. A change on disk after the
// document was opened is noticed and refused rather than served as a mix of two files.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace dorvo {

// What identifies one version of a file: its size and when it was last written.
struct FileStamp {
  int64_t size = -1;
  timespec modified{};
  bool operator==(const FileStamp& o) const {
    return size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

class FileBody {
 public:
  // The file opened for reading, when it is still the version stamped; else none with the reason.
  static std::shared_ptr<FileBody> open(const std::string& path, const FileStamp& stamp, std::string& err);
  ~FileBody();
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  int64_t size() const { return stamp_.size; }
  // Up to n bytes from offset into buf: the count, 0 at the end, or -1 with the reason when the
  // read fails or the file changed since it was opened (the first failure is logged). Any thread.
  int64_t readAt(int64_t offset, char* buf, size_t n, std::string& err);

 private:
  FileBody(int fd, std::string path, FileStamp stamp) : fd_(fd), path_(std::move(path)), stamp_(stamp) {}
  void fail(std::string& err, std::string reason);
  const int fd_;
  const std::string path_;
  const FileStamp stamp_;
  std::atomic<bool> logged_{false};
};

FileStamp stampOf(const struct stat& st);

}  // namespace dorvo
