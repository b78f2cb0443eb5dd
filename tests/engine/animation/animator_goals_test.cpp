// The animator's interrupted-state hook, inverse-kinematics goals and root motion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

// The controller creates the behaviours through the registry, so the tests hold no pointer to them
// and read this shared journal instead. SetUp empties it.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

class Watch : public StateMachineBehaviour {
public:
  void OnStateEnter(Animator&, const AnimatorStateInfo&, int) override { Calls().push_back("enter"); }
  void OnStateExit(Animator&, const AnimatorStateInfo&, int) override { Calls().push_back("exit"); }
  void OnStateInterrupted(Animator&, const AnimatorStateInfo&, int) override { Calls().push_back("interrupted"); }
};

const char* kController = R"({
  "parameters": [{"name": "Go", "type": "Trigger"}],
  "layers": [{"name": "Base Layer", "defaultState": "Stand", "states": [
    {"name": "Stand", "length": 1, "loop": true, "behaviours": [{"type": "Watch"}],
     "transitions": [{"to": "Walk", "conditions": [{"parameter": "Go", "mode": "If"}]}]},
    {"name": "Walk", "length": 1, "loop": true, "speed": 2, "rootMotion": [0, 0, 1.5]}]}]})";

class AnimatorGoalsTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Calls().clear();
    // Registered before the controller is parsed and assigned, so the name "Watch" is known by the
    // time a behaviour is needed.
    StateBehaviourRegistry::Register("Watch", [](const nlohmann::json&) { return std::make_unique<Watch>(); });
    std::string error;
    auto controller = AnimatorController::FromJson(nlohmann::json::parse(kController), error);
    ASSERT_TRUE(controller) << error;
    model = GameObject::Create("Model");
    animator = model->AddComponent<Animator>();
    animator->set_runtimeAnimatorController(controller);
  }
  void TearDown() override {
    StateBehaviourRegistry::Unregister("Watch");
    EngineTest::TearDown();
  }
  GameObject* model = nullptr;
  Animator* animator = nullptr;
};

// Each case runs in a world of its own, so the body calls SetUp and TearDown itself. The SetUp
// after the loop serves the last part and leaves a live world for the framework's own TearDown.
TEST_F(AnimatorGoalsTest, LeavingAStateByDisablingOrDestroyingIsReportedAsInterrupted) {
  struct Case {
    const char* name;
    bool destroy;
  } cases[] = {{"disabled", false}, {"destroyed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The controller is already assigned, but the enter hook waits for a frame, so there is
    // nothing to interrupt yet.
    animator->set_enabled(false);
    EXPECT_TRUE(Calls().empty()) << "a state not yet entered is not interrupted";
    animator->set_enabled(true);
    FrameDriver::Step(0.1f);
    if (c.destroy) {
      // Destruction is given a frame to be carried out before the journal is read.
      Destroy(model);
      FrameDriver::Step(0.1f);
    } else {
      animator->set_enabled(false);
      FrameDriver::Step(0.1f);
    }
    EXPECT_EQ(Calls(), (std::vector<std::string>{"enter", "interrupted"}));
    TearDown();
  }
  SetUp();
  FrameDriver::Step(0.1f);
  animator->SetTrigger("Go");
  FrameDriver::Step(0.1f);
  FrameDriver::Step(0.1f);
  // By now the trigger has moved the animator from Stand to Walk. Stand has had its exit, so
  // disabling must not add "interrupted" for it.
  animator->set_enabled(false);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"enter", "exit"})) << "a state left normally is not interrupted later";
}

// A weight of 1.7 is stored as 1 and 0.25 stays as it is; a goal that was not set reads as the
// zero vector. Each NaN logs one error and leaves the stored position as it was.
TEST_F(AnimatorGoalsTest, IKGoalsAreRecordedClampedAndBadValuesRefused) {
  animator->SetIKPosition(AvatarIKGoal::RightHand, Vector3(1, 2, 3));
  animator->SetIKPositionWeight(AvatarIKGoal::RightHand, 1.7f);
  animator->SetIKPositionWeight(AvatarIKGoal::LeftFoot, 0.25f);
  EXPECT_EQ(animator->GetIKPosition(AvatarIKGoal::RightHand), Vector3(1, 2, 3));
  EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::RightHand), 1.0f);
  EXPECT_FLOAT_EQ(animator->GetIKPositionWeight(AvatarIKGoal::LeftFoot), 0.25f);
  EXPECT_EQ(animator->GetIKPosition(AvatarIKGoal::LeftHand), Vector3(0.0f));
  LogCapture log;
  animator->SetIKPosition(AvatarIKGoal::RightHand, Vector3(std::nanf(""), 0, 0));
  animator->SetIKPositionWeight(AvatarIKGoal::RightHand, std::nanf(""));
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  EXPECT_EQ(animator->GetIKPosition(AvatarIKGoal::RightHand), Vector3(1, 2, 3));
}

TEST_F(AnimatorGoalsTest, RootMotionMovesTheModelAlongItsOwnAxesOnlyWhenApplied) {
  // A quarter turn about y points the model's own z axis along world x, so forward travel must
  // show up in x and not in z.
  model->transform()->set_rotation(math::Euler(0, 90, 0));
  animator->Play("Walk");
  FrameDriver::Step(0.5f);
  EXPECT_EQ(model->transform()->position(), Vector3(0.0f)) << "off by default";
  animator->applyRootMotion = true;
  FrameDriver::Step(0.5f);  // 1 s of state time at state speed 2
  const Vector3 p = model->transform()->position();
  // 0.5 s of game time at speed 2 is 1 s of state time, and 1 s × 1.5 gives 1.5 units.
  EXPECT_NEAR(p.x, 1.5f, 1e-4f);
  EXPECT_NEAR(p.z, 0.0f, 1e-4f);
  animator->Play("Stand");
  FrameDriver::Step(0.5f);
  EXPECT_NEAR(model->transform()->position().x, 1.5f, 1e-4f) << "a state in place does not move";

  std::string error;
  // One component that is not a number refuses the whole controller, and the error names the
  // field.
  EXPECT_FALSE(AnimatorController::FromJson(
      nlohmann::json::parse(R"({"layers": [{"states": [{"name": "A", "rootMotion": [1, "x", 0]}]}]})"), error));
  EXPECT_NE(error.find("rootMotion"), std::string::npos);
}

}  // namespace
}  // namespace engine
