#pragma once
// One running instance per instance name. The name is held by a lock on NAME.lock for the
// instance's whole life, and the instance listens on the Unix-domain socket NAME.sock beside it, in
// the user's runtime folder. A second start connects, hands over its payload and ends; the running
// instance passes the payload to the OnInstanceMessage hook on the UI thread.
#include <string>
#include <thread>

#include "win/handoff.h"

namespace dorvo::win {

// The socket's path: $XDG_RUNTIME_DIR/NAME.sock, else in a private folder /tmp/dorvo-UID (mode
// 0700); "" when there is no such place. The lock file is the same path with ".lock" for ".sock".
std::string instanceSocketPath(const std::string& name);

// The receiving side. Listens from the moment it holds the name until it is destroyed; connections
// are served side by side, each with a short limit on silence.
class InstanceServer {
 public:
  enum class Claim { Won, Taken, Failed };

  InstanceServer() = default;
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  ~InstanceServer();

  // Takes the name when no other process holds it (Won: this process is the instance and
  // listens); Taken: another process holds it; Failed: no lock or socket can be made here.
  Claim claim(const std::string& name);
  // Payloads go to OnInstanceMessage from now on, those that arrived before first. Until then
  // they are kept, so nothing handed over while the program starts is lost.
  void deliver();
  // Stops listening but keeps the name until destroyed: a start meanwhile waits for this process
  // to end (and to have written its files) before it becomes the instance.
  void stop();

 private:
  void serve();

  int lockFd_ = -1;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string path_;
  std::thread thread_;
  HandoffInbox inbox_;
};

// Hands the payload (at most kMaxPayload bytes) to the running instance of the name; when none
// runs, server claims the name. Two starts at the same moment: exactly one becomes the instance
// and the other hands over to it.
Found FindInstance(const std::string& name, const std::string& payload, InstanceServer& server);

}  // namespace dorvo::win
