#include "jsonfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fileutil.h"
#include "log.h"
#include "textfmt.h"

namespace dorvo {
namespace {

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

std::string dirOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool blank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether objects and arrays nest deeper than the limit, counted on the text alone (strings
// skipped): exact for valid JSON, and cheap, so that no deep tree is ever built. Text that is not
// valid JSON fails to parse anyway.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Parses a data file's or a message's text into out; "" when it can be used, else why not (out is
// then discarded).
std::string parseChecked(std::string_view text, ojson& out) {
  out = ojson(ojson::value_t::discarded);
  if (blank(text)) return "blank";
  if (nestsDeeperThan(text, kMaxJSONDepth)) return fmt::format("nested deeper than {} levels", kMaxJSONDepth);
  out = ojson::parse(text, nullptr, false);
  return out.is_discarded() ? "not valid JSON" : "";
}

// "" when the candidate file fills the record, else why not ("missing" when there is no file).
std::string loadCandidate(const std::string& path, const std::function<bool(const ojson&)>& tryDecode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return "missing";
  std::string text;
  if (std::string err = readFile(path, text); !err.empty()) return err;
  ojson j;
  if (std::string problem = parseChecked(text, j); !problem.empty()) return problem;
  return tryDecode(j) ? "" : "a value of the wrong type";
}

}  // namespace

std::string encodeJSON(const ojson& value) {
  // Outside strings JSON has none of these characters, so plain replacement is exact.
  std::string text = value.dump(1, ' ', false, ojson::error_handler_t::replace);
  replaceAll(text, "<", "\\u003c");
  replaceAll(text, ">", "\\u003e");
  replaceAll(text, "&", "\\u0026");
  replaceAll(text, "\u2028", "\\u2028");
  replaceAll(text, "\u2029", "\\u2029");
  return text;
}

ojson parseJSON(std::string_view text) {
  ojson j;
  parseChecked(text, j);
  return j;
}

template <typename T>
bool readValue(const ojson& v, T& out) {
  if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
    if (v.is_null()) {
      out.clear();
      return true;
    }
    if (!v.is_array()) return false;
    std::vector<int64_t> list(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      if (!readValue(v[i], list[i])) return false;
    }
    out = std::move(list);
    return true;
  } else {
    if (v.is_null()) return true;
    bool fits;
    if constexpr (std::is_same_v<T, std::string>) {
      fits = v.is_string();
    } else if constexpr (std::is_same_v<T, bool>) {
      fits = v.is_boolean();
    } else if constexpr (std::is_same_v<T, double>) {
      fits = v.is_number();
    } else {
      static_assert(std::is_same_v<T, int64_t>);
      fits = v.is_number_integer() &&
             (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()));
    }
    if (!fits) return false;
    out = v.get<T>();
    return true;
  }
}

template bool readValue(const ojson&, std::string&);
template bool readValue(const ojson&, bool&);
template bool readValue(const ojson&, int64_t&);
template bool readValue(const ojson&, double&);
template bool readValue(const ojson&, std::vector<int64_t>&);

ojson detail::numberJSON(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 1e15) return int64_t(value);
  return value;
}

bool readObject(const ojson& v, std::span<const FieldReader> fields) {
  if (!v.is_object()) return false;
  for (auto& [key, value] : v.items()) {
    const FieldReader* match = nullptr;
    for (auto& f : fields) {
      if (f.key == key) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (auto& f : fields) {
        if (equalFold(f.key, key)) {
          match = &f;
          break;
        }
      }
    }
    if (match && !match->read(value)) return false;
  }
  return true;
}

bool loadJSONText(const std::string& path, const std::function<bool(const ojson&)>& tryDecode) {
  std::string problems;  // "PATH: why" of each candidate that did not count
  bool anyThere = false;
  for (const std::string& candidate : {path, path + ".bak"}) {
    std::string problem = loadCandidate(candidate, tryDecode);
    if (problem.empty()) {
      if (!problems.empty()) logf("load {}; using {}", problems, candidate);
      return true;
    }
    anyThere = anyThere || problem != "missing";
    if (!problems.empty()) problems += "; ";
    problems += candidate + ": " + problem;
  }
  if (anyThere) logf("load {}; using the defaults", problems);
  return false;
}

jsonFile::jsonFile(std::string path, Getter get, Timers& timers)
    : path_(std::move(path)), get_(std::move(get)), timers_(timers), timer_(std::make_shared<Timer>()) {}

jsonFile::~jsonFile() {
  std::unique_lock lock(timer_->mu);
  timer_->alive = false;
  if (timer_->pending) timers_.cancel(*timer_->pending);
  timer_->pending.reset();
  timer_->idle.wait(lock, [&] { return !timer_->firing; });
}

void jsonFile::SaveSoon(std::chrono::milliseconds delay) {
  std::lock_guard lock(timer_->mu);
  if (timer_->pending || !timer_->alive) return;
  uint64_t generation = ++timer_->generation;
  std::weak_ptr<Timer> weak = timer_;
  timer_->pending = timers_.after(delay, [this, weak, generation] {
    auto t = weak.lock();
    if (!t) return;
    {
      std::lock_guard l(t->mu);
      // A write since then (or the file's end) made this timer stale.
      if (!t->alive || !t->pending || t->generation != generation) return;
      t->pending.reset();
      t->firing = true;
    }
    SaveNow();
    std::lock_guard l(t->mu);
    t->firing = false;
    t->idle.notify_all();
  });
}

void jsonFile::SaveNow() {
  {
    std::lock_guard lock(timer_->mu);
    if (timer_->pending) timers_.cancel(*timer_->pending);
    timer_->pending.reset();
  }
  std::lock_guard lock(writeMu_);
  std::string err = write();
  if (err.empty()) {
    lastError_.clear();
    return;
  }
  if (err != lastError_) logf("save {}: {}", path_, err);
  lastError_ = err;
  SaveSoon(kRetryDelay);
}

std::string jsonFile::write() {
  std::string bytes;
  try {
    bytes = get_();
  } catch (const std::exception& e) {
    return e.what();
  }
  mkdirAll(dirOf(path_), 0755);
  std::string tmp = path_ + ".tmp";
  if (std::string err = writeFile(tmp, bytes, 0644, true); !err.empty()) {
    removeFile(tmp);  // a partial copy only takes room (the disk may be full)
    return err;
  }
  // The backup keeps the last content that reads: a broken file never replaces a good backup.
  std::string previous;
  ojson parsed;
  if (readFile(path_, previous).empty() && parseChecked(previous, parsed).empty()) {
    writeFile(path_ + ".bak", previous, 0644);
  }
  return replaceFile(tmp, path_);
}

}  // namespace dorvo
