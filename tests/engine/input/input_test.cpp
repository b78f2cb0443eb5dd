/*
 * Tests how queued touch and mouse events become the state a frame sees. Events wait in a queue
 * until the input stage of FrameDriver::Step, which is why tests queue first, step, and then read.
 * Changes that would hide one another are spread over several frames, so a whole tap or click
 * queued at once can still be observed. Bad events are refused when they are queued, with an error
 * in the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class InputTest : public testsupport::EngineTest {
protected:
  static void Frame() { FrameDriver::Step(0.02f); }

  // "finger:phase@x,y" of every touch this frame, in order.
  static std::string Touches() {
    // Indexed by the value of the phase, so the order has to match TouchPhase.
    static const char* kPhase[] = {"Began", "Moved", "Stationary", "Ended", "Canceled"};
    std::string out;
    for (int i = 0; i < Input::touchCount(); ++i) {
      const Touch t = Input::GetTouch(i);
      if (!out.empty()) out += " ";
      out += std::to_string(t.fingerId) + ":" + kPhase[static_cast<int>(t.phase)] + "@" +
             std::to_string(static_cast<int>(t.position.x)) + "," + std::to_string(static_cast<int>(t.position.y));
    }
    return out;
  }
};

// Each finger advances by one change a frame, independently of the others. Finger 0 has four
// events and needs four frames, while finger 1 begins in the first frame although it was queued
// after a move of finger 0.
TEST_F(InputTest, TouchesGoThroughTheirPhasesOneChangeAFrame) {
  // Everything queued before the first frame: a drag of finger 0, a tap of finger 1 begun
  // later, and a second finger canceled.
  Input::QueueTouch(0, TouchPhase::Began, 10, 20);
  Input::QueueTouch(0, TouchPhase::Moved, 15, 25);
  Input::QueueTouch(1, TouchPhase::Began, 100, 50);
  Input::QueueTouch(0, TouchPhase::Moved, 30, 40);
  Input::QueueTouch(1, TouchPhase::Ended, 100, 50);
  Input::QueueTouch(0, TouchPhase::Ended, 30, 40);
  Input::QueueTouch(2, TouchPhase::Began, 5, 5);
  Input::QueueTouch(2, TouchPhase::Canceled, 5, 5);
  EXPECT_EQ(Touches(), "");  // nothing before the input stage
  const std::vector<std::string> frames = {
      "0:Began@10,20 1:Began@100,50 2:Began@5,5",
      "0:Moved@15,25 1:Ended@100,50 2:Canceled@5,5",
      "0:Moved@30,40",
      "0:Ended@30,40",
      "",
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Frame();
    EXPECT_EQ(Touches(), frames[f]) << "frame " << f;
  }
  // Nothing is left waiting once the last finger has lifted.
  EXPECT_EQ(Input::queuedEvents(), 0u);
}

TEST_F(InputTest, UnchangedFingerStandsStillWithZeroDelta) {
  Input::QueueTouch(3, TouchPhase::Began, 10, 10);
  Frame();
  Input::QueueTouch(3, TouchPhase::Moved, 14, 7);
  Frame();
  // The change since the previous frame: 14 - 10 and 7 - 10.
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(4, -3));
  // No event for the finger in this frame, so it turns Stationary and its delta goes back to zero.
  Frame();
  EXPECT_EQ(Touches(), "3:Stationary@14,7");
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vector2(0, 0));
  // An end of a finger that is not down, or a second "began" of one that is, starts nothing new.
  Input::QueueTouch(9, TouchPhase::Ended, 1, 1);
  // The finger is already down, so this counts as a move to the new place.
  Input::QueueTouch(3, TouchPhase::Began, 20, 20);
  Frame();
  EXPECT_EQ(Touches(), "3:Moved@20,20");
}

TEST_F(InputTest, MultiTouchOffKeepsTheFirstFingerOnly) {
  Input::set_multiTouchEnabled(false);
  Input::QueueTouch(0, TouchPhase::Began, 1, 1);
  Input::QueueTouch(1, TouchPhase::Began, 2, 2);
  // Finger 1 is ignored while finger 0 is down.
  Frame();
  EXPECT_EQ(Touches(), "0:Began@1,1");
  Input::QueueTouch(1, TouchPhase::Moved, 3, 3);  // dropped: finger 0 is down
  Input::QueueTouch(0, TouchPhase::Ended, 1, 1);
  Input::QueueTouch(4, TouchPhase::Began, 7, 7);  // waits for finger 0 to lift
  Frame();
  EXPECT_EQ(Touches(), "0:Ended@1,1");
  // Finger 4 shows up one frame after the end of finger 0, so there is no frame with two touches.
  Frame();
  EXPECT_EQ(Touches(), "4:Began@7,7");

  // Switching it off with several fingers down cancels all but the first.
  Input::set_multiTouchEnabled(true);
  Input::QueueTouch(5, TouchPhase::Began, 8, 8);
  Frame();
  EXPECT_EQ(Input::touchCount(), 2);
  Input::set_multiTouchEnabled(false);
  // The switch acts at once, without a step: the later finger is canceled, stays readable for this
  // frame and is gone in the next.
  EXPECT_EQ(Touches(), "4:Stationary@7,7 5:Canceled@8,8");
  Frame();
  EXPECT_EQ(Touches(), "4:Stationary@7,7");
}

// Press and release were queued together but land in separate frames, so a click is not lost.
// Moves merge into the frame around them: (5, 6) gives way to the press at (40, 30), and (50, 50)
// replaces the release position (42, 31).
TEST_F(InputTest, MouseReleaseIsSeenInItsOwnFrame) {
  Input::QueueMouseMove(5, 6);
  Input::QueueMouseButton(0, true, 40, 30);
  Input::QueueMouseButton(0, false, 42, 31);  // a click queued whole
  Input::QueueMouseMove(50, 50);
  struct Expect {
    // Held is already true in the frame of the press and already false in the frame of the
    // release.
    bool down, held, up;
    Vector3 at;
  };
  const std::vector<Expect> frames = {
      {true, true, false, Vector3(40, 30, 0)},
      {false, false, true, Vector3(50, 50, 0)},
      {false, false, false, Vector3(50, 50, 0)},
  };
  for (std::size_t f = 0; f < frames.size(); ++f) {
    Frame();
    EXPECT_EQ(Input::GetMouseButtonDown(0), frames[f].down) << f;
    EXPECT_EQ(Input::GetMouseButton(0), frames[f].held) << f;
    EXPECT_EQ(Input::GetMouseButtonUp(0), frames[f].up) << f;
    EXPECT_EQ(Input::mousePosition(), frames[f].at) << f;
    EXPECT_FALSE(Input::GetMouseButtonUp(1));
  }
}

TEST_F(InputTest, BadEventsAreRefusedAndReadingPastTheTouchesIsNeutral) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  LogCapture log;
  Input::QueueMouseButton(3, true, 0, 0);
  Input::QueueMouseButton(-1, true, 0, 0);
  Input::QueueMouseMove(nan, 0);
  Input::QueueTouch(0, TouchPhase::Began, 0, std::numeric_limits<float>::infinity());
  // A value beyond the five phases.
  Input::QueueTouch(0, static_cast<TouchPhase>(7), 0, 0);
  EXPECT_EQ(Input::queuedEvents(), 0u);
  // Five bad calls, one error each, and none of them reaches the queue.
  EXPECT_EQ(log.Count(LogType::Error), 5u);
  // Reading past the touches gives a neutral touch with finger -1.
  EXPECT_EQ(Input::GetTouch(0).fingerId, -1);
  EXPECT_FALSE(Input::GetMouseButtonUp(7));
  // The two reads above add a single error between them.
  EXPECT_EQ(log.Count(LogType::Error), 6u);
}

TEST_F(InputTest, ResetForgetsTouchesQueueAndSwitch) {
  Input::QueueTouch(0, TouchPhase::Began, 1, 1);
  Frame();
  // Leaves one finger down, one event still queued and the switch off, so the reset has all three
  // to clear.
  Input::QueueTouch(1, TouchPhase::Began, 1, 1);
  Input::set_multiTouchEnabled(false);
  testsupport::ResetEngine();
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_EQ(Input::queuedEvents(), 0u);
  EXPECT_TRUE(Input::multiTouchEnabled());
}

}  // namespace
}  // namespace engine
