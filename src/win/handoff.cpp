#include "win/handoff.h"

#include "win/win.h"

namespace dorvo::win {

void HandoffInbox::deliver() {
  std::lock_guard lock(mu_);
  delivering_ = true;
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

}  // namespace dorvo::win
