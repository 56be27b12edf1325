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
#include <type_traits>
#include <variant>
#include <vector>

#include "timers.h"

namespace dorvo {

using ojson = nlohmann::ordered_json;

// The file form: one space per indentation level, keys in the record's order, and <, > and &
// written as \u003c, \u003e and \u0026 (U+2028 and U+2029 escaped too, so the text is safe in a script).
std::string encodeJSON(const ojson& value);

// Deeper than any file the program writes (the tools value, at most 4096 bytes, nests at most 2048
// levels), and shallow enough for the recursive copying and writing of values.
inline constexpr int kMaxJSONDepth = 4096;

// Parses JSON text; answers a discarded value when it is not valid JSON or nests objects and arrays
// deeper than kMaxJSONDepth (checked on the text first, so no deep value is ever built).
ojson parseJSON(std::string_view text);

// Reads one JSON value into a field: a string, flag, integer (64-bit, no fraction), number, or
// list of integers. A value of the wrong type fails the whole decoding; null leaves a field as it
// was, except a list, which it empties (null items are 0).
template <typename T>
bool readValue(const ojson& v, T& out);

struct FieldReader {
  std::string_view key;
  std::function<bool(const ojson&)> read;
};

// Fills fields from a JSON object: a key matches its field exactly, else without regard to case;
// keys the record lacks are ignored; later duplicates win. False when v is not an object or a
// field fails.
bool readObject(const ojson& v, std::span<const FieldReader> fields);

// A record's field and its JSON key: one table serves writing and reading the record.
template <typename R>
struct Field {
  using Member = std::variant<std::string R::*, bool R::*, int64_t R::*, double R::*, std::vector<int64_t> R::*>;
  std::string_view key;
  Member member;
  bool omitEmpty = false;  // written only when not 0, false, "" or []
};

namespace detail {
template <typename T>
bool isEmpty(const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<int64_t>>) return value.empty();
  else return value == T{};
}
ojson numberJSON(double value);
}  // namespace detail

// Adds the fields to the JSON object in table order. A whole number held as a floating-point value is
// written without a fraction ("pos": 1), as JSON writers do.
template <typename R>
void writeFields(ojson& j, const R& rec, std::span<const Field<R>> fields) {
  for (auto& f : fields) {
    std::visit(
        [&](auto member) {
          const auto& value = rec.*member;
          if (f.omitEmpty && detail::isEmpty(value)) return;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, double>) {
            j[std::string(f.key)] = detail::numberJSON(value);
          } else {
            j[std::string(f.key)] = value;
          }
        },
        f.member);
  }
}

// Readers that fill rec's fields, for readObject (beside readers of fields of other kinds).
template <typename R>
std::vector<FieldReader> fieldReaders(R& rec, std::span<const Field<R>> fields) {
  std::vector<FieldReader> readers;
  readers.reserve(fields.size());
  for (auto& f : fields) {
    readers.push_back({f.key, [&rec, member = f.member](const ojson& v) {
                         return std::visit([&](auto m) { return readValue(v, rec.*m); }, member);
                       }});
  }
  return readers;
}

template <typename R>
bool readFields(const ojson& j, R& rec, std::span<const Field<R>> fields) {
  auto readers = fieldReaders(rec, fields);
  return readObject(j, readers);
}

// Fills rec from the file, else from the file + ".bak": the first that can be read, is not blank,
// parses and decodes without error. rec keeps its values for keys the file lacks, and is untouched
// when neither counts. A file that is there but does not count is logged with what was used instead.
// decode(json, rec) answers false on a type error.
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
  // Cancels a scheduled write and writes now. A failure goes to the error log (once while the same
  // failure repeats) and the write is tried again after kRetryDelay; the file stays as it was.
  void SaveNow();
  const std::string& path() const { return path_; }

  static constexpr std::chrono::seconds kRetryDelay{30};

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
  std::string lastError_;  // under writeMu_
  std::string write();     // under writeMu_; "" or the failure
};

}  // namespace dorvo
