#pragma once
// An open document's bytes, read in pieces from any thread as the web engine asks for them, so that
// a document never passes whole through memory or through the UI thread. A change on disk after the
// document was opened is noticed and refused rather than served as a mix of two files.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace dorvo {

// What identifies one version of a file: its size and when it was last written (in the system's
// own ticks).
struct FileStamp {
  int64_t size = -1;
  int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file at path (links followed); size -1 when there is none.
FileStamp fileStamp(const std::string& path);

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
  FileBody(intptr_t file, std::string path, FileStamp stamp) : file_(file), path_(std::move(path)), stamp_(stamp) {}
  void fail(std::string& err, std::string reason);
  // Whether the open file is still the version stamped.
  bool unchanged() const;
  // One positioned read: the count, or -1 with the reason.
  int64_t readPiece(int64_t offset, char* buf, size_t n, std::string& err);

  const intptr_t file_;  // a descriptor, or a handle on Windows
  const std::string path_;
  const FileStamp stamp_;
  std::atomic<bool> logged_{false};
};

}  // namespace dorvo
