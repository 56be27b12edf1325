// Keeping the display on through whichever desktop service answers.
#include "win/keepon.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace dorvo::win {
namespace {

using Journal = std::vector<std::string>;

// Two services whose answers the test gives by hand, in the order they were asked.
struct Services {
  Journal journal;
  std::vector<std::pair<int, std::function<void(bool)>>> asked;
  test::LogCapture logs;
  DisplayKeeper keeper{{service(0), service(1)}, "display: none answers"};

  DisplayKeeper::Service service(int i) {
    return {[this, i](std::function<void(bool)> done) {
              journal.push_back("ask " + std::to_string(i));
              asked.emplace_back(i, std::move(done));
            },
            [this, i] { journal.push_back("release " + std::to_string(i)); }};
  }
  // The oldest unanswered request gets its answer.
  void answer(bool held) {
    ASSERT_FALSE(asked.empty());
    auto done = std::move(asked.front().second);
    asked.erase(asked.begin());
    done(held);
  }
};

TEST(DisplayKeeper, TheFirstServiceThatAnswersHoldsAndIsAskedFirstNextTime) {
  struct Case {
    const char* label;
    std::vector<bool> answers;  // to the requests of the first "on", in order
    int holder;
    Journal journal;  // after on, the answers, off, on again
    size_t logLines;
  } cases[] = {
      {"the screen saver answers", {true}, 0, {"ask 0", "release 0", "ask 0"}, 0},
      {"only the portal answers", {false, true}, 1, {"ask 0", "ask 1", "release 1", "ask 1"}, 0},
      {"neither answers", {false, false}, -1, {"ask 0", "ask 1", "ask 0"}, 1},
  };
  for (auto& c : cases) {
    Services s;
    s.keeper.set(true);
    for (bool held : c.answers) s.answer(held);
    EXPECT_EQ(s.keeper.holder(), c.holder) << c.label;
    s.keeper.set(false);
    s.keeper.set(true);
    EXPECT_EQ(s.journal, c.journal) << c.label;
    EXPECT_EQ(s.logs.lines.size(), c.logLines) << c.label;
  }
}

TEST(DisplayKeeper, NeitherAnsweringIsLoggedOnceOnly) {
  Services s;
  for (int round = 0; round < 3; ++round) {
    s.keeper.set(true);
    s.answer(false);
    s.answer(false);
    s.keeper.set(false);
  }
  EXPECT_EQ(s.logs.lines, Journal{"display: none answers"});
  EXPECT_EQ(s.keeper.holder(), -1);
}

TEST(DisplayKeeper, ChangesWhileAServiceIsAskedAreSettledByItsAnswer) {
  {
    Services s;  // off before the hold arrives: let go at once
    s.keeper.set(true);
    s.keeper.set(false);
    s.answer(true);
    EXPECT_EQ(s.journal, (Journal{"ask 0", "release 0"}));
    EXPECT_EQ(s.keeper.holder(), -1);
  }
  {
    Services s;  // off, on again: still one request, and the hold stays
    s.keeper.set(true);
    s.keeper.set(false);
    s.keeper.set(true);
    s.answer(true);
    EXPECT_EQ(s.journal, (Journal{"ask 0"}));
    EXPECT_EQ(s.keeper.holder(), 0);
  }
  {
    Services s;  // off while the first refuses: the second is not asked, nothing is logged
    s.keeper.set(true);
    s.keeper.set(false);
    s.answer(false);
    EXPECT_EQ(s.journal, (Journal{"ask 0"}));
    EXPECT_TRUE(s.logs.lines.empty());
  }
}

}  // namespace
}  // namespace dorvo::win
