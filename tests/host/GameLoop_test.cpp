// Hook semantics of the per-frame hooks and the lazily created singletons.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/GameLoop.h"
#include "host/Singleton.h"

namespace {

// Appends its name to a list the test owns, so the order of calls can be compared afterwards. A
// bound delegate holds its address, so it must stay alive through each firing that reaches it.
struct Recorder {
  std::vector<std::string>* out;
  std::string name;
  void Run() { out->push_back(name); }
};

class HookSemantics : public ::testing::Test {
protected:
  // The hook is static state of GameLoop. A callback left attached would run in the next test,
  // after the locals it refers to are gone.
  void TearDown() override { hook.Clear(); }

  // Builds a new delegate on every call. Detaching with a fresh one still works because delegates
  // match by target and method, not by identity.
  engine::Delegate<> Of(Recorder& r) { return engine::Delegate<>::Bind(&r, &Recorder::Run); }

  GameLoop::Hook& hook = GameLoop::onUpdate;
  std::vector<std::string> ran;
};

TEST_F(HookSemantics, AttachTwiceRunsTwiceAndDetachRemovesTheLastMatch) {
  Recorder a{&ran, "a"}, b{&ran, "b"};
  hook.Attach(Of(a));
  hook.Attach(Of(b));
  hook.Attach(Of(a));
  hook.Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "a"}));

  ran.clear();
  hook.Detach(Of(a));  // the last "a" goes; the first stays ahead of "b"
  hook.Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));

  ran.clear();
  Recorder absent{&ran, "x"};
  hook.Detach(Of(absent));
  hook.Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
}

TEST_F(HookSemantics, AFiringRunsTheListAsItBegan) {
  Recorder late{&ran, "late"};
  Recorder second{&ran, "second"};
  // The first callback detaches the second and attaches a new one during the firing: the
  // detached one no longer runs, the new one runs from the next firing.
  auto first = engine::Delegate<>::Keyed(&ran, [&] {
    ran.push_back("first");
    hook.Detach(Of(second));
    hook.Attach(Of(late));
  });
  // Must be attached ahead of "second", which would otherwise already have run when it is
  // detached.
  hook.Attach(first);
  hook.Attach(Of(second));
  hook.Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));

  ran.clear();
  hook.Detach(first);
  hook.Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"late"}));
}

TEST_F(HookSemantics, ASelfDetachingCallbackLetsTheFiringFinish) {
  Recorder after{&ran, "after"};
  // Declared before its lambda because the lambda reads it by reference when it runs, and its
  // address also serves as the key.
  engine::Delegate<> self;
  self = engine::Delegate<>::Keyed(&self, [&] {
    ran.push_back("self");
    hook.Detach(self);
  });
  hook.Attach(self);
  hook.Attach(Of(after));
  hook.Fire();
  hook.Fire();
  EXPECT_EQ(ran, (std::vector<std::string>{"self", "after", "after"}));
}

TEST_F(HookSemantics, AnExceptionEndsThatFiringOnly) {
  Recorder after{&ran, "after"};
  bool fail = true;
  hook.Attach(engine::Delegate<>::Keyed(&fail, [&] {
    if (fail) throw std::runtime_error("boom");
  }));
  hook.Attach(Of(after));
  EXPECT_THROW(hook.Fire(), std::runtime_error);
  EXPECT_TRUE(ran.empty());
  // The throw left both callbacks attached, so the next firing runs the same list to its end
  // without attaching again.
  fail = false;
  hook.Fire();
  EXPECT_EQ(ran, std::vector<std::string>{"after"});
}

TEST(BoolHook, PassesItsArgument) {
  std::vector<bool> seen;
  auto cb = engine::Delegate<bool>::Keyed(&seen, [&](bool b) { seen.push_back(b); });
  GameLoop::onApplicationPause.Attach(cb);
  GameLoop::onApplicationPause.Fire(true);
  GameLoop::onApplicationPause.Fire(false);
  // No fixture clears this hook, so the test detaches its own callback, which refers to the local
  // list.
  GameLoop::onApplicationPause.Detach(cb);
  GameLoop::onApplicationPause.Fire(true);
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

struct Counting : Singleton<Counting> {
  static inline int constructed = 0;
  int inits = 0;
  Counting() { ++constructed; }
  void Init() override { ++inits; }
};

TEST(SingletonTest, GetInstanceCreatesOnceAndNeverCallsInit) {
  // The reset comes before the zeroing, so only constructions from here on are counted.
  Counting::ResetForTests();
  Counting::constructed = 0;
  Counting* first = Counting::GetInstance();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Counting::GetInstance(), first);
  EXPECT_EQ(Counting::constructed, 1);
  // Creation leaves Init to the caller, so the count is still 0 here.
  EXPECT_EQ(first->inits, 0);
  first->Init();
  EXPECT_EQ(first->inits, 1);
  EXPECT_FALSE(first->IsDisposed);
  Counting::ResetForTests();
}

}  // namespace
