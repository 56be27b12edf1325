#pragma once
// Documents opened under random tokens, and one-use permissions to write a saved copy.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "filebody.h"
#include "jsonfile.h"
#include "store.h"
#include "view.h"

namespace dorvo {

inline constexpr int64_t kMaxDocSize = int64_t(1) << 30;
inline constexpr auto kSaveTokenLife = std::chrono::minutes(10);

// 16 bytes from the system's cryptographic random source as 32 hex digits.
std::string newToken();

struct Upload {
  std::string body;
  std::string type;
  bool handled = false;
};

class Documents {
 public:
  using Clock = std::chrono::steady_clock;
  // recentsOn tells whether openings go into the recent-files list.
  Documents(Library& library, std::function<bool()> recentsOn);

  // The document object for "doc:open", or the error "gone" / "big" in err. order is the
  // request's arrival number: an opening or closing that arrived later and already took effect
  // wins, so this one then answers "gone" and changes nothing.
  ojson openDoc(View& view, const std::string& path, std::string& err, uint64_t order = 0);
  // Forgets the view's document unless a later opening already took effect; the default order
  // (a closing window) always wins. False when it changed nothing for that reason.
  bool releaseDoc(View& view, uint64_t order = UINT64_MAX);
  // An open document's file, opened for reading in pieces; none for an unknown token, or a file
  // that is gone or was changed on disk since the document was opened (logged).
  std::shared_ptr<FileBody> docFile(std::string_view token);
  std::string allowSave(const std::string& path);
  bool isOpenOriginal(const std::string& path);
  // A POST to the app host: handles "/save/TOKEN" with the body of the new PDF, and
  // "/save/TOKEN/DOC" with the part of it that follows the bytes of the open document DOC (the
  // answer "changed" when DOC is gone or changed on disk; the token stays good then).
  Upload receiveUpload(std::string_view path, std::string_view body);

  // The view's document path, read safely from any thread.
  std::string pathOf(const View& view);
  std::string tokenOf(const View& view);

  // Moves the clock, for tests of expiry.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  struct SaveTarget {
    std::string path;
    Clock::time_point expires;
  };
  Library& library_;
  std::function<bool()> recentsOn_;
  std::mutex docsLock_;
  struct OpenDoc {
    std::string path;
    FileStamp stamp;  // the version the page was told about
  };
  std::map<std::string, OpenDoc, std::less<>> docTokens_;
  std::optional<std::string> docBytes(std::string_view token);
  std::map<std::string, SaveTarget, std::less<>> saveTargets_;
};

}  // namespace dorvo
