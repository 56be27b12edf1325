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

  EXPECT_FALSE(endProcesses({polite, deaf}, 300ms));  // the deaf one outlived the limit
  EXPECT_EQ(endSignal(polite), SIGTERM);
  EXPECT_EQ(endSignal(deaf), SIGKILL);
}

// Noted processes are held by descriptor: one that ended before they are ended counts as ended,
// and a process that came later under any id is never signalled.
TEST(Processes, NotedProcessesEndOnlyWhatWasNoted) {
  pid_t early = sleeper(false);
  NotedProcesses noted({early});
  EXPECT_EQ(noted.size(), 1u);
  ::kill(early, SIGKILL);
  EXPECT_EQ(endSignal(early), SIGKILL);
  pid_t later = sleeper(false);
  EXPECT_TRUE(noted.end(300ms));
  EXPECT_EQ(::kill(later, 0), 0);  // still there
  ::kill(later, SIGKILL);
  endSignal(later);
  EXPECT_EQ(processExe(::getpid()).empty(), false);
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
