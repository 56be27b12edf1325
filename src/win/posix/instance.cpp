#include "win/posix/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dorvo::win {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSendLimit = 5s;   // a sender gives up on an instance that takes nothing that long
constexpr auto kQuietLimit = 2s;  // the instance drops a connection that sends nothing that long
constexpr auto kFindLimit = 10s;  // how long a start waits for a holder of the name to answer
constexpr auto kFindRetry = 20ms;
constexpr size_t kMaxConnections = 32;  // more wait in the listening queue
constexpr size_t kHeader = 8;           // the tag, then the payload's length

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

void setTimeouts(int fd) {
  timeval tv{std::chrono::duration_cast<std::chrono::seconds>(kSendLimit).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool writeAll(int fd, const void* data, size_t n) {
  auto p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// A folder only this user can enter; anything else found there is not trusted.
bool privateFolder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
}

// Connects and sends the payload; true once all of it went out. The instance drops a payload
// that arrives only in part, so a failed send may be tried again without doubling it.
bool handOver(const sockaddr_un& addr, const std::string& payload) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  setTimeouts(fd);
  bool sent = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    uint32_t len = uint32_t(payload.size());
    sent = writeAll(fd, kHandoffTag, 4) && writeAll(fd, &len, 4) && writeAll(fd, payload.data(), len);
    char ack = 0;
    // Like a sent message: wait until the instance took it.
    while (sent && ::recv(fd, &ack, 1, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
  return sent;
}

// One connection being read: the header, then the payload.
struct Conn {
  int fd = -1;
  std::string in;
  size_t need = kHeader;
  Clock::time_point quietUntil;
};

enum class Step { More, Answer, Drop };

// Reads what has arrived. Answer: the message is complete (a foreign or empty one holds only the
// header); Drop: the peer went away or sent something that cannot be a hand-off.
Step readFrom(Conn& c) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t r = ::recv(c.fd, buf, std::min(sizeof buf, c.need - c.in.size()), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::More;
    if (r <= 0) return Step::Drop;
    c.in.append(buf, size_t(r));
    c.quietUntil = Clock::now() + kQuietLimit;
    if (c.in.size() < c.need) continue;
    if (c.need > kHeader) return Step::Answer;
    uint32_t len = 0;
    std::memcpy(&len, c.in.data() + 4, 4);
    if (std::memcmp(c.in.data(), kHandoffTag, 4) != 0 || len == 0) return Step::Answer;
    if (len > kMaxPayload) return Step::Drop;
    c.need = kHeader + len;
  }
}

bool sameUser(int conn) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

}  // namespace

std::string instanceSocketPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + name + ".sock";
  std::string dir = "/tmp/dorvo-" + std::to_string(::getuid());
  if (!privateFolder(dir)) return "";
  return dir + "/" + name + ".sock";
}

Found FindInstance(const std::string& name, const std::string& payload, InstanceServer& server) {
  sockaddr_un addr;
  if (!fillAddress(instanceSocketPath(name), addr)) return Found::Instance;  // nowhere to meet
  auto deadline = Clock::now() + kFindLimit;
  for (;;) {
    if (handOver(addr, payload)) return Found::HandedOver;
    // Nobody answered: whoever holds the name is the instance, and only the holder touches the
    // socket. A holder that does not answer yet is starting (or ending); it is asked again.
    if (server.claim(name) != InstanceServer::Claim::Taken) return Found::Instance;
    if (Clock::now() >= deadline) return Found::NoAnswer;
    std::this_thread::sleep_for(kFindRetry);
  }
}

InstanceServer::~InstanceServer() {
  stop();
  if (lockFd_ >= 0) ::close(lockFd_);
}

void InstanceServer::stop() {
  if (thread_.joinable()) {
    char b = 0;
    (void)!::write(stopPipe_[1], &b, 1);
    thread_.join();
  }
  if (listenFd_ >= 0) {
    ::unlink(path_.c_str());  // still ours: the lock is let go only when this object goes
    ::close(listenFd_);
    listenFd_ = -1;
  }
  for (int& fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

InstanceServer::Claim InstanceServer::claim(const std::string& name) {
  if (lockFd_ >= 0) return listenFd_ >= 0 ? Claim::Won : Claim::Failed;
  sockaddr_un addr;
  std::string path = instanceSocketPath(name);
  if (!fillAddress(path, addr)) return Claim::Failed;
  std::string lockPath = path.substr(0, path.size() - 5) + ".lock";
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return Claim::Failed;
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    bool taken = errno == EWOULDBLOCK;
    ::close(lock);
    return taken ? Claim::Taken : Claim::Failed;
  }
  // The name is ours for the process's life (the lock goes with the process, however it ends).
  lockFd_ = lock;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Claim::Failed;
  ::unlink(path.c_str());  // left by an instance that ended without removing it
  mode_t old = ::umask(0077);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, SOMAXCONN) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    if (bound) ::unlink(path.c_str());
    ::close(fd);
    return Claim::Failed;
  }
  listenFd_ = fd;
  path_ = path;
  thread_ = std::thread([this] { serve(); });
  return Claim::Won;
}

void InstanceServer::deliver() { inbox_.deliver(); }

// One thread serves every connection, none waiting for another.
void InstanceServer::serve() {
  std::vector<Conn> conns;
  std::vector<pollfd> fds;
  for (;;) {
    auto now = Clock::now();
    int timeout = -1;
    fds.assign({{stopPipe_[0], POLLIN, 0}, {conns.size() < kMaxConnections ? listenFd_ : -1, POLLIN, 0}});
    for (const Conn& c : conns) {
      fds.push_back({c.fd, POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(c.quietUntil - now).count();
      int ms = int(std::clamp<int64_t>(left, 0, INT_MAX));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;

    now = Clock::now();
    for (size_t i = conns.size(); i-- > 0;) {
      Conn& c = conns[i];
      Step step = fds[2 + i].revents ? readFrom(c) : Step::More;
      if (step == Step::More && now < c.quietUntil) continue;
      if (step == Step::Answer) {
        if (c.in.size() > kHeader) {
          std::string payload = c.in.substr(kHeader);
          payload.resize(std::strlen(payload.c_str()));  // the text ends at a NUL
          inbox_.received(std::move(payload));
        }
        char ack = '1';
        ::send(c.fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      ::close(c.fd);
      conns.erase(conns.begin() + ptrdiff_t(i));
    }

    if (fds[1].revents & POLLIN) {
      for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        // Only this user's own processes may hand over files.
        if (!sameUser(fd)) {
          ::close(fd);
          continue;
        }
        conns.push_back({fd, {}, kHeader, Clock::now() + kQuietLimit});
        if (conns.size() >= kMaxConnections) break;
      }
    }
  }
  for (const Conn& c : conns) ::close(c.fd);
}

}  // namespace dorvo::win
