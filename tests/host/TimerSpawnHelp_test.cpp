#include "tests/support/engine_world.h"
#include "host/TimerSpawnHelp.h"

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

using TimeManager::TimerSpawnHelp;

namespace {

// Records the ids called on each step.
struct Recorder {
  std::vector<int> calls;
  TimeManager::TimerSpawn::Sender Sender() {
    return [this](int id) { calls.push_back(id); };
  }
};

TEST(TimerSpawnHelp, AdditionTakesEffectAtNextStep) {
  TimerSpawnHelp set;
  Recorder rec;
  set.AddTimer(0, 7, rec.Sender());
  EXPECT_TRUE(set.Timehelp.empty());
  EXPECT_EQ(set.mAddtime.size(), 1u);
  EXPECT_TRUE(rec.calls.empty());

  set.Update(0.1f);  // interval 0: called on the step it becomes active, and every step
  set.Update(0.1f);
  EXPECT_EQ(rec.calls, (std::vector<int>{7, 7}));
  EXPECT_TRUE(set.mAddtime.empty());
}

TEST(TimerSpawnHelp, FirstCallComesWhenDeltasReachInterval) {
  struct Case {
    float interval;
    float delta;
    std::vector<int> stepsCalled;  // 1-based steps on which the timer fires, within 8 steps
  };
  const Case cases[] = {
      {0.05f, 0.02f, {4, 7}},  // counts 0, .02, .04, .06 -> due; reset, then .02, .04, .06
      {0.1f, 0.1f, {2, 3, 4, 5, 6, 7, 8}},  // the calling step's delta counts towards the next call
      {-1.f, 0.5f, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0.3f, 0.f, {}},  // a paused animator passes 0: never due
  };
  for (const Case& c : cases) {
    TimerSpawnHelp set;
    std::vector<int> fired;
    int step = 0;
    set.AddTimer(c.interval, 1, [&](int) { fired.push_back(step); });
    for (step = 1; step <= 8; ++step) set.Update(c.delta);
    EXPECT_EQ(fired, c.stepsCalled) << "interval " << c.interval << " delta " << c.delta;
  }
}

TEST(TimerSpawnHelp, StepWithoutDeltaUsesTheScaledFrameDelta) {
  testsupport::ResetEngine();
  engine::Time::set_timeScale(0.5f);
  TimerSpawnHelp set;
  std::vector<int> frames;
  set.AddTimer(0.5f, 1, [&](int) { frames.push_back(engine::Time::frameCount()); });
  auto token = engine::FrameDriver::AddStage(engine::FrameStage::Animation, [&] { set.Update(); });
  for (int i = 0; i < 10; ++i) engine::FrameDriver::Step(0.25f);  // 0.125 s of game time each
  engine::FrameDriver::RemoveStage(token);
  testsupport::ResetEngine();
  // Counts 0, .125, .25, .375, .5: the fifth step is the first call; then every fourth step.
  EXPECT_EQ(frames, (std::vector<int>{5, 9}));
}

TEST(TimerSpawnHelp, CountIncludesDeltaOfTheCallingStep) {
  TimerSpawnHelp set;
  set.AddTimer(1.f, 3, [](int) {});
  set.Update(0.25f);
  ASSERT_EQ(set.Timehelp.size(), 1u);
  EXPECT_FLOAT_EQ(set.Timehelp[0]->Current, 0.25f);
  set.Update(0.75f);
  set.Update(0.5f);  // due: reset to 0, then 0.5 added
  EXPECT_FLOAT_EQ(set.Timehelp[0]->Current, 0.5f);
}

TEST(TimerSpawnHelp, AddingUnderAnActiveIdReplacesIt) {
  TimerSpawnHelp set;
  Recorder first, second, third;
  set.AddTimer(0, 5, first.Sender());
  set.Update(0.1f);
  auto old = set.Timehelp.at(0);

  set.AddTimer(0, 5, second.Sender());
  set.AddTimer(0, 5, third.Sender());  // same step: only the last stays
  set.Update(0.1f);
  ASSERT_EQ(set.Timehelp.size(), 1u);
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_TRUE(second.calls.empty());
  EXPECT_EQ(third.calls.size(), 1u);
  // A replaced timer leaves the set without being pooled.
  EXPECT_TRUE(set.ObjectPool.empty());
  EXPECT_NE(set.Timehelp[0], old);
}

// A replaced timer leaves the set at the step that replaces it: its callback's captures go
// then, its name reads null, and the slot taken by a later timer gives that timer a name of its
// own.
TEST(TimerSpawnHelp, AReplacedTimerLetsGoOfItsCallbackAndItsNameGoesStale) {
  TimerSpawnHelp set;
  auto capture = std::make_shared<int>(1);
  set.AddTimer(0, 5, [capture](int) {});
  set.Update(0.1f);
  const auto old = set.Timehelp.at(0);
  ASSERT_TRUE(old);
  EXPECT_EQ(capture.use_count(), 2);

  set.AddTimer(0, 5, [](int) {});
  set.Update(0.1f);
  EXPECT_EQ(capture.use_count(), 1) << "the replaced callback is released";
  EXPECT_FALSE(old);
  EXPECT_EQ(old.get(), nullptr);

  set.AddTimer(0, 6, [](int) {});  // may take the freed slot
  set.Update(0.1f);
  ASSERT_EQ(set.Timehelp.size(), 2u);
  EXPECT_NE(set.Timehelp[1], old);
  EXPECT_FALSE(old);
  EXPECT_EQ(set.Timehelp[1]->number, 6);
}

TEST(TimerSpawnHelp, RemovalIsDeferredAndPoolsTheTimer) {
  TimerSpawnHelp set;
  Recorder a, b;
  set.AddTimer(0, 1, a.Sender());
  set.AddTimer(0, 2, b.Sender());
  set.Update(0.1f);
  auto timer1 = set.Timehelp.at(0);

  set.RemoveTimer(1);
  set.RemoveTimer(99);  // no such id: nothing
  EXPECT_EQ(set.mRemove.size(), 1u);
  EXPECT_EQ(set.Timehelp.size(), 2u);  // still active until the next step

  set.Update(0.1f);
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(b.calls.size(), 2u);
  ASSERT_EQ(set.ObjectPool.size(), 1u);
  EXPECT_EQ(set.ObjectPool[0], timer1);
  EXPECT_EQ(timer1->number, 0);
  EXPECT_FALSE(timer1->sender);
  EXPECT_EQ(timer1->interval, 0);
}

TEST(TimerSpawnHelp, RemoveFindsOnlyActiveTimers) {
  TimerSpawnHelp set;
  Recorder rec;
  set.AddTimer(0, 4, rec.Sender());
  set.RemoveTimer(4);  // still queued for addition: not found
  set.Update(0.1f);
  EXPECT_EQ(rec.calls.size(), 1u);
  EXPECT_TRUE(set.ObjectPool.empty());
}

TEST(TimerSpawnHelp, CallbackRemovingItsOwnTimerIsNotCalledAgain) {
  TimerSpawnHelp set;
  int calls = 0;
  set.AddTimer(0, 9, [&](int id) {
    ++calls;
    set.RemoveTimer(id);
  });
  for (int i = 0; i < 5; ++i) set.Update(0.1f);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(set.Timehelp.empty());
  EXPECT_EQ(set.ObjectPool.size(), 1u);
}

TEST(TimerSpawnHelp, RemoveThenAddSameIdInOneStep) {
  TimerSpawnHelp set;
  Recorder oldRec, newRec;
  set.AddTimer(0, 3, oldRec.Sender());
  set.Update(0.1f);
  auto old = set.Timehelp.at(0);

  set.RemoveTimer(3);
  set.AddTimer(0, 3, newRec.Sender());
  set.Update(0.1f);
  ASSERT_EQ(set.Timehelp.size(), 1u);
  EXPECT_EQ(newRec.calls.size(), 1u);
  EXPECT_EQ(oldRec.calls.size(), 1u);
  ASSERT_EQ(set.ObjectPool.size(), 1u);
  EXPECT_EQ(set.ObjectPool[0], old);
}

TEST(TimerSpawnHelp, AddThenRemoveSameIdInOneStepKeepsTheNewTimer) {
  TimerSpawnHelp set;
  Recorder oldRec, newRec;
  set.AddTimer(0, 3, oldRec.Sender());
  set.Update(0.1f);

  set.AddTimer(0, 3, newRec.Sender());
  set.RemoveTimer(3);  // finds the old active one, which the addition drops anyway
  set.Update(0.1f);
  set.Update(0.1f);
  EXPECT_EQ(newRec.calls.size(), 2u);
  EXPECT_EQ(oldRec.calls.size(), 1u);
  EXPECT_EQ(set.Timehelp.size(), 1u);
}

TEST(TimerSpawnHelp, CallbacksMayAddTimersThatStartNextStep) {
  TimerSpawnHelp set;
  std::vector<int> calls;
  set.AddTimer(0, 1, [&](int id) {
    calls.push_back(id);
    if (calls.size() == 1) set.AddTimer(0, 2, [&](int id2) { calls.push_back(id2); });
  });
  set.Update(0.1f);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  set.Update(0.1f);
  EXPECT_EQ(calls, (std::vector<int>{1, 1, 2}));
}

TEST(TimerSpawnHelp, ClearPoolsActiveTimersAndAddReusesFromTheFront) {
  TimerSpawnHelp set;
  Recorder rec;
  set.AddTimer(1, 1, rec.Sender());
  set.AddTimer(1, 2, rec.Sender());
  set.Update(0.1f);
  auto first = set.Timehelp.at(0);
  set.AddTimer(1, 3, rec.Sender());  // queued: Clear leaves it queued

  set.Clear();
  EXPECT_TRUE(set.Timehelp.empty());
  EXPECT_EQ(set.ObjectPool.size(), 2u);
  EXPECT_EQ(set.mAddtime.size(), 1u);
  set.Clear();  // nothing active: the pool holds each timer once
  EXPECT_EQ(set.ObjectPool.size(), 2u);

  set.AddTimer(0, 4, rec.Sender());
  EXPECT_EQ(set.mAddtime.back(), first);
  EXPECT_EQ(set.ObjectPool.size(), 1u);
  EXPECT_EQ(first->number, 4);
  EXPECT_EQ(first->Current, 0);
}

TEST(TimerSpawnHelp, ClearFromACallbackEndsTheStep) {
  TimerSpawnHelp set;
  std::vector<int> calls;
  set.AddTimer(0, 1, [&](int id) {
    calls.push_back(id);
    set.Clear();
  });
  set.AddTimer(0, 2, [&](int id) { calls.push_back(id); });
  set.Update(0.1f);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  set.Update(0.1f);
  EXPECT_EQ(calls, (std::vector<int>{1}));

  // The step after is whole again.
  set.AddTimer(0, 3, [&](int id) { calls.push_back(id); });
  set.AddTimer(0, 4, [&](int id) { calls.push_back(id); });
  set.Update(0.1f);
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
}

TEST(TimerSpawnHelp, ClearAndReuseInsideACallbackIsSafe) {
  // The running callback's timer is pooled by Clear and reused by AddTimer while it runs.
  TimerSpawnHelp set;
  std::vector<int> calls;
  auto big = std::make_shared<std::vector<int>>(64, 1);  // captures large enough to live on the heap
  set.AddTimer(0, 1, [&, big](int id) {
    calls.push_back(id + static_cast<int>(big->size()) - 64);
    set.Clear();
    set.AddTimer(0, 2, [&calls](int id2) { calls.push_back(id2); });
  });
  set.Update(0.5f);
  ASSERT_EQ(set.mAddtime.size(), 1u);
  EXPECT_EQ(set.mAddtime[0]->number, 2);
  EXPECT_EQ(set.mAddtime[0]->Current, 0);  // the reused timer starts from zero
  set.Update(0.5f);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(TimerSpawnHelp, PendingRemovalDoesNotTakeOutATimerReusedAfterClear) {
  TimerSpawnHelp set;
  Recorder oldRec, newRec;
  set.AddTimer(0, 1, oldRec.Sender());
  set.Update(0.1f);
  set.RemoveTimer(1);
  set.Clear();
  set.AddTimer(0, 2, newRec.Sender());  // reuses the timer that was queued for removal
  set.Update(0.1f);
  set.Update(0.1f);
  EXPECT_EQ(newRec.calls, (std::vector<int>{2, 2}));
}

TEST(TimerSpawnHelp, TimerWithoutCallbackThrowsWhenDueAndStopsTheStep) {
  TimerSpawnHelp set;
  Recorder rec;
  set.AddTimer(0.2f, 1, nullptr);
  set.AddTimer(0, 2, rec.Sender());
  EXPECT_NO_THROW(set.Update(0.1f));  // not due yet
  EXPECT_EQ(rec.calls.size(), 1u);
  EXPECT_NO_THROW(set.Update(0.1f));
  EXPECT_THROW(set.Update(0.1f), std::logic_error);
  EXPECT_EQ(rec.calls.size(), 2u);  // the later timer was not ticked on the failing step
}

TEST(TimerSpawnHelp, SteadyAddFireRemoveReusesOneTimer) {
  TimerSpawnHelp set;
  int calls = 0;
  TimeManager::TimerSpawn* seen = nullptr;
  for (int cycle = 0; cycle < 4; ++cycle) {
    set.AddTimer(0, 1, [&](int id) {
      ++calls;
      set.RemoveTimer(id);
    });
    if (cycle > 0) {
      EXPECT_EQ(set.mAddtime[0].get(), seen);
    }
    seen = set.mAddtime[0].get();
    set.Update(0.1f);
    set.Update(0.1f);
  }
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(set.ObjectPool.size(), 1u);
}

TEST(TimerSpawnHelp, CallbackDestroyingTheSetEndsTheStep) {
  auto set = std::make_unique<TimerSpawnHelp>();
  int laterCalls = 0;
  set->AddTimer(0, 1, [&](int) { set.reset(); });
  set->AddTimer(0, 2, [&](int) { ++laterCalls; });
  set->Update(0.1f);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(laterCalls, 0);
}

TEST(TimerSpawnHelp, ARunningCallbackKeepsItsCapturesWhenItsTimerIsReused) {
  // A small callback (stored inside the function object) that reads its captures after Clear and
  // AddTimer handed its own timer a new callback.
  TimerSpawnHelp set;
  std::vector<int> seen;
  int tag = 41;
  set.AddTimer(0, 1, [&set, &seen, tag](int) {
    set.Clear();
    set.AddTimer(0, 2, [&seen](int id) { seen.push_back(id); });
    seen.push_back(tag + 1);
  });
  set.Update(0.1f);
  ASSERT_EQ(set.mAddtime.size(), 1u);
  EXPECT_TRUE(static_cast<bool>(set.mAddtime[0]->sender)) << "the new callback is in place once the call returned";
  set.Update(0.1f);
  EXPECT_EQ(seen, (std::vector<int>{42, 2}));
}

// Senders given by Reset while the timer's own callback runs wait until the call returns: the
// last one given wins, and two timers nested in each other's calls each get their own.
TEST(TimerSpawnHelp, SendersGivenDuringTheirTimersCallTakeEffectAfterIt) {
  std::vector<int> seen;
  TimeManager::TimerSpawn outer, inner;
  inner.Reset(0, 2, [&](int) {
    inner.Reset(0, 20, [&](int id) { seen.push_back(id); });
    seen.push_back(2);
  });
  outer.Reset(0, 1, [&](int) {
    outer.Reset(0, 10, [&](int) { seen.push_back(-1); });
    inner.Update(0.1f);
    outer.Reset(0, 11, [&](int id) { seen.push_back(id); });  // replaces the one given above
    seen.push_back(1);
  });
  outer.Update(0.1f);
  EXPECT_EQ(seen, (std::vector<int>{2, 1}));
  EXPECT_EQ(outer.Current, 0) << "reused during the call: starts from 0";
  outer.Update(0.1f);
  inner.Update(0.1f);
  EXPECT_EQ(seen, (std::vector<int>{2, 1, 11, 20}));
}

TEST(TimerSpawnHelp, ACallbackThatReusesItsTimerAndDestroysTheSetReleasesEveryCallback) {
  auto set = std::make_unique<TimerSpawnHelp>();
  auto capture = std::make_shared<int>(1);
  set->AddTimer(0, 1, [&](int) {
    set->Clear();
    set->AddTimer(0, 2, [capture](int) {});  // reuses the running timer
    set.reset();
  });
  set->Update(0.1f);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(capture.use_count(), 1);
}

// Many ids added, replaced, removed and cleared at random: the active list and the calls match
// the same steps worked out on plain lists of (id, timer) pairs.
TEST(TimerSpawnHelp, RandomAddsAndRemovalsMatchTheListModel) {
  struct Entry {
    int id;
    int timer;  // which AddTimer made it
  };
  std::vector<Entry> active, added;
  std::vector<int> removed;  // timers queued for removal
  TimerSpawnHelp set;
  std::vector<int> calls;
  std::mt19937 rng(12345);
  int made = 0;
  for (int round = 0; round < 400; ++round) {
    const int ops = static_cast<int>(rng() % 12);
    for (int k = 0; k < ops; ++k) {
      const int id = static_cast<int>(rng() % 48);
      const unsigned what = rng() % 100;
      if (what < 55) {
        set.AddTimer(0, id, [&calls](int n) { calls.push_back(n); });
        added.push_back({id, made++});
      } else if (what < 98) {
        set.RemoveTimer(id);
        auto it = std::find_if(active.begin(), active.end(), [id](const Entry& e) { return e.id == id; });
        if (it != active.end()) removed.push_back(it->timer);
      } else {
        set.Clear();
        active.clear();
      }
    }
    // The step: each addition replaces the active timers of its id, then the removals go.
    for (const Entry& e : added) {
      std::erase_if(active, [&e](const Entry& a) { return a.id == e.id; });
      active.push_back(e);
    }
    added.clear();
    for (int timer : removed) std::erase_if(active, [timer](const Entry& a) { return a.timer == timer; });
    removed.clear();
    std::vector<int> expected;
    for (const Entry& e : active) expected.push_back(e.id);

    calls.clear();
    set.Update(0.1f);
    ASSERT_EQ(calls, expected) << "round " << round;
    std::vector<int> numbers;
    for (const auto& t : set.Timehelp) numbers.push_back(t->number);
    ASSERT_EQ(numbers, expected) << "round " << round;
  }
}

TEST(TimerSpawnHelp, AStepEndedByAnExceptionAfterRemovalsLeavesTheActiveListWhole) {
  TimerSpawnHelp set;
  std::vector<int> calls;
  bool fail = false;
  for (int id = 1; id <= 5; ++id) {
    set.AddTimer(0, id, [&](int n) {
      calls.push_back(n);
      if (n == 4 && fail) throw std::runtime_error("callback broke");
    });
  }
  set.Update(0.1f);
  auto numbers = [&set] {
    std::vector<int> out;
    for (const auto& t : set.Timehelp) out.push_back(t ? t->number : -1);
    return out;
  };
  set.RemoveTimer(2);
  fail = true;
  calls.clear();
  EXPECT_THROW(set.Update(0.1f), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4, 5}));

  fail = false;
  set.RemoveTimer(5);
  calls.clear();
  set.Update(0.1f);
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(numbers(), (std::vector<int>{1, 3, 4}));
}

TEST(TimerSpawnHelp, AClearFromACallbackAfterRemovalsPoolsEveryActiveTimerOnce) {
  TimerSpawnHelp set;
  std::vector<int> calls;
  bool clear = false;
  for (int id = 1; id <= 5; ++id) {
    set.AddTimer(0, id, [&](int n) {
      calls.push_back(n);
      if (n == 4 && clear) set.Clear();
    });
  }
  set.Update(0.1f);
  set.RemoveTimer(1);
  set.RemoveTimer(3);
  clear = true;
  calls.clear();
  set.Update(0.1f);  // 1 and 3 go (pooled), then 4 clears the rest: 5 is not ticked
  EXPECT_EQ(calls, (std::vector<int>{2, 4}));
  EXPECT_TRUE(set.Timehelp.empty());
  ASSERT_EQ(set.ObjectPool.size(), 5u);
  std::vector<const TimeManager::TimerSpawn*> pooled;
  for (const auto& t : set.ObjectPool) pooled.push_back(t.get());
  std::sort(pooled.begin(), pooled.end());
  EXPECT_EQ(std::unique(pooled.begin(), pooled.end()), pooled.end());
  EXPECT_EQ(set.ObjectPool[2]->number, 2) << "the cleared timers follow the removed ones, in tick order";
}

}  // namespace
