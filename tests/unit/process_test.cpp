// Finding, ending and starting processes, as a restart does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "process.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

// A child that sleeps, optionally deaf to SIGTERM.
pid_t sleeper(bool ignoreTerm) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (ignoreTerm) ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  }
  return pid;
}

int endSignal(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(Processes, ChildrenAreFoundAndEnded) {
  pid_t polite = sleeper(false), deaf = sleeper(true);
  std::this_thread::sleep_for(100ms);  // let the deaf one set its signal before it is sent
  auto children = childProcesses(::getpid());
  EXPECT_NE(std::find(children.begin(), children.end(), polite), children.end());
  EXPECT_NE(std::find(children.begin(), children.end(), deaf), children.end());
  EXPECT_EQ(std::find(children.begin(), children.end(), ::getpid()), children.end());

  endProcesses({polite, deaf}, 300ms);
  EXPECT_EQ(endSignal(polite), SIGTERM);
  EXPECT_EQ(endSignal(deaf), SIGKILL);
}

TEST(Processes, StartProgramDoesNotWait) {
  test::TempDir dir;
  std::string mark = dir / "started";
  EXPECT_EQ(startProgram("/bin/sh", {"-c", "sleep 1; echo \"$0\" > '" + mark + "'", "with space"}), "");
  EXPECT_FALSE(test::exists(mark));
  for (int i = 0; i < 100 && test::slurp(mark).empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(test::slurp(mark), "with space\n");
  EXPECT_NE(startProgram(dir / "no-such-program", {}), "");
}

}  // namespace
}  // namespace dorvo
