/*
 * Keeps two token tables under one lock: one for documents that views have open, one for places
 * where a copy may be saved. Opening a document swaps the view's token, and docFile turns such a
 * token back into a file if it still matches the stamp taken at opening. A save starts with
 * allowSave, whose token receiveUpload spends before it writes the new PDF to a side file and
 * renames that over the target. docsLock_ also guards the token, path and order kept in a View; it
 * is not recursive, so methods that take it must not be called while it is held.
 */
#include "docs.h"


#include <cstdio>
#include <stdexcept>
#include <utility>

#include "crypto.h"
#include "fileutil.h"
#include "log.h"
#include "pagepath.h"
#include "paths.h"
#include "textfmt.h"

namespace dorvo {
namespace {

ojson uploadError(const char* word) { return ojson{{"error", word}}; }

Upload jsonAnswer(const ojson& j) { return {j.dump(), "application/json", true}; }

}  // namespace

std::string newToken() {
  unsigned char bytes[16];
  randomBytes(bytes, sizeof bytes);
  return hexLower(bytes, sizeof bytes);
}

Documents::Documents(Library& library, std::function<bool()> recentsOn)
    : library_(library), recentsOn_(std::move(recentsOn)) {}

ojson Documents::openDoc(View& view, const std::string& rawPath, std::string& err, uint64_t order) {
  std::string path = cleanPath(rawPath);
  // A relative path gets the default stamp, whose size of -1 leads to "gone" just as a missing
  // file does.
  FileStamp stamp = absolutePath(path) ? fileStamp(path) : FileStamp{};
  int64_t size = stamp.size;
  if (size < 0) {
    err = "gone";
    return nullptr;
  }
  if (size > kMaxDocSize) {
    err = "big";
    return nullptr;
  }
  std::string token = newToken();
  {
    std::lock_guard lock(docsLock_);
    // Equal orders pass and only a smaller one loses: after request 7 took effect, request 5
    // changes nothing.
    if (order < view.docOrder) {
      err = "gone";
      return nullptr;
    }
    if (!view.token.empty()) docTokens_.erase(view.token);
    docTokens_[token] = OpenDoc{path, stamp};
    view.token = token;
    view.path = path;
    view.docOrder = order;
  }
  std::string name = baseName(path);
  std::string id = docID(name, size);
  // Paths go to the page (and into the library) in its form; names are only shown.
  std::string shownName = readableText(name);
  if (recentsOn_()) library_.touchRecent(pagePath(path), shownName, id);
  return ojson{{"token", token},
               {"path", pagePath(path)},
               {"name", shownName},
               {"size", size},
               {"id", id},
               {"state", docStateJSON(library_.docState(id))},
               {"folder", pagePath(dirName(path))}};
}

bool Documents::releaseDoc(View& view, uint64_t order) {
  std::lock_guard lock(docsLock_);
  if (order < view.docOrder) return false;
  // With the default order this becomes UINT64_MAX, so an opening with a smaller order that comes
  // late is refused.
  view.docOrder = order;
  if (!view.token.empty()) docTokens_.erase(view.token);
  view.token.clear();
  view.path.clear();
  return true;
}

std::string Documents::pathOf(const View& view) {
  std::lock_guard lock(docsLock_);
  return view.path;
}

std::string Documents::tokenOf(const View& view) {
  std::lock_guard lock(docsLock_);
  return view.token;
}

std::shared_ptr<FileBody> Documents::docFile(std::string_view token) {
  OpenDoc doc;
  {
    std::lock_guard lock(docsLock_);
    auto it = docTokens_.find(token);
    if (it == docTokens_.end()) return nullptr;
    // Copied so that the file is opened without the lock, and a slow disk does not hold up other
    // threads.
    doc = it->second;
  }
  std::string err;
  auto body = FileBody::open(doc.path, doc.stamp, err);
  if (!body) logf("read {}: {}", baseName(doc.path), err);
  return body;
}

std::string Documents::allowSave(const std::string& path) {
  std::string token = newToken();
  std::lock_guard lock(docsLock_);
  auto t = now();
  // Tokens that were never used are dropped here, as nothing else removes them.
  std::erase_if(saveTargets_, [&](const auto& entry) { return entry.second.expires < t; });
  saveTargets_[token] = SaveTarget{path, t + kSaveTokenLife};
  return token;
}

bool Documents::isOpenOriginal(const std::string& path) {
  std::string want = cleanPath(path);
  std::lock_guard lock(docsLock_);
  for (auto& [token, open] : docTokens_) {
    if (samePath(cleanPath(open.path), want)) return true;
  }
  return false;
}

// The open document's bytes, read whole while the file is still the version the page was given.
std::optional<std::string> Documents::docBytes(std::string_view token) {
  std::shared_ptr<FileBody> body = docFile(token);
  if (!body) return std::nullopt;
  std::string bytes(size_t(body->size()), '\0');
  std::string err;
  for (size_t have = 0; have < bytes.size();) {
    int64_t n = body->readAt(int64_t(have), bytes.data() + have, bytes.size() - have, err);
    if (n <= 0) return std::nullopt;  // logged by the body
    have += size_t(n);
  }
  return bytes;
}

Upload Documents::receiveUpload(std::string_view path, std::string_view body) {
  if (!path.starts_with("/save/")) return {};
  std::string_view token = path.substr(6);
  // "/save/TOKEN/DOC": the body follows the bytes of the open document DOC. A document that is gone
  // or changed on disk keeps the token, so that the page can send the whole copy instead.
  std::shared_ptr<FileBody> base;
  if (auto slash = token.find('/'); slash != std::string_view::npos) {
    std::string_view doc = token.substr(slash + 1);
    // "/save/ab/cd" gives the token "ab" and the document "cd".
    token = token.substr(0, slash);
    bool known;
    {
      std::lock_guard lock(docsLock_);
      // Looked up without spending it: an unknown token skips opening the document and ends as
      // "expired" below.
      known = saveTargets_.contains(token);
    }
    if (known && !(base = docFile(doc))) return jsonAnswer(uploadError("changed"));
  }
  std::optional<SaveTarget> target;
  {
    std::lock_guard lock(docsLock_);
    auto it = saveTargets_.find(token);
    if (it != saveTargets_.end()) {
      target = it->second;
      // Taken out under the same lock that found it, so two uploads with one token cannot both
      // write. From here on the token is spent, even if the answer is "bad", "same" or "write".
      saveTargets_.erase(it);
    }
  }
  if (!target || now() > target->expires) return jsonAnswer(uploadError("expired"));
  // The open document was a PDF to pdf.js, which allows bytes before the header.
  bool pdf = base || (body.size() >= 5 && body.starts_with("%PDF-"));
  if (!pdf || (base ? base->size() : 0) + int64_t(body.size()) > kMaxDocSize) return jsonAnswer(uploadError("bad"));
  // A file replaced while it is open here would no longer match its stamp, and docFile would
  // refuse it from then on.
  if (isOpenOriginal(target->path)) return jsonAnswer(uploadError("same"));

  // The document's bytes go through one small buffer: fresh memory for a whole copy costs more
  // than the copy.
  std::string buffer(base ? size_t(1) << 20 : 0, '\0');
  int64_t copied = 0;
  bool bodyGiven = false;
  // A base of 2.5 MiB comes as pieces of 1, 1 and 0.5 MiB when the reads fill the buffer, then the
  // body once, then an empty view that ends the writing.
  auto next = [&](std::string& err) -> std::string_view {
    if (base && copied < base->size()) {
      int64_t n = base->readAt(copied, buffer.data(), buffer.size(), err);
      if (n <= 0) return {};  // the reason is in err
      copied += n;
      return {buffer.data(), size_t(n)};
    }
    return std::exchange(bodyGiven, true) ? std::string_view() : body;
  };
  // The side file lies in the target's own folder, so the rename stays within it, and the target
  // keeps its old content until the new one is complete and flushed.
  std::string part = target->path + ".dorvo-part";
  if (std::string err = writeFileFrom(part, next, 0644, true); !err.empty()) {
    removeFile(part);
    logf("save: {}", err);
    return jsonAnswer(uploadError("write"));
  }
  if (std::string err = replaceFile(part, target->path); !err.empty()) {
    removeFile(part);
    logf("save: {}", err);
    return jsonAnswer(uploadError("write"));
  }
  return jsonAnswer(
      ojson{{"ok", true}, {"path", pagePath(target->path)}, {"name", readableText(baseName(target->path))}});
}

}  // namespace dorvo
