// Passes of the frame driver over stage callbacks and behaviours when a callback changes what
// the pass runs over.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "engine/core/frame_driver.h"
#include "engine/core/time.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;
using testsupport::Journal;
using testsupport::Recorder;
using testsupport::TakeJournal;
using ::testing::ElementsAre;

namespace {

// Keeps FixedUpdate out of the journals, so they list only what the pass under test sends.
class FramePassTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Time::set_fixedDeltaTime(1.0f);  // no fixed steps in these few short frames
  }
};

TEST_F(FramePassTest, AStageCallbackRemovedDuringThePassDoesNotRunInIt) {
  // The tokens are declared ahead of the callbacks because the first callback captures them by
  // reference and reads the second one's token when it runs, after it has been assigned.
  std::uint64_t second = 0, self = 0, added = 0;
  std::string name = "self";
  // The name is captured by value, so reading it after the removal touches the closure's own
  // storage and would fail if the closure had been freed.
  self = FrameDriver::AddStage(FrameStage::Render, [&, name] {
    Journal().push_back(name);
    FrameDriver::RemoveStage(self);  // its own callable lives on until the pass ends
    FrameDriver::RemoveStage(second);
    added = FrameDriver::AddStage(FrameStage::Render, [] { Journal().push_back("added"); });
    Journal().push_back(name + ".after");
  });
  second = FrameDriver::AddStage(FrameStage::Render, [] { Journal().push_back("second"); });
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("self", "self.after"));
  FrameDriver::Step(0.1f);
  // The callback added during the first pass runs from the second one on; the two removed ones are
  // gone.
  EXPECT_THAT(TakeJournal(), ElementsAre("added"));
  FrameDriver::RemoveStage(added);
  FrameDriver::RemoveStage(added);  // unknown tokens are ignored
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre());
}

TEST_F(FramePassTest, AStageCallbackCanRemoveOneOfAnotherStage) {
  std::uint64_t render = FrameDriver::AddStage(FrameStage::Render, [] { Journal().push_back("render"); });
  // Input comes before Render in a frame, so the removal takes effect within the same step and
  // nothing is journaled.
  std::uint64_t input = FrameDriver::AddStage(FrameStage::Input, [&] { FrameDriver::RemoveStage(render); });
  FrameDriver::Step(0.1f);
  FrameDriver::RemoveStage(input);
  EXPECT_THAT(TakeJournal(), ElementsAre());
}

// A message that starts another pass (pausing the application) leaves the outer pass intact.
TEST_F(FramePassTest, ANestedBehaviourPassKeepsTheOuterOne) {
  auto* a = GameObject::Create("A")->AddComponent<Recorder>();
  GameObject::Create("B")->AddComponent<Recorder>();
  GameObject::Create("C")->AddComponent<Recorder>();
  // Uses up the Start messages, so the journal below begins with a plain frame.
  FrameDriver::Step(0.1f);
  TakeJournal();
  bool paused = false;
  // The flag is set before the nested pass starts, and limits the pause to one. B and C must still
  // get their Update after the nested pass has visited them too.
  a->onUpdate = [&] {
    if (!paused) {
      paused = true;
      FrameDriver::SetApplicationPause(true);
    }
  };
  // Animation lies between Update and LateUpdate, which is where the Focus lines must appear.
  std::uint64_t token = FrameDriver::AddStage(FrameStage::Animation, [] { FrameDriver::SetApplicationFocus(false); });
  FrameDriver::Step(0.1f);
  FrameDriver::RemoveStage(token);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Update", "A.Pause(true)", "B.Pause(true)", "C.Pause(true)", "B.Update",
                                         "C.Update", "A.Focus(false)", "B.Focus(false)", "C.Focus(false)",
                                         "A.LateUpdate", "B.LateUpdate", "C.LateUpdate"));
}

TEST_F(FramePassTest, ABehaviourDestroyedByAnEarlierOneGetsNoMessage) {
  auto* a = GameObject::Create("A")->AddComponent<Recorder>();
  GameObject* b = GameObject::Create("B");
  b->AddComponent<Recorder>();
  FrameDriver::Step(0.1f);
  TakeJournal();
  // B is later in the same pass: it gets its two closing messages at once, inside A's Update, and
  // neither Update nor LateUpdate after that.
  a->onUpdate = [b] { DestroyImmediate(b); };
  FrameDriver::Step(0.1f);
  EXPECT_THAT(TakeJournal(), ElementsAre("A.Update", "B.OnDisable", "B.OnDestroy", "A.LateUpdate"));
}

// Only Update is wanted: its other per-frame messages are never sent.
class UpdateOnly : public Recorder {
public:
  // The mask is set in the constructor, so it is in place before the component is added to an
  // object. Recorder would journal the other messages if they were sent.
  UpdateOnly() { messages_ = kUpdate; }
};

TEST_F(FramePassTest, PassesReachWhatTheirMessagesConcernAndStartEachBehaviourOnce) {
  GameObject::Create("A")->AddComponent<Recorder>();
  GameObject::Create("B")->AddComponent<UpdateOnly>();
  std::vector<GameObject*> crowd;
  for (int i = 0; i < 100; ++i) crowd.push_back(GameObject::Create("X"));
  for (GameObject* go : crowd) go->AddComponent<Recorder>();
  FrameDriver::Step(0.1f);
  // Leaves a hundred destroyed behaviours between B and C in creation order. C must still get its
  // Start and its updates, and in the right place after B.
  for (GameObject* go : crowd) DestroyImmediate(go);
  GameObject::Create("C")->AddComponent<Recorder>();
  TakeJournal();
  FrameDriver::Step(0.1f);
  // A and B had their Start in the first frame, so only C starts here.
  EXPECT_THAT(TakeJournal(), ElementsAre("C.Start", "A.Update", "B.Update", "C.Update", "A.LateUpdate", "C.LateUpdate"));
  // Frame after frame (10 s: ten fixed steps of 1 s), past the driver's clean-ups of its list.
  for (int i = 0; i < 100; ++i) FrameDriver::Step(0.1f);
  std::map<std::string, int> counts;
  for (const std::string& line : TakeJournal()) ++counts[line];
  // The two earlier frames left 0.2 s towards the next fixed step, so the total is 10.2 s and
  // rounding cannot cost the tenth step. Comparing whole maps also proves absence: a second Start,
  // or a FixedUpdate or LateUpdate for B, would add a key.
  const std::map<std::string, int> want = {{"A.FixedUpdate", 10}, {"A.Update", 100}, {"A.LateUpdate", 100},
                                           {"B.Update", 100},     {"C.FixedUpdate", 10}, {"C.Update", 100},
                                           {"C.LateUpdate", 100}};
  EXPECT_EQ(counts, want);
}

}  // namespace
