// Delegate identity and the firing rules of ActionList when callbacks change the list, free
// subscribers or throw. The test build runs under ASan: a call into a freed subscriber fails it.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "engine/core/delegate.h"
#include "engine/core/object.h"

using engine::ActionList;
using engine::Delegate;
using ::testing::ElementsAre;

namespace {

using Log = std::vector<std::string>;
using Hook = ActionList<>;

// A subscriber that detaches itself when it goes away.
struct Subscriber {
  Subscriber(Hook& h, Log& l, std::string n) : hook(h), log(l), name(std::move(n)) { hook.Attach(this, &Subscriber::Step); }
  ~Subscriber() { hook.Detach(this, &Subscriber::Step); }
  void Step() { log.push_back(name); }
  void Other() { log.push_back(name + ".other"); }
  Hook& hook;
  Log& log;
  std::string name;
};

// An engine object that does not detach: the list has to notice its death itself.
class Entity : public engine::Object {
public:
  explicit Entity(Log& l) : log_(l) {}
  void Step() { log_.push_back(name()); }

private:
  Log& log_;
};

void Free1() {}
void Free2() {}

TEST(DelegateTest, IdentityIsTheTargetNotTheInstance) {
  Log log;
  Hook hook;
  Subscriber a(hook, log, "a"), b(hook, log, "b");
  int key1 = 0, key2 = 0;
  using D = Delegate<>;
  struct Case {
    const char* what;
    D x, y;
    bool equal;
  };
  const Case cases[] = {
      {"same object and method", D::Bind(&a, &Subscriber::Step), D::Bind(&a, &Subscriber::Step), true},
      {"other object", D::Bind(&a, &Subscriber::Step), D::Bind(&b, &Subscriber::Step), false},
      {"other method", D::Bind(&a, &Subscriber::Step), D::Bind(&a, &Subscriber::Other), false},
      {"same function", D::Function(&Free1), D::Function(&Free1), true},
      {"other function", D::Function(&Free1), D::Function(&Free2), false},
      {"same key", D::Keyed(&key1, [] {}), D::Keyed(&key1, [&log] { log.clear(); }), true},
      {"other key", D::Keyed(&key1, [] {}), D::Keyed(&key2, [] {}), false},
      {"member and function", D::Bind(&a, &Subscriber::Step), D::Function(&Free1), false},
      {"empty and empty", D(), D(), true},
      {"empty and member", D(), D::Bind(&a, &Subscriber::Step), false},
      {"null object binds nothing", D::Bind(static_cast<Subscriber*>(nullptr), &Subscriber::Step), D(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.x == c.y, c.equal) << c.what;
    EXPECT_EQ(c.y == c.x, c.equal) << c.what;
  }
}

TEST(DelegateTest, DetachByObjectAndMethodRemovesTheLastMatchOnly) {
  Log log;
  Hook hook;
  Subscriber a(hook, log, "a"), b(hook, log, "b");  // each attached Step once
  hook.Attach(&a, &Subscriber::Other);
  hook.Attach(&a, &Subscriber::Step);
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("a", "b", "a.other", "a"));

  log.clear();
  hook.Detach(&a, &Subscriber::Step);
  hook.Detach(&b, &Subscriber::Other);  // never attached: nothing changes
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("a", "b", "a.other"));
  EXPECT_EQ(hook.Count(), 3u);
}

// Member delegates call what the member pointer would: a virtual method by the object's type at
// call time, a method of a second base class on that base.
struct Base {
  explicit Base(Hook& hook) { hook.Attach(this, &Base::Step); }  // bound before Derived exists
  virtual ~Base() = default;
  virtual void Step() { log->push_back("Base"); }
  Log* log = nullptr;
};
struct Derived : Base {
  Derived(Hook& hook, Log& l) : Base(hook) { log = &l; }
  void Step() override { log->push_back("Derived"); }
};
struct Padding {
  long pad = 0;
};
struct Second {
  void Hit() { log->push_back(tag); }
  Log* log = nullptr;
  std::string tag = "second";
};
struct Both : Padding, Second {};

TEST(DelegateTest, MemberCallsResolveAsThroughTheMemberPointer) {
  Log log;
  Hook hook;
  Derived d(hook, log);
  Both both;
  both.log = &log;
  hook.Attach<Both>(&both, &Both::Hit);  // the pointer adjusts this to Second
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("Derived", "second"));
  hook.Detach<Both>(&both, &Both::Hit);
  hook.Detach(static_cast<Base*>(&d), &Base::Step);
  EXPECT_TRUE(hook.Empty());
}

// An earlier callback of the firing ends a later subscriber in each way it can die.
TEST(DelegateTest, AFiringNeverCallsASubscriberThatDiedDuringIt) {
  struct Case {
    const char* what;
    std::function<void(Hook&, Log&, std::function<void()>& kill)> arrange;
  };
  const Case cases[] = {
      {"freed, detaching in its destructor",
       [](Hook& hook, Log& log, std::function<void()>& kill) {
         auto* b = new Subscriber(hook, log, "b");
         kill = [b] { delete b; };
       }},
      {"engine object freed without detaching",
       [](Hook& hook, Log& log, std::function<void()>& kill) {
         auto b = std::make_shared<Entity>(log);
         b->set_name("b");
         hook.Attach(b.get(), &Entity::Step);
         kill = [b]() mutable { b.reset(); };
       }},
      {"engine object destroyed, memory still held",
       [](Hook& hook, Log& log, std::function<void()>& kill) {
         auto b = std::make_shared<Entity>(log);
         b->set_name("b");
         hook.Attach(b.get(), &Entity::Step);
         kill = [b] { engine::ObjectLifetime::Mark(b.get()); };
       }},
  };
  for (const Case& c : cases) {
    Log log;
    Hook hook;
    std::function<void()> kill;
    bool killed = false;
    hook.Attach(Delegate<>::Keyed(&killed, [&] {
      log.push_back("a");
      if (!std::exchange(killed, true)) kill();
    }));
    c.arrange(hook, log, kill);
    hook.Attach(Delegate<>::Keyed(&log, [&] { log.push_back("c"); }));
    hook.Fire();
    EXPECT_THAT(log, ElementsAre("a", "c")) << c.what;
    hook.Fire();
    EXPECT_THAT(log, ElementsAre("a", "c", "a", "c")) << c.what;
  }
}

TEST(DelegateTest, ReentrantFiringSeesDetachesOfTheInnerFiring) {
  Log log;
  Hook hook;
  Subscriber b(hook, log, "b");
  int depth = 0;
  hook.Detach(&b, &Subscriber::Step);
  hook.Attach(Delegate<>::Keyed(&depth, [&] {
    log.push_back("a" + std::to_string(depth));
    if (depth++ == 0) {
      hook.Fire();  // inner firing runs b, then b goes before the outer firing reaches it
      hook.Detach(&b, &Subscriber::Step);
    }
  }));
  hook.Attach(&b, &Subscriber::Step);
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("a0", "a1", "b"));
  EXPECT_EQ(hook.Count(), 1u);
}

TEST(DelegateTest, ASelfDetachingCallableStaysAliveUntilItReturns) {
  Log log;
  Hook hook;
  int key = 0;
  std::string name = "self";
  // The list holds the only reference to the closure.
  hook.Attach(Delegate<>::Keyed(&key, [&hook, &log, &key, name] {
    hook.Detach(Delegate<>::Keyed(&key, [] {}));
    log.push_back(name);  // the closure's own capture, read after detaching
  }));
  hook.Attach(Delegate<>::Keyed(&log, [&] { log.push_back("next"); }));
  hook.Fire();
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("self", "next", "next"));
}

TEST(DelegateTest, AttachDuringAFiringRunsFromTheNextOne) {
  Log log;
  Hook hook;
  Subscriber late(hook, log, "late");
  hook.Detach(&late, &Subscriber::Step);
  std::string name = "grower";
  bool grown = false;
  hook.Attach(Delegate<>::Keyed(&name, [&, name] {
    if (!grown) {
      grown = true;
      for (int i = 0; i < 64; ++i) hook.Attach(&late, &Subscriber::Step);  // grows the storage
    }
    log.push_back(name);
  }));
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("grower"));
  log.clear();
  hook.Fire();
  EXPECT_EQ(log.size(), 65u);
  EXPECT_EQ(hook.Count(), 65u);
}

TEST(DelegateTest, AnExceptionEndsTheFiringAndReleasesWhatWasDetachedInIt) {
  Log log;
  Hook hook;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  int key = 0;
  auto doomed = Delegate<>::Keyed(&key, [held, &log] { log.push_back("doomed"); });
  held.reset();
  bool fail = true;
  hook.Attach(Delegate<>::Keyed(&fail, [&] {
    log.push_back("thrower");
    if (!fail) return;
    hook.Detach(Delegate<>::Keyed(&key, [] {}));
    throw std::runtime_error("boom");
  }));
  hook.Attach(doomed);
  doomed = {};
  hook.Attach(Delegate<>::Keyed(&log, [&] { log.push_back("after"); }));

  EXPECT_THROW(hook.Fire(), std::runtime_error);
  EXPECT_THAT(log, ElementsAre("thrower"));
  EXPECT_TRUE(watch.expired());  // compacted when the firing unwound
  EXPECT_EQ(hook.Count(), 2u);

  fail = false;
  log.clear();
  hook.Fire();
  hook.Clear();  // outside a firing again: the list empties at once
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("thrower", "after"));
  EXPECT_TRUE(hook.Empty());
}

TEST(DelegateTest, ClearDuringAFiringStopsTheRest) {
  Log log;
  Hook hook;
  std::string after = "a.after";
  hook.Attach(Delegate<>::Keyed(&hook, [&, after] {
    log.push_back("a");
    hook.Clear();
    log.push_back(after);
  }));
  hook.Attach(Delegate<>::Keyed(&log, [&] { log.push_back("b"); }));
  hook.Fire();
  hook.Fire();
  EXPECT_THAT(log, ElementsAre("a", "a.after"));
  EXPECT_TRUE(hook.Empty());
}

TEST(DelegateTest, AListFreedByItsOwnCallbackEndsTheFiring) {
  Log log;
  auto* hook = new Hook;
  std::string name = "a";
  hook->Attach(Delegate<>::Keyed(&log, [&, name] {
    delete hook;
    log.push_back(name);  // the callable outlives its list until the firing ends
  }));
  hook->Attach(Delegate<>::Keyed(&name, [&] { log.push_back("b"); }));
  hook->Fire();
  EXPECT_THAT(log, ElementsAre("a"));
}

TEST(DelegateTest, ACopyHoldsTheLiveEntries) {
  Log log;
  Hook hook;
  Subscriber a(hook, log, "a");
  Subscriber b(hook, log, "b");
  hook.Detach(&a, &Subscriber::Step);
  Hook copy = hook;
  copy.Fire();
  EXPECT_THAT(log, ElementsAre("b"));
  EXPECT_EQ(copy.Count(), 1u);
}

}  // namespace
