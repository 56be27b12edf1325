#pragma once
// JSON files written whole through ".tmp", keeping the previous content as ".bak", and the readers
// that fill records from them.
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "timers.h"

namespace dorvo {

using ojson = nlohmann::ordered_json;

// The file form: one space per indentation level, keys in the record's order, and <, > and &
// written as \u003c, \u003e and \u0026 (U+2028 and U+2029 escaped too, so the text is safe in a script).
std::string encodeJSON(const ojson& value);

// Parses JSON text; answers a discarded value when it is not valid JSON.
ojson parseJSON(std::string_view text);

// Decoding of record fields. A value of the wrong type fails the whole decoding; null leaves a
// field as it was.
bool readString(const ojson& v, std::string& out);
bool readBool(const ojson& v, bool& out);
bool readInt(const ojson& v, int64_t& out);
bool readFloat(const ojson& v, double& out);

struct FieldReader {
  std::string_view key;
  std::function<bool(const ojson&)> read;
};

// Fills fields from a JSON object: a key matches its field exactly, else without regard to case;
// keys the record lacks are ignored; later duplicates win. False when v is not an object or a
// field fails.
bool readObject(const ojson& v, std::span<const FieldReader> fields);

// Fills rec from the file, else from the file + ".bak": the first that can be read, is not blank
// and decodes without error. rec keeps its values for keys the file lacks, and is untouched when
// neither counts. decode(json, rec) answers false on a type error.
template <typename R, typename Decode>
bool loadJSON(const std::string& path, R& rec, Decode decode);
bool loadJSONText(const std::string& path, const std::function<bool(const ojson&)>& tryDecode);

template <typename R, typename Decode>
bool loadJSON(const std::string& path, R& rec, Decode decode) {
  return loadJSONText(path, [&](const ojson& j) {
    R candidate = rec;
    if (!decode(j, candidate)) return false;
    rec = std::move(candidate);
    return true;
  });
}

// One JSON file of the application. get produces the current content and takes the owner's lock
// itself. Writes of one file never interleave.
class jsonFile {
 public:
  using Getter = std::function<std::string()>;
  jsonFile(std::string path, Getter get, Timers& timers = systemTimers());
  ~jsonFile();
  jsonFile(const jsonFile&) = delete;
  jsonFile& operator=(const jsonFile&) = delete;

  // Schedules one write after the delay unless one is scheduled already (the first delay counts).
  void SaveSoon(std::chrono::milliseconds delay);
  // Cancels a scheduled write and writes now; failures go to the error log.
  void SaveNow();
  const std::string& path() const { return path_; }

 private:
  // Outlives the file object for a timer that fires while it is being destroyed.
  struct Timer {
    std::mutex mu;
    std::condition_variable idle;
    std::optional<Timers::Id> pending;
    uint64_t generation = 0;
    bool firing = false;
    bool alive = true;
  };
  std::string path_;
  Getter get_;
  Timers& timers_;
  std::shared_ptr<Timer> timer_;
  std::mutex writeMu_;
};

}  // namespace dorvo
