/*
 * Passes payloads from other starts to the OnInstanceMessage hook, and turns the outcome of a
 * start's own hand-off into an exit status. Payloads wait in a list until deliver is called and
 * are posted directly from then on.
 */
#include "win/handoff.h"

#include "log.h"
#include "win/win.h"

namespace dorvo::win {

void HandoffInbox::deliver() {
  std::lock_guard lock(mu_);
  delivering_ = true;
  // Posted under the lock, so a payload received meanwhile on another thread queues behind the
  // earlier ones.
  for (std::string& payload : early_) post(std::move(payload));
  early_.clear();
}

void HandoffInbox::received(std::string payload) {
  std::lock_guard lock(mu_);
  if (delivering_) {
    post(std::move(payload));
  } else {
    early_.push_back(std::move(payload));
  }
}

void HandoffInbox::post(std::string payload) {
  Post({"OnInstanceMessage", [payload = std::move(payload)] {
          if (hooks().OnInstanceMessage) hooks().OnInstanceMessage(payload);
        }});
}

std::optional<int> endAfterHandoff(Found found, const std::string& name, size_t files, size_t left) {
  switch (found) {
    case Found::HandedOver:
      if (left > 0) logf("hand-off: {} of {} files left out, the list is longer than {} bytes", left, files, kMaxPayload);
      return 0;
    case Found::NoAnswer:
      logf("hand-off: another Dorvo holds {} but does not answer", name);
      return 1;
    case Found::Instance:
      break;
  }
  return std::nullopt;
}

}  // namespace dorvo::win
