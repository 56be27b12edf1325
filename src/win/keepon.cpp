#include "win/keepon.h"

#include "win/trace.h"

namespace dorvo::win {

DisplayKeeper::DisplayKeeper(std::vector<Service> services, std::string noneLine)
    : services_(std::move(services)), noneLine_(std::move(noneLine)) {}

void DisplayKeeper::set(bool on) {
  want_ = on;
  settle();
}

// One request at a time: whatever changed meanwhile is settled when the answer comes.
void DisplayKeeper::settle() {
  if (asking_) return;
  if (want_ && held_ < 0 && !services_.empty()) {
    ask(first_, 0);
  } else if (!want_ && held_ >= 0) {
    services_[size_t(held_)].release();
    held_ = -1;
  }
}

void DisplayKeeper::ask(size_t i, size_t tried) {
  asking_ = true;
  services_[i].hold([this, i, tried](bool held) {
    asking_ = false;
    if (held) {
      held_ = int(i);
      first_ = i;
      settle();  // lets go at once when it is no longer wanted
      return;
    }
    if (!want_) return;
    if (tried + 1 < services_.size()) return ask((i + 1) % services_.size(), tried + 1);
    if (!told_) {
      told_ = true;
      layerLog("{}", noneLine_);
    }
  });
}

}  // namespace dorvo::win
