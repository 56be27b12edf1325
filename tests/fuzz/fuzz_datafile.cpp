// The data files as the program finds them at start: whatever "settings.json" and "library.json"
// hold, loading gives a record (the file's, or the defaults) that can be used and written again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fileutil.h"
#include "settings.h"
#include "store.h"
#include "fuzz_support.h"

using namespace dorvo;

using fuzz::NoTimers;
using fuzz::folder;

// Deep nesting needs large inputs: unless told otherwise, try inputs up to 1 MiB (libFuzzer's own
// limit would be 4 KiB or the largest seed).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  for (char* a : args) {
    if (std::strncmp(a, "-max_len=", 9) == 0) return 0;
  }
  static char maxLen[] = "-max_len=1048576";
  args.insert(args.begin() + 1, maxLen);
  args.push_back(nullptr);
  *argc = int(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string settingsPath = folder() + "/settings.json";
  writeFile(settingsPath, text, 0644);
  Settings s;
  loadJSON(settingsPath, s, decodeSettings);
  s.sanitize();
  // What is written must read back.
  Settings back;
  if (!decodeSettings(parseJSON(encodeSettings(s)), back)) __builtin_trap();
  mergePatch(settingsJSON(s), s);

  static NoTimers timers;
  std::string libraryPath = folder() + "/library.json";
  writeFile(libraryPath, text, 0644);
  Library library(libraryPath, timers);
  LibraryData lib = library.snapshot();
  if (lib.Recents.size() > kMaxRecents || lib.Docs.size() > kMaxDocStates) __builtin_trap();
  for (auto& [id, d] : lib.Docs) {
    if (d.Marks.size() > kMaxMarks) __builtin_trap();
  }
  library.recentList();
  LibraryData libBack;
  if (!decodeLibrary(parseJSON(encodeJSON(libraryJSON(lib))), libBack)) __builtin_trap();
  return 0;
}
