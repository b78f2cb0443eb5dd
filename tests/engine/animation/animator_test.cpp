/*
 * Drives an Animator with a small controller parsed from JSON and checks state playback, clip
 * events, parameters, transitions, bad input and state hooks. The fixture puts the animator on a
 * child object together with an EventLog, which receives the clip events, while HookRecorder
 * behaviours write to a journal shared by the whole process. Play changes the reported state at
 * once, but events, transitions and hooks are seen only after FrameDriver::Step, so the tests step
 * frames before reading either record. The recorder type is registered before the controller is
 * parsed and removed after each test.
 */
#include "engine/animation/animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

// Records the clip events of its object as "<function>:<string parameter>".
class EventLog : public ScriptBehaviour {
public:
  std::vector<std::string> events;
  // When set, the receiver throws after it has recorded the event.
  bool throws = false;
  bool OnAnimationEvent(const AnimationEvent& e) override {
    // Returning false tells the animator that nobody took the event, which leads to its "no
    // receiver" warning. The event is not recorded.
    if (e.functionName == "Ignored") return false;
    events.push_back(e.functionName + ":" + e.stringParameter);
    if (throws) throw std::runtime_error("receiver failed");
    return true;
  }
};

// The registry's factory makes the recorders, so their lines go to one shared list; SetUp clears
// it to keep tests apart.
std::vector<std::string>& HookJournal() {
  static std::vector<std::string> j;
  return j;
}

class HookRecorder : public StateMachineBehaviour {
public:
  explicit HookRecorder(std::string tag) : tag_(std::move(tag)) {}
  void OnStateEnter(Animator&, const AnimatorStateInfo&, int) override { HookJournal().push_back(tag_ + ".enter"); }
  void OnStateUpdate(Animator&, const AnimatorStateInfo& info, int) override {
    // Update runs every frame, so the flag limits "cycle" to one line per stay in the state.
    // OnStateExit clears it, and a later stay can report again.
    if (info.normalizedTime > 1.0f && !reported_) {
      reported_ = true;
      HookJournal().push_back(tag_ + ".cycle");
    }
  }
  void OnStateExit(Animator&, const AnimatorStateInfo&, int) override {
    reported_ = false;
    HookJournal().push_back(tag_ + ".exit");
  }

private:
  std::string tag_;
  bool reported_ = false;
};

// Run lists its event at 0.5 before the one at 0, so firing in time order cannot come from the
// order in the file. Only Idle and Attack have recorders. Jump has a length but no clip.
const char* kController = R"({
  "parameters": [{"name": "Speed", "type": "Float", "default": 1.5}, {"name": "Level", "type": "Int"},
                 {"name": "Grounded", "type": "Bool", "default": true}, {"name": "Attack", "type": "Trigger"}],
  "clips": [
    {"name": "Idle", "length": 2, "loop": true},
    {"name": "Run", "length": 1, "loop": true,
     "events": [{"time": 0.5, "functionName": "Step", "stringParameter": "mid"}, {"time": 0, "functionName": "Step", "stringParameter": "start"}]},
    {"name": "Attack", "length": 0.5, "loop": false,
     "events": [{"time": 0.25, "functionName": "Hit"}, {"time": 0.4, "functionName": "Ignored"}]}],
  "layers": [{"name": "Base Layer", "defaultState": "Idle", "states": [
    {"name": "Idle", "clip": "Idle", "behaviours": [{"type": "HookRecorder", "fields": {"tag": "idle"}}],
     "transitions": [{"to": "Attack", "conditions": [{"parameter": "Attack", "mode": "If"}]}]},
    {"name": "Run", "clip": "Run"},
    {"name": "Attack", "clip": "Attack", "behaviours": [{"type": "HookRecorder", "fields": {"tag": "attack"}}],
     "transitions": [{"to": "Idle", "exitTime": 1.0}]},
    {"name": "Jump", "length": 0.5,
     "transitions": [{"to": "Run", "conditions": [{"parameter": "Level", "mode": "Greater", "threshold": 2}]}]}]}]})";

class AnimatorTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    HookJournal().clear();
    // The factory receives the behaviour's "fields" object, from which each recorder takes the tag
    // that prefixes its journal lines.
    StateBehaviourRegistry::Register("HookRecorder", [](const nlohmann::json& f) {
      return std::make_unique<HookRecorder>(f.value("tag", std::string("?")));
    });
    std::string error;
    controller = AnimatorController::FromJson(nlohmann::json::parse(kController), error);
    ASSERT_TRUE(controller) << error;
    root = GameObject::Create("Hero");
    model = GameObject::Create("Model");
    // The animator sits one level below the root, which gives the search through children
    // something to find.
    model->transform()->SetParent(root->transform());
    animator = model->AddComponent<Animator>();
    animator->set_runtimeAnimatorController(controller);
    events = model->AddComponent<EventLog>();
  }
  void TearDown() override {
    StateBehaviourRegistry::Unregister("HookRecorder");
    EngineTest::TearDown();
  }
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) FrameDriver::Step(dt);
  }
  bool In(const char* state) const { return animator->GetCurrentAnimatorStateInfo(0).IsName(state); }

  std::shared_ptr<AnimatorController> controller;
  GameObject* root = nullptr;
  GameObject* model = nullptr;
  Animator* animator = nullptr;
  EventLog* events = nullptr;
};

TEST_F(AnimatorTest, FoundInTheHierarchyStartsInTheDefaultStateAndPlaysByName) {
  EXPECT_EQ(root->GetComponentInChildren<Animator>(), animator);
  EXPECT_TRUE(In("Idle"));
  EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).shortNameHash, StringToHash("Idle"));
  // The full path is the layer's name, a dot and the state's name; the short hash covers the
  // state's name alone.
  EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(0).fullPathHash, StringToHash("Base Layer.Idle"));

  animator->Play("Run");
  EXPECT_TRUE(In("Run"));
  animator->set_speed(2.0f);
  Frames(3);  // 0.3 s × 2 of a 1 s clip
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.6f, 1e-4f);
  ASSERT_EQ(animator->GetCurrentAnimatorClipInfo(0).size(), 1u);
  EXPECT_EQ(animator->GetCurrentAnimatorClipInfo(0)[0].clip->name(), "Run");

  // Playing the current state again starts it over; a start time is honoured.
  animator->Play("Run", 0, 0.25f);
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-6f);

  // A disabled animator keeps its time.
  animator->set_enabled(false);
  Frames(5);
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f, 1e-6f);
  animator->set_enabled(true);
  Frames(1);
  // Speed is still 2, so one frame adds 0.1 × 2 = 0.2 to the 0.25 that was kept. The five disabled
  // frames add nothing.
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.45f, 1e-4f);
}

TEST_F(AnimatorTest, ClipEventsFireOncePerCycleInTimeOrder) {
  struct Case {
    const char* state;
    int frames;  // of 0.1 s
    std::vector<std::string> expected;
  };
  // Run lasts 1 s with events at 0 and 0.5. Four frames reach 0.4 and see only the start; 24
  // frames reach 2.4 and see starts at 0, 1 and 2 and middles at 0.5 and 1.5. No count ends on an
  // event's time, so rounding in the summed steps cannot change the result.
  const Case cases[] = {
      {"Run", 4, {"Step:start"}},
      {"Run", 6, {"Step:start", "Step:mid"}},
      {"Run", 24, {"Step:start", "Step:mid", "Step:start", "Step:mid", "Step:start"}},
      // Not looping: the hit comes once however long the state is held (it leaves for Idle).
      {"Attack", 30, {"Hit:"}},
  };
  for (const Case& c : cases) {
    events->events.clear();
    animator->Play(c.state);
    Frames(c.frames);
    EXPECT_EQ(events->events, c.expected) << c.state << " for " << c.frames << " frames";
  }
  // A big step fires every cycle it crosses, in order.
  events->events.clear();
  animator->Play("Run");
  // From 0 to 2.2 the step crosses 0, 0.5, 1, 1.5 and 2, which gives five events in a single
  // frame.
  Frames(1, 2.2f);
  EXPECT_EQ(events->events, (std::vector<std::string>{"Step:start", "Step:mid", "Step:start", "Step:mid", "Step:start"}));
}

TEST_F(AnimatorTest, EventsWithoutReceiverWarnAndAThrowingReceiverIsLogged) {
  LogCapture log;
  animator->Play("Attack");
  // Five frames cover 0.5 s, enough to pass the Ignored event at 0.4.
  Frames(5);
  EXPECT_TRUE(log.Has(LogType::Warning, "AnimationEvent 'Ignored' on 'Model' has no receiver"));
  events->throws = true;
  animator->Play("Run");
  // Run's event at time 0 fires in the first frame, so one frame is enough to make the receiver
  // throw.
  Frames(1);
  EXPECT_TRUE(log.Has(LogType::Exception, "receiver failed"));
  EXPECT_TRUE(In("Run"));
}

TEST_F(AnimatorTest, ParametersKeepTheirValuesAndTriggersAreConsumedByTransitions) {
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 1.5f);
  EXPECT_TRUE(animator->GetBool("Grounded"));
  animator->SetFloat("Speed", 3.0f);
  animator->SetInteger("Level", 2);
  animator->SetBool("Grounded", false);
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 3.0f);
  EXPECT_EQ(animator->GetInteger("Level"), 2);
  EXPECT_FALSE(animator->GetBool("Grounded"));

  animator->SetTrigger("Attack");
  EXPECT_TRUE(animator->GetTriggerSet("Attack"));
  Frames(1);
  EXPECT_TRUE(In("Attack"));
  // Taking the transition uses the trigger up; otherwise Idle would go straight back to Attack on
  // its return.
  EXPECT_FALSE(animator->GetTriggerSet("Attack"));
  // The state may leave after 1.0 × 0.5 s, that is five frames; the sixth leaves room for
  // rounding.
  Frames(6);  // exit time 1.0 of a 0.5 s clip
  EXPECT_TRUE(In("Idle"));

  animator->Play("Jump");
  Frames(2);
  EXPECT_TRUE(In("Jump"));  // Level 2 is not greater than 2
  animator->SetInteger(StringToHash("Level"), 3);
  Frames(1);
  EXPECT_TRUE(In("Run"));

  animator->SetTrigger("Attack");
  animator->ResetTrigger("Attack");
  EXPECT_FALSE(animator->GetTriggerSet("Attack"));
}

TEST_F(AnimatorTest, BadNamesAndValuesWarnAndChangeNothing) {
  LogCapture log;
  animator->Play("Run");
  animator->Play("Flying");
  animator->Play("Run", 3);
  EXPECT_TRUE(In("Run"));
  EXPECT_TRUE(log.Has(LogType::Warning, "Animator.Play: state 'Flying' not found on layer 0 of 'Model'"));
  // One warning for the unknown state and one for layer 3, since the controller has a single
  // layer.
  EXPECT_EQ(log.Count(LogType::Warning), 2u);

  log.Clear();
  animator->SetFloat("Nope", 1.0f);
  // A parameter answers only to its own type. The mismatched write and the mismatched read below
  // each warn, the read gives 0, and Speed keeps its 1.5; with the unknown name that makes three
  // warnings.
  animator->SetBool("Speed", true);  // a Float parameter
  EXPECT_EQ(animator->GetInteger("Speed"), 0);
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 1.5f);
  EXPECT_EQ(log.Count(LogType::Warning), 3u);

  log.Clear();
  animator->set_speed(std::numeric_limits<float>::quiet_NaN());
  animator->set_speed(std::numeric_limits<float>::infinity());
  // Both values are refused with an error each, so the speed is still the 1 it started with.
  EXPECT_EQ(animator->speed(), 1.0f);
  EXPECT_EQ(log.Count(LogType::Error), 2u);

  // An animator without a controller answers zeros.
  Animator* bare = GameObject::Create("Bare")->AddComponent<Animator>();
  bare->Play("Run");
  EXPECT_EQ(bare->GetCurrentAnimatorStateInfo(0).shortNameHash, 0);
  // A frame must also pass without trouble for an animator that has nothing to play.
  Frames(1);

  std::string error;
  EXPECT_FALSE(AnimatorController::FromJson(nlohmann::json::parse(R"({"clips": [{"name": "A", "length": -1}]})"), error));
  EXPECT_FALSE(error.empty());
  // The transition leads to "B", which no state is called, so the controller is refused when it is
  // read and not when it is played.
  EXPECT_FALSE(AnimatorController::FromJson(
      nlohmann::json::parse(R"({"layers": [{"states": [{"name": "A", "transitions": [{"to": "B"}]}]}]})"), error));
}

TEST_F(AnimatorTest, StateBehavioursHearEntryUpdateAndExit) {
  Frames(1);
  animator->Play("Attack");
  // 0.3 s is short of Attack's 0.5 s, so it is Play that ends the state and neither the exit time
  // nor a "cycle" line comes in between.
  Frames(3);
  animator->Play("Idle");
  Frames(25);  // Idle is 2 s long: one full cycle
  EXPECT_EQ(HookJournal(), (std::vector<std::string>{"idle.enter", "idle.exit", "attack.enter", "attack.exit",
                                                      "idle.enter", "idle.cycle"}));
  // Two plays in one frame: the state in between is neither entered nor left.
  HookJournal().clear();
  animator->Play("Attack");
  animator->Play("Run");
  Frames(1);
  // The hooks run with the frame and not inside Play, so Attack was already replaced when they
  // ran. Run has no recorder and adds no line.
  EXPECT_EQ(HookJournal(), std::vector<std::string>{"idle.exit"});
}

}  // namespace
}  // namespace engine
