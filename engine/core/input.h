#pragma once
// Input: the mouse and the touches, as the frame sees them. The player and the tests queue raw
// events at any time; the frame's input stage (first in the frame, before the host bridge's
// messages) applies them, so a frame reads one steady state. Positions are screen pixels, origin
// bottom left.
//
// One change per source per frame: each finger and each mouse button changes at most once in a
// frame; a further event of that source (and every later one of it) waits for the next frame, so
// a tap queued as "began" then "ended" shows Began in one frame and Ended in the next. Mouse
// moves apply in the frame they are reached, the last one winning.
//
// Touches: Began, Moved or Stationary of a finger that is not down begins it (phase Began);
// Ended or Canceled of such a finger is dropped; of a finger down, Moved (or Began, Stationary)
// moves it and Ended or Canceled end it. A finger not changed in a frame is
// Stationary (its delta zero); an ended or canceled finger is gone from the next frame. Touches
// are listed in the order they began. With multi-touch off (the default is on) only the first
// finger down counts: events of other fingers are dropped while it is down (and wait while it
// lifts in the current frame).

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
  int fingerId = 0;
  Vector2 position{0.0f};
  Vector2 deltaPosition{0.0f};
  TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
  // Buttons 0 (primary), 1 (secondary), 2 (middle); other numbers read false.
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);  // pressed in this frame
  static bool GetMouseButtonUp(int button);    // released in this frame
  static Vector3 mousePosition();              // z is 0

  static int touchCount();
  // Index in 0..touchCount()-1; another index gives an error line and a touch with finger -1.
  static Touch GetTouch(int index);

  static bool multiTouchEnabled();
  // Turning it off while several fingers are down keeps the first and cancels the others.
  static void set_multiTouchEnabled(bool on);

  // The queue (any time; applied at the next input stage). A button outside 0..2 or a position
  // that is not finite is refused with an error line.
  static void QueueMouseMove(float x, float y);
  static void QueueMouseButton(int button, bool down, float x, float y);
  static void QueueTouch(int fingerId, TouchPhase phase, float x, float y);
  static std::size_t queuedEvents();
  // Puts the pointer at a screen position at once, outside the queue (tests, the player's
  // scripted pointer); not finite: refused with an error line.
  static void SetMousePosition(const Vector3& screen);

  // Engine internal: the input stage and the core module's reset (nothing down, nothing
  // queued, the mouse at (0, 0), multi-touch on).
  static void InputStage();
  static void Reset();
};

}  // namespace engine
