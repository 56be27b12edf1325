#pragma once
// The library: recent files and the reading state of each document, kept in "library.json".
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jsonfile.h"

namespace dorvo {

inline constexpr size_t kMaxRecents = 40;
inline constexpr size_t kMaxDocStates = 400;
inline constexpr size_t kMaxMarks = 1000;

struct Recent {
  std::string Path;
  std::string Name;
  std::string ID;
  int64_t Opened = 0;
  bool operator==(const Recent&) const = default;
};

struct DocState {
  int64_t Page = 0;
  int64_t Pages = 0;
  double Pos = 0;
  std::vector<int64_t> Marks;
  int64_t Seen = 0;
  bool operator==(const DocState&) const = default;
};

struct LibraryData {
  std::vector<Recent> Recents;
  std::map<std::string, DocState> Docs;  // sorted by id, as the file keeps them
};

ojson docStateJSON(const DocState& d);
bool decodeDocState(const ojson& j, DocState& d);
ojson libraryJSON(const LibraryData& lib);
bool decodeLibrary(const ojson& j, LibraryData& lib);

// SHA-1 hex of the lower-cased file name, a NUL and the size in decimal.
std::string docID(std::string_view name, int64_t size);

class Library {
 public:
  // Loads "library.json" (or its ".bak") from the path; an unreadable file gives an empty library.
  // A file holding more than the limits is cut to them (logged once); nothing is written yet.
  explicit Library(std::string path, Timers& timers = systemTimers());

  void touchRecent(const std::string& path, const std::string& name, const std::string& id);
  void removeRecent(const std::string& path);
  void clearRecents();
  // The list for the page, with each file's reading progress and whether it still exists.
  ojson recentList();
  DocState docState(const std::string& id);
  void saveDocState(const std::string& id, int64_t page, int64_t pages, std::vector<int64_t> marks,
                    int64_t seen, double pos);

  jsonFile& file() { return *libFile_; }
  LibraryData snapshot();

 private:
  std::mutex libLock_;
  LibraryData library_;
  std::unique_ptr<jsonFile> libFile_;
};

int64_t nowSeconds();

}  // namespace dorvo
