/*
 * Checks that starts under one name end up as a single instance, with the payloads of the others
 * handed to it over a Unix socket. A server either claims the name or finds it taken; deliver then
 * lets payloads through to the OnInstanceMessage hook on the UI thread. The fixture collects them
 * in received, which the tests wait on. Raw clients write to the same socket directly, to send
 * frames that are broken, slow or never come.
 */
#include "win/posix/instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <latch>

#include "cmdline.h"
#include "fake_win.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

// A client that speaks to the instance's socket byte by byte, as the test wants.
class RawClient {
 public:
  explicit RawClient(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // Success means only that something listens at the path: a Unix socket connects as soon as it
    // is queued, before the other side accepts it.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the test program. A partial write counts as a failure too.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // Closes only the sending half: the instance sees the end of the data, while this side can still
  // watch for its close.
  void endSending() { ::shutdown(fd_, SHUT_WR); }
  // True once the instance has closed the connection (after an answer or without one).
  bool closedWithin(std::chrono::milliseconds limit) {
    char buf[16];
    pollfd p{fd_, POLLIN, 0};
    // The limit starts anew with each wait, so it bounds each silence and not the total time.
    // Received bytes are thrown away; 0 from recv is a close, and an error such as a reset counts
    // as one.
    while (::poll(&p, 1, int(limit.count())) == 1) {
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Builds a frame of four tag bytes, the length in the machine's own byte order, and the body. len
// is not checked against body, so a test can announce 10 bytes and carry 4.
std::string framed(const char* tag, uint32_t len, const std::string& body) {
  return std::string(tag, 4) + std::string(reinterpret_cast<const char*>(&len), 4) + body;
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved_ = old ? old : "";
    // Tells an unset variable from an empty one, so that TearDown can restore either state.
    hadRuntime_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    hooks().OnInstanceMessage = [this](const std::string& p) {
      std::lock_guard l(mu);
      received.push_back(p);
      // Entry i tells whether received[i] arrived on the UI thread.
      onUI.push_back(ui.OnUIThread());
      cv.notify_all();
    };
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
    hooks().OnInstanceMessage = nullptr;
    if (hadRuntime_) ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock l(mu);
    // After 20 seconds this returns what there is, and the comparison in the test then fails.
    cv.wait_for(l, 20s, [&] { return received.size() >= n; });
    return received;
  }
  std::vector<std::string> got() {
    std::lock_guard l(mu);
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
  InstanceServer first;
  EXPECT_EQ(FindInstance("Dorvo-main", "show", first), Found::Instance);  // nobody runs yet
  first.deliver();
  // \x1f separates the parts. A hex escape in C++ runs on through every following hex digit; the
  // slash after it ends it here.
  std::string open = "open\x1f/a/one.pdf\x1f/b/دو.pdf\x1f/c/three.pdf";
  InstanceServer second;
  EXPECT_EQ(FindInstance("Dorvo-main", open, second), Found::HandedOver);
  EXPECT_EQ(FindInstance("Dorvo-main", "show", second), Found::HandedOver);
  InstanceServer dev;  // another build's name is another instance
  EXPECT_EQ(FindInstance("Dorvo-dev-main", "show", dev), Found::Instance);
  // Just the two handed over, in order: the "show" of a start that becomes the instance itself
  // does not arrive here.
  EXPECT_EQ(waitFor(2), (std::vector<std::string>{open, "show"}));
  EXPECT_EQ(onUI, (std::vector<bool>{true, true}));
}

TEST_F(InstanceTest, HandOffsBeforeDeliveryAreKept) {
  InstanceServer first;
  ASSERT_EQ(FindInstance("Dorvo-main", "show", first), Found::Instance);
  for (const char* payload : {"open\x1f/early.pdf", "show"}) {
    InstanceServer other;
    // The sender gets its answer although deliver has not been called, so a second start need not
    // wait for the first to finish starting.
    EXPECT_EQ(FindInstance("Dorvo-main", payload, other), Found::HandedOver);
  }
  EXPECT_TRUE(got().empty());  // the program is still starting
  first.deliver();
  EXPECT_EQ(waitFor(2), (std::vector<std::string>{"open\x1f/early.pdf", "show"}));
}

TEST_F(InstanceTest, StaleSocketIsReplaced) {
  {
    InstanceServer crashed;
    ASSERT_EQ(crashed.claim("Dorvo-main"), InstanceServer::Claim::Won);
  }
  // A crashed instance leaves its socket file (and its lock file) behind: nobody answers, and a
  // new instance takes the name.
  std::string path = instanceSocketPath("Dorvo-main");
  // Binding creates the socket file, and closing the descriptor leaves it there with nobody
  // listening. That bind succeeds also shows that the first server removed its own file, since an
  // existing path would make it fail.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  InstanceServer second;
  EXPECT_EQ(FindInstance("Dorvo-main", "show", second), Found::Instance);
  second.deliver();
  InstanceServer third;
  EXPECT_EQ(FindInstance("Dorvo-main", "show", third), Found::HandedOver);
  EXPECT_EQ(waitFor(1), std::vector<std::string>{"show"});
}

// Thousands of long paths: more than any earlier limit, all of it arrives, and the live instance's
// socket stays where it is whatever another process tries.
TEST_F(InstanceTest, ALongListIsHandedOverWholeAndTheSocketStays) {
  InstanceServer running;
  ASSERT_EQ(FindInstance("Dorvo-main", "show", running), Found::Instance);
  running.deliver();
  std::vector<std::string> files;
  // Each path has at least 8 + 1000 + 1 + 4 = 1013 bytes, so 5000 of them come to over 5,000,000,
  // above the 4,194,304 checked below.
  for (int i = 0; i < 5000; ++i) files.push_back("/home/u/" + std::string(1000, 'x') + std::to_string(i) + ".pdf");
  Handoff big = handoffPayload(files, kMaxPayload);
  ASSERT_EQ(big.left, 0u);
  ASSERT_GT(big.payload.size(), size_t(4) << 20);
  InstanceServer second;
  EXPECT_EQ(FindInstance("Dorvo-main", big.payload, second), Found::HandedOver);
  ASSERT_EQ(waitFor(1).size(), 1u);
  // Compared as a bool, because a failing EXPECT_EQ would print both strings of several megabytes.
  EXPECT_TRUE(got()[0] == big.payload);

  InstanceServer intruder;
  EXPECT_EQ(intruder.claim("Dorvo-main"), InstanceServer::Claim::Taken);
  EXPECT_TRUE(test::exists(instanceSocketPath("Dorvo-main")));
  InstanceServer third;
  EXPECT_EQ(FindInstance("Dorvo-main", "show", third), Found::HandedOver);
  EXPECT_EQ(waitFor(2).size(), 2u);
}

// Starts at the same moment: exactly one becomes the instance and gets every other payload.
TEST_F(InstanceTest, SimultaneousStartsMakeOneInstance) {
  constexpr int kRounds = 20, kStarts = 8;
  for (int round = 0; round < kRounds; ++round) {
    std::string name = "Dorvo-race-" + std::to_string(round);
    InstanceServer servers[kStarts];
    std::vector<std::future<Found>> found;
    std::latch ready(kStarts);
    for (int i = 0; i < kStarts; ++i) {
      // Must be launch::async: a deferred task would run inside get() on this thread and wait at
      // the latch for seven others that have not started.
      found.push_back(std::async(std::launch::async, [&, i] {
        ready.arrive_and_wait();
        return FindInstance(name, "open\x1f/" + std::to_string(round) + "/" + std::to_string(i), servers[i]);
      }));
    }
    int instances = 0;
    for (int i = 0; i < kStarts; ++i) {
      Found f = found[i].get();
      EXPECT_NE(f, Found::NoAnswer);
      if (f == Found::Instance) {
        ++instances;
        // Payloads may have arrived before this: if start 5 wins, the results of 0 to 4 are
        // collected first. The server has to keep those until now.
        servers[i].deliver();
      }
    }
    EXPECT_EQ(instances, 1) << "round " << round;
    // received grows over the rounds with seven payloads each: 7 after the first, 14 after the
    // second, 140 after the last.
    EXPECT_EQ(waitFor(size_t((round + 1) * (kStarts - 1))).size(), size_t((round + 1) * (kStarts - 1)));
  }
}

TEST_F(InstanceTest, ForeignTagsAndBrokenSendsDoNothing) {
  InstanceServer server;
  ASSERT_EQ(server.claim("Dorvo-main"), InstanceServer::Claim::Won);
  server.deliver();
  std::string path = instanceSocketPath("Dorvo-main");
  for (const std::string& bytes : {
           framed("RNDQ", 4, "show"),           // another tag
           framed("RNDT", 0, ""),               // no data
           framed("RNDT", 10, "show"),          // cut short
           framed("RNDT", 0x7fffffff, "show"),  // absurd length
           std::string("RN"),                   // not even a header
       }) {
    RawClient c(path);
    ASSERT_TRUE(c.connected());
    c.send(bytes);
    // Without this the instance could not tell a cut-off frame from a client that is merely slow.
    c.endSending();
    EXPECT_TRUE(c.closedWithin(20s));
  }
  InstanceServer other;
  EXPECT_EQ(FindInstance("Dorvo-main", "show", other), Found::HandedOver);  // still serving
  EXPECT_EQ(waitFor(1), std::vector<std::string>{"show"});
}

// A client that sends slowly, or nothing, holds up nobody; a silent one is let go soon.
TEST_F(InstanceTest, SlowClientsDelayNobody) {
  InstanceServer server;
  ASSERT_EQ(server.claim("Dorvo-main"), InstanceServer::Claim::Won);
  server.deliver();
  std::string path = instanceSocketPath("Dorvo-main");
  RawClient silent(path);
  RawClient slow(path);
  ASSERT_TRUE(silent.connected() && slow.connected());
  // Announces the largest payload but sends one byte; the thread below adds another every 100 ms,
  // so the frame stays unfinished while the next client is served.
  ASSERT_TRUE(slow.send(framed("RNDT", kMaxPayload, "o")));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done && slow.send("p")) std::this_thread::sleep_for(100ms);
  });
  InstanceServer other;
  EXPECT_EQ(FindInstance("Dorvo-main", "open\x1f/a.pdf", other), Found::HandedOver);
  EXPECT_EQ(waitFor(1), std::vector<std::string>{"open\x1f/a.pdf"});
  done = true;
  // Joined before slow and done go out of scope, since the thread uses both by reference.
  trickle.join();
  // This client sent nothing and did not end its side, so the close has to come from the instance.
  EXPECT_TRUE(silent.closedWithin(20s));
}

}  // namespace
}  // namespace dorvo::win
