#pragma once
// Helpers shared by the unit tests: temporary folders, files, and timers moved by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "filebody.h"
#include "timers.h"

namespace dorvo::test {

// A fresh folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    for (;;) {
      auto dir = std::filesystem::temp_directory_path() / ("dorvo-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir)) {
        path_ = dir.generic_string();  // forward slashes on Windows too, as the program's paths
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// An environment lookup over a fixed table, in the form the data folder choice takes.
inline auto envOf(const std::map<std::string, std::string>& vars) {
  return [&vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Every byte of an open document's body, read in pieces as the engine reads it; none when there
// is no body or a read fails.
inline std::optional<std::string> bodyText(const std::shared_ptr<FileBody>& body) {
  if (!body) return std::nullopt;
  std::string out(size_t(body->size()), '\0');
  for (size_t at = 0; at < out.size();) {
    std::string err;
    int64_t got = body->readAt(int64_t(at), out.data() + at, 4096, err);
    if (got <= 0) return std::nullopt;
    at += size_t(got);
  }
  return out;
}

// A path of the program's form (UTF-8) for the standard library, which reads a narrow string in the
// system's code page on Windows.
inline std::filesystem::path fsPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& path, const std::string& text) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out << text;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(fsPath(path)); }

// The messages of an error log without their times, one per line.
inline std::string logMessages(const std::string& path) {
  std::istringstream in(slurp(path));
  std::string out, line;
  while (std::getline(in, line)) {
    auto end = line.find("] ");
    out += (line.starts_with("[") && end != std::string::npos ? line.substr(end + 2) : line) + "\n";
  }
  return out;
}

// JSON arrays nested depth deep: "[[…]]".
inline std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The log line expected for a message in which "$" stands for a path ("" for no line).
inline std::string expectedLogLine(std::string message, const std::string& path) {
  if (message.empty()) return "";
  for (size_t at; (at = message.find('$')) != std::string::npos;) message.replace(at, 1, path);
  return message + "\n";
}

// Timers that fire only when the test moves time forward.
class ManualTimers final : public Timers {
 public:
  Id after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    Id id = next_++;
    queue_.emplace(id, Entry{now_ + delay, std::move(fn)});
    return id;
  }
  void cancel(Id id) override { queue_.erase(id); }

  // Moves the clock forward, firing due timers in time order.
  void advance(std::chrono::milliseconds by) {
    auto until = now_ + by;
    for (;;) {
      auto due = queue_.end();
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->second.at <= until && (due == queue_.end() || it->second.at < due->second.at)) due = it;
      }
      if (due == queue_.end()) break;
      now_ = due->second.at;
      auto fn = std::move(due->second.fn);
      queue_.erase(due);
      fn();
    }
    now_ = until;
  }
  size_t pending() const { return queue_.size(); }

 private:
  struct Entry {
    std::chrono::milliseconds at;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now_{0};
  Id next_ = 1;
  std::map<Id, Entry> queue_;
};

}  // namespace dorvo::test
