/*
 * Keeps the recent files and the reading state of documents in memory, backed by one JSON file.
 * The Library constructor loads the file, cuts it to the limits and then sets up the saver, whose
 * callback encodes the library as it is when the callback runs. The other methods reach library_
 * under libLock_, and those that change it also call SaveSoon. The two parts meet in the document
 * id: recentList looks up Recent::ID in Docs to add page numbers to the list.
 */
#include "store.h"

#include <fmt/ranges.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "crypto.h"
#include "log.h"
#include "pagepath.h"
#include "paths.h"
#include "textfmt.h"

namespace dorvo {
namespace {

constexpr Field<Recent> kRecentFields[] = {
    {"path", &Recent::Path},
    {"name", &Recent::Name},
    {"id", &Recent::ID},
    {"opened", &Recent::Opened},
};

constexpr Field<DocState> kDocStateFields[] = {
    {"page", &DocState::Page},
    {"pages", &DocState::Pages, true},
    {"pos", &DocState::Pos, true},
    {"marks", &DocState::Marks, true},
    {"seen", &DocState::Seen},
};

// Deletes the states stored longest ago until the limit holds.
void dropOldestStates(std::map<std::string, DocState>& docs) {
  if (docs.size() <= kMaxDocStates) return;
  std::vector<std::pair<int64_t, std::string>> kv;
  kv.reserve(docs.size());
  for (auto& [docId, d] : docs) kv.emplace_back(d.Seen, docId);
  // Pairs sort by Seen first and by id where the times are equal, so the oldest states come first.
  std::sort(kv.begin(), kv.end());
  // kv lists every key once, so each step removes one state and i can't run past its end: three
  // over the limit means three steps.
  for (size_t i = 0; docs.size() > kMaxDocStates; ++i) docs.erase(kv[i].second);
}

// Cuts a library read from its file to the limits; answers what it kept where it cut, for the log.
std::string trimToLimits(LibraryData& lib) {
  std::vector<std::string> kept;
  if (lib.Recents.size() > kMaxRecents) {
    kept.push_back(fmt::format("{} of {} recent files", kMaxRecents, lib.Recents.size()));
    lib.Recents.resize(kMaxRecents);
  }
  if (lib.Docs.size() > kMaxDocStates) {
    kept.push_back(fmt::format("the newest {} of {} reading states", kMaxDocStates, lib.Docs.size()));
    dropOldestStates(lib.Docs);
  }
  // Counted after the states were dropped, so the log covers only documents that remain.
  size_t cutMarks = 0;
  for (auto& [docId, d] : lib.Docs) {
    if (d.Marks.size() <= kMaxMarks) continue;
    d.Marks.resize(kMaxMarks);
    ++cutMarks;
  }
  if (cutMarks) kept.push_back(fmt::format("the first {} bookmarks of {} documents", kMaxMarks, cutMarks));
  // Empty when nothing was cut, which the constructor takes as nothing to log.
  return fmt::format("{}", fmt::join(kept, ", "));
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

ojson docStateJSON(const DocState& d) {
  ojson j = ojson::object();
  writeFields<DocState>(j, d, kDocStateFields);
  return j;
}

bool decodeDocState(const ojson& j, DocState& d) { return readFields<DocState>(j, d, kDocStateFields); }

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ojson libraryJSON(const LibraryData& lib) {
  ojson recents = ojson::array();
  for (auto& r : lib.Recents) {
    ojson& item = recents.emplace_back(ojson::object());
    writeFields<Recent>(item, r, kRecentFields);
  }
  ojson docs = ojson::object();
  for (auto& [id, d] : lib.Docs) docs[id] = docStateJSON(d);
  return ojson{{"recents", recents}, {"docs", docs}};
}

bool decodeLibrary(const ojson& j, LibraryData& lib) {
  const FieldReader fields[] = {
      {"recents",
       [&](const ojson& v) {
         if (v.is_null()) return true;
         if (!v.is_array()) return false;
         // Filled aside and moved in at the end, so one bad entry leaves lib.Recents untouched. A
         // null entry becomes a default Recent.
         std::vector<Recent> list;
         for (auto& item : v) {
           Recent r;
           if (!item.is_null() && !readFields<Recent>(item, r, kRecentFields)) return false;
           list.push_back(std::move(r));
         }
         lib.Recents = std::move(list);
         return true;
       }},
      {"docs",
       [&](const ojson& v) {
         if (v.is_null()) return true;
         if (!v.is_object()) return false;
         for (auto& [id, item] : v.items()) {
           // An id already in lib is read over its present state. Unlike the recent files, states
           // are stored one by one, so those read before a bad entry stay in lib.
           DocState d = lib.Docs.count(id) ? lib.Docs[id] : DocState{};
           if (!item.is_null() && !decodeDocState(item, d)) return false;
           lib.Docs[id] = std::move(d);
         }
         return true;
       }},
  };
  return readObject(j, fields);
}

// The id depends on the name without regard to case and on the size, not on the folder or the
// contents, so a moved file keeps its reading state. The zero byte keeps the two parts apart:
// without it, "a1" with size 2 and "a" with size 12 would both give "a12". The result is 40 hex
// digits, the length saveDocState asks for.
std::string docID(std::string_view name, int64_t size) {
  std::string text = toLower(name);
  text += '\0';
  text += std::to_string(size);
  auto digest = sha1(text);
  return hexLower(digest.data(), digest.size());
}

Library::Library(std::string path, Timers& timers) {
  loadJSON(path, library_, decodeLibrary);
  if (std::string kept = trimToLimits(library_); !kept.empty()) logf("load {}: over the limits; kept {}", path, kept);
  // Made last: path is moved away here, after the load and the log have used it, and the callback
  // then finds a library that is already trimmed.
  libFile_ = std::make_unique<jsonFile>(
      std::move(path),
      [this] {
        std::lock_guard lock(libLock_);
        return encodeJSON(libraryJSON(library_));
      },
      timers);
}

LibraryData Library::snapshot() {
  std::lock_guard lock(libLock_);
  return library_;
}

void Library::touchRecent(const std::string& path, const std::string& name, const std::string& id) {
  std::lock_guard lock(libLock_);
  // The new entry goes first and older ones with the same path are skipped, so opening C in the
  // list A, B, C gives C, A, B. The limit counts the new entry as well.
  std::vector<Recent> list{Recent{path, name, id, nowSeconds()}};
  for (auto& r : library_.Recents) {
    if (list.size() >= kMaxRecents) break;
    if (!samePath(r.Path, path)) list.push_back(r);
  }
  library_.Recents = std::move(list);
  libFile_->SaveSoon(std::chrono::seconds(1));
}

// Takes out only the list entry; the state in Docs stays, so the document's page is still known
// when it is opened again.
void Library::removeRecent(const std::string& path) {
  std::lock_guard lock(libLock_);
  std::erase_if(library_.Recents, [&](const Recent& r) { return samePath(r.Path, path); });
  libFile_->SaveSoon(std::chrono::milliseconds(500));
}

void Library::clearRecents() {
  std::lock_guard lock(libLock_);
  library_.Recents.clear();
  libFile_->SaveSoon(std::chrono::milliseconds(500));
}

ojson Library::recentList() {
  std::vector<Recent> list;
  std::map<std::string, DocState> states;
  {
    // Only copying is done under the lock. The file checks below touch the disk, which can be
    // slow, and would otherwise hold up every other user of the library.
    std::lock_guard lock(libLock_);
    list = library_.Recents;
    for (auto& r : list) {
      auto it = library_.Docs.find(r.ID);
      if (it != library_.Docs.end()) states[r.ID] = it->second;
    }
  }
  ojson out = ojson::array();
  for (auto& r : list) {
    auto it = states.find(r.ID);
    // Page and page count are 0 for a file without a stored state.
    int64_t page = it == states.end() ? 0 : it->second.Page;
    int64_t pages = it == states.end() ? 0 : it->second.Pages;
    out.push_back(ojson{{"path", r.Path},
                        {"name", r.Name},
                        {"id", r.ID},
                        {"page", page},
                        {"pages", pages},
                        {"exists", fileExists(hostPath(r.Path))},
                        {"opened", r.Opened}});
  }
  return out;
}

DocState Library::docState(const std::string& id) {
  std::lock_guard lock(libLock_);
  // Uses find because operator[] would add an empty state for an unknown id.
  auto it = library_.Docs.find(id);
  return it == library_.Docs.end() ? DocState{} : it->second;
}

void Library::saveDocState(const std::string& id, int64_t page, int64_t pages, std::vector<int64_t> marks,
                           int64_t /*seen: the host's clock decides*/, double pos) {
  // Ids from docID are 40 characters long; other lengths are ignored without an error.
  if (id.size() != 40) return;
  if (marks.size() > kMaxMarks) marks.resize(kMaxMarks);
  std::sort(marks.begin(), marks.end());
  std::lock_guard lock(libLock_);
  // Replaces the whole state and stamps it with the current time, which dropOldestStates goes by
  // when the new entry puts the map over its limit.
  library_.Docs[id] = DocState{page, pages, pos, std::move(marks), nowSeconds()};
  dropOldestStates(library_.Docs);
  libFile_->SaveSoon(std::chrono::seconds(2));
}

}  // namespace dorvo
