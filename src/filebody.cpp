#include "filebody.h"

#include "log.h"
#include "paths.h"

namespace dorvo {

void FileBody::fail(std::string& err, std::string reason) {
  err = std::move(reason);
  if (!logged_.exchange(true)) logf("read {}: {}", baseName(path_), err);
}

int64_t FileBody::readAt(int64_t offset, char* buf, size_t n, std::string& err) {
  if (offset >= stamp_.size) return 0;
  if (int64_t(n) > stamp_.size - offset) n = size_t(stamp_.size - offset);
  // Written to in place while it is read: what arrives would be neither version.
  if (!unchanged()) {
    fail(err, "changed on disk");
    return -1;
  }
  std::string reason;
  int64_t got = readPiece(offset, buf, n, reason);
  if (got < 0) {
    fail(err, reason);
    return -1;
  }
  // The file ends earlier than when it was opened.
  if (got == 0 && n > 0) {
    fail(err, "changed on disk");
    return -1;
  }
  return got;
}

}  // namespace dorvo
