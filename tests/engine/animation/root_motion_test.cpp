// Root motion read from a clip's root keys.
#include <gtest/gtest.h>

#include <string>

#include "engine/animation/animator.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/node_format.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

// "Step": a looping 1 s clip whose root goes 0 -> 0.2 forward in the first half (a lunge) and
// 0.2 -> 1.0 in the second; "Hop": a 0.5 s clip that does not loop, 2 units up and 1 right.
// "Slide" has a clip without keys and its own state velocity.
const char* kController = R"({
  "clips": [
    {"name": "Step", "length": 1, "loop": true, "rootMotion": [[0, 0, 0, 0], [0.5, 0, 0, 0.2], [1, 0, 0, 1]]},
    {"name": "Hop", "length": 0.5, "rootMotion": [[0, 0, 0, 0], [0.5, 1, 2, 0]]},
    {"name": "Still", "length": 1, "loop": true}],
  "layers": [{"name": "Base Layer", "defaultState": "Step", "states": [
    {"name": "Step", "clip": "Step"},
    {"name": "Hop", "clip": "Hop"},
    {"name": "Slide", "clip": "Still", "rootMotion": [0, 0, 3]}]}]})";

class RootMotionTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string error;
    auto controller = AnimatorController::FromJson(nlohmann::json::parse(kController), error);
    ASSERT_TRUE(controller) << error;
    model = GameObject::Create("Model");
    animator = model->AddComponent<Animator>();
    animator->set_runtimeAnimatorController(controller);
    animator->applyRootMotion = true;
  }
  GameObject* model = nullptr;
  Animator* animator = nullptr;
};

TEST_F(RootMotionTest, TheClipsKeysMoveTheModelAcrossFramesAndCycles) {
  struct Case {
    const char* state;
    float speed;
    float frame;
    int frames;
    Vector3 expected;  // model at identity rotation
  } cases[] = {
      {"Step", 1.0f, 0.25f, 2, {0.0f, 0.0f, 0.2f}},    // the slow half only
      {"Step", 1.0f, 0.25f, 3, {0.0f, 0.0f, 0.6f}},    // into the fast half
      {"Step", 1.0f, 0.3f, 5, {0.0f, 0.0f, 1.2f}},     // 1.5 s: a wrap inside a frame keeps the cycle's travel
      {"Step", 2.0f, 0.25f, 4, {0.0f, 0.0f, 2.0f}},    // speed 2: two cycles in 1 s
      {"Step", 1.0f, 2.5f, 1, {0.0f, 0.0f, 2.2f}},     // one long frame over two wraps
      {"Hop", 1.0f, 0.2f, 5, {1.0f, 2.0f, 0.0f}},      // held at its end, not looped
      {"Slide", 1.0f, 0.25f, 2, {0.0f, 0.0f, 1.5f}},   // no keys: the state's velocity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " x" + std::to_string(c.frames));
    model->transform()->set_position(Vector3(0.0f));
    animator->Play(c.state);
    animator->set_speed(c.speed);
    for (int i = 0; i < c.frames; ++i) FrameDriver::Step(c.frame);
    const Vector3 p = model->transform()->position();
    EXPECT_NEAR(p.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-4f);
  }
}

TEST_F(RootMotionTest, TravelFollowsTheModelsTurnAndStopsWhenNotApplied) {
  model->transform()->set_rotation(math::Euler(0, 90, 0));
  animator->Play("Step");
  FrameDriver::Step(0.5f);
  FrameDriver::Step(0.5f);
  EXPECT_NEAR(model->transform()->position().x, 1.0f, 1e-4f);
  EXPECT_NEAR(model->transform()->position().z, 0.0f, 1e-4f);
  animator->applyRootMotion = false;
  FrameDriver::Step(0.5f);
  EXPECT_NEAR(model->transform()->position().x, 1.0f, 1e-4f);
}

// Content turns root motion on with the field "applyRootMotion"; a copy made from the template
// keeps it, and a template without the field stays in place.
TEST_F(RootMotionTest, ContentTurnsRootMotionOnAndCopiesKeepIt) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    nlohmann::json fields = {{"controllerData", nlohmann::json::parse(kController)}};
    if (on) fields["applyRootMotion"] = true;
    auto tree = ReadNodeTree({{"name", "Runner"}, {"components", {{{"type", "Animator"}, {"fields", fields}}}}});
    ASSERT_TRUE(tree);
    GameObject* copy = Instantiate(tree.get());
    auto* runner = copy->GetComponent<Animator>();
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->applyRootMotion, on);
    runner->Play("Slide");
    FrameDriver::Step(0.25f);
    FrameDriver::Step(0.25f);
    EXPECT_NEAR(copy->transform()->position().z, on ? 1.5f : 0.0f, 1e-4f);
  }
}

TEST_F(RootMotionTest, MalformedRootKeysRefuseTheController) {
  const char* bad[] = {
      R"({"clips": [{"name": "A", "rootMotion": []}]})",
      R"({"clips": [{"name": "A", "rootMotion": [[0, 1, 2]]}]})",
      R"({"clips": [{"name": "A", "rootMotion": [[0, 1, "x", 2]]}]})",
      R"({"clips": [{"name": "A", "rootMotion": [[-1, 0, 0, 0]]}]})",
      R"({"clips": [{"name": "A", "rootMotion": {"t": 0}}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(AnimatorController::FromJson(nlohmann::json::parse(text), error));
    EXPECT_NE(error.find("rootMotion"), std::string::npos);
  }
}

}  // namespace
}  // namespace engine
