/*
 * Drives the UI thread's task queues by hand through a fake loop. Posted tasks run in any drain,
 * while tasks given to onTop wait until the loop is at its top level, unless they are queued from
 * there. A pass of the loop runs the posted tasks first and then the waiting ones. The tests
 * record the order in one shared list, and a nested() guard stands for a callback during which the
 * top level is not reached.
 */
#include "win/tasks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "fake_backend.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

class WinTasks : public ::testing::Test {
 protected:
  test::FakeUi ui;
  // Refers into ui, so ui has to be declared first.
  Tasks& tasks = ui.tasks;
  std::vector<std::string> ran;
  Task note(std::string name) {
    return {name, [this, name] { ran.push_back(name); }};
  }
};

TEST_F(WinTasks, ATaskPostedByATaskRunsInTheSameDrainAfterTheOthers) {
  tasks.post({"a", [&] {
                ran.push_back("a");
                tasks.post(note("c"));
              }});
  tasks.post(note("b"));
  tasks.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  // One wake for each post, including the one made while the drain was already running.
  EXPECT_EQ(ui.loop.wakes(), 3);
}

TEST_F(WinTasks, TenPostsWakeTenTimesAndTheFirstPassRunsThemAll) {
  for (int i = 0; i < 10; ++i) tasks.post(note(std::to_string(i)));
  EXPECT_EQ(ui.loop.wakes(), 10);
  EXPECT_TRUE(ran.empty());
  ui.pass();
  EXPECT_EQ(ran.size(), 10u);
  for (int i = 0; i < 9; ++i) ui.pass();  // the other wakes find nothing
  EXPECT_EQ(ran.size(), 10u);
}

TEST_F(WinTasks, OnTopWaitsForTheTopLevelNeverForAModalLoop) {
  tasks.onTop(note("top 1"));
  tasks.onTop(note("top 2"));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(tasks.pendingTop(), 2u);
  // The timer is on while top tasks wait and goes off once a pass has run them.
  EXPECT_TRUE(ui.loop.timerOn);

  tasks.post(note("posted"));
  tasks.drain();  // a modal loop runs posted tasks only
  EXPECT_EQ(ran, (std::vector<std::string>{"posted"}));

  ui.pass();
  EXPECT_EQ(ran, (std::vector<std::string>{"posted", "top 1", "top 2"}));
  EXPECT_EQ(tasks.pendingTop(), 0u);
  EXPECT_FALSE(ui.loop.timerOn);
  EXPECT_FALSE(tasks.atTop());
}

TEST_F(WinTasks, OnTopFromAPostedTaskOfAPassRunsAtOnce) {
  ui.atTop([&] {
    tasks.onTop(note("top"));
    ran.push_back("after onTop");
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"top", "after onTop"}));
  EXPECT_FALSE(ui.loop.timerOn);
}

TEST_F(WinTasks, OnTopFromACallbackRunsAfterItReturnsInTheSamePass) {
  ui.atTop([&] {
    {
      auto inCallback = tasks.nested();  // a window procedure, say
      EXPECT_FALSE(tasks.atTop());
      tasks.onTop(note("top"));
      {
        // The inner guard must restore the state it found, not simply set atTop to true.
        auto deeper = tasks.nested();  // nested again: restoring it must not end the callback
      }
      EXPECT_FALSE(tasks.atTop());
      tasks.post(note("posted in callback"));
      ran.push_back("callback returns");
    }
    // Being back at the top level does not start the queued task in the middle of this one; it
    // waits for this task and for the posted one.
    EXPECT_TRUE(tasks.atTop());
    ran.push_back("task returns");
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"callback returns", "task returns", "posted in callback", "top"}));
  EXPECT_EQ(tasks.pendingTop(), 0u);
}

TEST_F(WinTasks, TasksQueuedByTopTasksRunInTheSamePass) {
  tasks.onTop({"first", [&] {
                 ran.push_back("first");
                 // Without this guard onTop would run its task at once instead of queueing it.
                 auto inCallback = tasks.nested();
                 tasks.onTop(note("queued by first"));
                 tasks.post(note("posted by first"));
               }});
  ui.pass();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "posted by first", "queued by first"}));
}

TEST_F(WinTasks, CallRunsAtOnceOnTheUiThreadAndWaitsElsewhere) {
  {
    // Shows that call does not need the top level, only the UI thread.
    auto inCallback = tasks.nested();
    tasks.call(note("inline"));
    EXPECT_EQ(ran, (std::vector<std::string>{"inline"}));
  }

  std::thread::id ranOn;
  bool returned = false;
  std::thread other([&] {
    EXPECT_FALSE(tasks.onUIThread());
    tasks.call({"from other", [&] { ranOn = std::this_thread::get_id(); }});
    returned = true;
  });
  // A pass made before the other thread has posted would find nothing, and the join below would
  // then wait forever.
  ui.loop.waitForWakes(1);
  ui.pass();
  other.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(WinTasks, AFailingTaskLeavesNoStateBehindAndReleasesItsCaller) {
  std::thread other([&] { tasks.call({"fails", [] { throw std::runtime_error("boom"); }}); });
  ui.loop.waitForWakes(1);
  // The exception comes out of the pass on the UI thread, not out of call on the waiting thread.
  EXPECT_THROW(ui.pass(), std::runtime_error);
  other.join();  // the caller was released although the task failed
  EXPECT_FALSE(tasks.atTop());
  EXPECT_EQ(tasks.uiTask(), "");
}

TEST_F(WinTasks, UiTaskNamesTheTaskRunningAndTheTopPassIsStamped) {
  std::vector<std::string> seen;
  tasks.post({"openWindow", [&] { seen.push_back(tasks.uiTask()); }});
  // A task without a name shows as "?", so it can be told from "", which means that no task is
  // running.
  tasks.post({"", [&] { seen.push_back(tasks.uiTask()); }});
  tasks.onTop({"queued", [&] { seen.push_back(tasks.uiTask()); }});
  auto at = Tasks::Clock::time_point(123456789ns);
  tasks.now = [&] { return at; };
  EXPECT_EQ(tasks.uiTask(), "");
  ui.pass();
  EXPECT_EQ(seen, (std::vector<std::string>{"openWindow", "?", "queued"}));
  EXPECT_EQ(tasks.uiTask(), "");
  EXPECT_EQ(tasks.topStarted(), at);
}

}  // namespace
}  // namespace dorvo::win
