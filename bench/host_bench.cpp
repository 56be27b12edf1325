// Prints how fast the host answers the page: serving index.html, reading a 200 MB document
// against a plain read of the same file, and a request's round trip through the dispatcher.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "fake_win.h"
#include "resources.h"
#include "testutil.h"

using namespace dorvo;
using Clock = std::chrono::steady_clock;

namespace {

// The best of several runs, in microseconds.
template <typename F>
double bestMicros(int runs, F f) {
  // The start value is larger than a run can take, so the first run replaces it. The minimum keeps
  // delays from other work on the machine out of the result.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  return best;
}

// The buffer is allocated and zero-filled inside the timed call, so the plain figure includes that
// cost.
size_t plainRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  std::string buf(size_t(st.st_size), '\0');
  size_t have = 0;
  // One read may deliver fewer bytes than asked for, so the next goes on where the last ended.
  // Zero (the file is shorter than fstat said) or an error ends the loop with the count so far.
  while (have < buf.size()) {
    ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
    if (n <= 0) break;
    have += size_t(n);
  }
  ::close(fd);
  return have;
}

}  // namespace

int main() {
  test::FakePlatform ui;
  test::TempDir dir;
  test::RecordingEffects fx;
  // Declared after ui and fx, so it is destroyed before them: its destructor waits for tasks that
  // may still use both.
  App app(dir.path(), fx);
  app.registerHandlers();
  test::FakeWindow w;
  std::shared_ptr<View> view;
  ui.onUI([&] { view = app.addView(&w, ""); });

  auto bridge = [&] { return app.bridgeFor("main", true); };
  double index = bestMicros(200, [&] { serveUI("/ui/index.html", bridge, app.docs()); });
  std::printf("serveUI /ui/index.html: %.1f us\n", index);

  std::string big = dir / "big.pdf";
  {
    std::string chunk(1 << 20, 'x');
    // Five bytes replace five, so the chunk stays 1 MiB long and 200 of them make 209,715,200
    // bytes.
    chunk.replace(0, 5, "%PDF-");
    FILE* f = std::fopen(big.c_str(), "wb");
    for (int i = 0; i < 200; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
    std::fclose(f);
  }
  std::string err;
  std::string token = app.docs().openDoc(*view, big, err)["token"];
  plainRead(big);  // warm the page cache for both
  double plain = bestMicros(5, [&] { plainRead(big); });
  // Read in pieces of 1 MiB, as the engine's stream reads ahead.
  double served = bestMicros(5, [&] {
    auto body = serveUI("/doc/" + token, bridge, app.docs()).doc;
    std::string piece(1 << 20, '\0'), err;
    // The offset moves on by what was really delivered, so a short piece leaves no gap.
    for (int64_t at = 0, got; (got = body->readAt(at, piece.data(), piece.size(), err)) > 0;) at += got;
  });
  // The times are in microseconds: a plain value of 50000 prints as 50 ms and 200 / 0.05 = 4000
  // MB/s. A ratio above 1 means serving is slower.
  std::printf("200 MB document: plain read %.0f ms (%.0f MB/s), served in pieces %.0f ms (%.0f MB/s), ratio %.2f\n",
              plain / 1000, 200 / (plain / 1e6), served / 1000, 200 / (served / 1e6), served / plain);

  for (int i = 0; i < 40; ++i) {
    std::string p = dir / ("doc" + std::to_string(i) + ".pdf");
    test::spit(p, "%PDF-1.4");
    app.library().touchRecent(p, "doc.pdf", docID("doc.pdf", i));
  }
  int n = 0;
  double trip = bestMicros(200, [&] {
    // Counted up before use, because a request with id 0 wants no reply.
    ++n;
    std::string text = R"({"i":)" + std::to_string(n) + R"(,"c":"recents:list"})";
    ui.onUI([&] { app.onMessage(view, text); });
    w.web.waitFor(size_t(n));
  });
  std::printf("recents:list round trip with 40 entries: %.1f us\n", trip);
  app.waitIdle();
  ui.settle();
  return 0;
}
