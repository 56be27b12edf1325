#include "win/posix/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win/win.h"

namespace dorvo::win {
namespace {

constexpr int kTimeoutMs = 5000;

bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

void setTimeouts(int fd) {
  timeval tv{kTimeoutMs / 1000, 0};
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

bool readAll(int fd, void* data, size_t n) {
  auto p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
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

}  // namespace

std::string instanceSocketPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/" + name + ".sock";
  std::string dir = "/tmp/dorvo-" + std::to_string(::getuid());
  if (!privateFolder(dir)) return "";
  return dir + "/" + name + ".sock";
}

bool FindInstance(const std::string& name, const std::string& payload) {
  sockaddr_un addr;
  std::string path = instanceSocketPath(name);
  if (path.empty() || !fillAddress(path, addr) || payload.size() > kMaxPayload) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);  // nobody listens: a stale socket or no instance
    return false;
  }
  setTimeouts(fd);
  uint32_t len = uint32_t(payload.size());
  bool sent = writeAll(fd, kHandoffTag, 4) && writeAll(fd, &len, 4) && writeAll(fd, payload.data(), len);
  char ack = 0;
  if (sent) readAll(fd, &ack, 1);  // like a sent message: wait until the instance took it
  ::close(fd);
  return sent;
}

InstanceServer::~InstanceServer() {
  if (stopPipe_[1] >= 0) {
    char b = 0;
    (void)!::write(stopPipe_[1], &b, 1);
  }
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

bool InstanceServer::start(const std::string& name) {
  sockaddr_un addr;
  path_ = instanceSocketPath(name);
  if (path_.empty() || !fillAddress(path_, addr)) return false;
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  ::unlink(path_.c_str());  // left by an instance that did not end cleanly; FindInstance found nobody
  mode_t old = ::umask(0077);
  bool bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::listen(listenFd_, 8) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void InstanceServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    handle(conn);
    ::close(conn);
  }
}

void InstanceServer::handle(int conn) {
  // Only this user's own processes may hand over files.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) return;
  setTimeouts(conn);
  char tag[4];
  uint32_t len = 0;
  if (!readAll(conn, tag, 4) || !readAll(conn, &len, 4)) return;
  std::string payload;
  bool ours = std::memcmp(tag, kHandoffTag, 4) == 0 && len > 0 && len <= kMaxPayload;
  if (ours) {
    payload.resize(len);
    if (!readAll(conn, payload.data(), len)) return;
    payload.resize(std::strlen(payload.c_str()));  // up to the first NUL, as the text ends there
    if (hooks().OnInstanceMessage) {
      Post({"OnInstanceMessage", [payload] {
              if (hooks().OnInstanceMessage) hooks().OnInstanceMessage(payload);
            }});
    }
  }
  char ack = '1';
  writeAll(conn, &ack, 1);
}

}  // namespace dorvo::win
