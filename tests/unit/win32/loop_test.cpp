// The Win32 UI loop under a real message queue: tasks from other threads, modal loops inside a
// task, and posts after the loop has ended.
#include "win/win32/loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace dorvo::win::win32 {
namespace {

// Ends the calling thread's loop with -2 should the test hang.
class Guard {
 public:
  Guard() : ui_(GetCurrentThreadId()), thread_([this] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, 60s, [this] { return done_; })) PostThreadMessageW(ui_, WM_QUIT, WPARAM(-2), 0);
    }) {}
  ~Guard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  DWORD ui_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Dispatches messages, as a dialog's loop would, until the condition holds for the last one.
template <typename F>
void modalLoopUntil(F done) {
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (done(msg)) return;
  }
}

TEST(Win32Loop, TasksFromOtherThreadsRunOnTheUIThreadInOrder) {
  Loop loop;
  Tasks tasks(loop);
  loop.serve(tasks);
  Guard guard;
  const auto ui = std::this_thread::get_id();
  std::vector<int> ran;
  std::atomic<int> elsewhere{0};
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) {
      tasks.post({"count", [&, i] {
                           if (std::this_thread::get_id() != ui) ++elsewhere;
                           ran.push_back(i);
                         }});
    }
    // call returns once its task has run, after every task posted before it.
    size_t seen = 0;
    tasks.call({"look", [&] { seen = ran.size(); }});
    EXPECT_EQ(seen, 200u);
    tasks.post({"end", [&] { loop.quit(7); }});
  });
  EXPECT_EQ(loop.run(), 7);
  other.join();
  std::vector<int> want(200);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(ran, want);
  EXPECT_EQ(elsewhere, 0);
}

// Inside a modal loop, posted tasks run but those waiting for the top level wait until the task
// that opened the modal loop has returned, also while the top timer ticks.
TEST(Win32Loop, AModalLoopRunsPostedTasksAndTopTasksWaitForTheTop) {
  Loop loop;
  Tasks tasks(loop);
  loop.serve(tasks);
  Guard guard;
  std::vector<std::string> journal;
  tasks.post({"dialog", [&] {
                       {
                         auto inProcedure = tasks.nested();
                         tasks.onTop({"top", [&] {
                                               journal.push_back("top");
                                               loop.quit(0);
                                             }});
                       }
                       journal.push_back("dialog opens");
                       bool answered = false;
                       std::thread other([&] {
                         tasks.post({"answer", [&] {
                                              journal.push_back("answer");
                                              answered = true;
                                            }});
                       });
                       modalLoopUntil([&](const MSG&) { return answered; });
                       other.join();
                       UINT_PTR closes = SetTimer(nullptr, 0, 200, nullptr);  // several ticks of the top timer
                       modalLoopUntil([&](const MSG& msg) { return msg.message == WM_TIMER && msg.wParam == closes; });
                       KillTimer(nullptr, closes);
                       journal.push_back("dialog closes");
                     }});
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(journal, (std::vector<std::string>{"dialog opens", "answer", "dialog closes", "top"}));
}

TEST(Win32Loop, PostingAfterTheLoopEndedIsHarmless) {
  std::atomic<int> ran{0};
  {
    Loop loop;
    Tasks tasks(loop);
    loop.serve(tasks);
    Guard guard;
    tasks.post({"end", [&] { loop.quit(0); }});
    EXPECT_EQ(loop.run(), 0);
    std::thread late([&] {
      for (int i = 0; i < 10; ++i) tasks.post({"late", [&] { ++ran; }});
    });
    late.join();
  }
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace dorvo::win::win32
