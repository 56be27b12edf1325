#pragma once
// One running instance per instance name: a Unix-domain socket in the user's runtime folder.
// A second start connects, hands over its payload and ends; the running instance passes the
// payload to the OnInstanceMessage hook on the UI thread.
#include <atomic>
#include <string>
#include <thread>

namespace dorvo::win {

inline constexpr char kHandoffTag[4] = {'R', 'N', 'D', 'T'};
inline constexpr uint32_t kMaxPayload = 1 << 20;

// The socket's path: $XDG_RUNTIME_DIR/NAME.sock, else a private folder /tmp/dorvo-UID (mode 0700).
std::string instanceSocketPath(const std::string& name);

// True when a running instance took the payload; the caller then ends.
bool FindInstance(const std::string& name, const std::string& payload);

// The receiving side; listens from start() until it is destroyed.
class InstanceServer {
 public:
  ~InstanceServer();
  // False when the socket cannot be made (the program then runs without hand-off).
  bool start(const std::string& name);

 private:
  void serve();
  void handle(int conn);
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string path_;
  std::thread thread_;
};

}  // namespace dorvo::win
