// Steps asked for from inside a step: refused with an error line, the step under way unharmed.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "host/TimerSpawnHelp.h"

using engine::LogCapture;
using engine::LogType;
using TimeManager::TimerSpawn;
using TimeManager::TimerSpawnHelp;

namespace {

constexpr const char* kSetRefused = "TimerSpawnHelp: Update called from a timer callback: ignored";
constexpr const char* kTimerRefused = "TimerSpawn: Update called from the timer's callback: ignored";

TEST(TimerSpawnReentry, AStepFromATimerCallbackIsRefusedAndTheOuterStepGoesOn) {
  struct Case {
    const char* name;
    bool withDelta;  // Update(dt) or Update() with the frame delta
    int nestingTimer;  // the id whose callback steps the set again
  };
  const Case cases[] = {
      {"first timer, with delta", true, 1},
      {"last timer, with delta", true, 3},
      {"middle timer, frame delta", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimerSpawnHelp set;
    std::vector<int> calls;
    for (int id = 1; id <= 3; ++id) {
      set.AddTimer(0, id, [&, id](int n) {
        calls.push_back(n);
        if (id == c.nestingTimer) {
          if (c.withDelta) set.Update(0.1f);
          else set.Update();
        }
      });
    }
    LogCapture log;
    EXPECT_NO_THROW(set.Update(0.1f));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3})) << "every timer ticked once";
    EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{kSetRefused});

    // The next step is an ordinary one (and refuses its own nested step again).
    calls.clear();
    log.Clear();
    EXPECT_NO_THROW(set.Update(0.1f));
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.Count(LogType::Error), 1u);
  }
}

TEST(TimerSpawnReentry, ATimerSteppedFromItsOwnCallbackRefusesAndKeepsItsCallback) {
  TimerSpawn timer;
  int calls = 0;
  timer.Reset(0, 9, [&](int) {
    ++calls;
    timer.Update(0.5f);
  });
  LogCapture log;
  EXPECT_NO_THROW(timer.Update(0.5f));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.Has(LogType::Error, kTimerRefused));
  EXPECT_TRUE(static_cast<bool>(timer.sender));
  EXPECT_NO_THROW(timer.Update(0.5f));
  EXPECT_EQ(calls, 2);
}

// A timer of a set ticked by hand whose callback steps the set: the step meets that timer in its
// callback, refuses it (no second call, no count) and ticks the others.
TEST(TimerSpawnReentry, ASetStepFromAHandTickedTimerRefusesThatTimer) {
  struct Case {
    const char* name;
    float interval;  // of the hand-ticked timer
  };
  const Case cases[] = {
      {"due again within the step", 0.f},
      {"not due within the step", 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimerSpawnHelp set;
    std::vector<int> calls;
    set.AddTimer(c.interval, 1, [&](int n) {
      calls.push_back(n);
      if (calls.size() == 1) set.Update(0.1f);
    });
    set.AddTimer(0, 2, [&](int n) { calls.push_back(n); });
    set.Update(0.f);  // both become active; 2 is called
    calls.clear();
    TimeManager::TimerSpawn* first = set.Timehelp.at(0).get();
    ASSERT_NE(first, nullptr);
    first->Current = c.interval;  // due for the hand tick

    LogCapture log;
    first->Update(0.1f);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(log.Messages(LogType::Error), std::vector<std::string>{kTimerRefused});
    EXPECT_FLOAT_EQ(first->Current, 0.1f) << "counted by its own tick only";

    // The hand tick ended: an ordinary step ticks every timer again, without an error.
    calls.clear();
    log.Clear();
    first->Current = c.interval;
    set.Update(0.1f);
    EXPECT_EQ(calls.front(), 1);
    EXPECT_EQ(log.Count(LogType::Error), 1u) << "only the set's step asked for from 1's callback";
  }
}

TEST(TimerSpawnReentry, AThrowingCallbackEndsTheStepAndTheNextStepRuns) {
  TimerSpawnHelp set;
  bool fail = true;
  int calls = 0;
  set.AddTimer(0, 1, [&](int) {
    ++calls;
    if (fail) throw std::runtime_error("callback broke");
  });
  EXPECT_THROW(set.Update(0.1f), std::runtime_error);
  fail = false;
  LogCapture log;
  set.Update(0.1f);
  EXPECT_EQ(calls, 2) << "the set is not left thinking a step is under way";
  EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST(TimerSpawnReentry, ACallbackThatStepsAndThenDestroysTheSetEndsTheStep) {
  auto set = std::make_unique<TimerSpawnHelp>();
  int later = 0;
  set->AddTimer(0, 1, [&](int) {
    set->Update(0.1f);
    set.reset();
  });
  set->AddTimer(0, 2, [&](int) { ++later; });
  LogCapture log;
  set->Update(0.1f);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(log.Has(LogType::Error, kSetRefused));
}

}  // namespace
