#include "jsonfile.h"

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

ojson parseJSON(std::string_view text) { return ojson::parse(text, nullptr, false); }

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
  for (const std::string& candidate : {path, path + ".bak"}) {
    std::string text;
    if (!readFile(candidate, text).empty() || blank(text)) continue;
    ojson j = parseJSON(text);
    if (j.is_discarded()) continue;
    if (tryDecode(j)) return true;
  }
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
  if (timer_->pending) return;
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
  std::lock_guard write(writeMu_);
  std::string bytes;
  try {
    bytes = get_();
  } catch (const std::exception& e) {
    logf("save {}: {}", path_, e.what());
    return;
  }
  mkdirAll(dirOf(path_), 0755);
  std::string tmp = path_ + ".tmp";
  if (std::string err = writeFile(tmp, bytes, 0644, true); !err.empty()) {
    logf("save {}: {}", path_, err);
    return;
  }
  std::string previous;
  if (readFile(path_, previous).empty()) writeFile(path_ + ".bak", previous, 0644);
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    logf("save {}: {}", path_, osError("rename", tmp, errno));
  }
}

}  // namespace dorvo
