#pragma once
// What every system's single-instance transport shares: the tag a hand-off carries, its size
// limit, what a start learns, and the running instance's side that passes payloads on to the
// OnInstanceMessage hook on the UI thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dorvo::win {

inline constexpr char kHandoffTag[4] = {'R', 'N', 'D', 'T'};
// More than any command line Linux passes (its arguments are limited to 6 MiB).
inline constexpr uint32_t kMaxPayload = 8 << 20;

enum class Found {
  HandedOver,  // a running instance took the payload: this process ends
  Instance,    // this process is the instance (or, when the name cannot be held, runs without it)
  NoAnswer,    // another process holds the name but did not take the payload in time
};

// After a start asked for the running instance: the status this process ends with, or nothing when
// it is the instance itself. `left` files did not fit in the payload of `files`.
std::optional<int> endAfterHandoff(Found found, const std::string& name, size_t files, size_t left);

// Payloads received by the running instance, any thread. Until deliver they are kept, so nothing
// handed over while the program starts is lost; from then on each is posted to the UI thread.
class HandoffInbox {
 public:
  void received(std::string payload);
  // Posts the kept payloads, in the order they came, and every later one.
  void deliver();

 private:
  static void post(std::string payload);

  std::mutex mu_;  // guards the two below
  bool delivering_ = false;
  std::vector<std::string> early_;
};

}  // namespace dorvo::win
