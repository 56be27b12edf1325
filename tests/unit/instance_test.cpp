#include "win/posix/instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>

#include "fake_win.h"
#include "testutil.h"

namespace dorvo::win {
namespace {

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved_ = old ? old : "";
    hadRuntime_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    hooks().OnInstanceMessage = [this](const std::string& p) {
      std::lock_guard l(mu);
      received.push_back(p);
      onUI.push_back(ui.OnUIThread());
      cv.notify_all();
    };
  }
  void TearDown() override {
    hooks().OnInstanceMessage = nullptr;
    if (hadRuntime_) ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock l(mu);
    cv.wait_for(l, std::chrono::seconds(5), [&] { return received.size() >= n; });
    return received;
  }

  test::FakePlatform ui;
  test::TempDir runtime;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> received;
  std::vector<bool> onUI;

 private:
  std::string saved_;
  bool hadRuntime_ = false;
};

TEST_F(InstanceTest, SecondStartHandsOverItsPayload) {
  EXPECT_FALSE(FindInstance("Dorvo-main", "show"));  // nobody runs yet
  InstanceServer server;
  ASSERT_TRUE(server.start("Dorvo-main"));
  std::string open = "open\x1f/a/one.pdf\x1f/b/دو.pdf\x1f/c/three.pdf";
  EXPECT_TRUE(FindInstance("Dorvo-main", open));
  EXPECT_TRUE(FindInstance("Dorvo-main", "show"));
  EXPECT_FALSE(FindInstance("Dorvo-dev-main", "show"));  // another build's name is another instance
  auto got = waitFor(2);
  EXPECT_EQ(got, (std::vector<std::string>{open, "show"}));
  EXPECT_EQ(onUI, (std::vector<bool>{true, true}));
}

TEST_F(InstanceTest, StaleSocketIsReplaced) {
  {
    InstanceServer first;
    ASSERT_TRUE(first.start("Dorvo-main"));
  }
  // A crashed instance leaves its socket file behind: nobody answers, and a new instance takes it.
  std::string path = instanceSocketPath("Dorvo-main");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_FALSE(FindInstance("Dorvo-main", "show"));
  InstanceServer second;
  ASSERT_TRUE(second.start("Dorvo-main"));
  EXPECT_TRUE(FindInstance("Dorvo-main", "show"));
  EXPECT_EQ(waitFor(1), std::vector<std::string>{"show"});
}

TEST_F(InstanceTest, ForeignTagsAndBrokenSendsDoNothing) {
  InstanceServer server;
  ASSERT_TRUE(server.start("Dorvo-main"));
  std::string path = instanceSocketPath("Dorvo-main");
  auto raw = [&](const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    ::shutdown(fd, SHUT_WR);
    char ack;
    ::recv(fd, &ack, 1, 0);
    ::close(fd);
  };
  auto framed = [](const char* tag, uint32_t len, const std::string& body) {
    return std::string(tag, 4) + std::string(reinterpret_cast<const char*>(&len), 4) + body;
  };
  raw(framed("RNDQ", 4, "show"));                   // another tag
  raw(framed("RNDT", 0, ""));                       // no data
  raw(framed("RNDT", 10, "show"));                  // cut short
  raw(framed("RNDT", 0x7fffffff, "show"));          // absurd length
  raw("RN");                                        // not even a header
  EXPECT_TRUE(FindInstance("Dorvo-main", "show"));  // still serving
  EXPECT_EQ(waitFor(1), std::vector<std::string>{"show"});
}

}  // namespace
}  // namespace dorvo::win
