#pragma once
// Keeping the display on through whichever of the desktop's services answers. Services are tried
// in order until one holds; the one that held is asked first the next time; when none answers,
// that is logged once. UI thread: the services answer later, on the same thread.
#include <functional>
#include <string>
#include <vector>

namespace dorvo::win {

class DisplayKeeper {
 public:
  struct Service {
    // Asks the service to keep the display on; done(true) once it holds, done(false) when it did
    // not answer or refused.
    std::function<void(std::function<void(bool held)> done)> hold;
    // Ends the hold that succeeded last.
    std::function<void()> release;
  };

  // noneLine: the log line when no service answers.
  DisplayKeeper(std::vector<Service> services, std::string noneLine);

  // The display is wanted on, or no longer.
  void set(bool on);

  // The service holding now, -1 for none.
  int holder() const { return held_; }

 private:
  void settle();
  void ask(size_t i, size_t tried);

  std::vector<Service> services_;
  std::string noneLine_;
  bool want_ = false;
  bool asking_ = false;  // a service has not answered yet
  int held_ = -1;
  size_t first_ = 0;   // the service that held last
  bool told_ = false;  // the log line is written
};

}  // namespace dorvo::win
