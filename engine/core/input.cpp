/*
 * Turns raw mouse and touch events into one steady state per frame. The Queue methods check an
 * event and append it to one queue in the shared InputState. InputStage first clears what belonged
 * to the previous frame, then applies the queue in order and holds back events that would change
 * the same button or finger twice. The getters read that state; SetMousePosition,
 * set_multiTouchEnabled and Reset change it at once, without waiting for the stage.
 */
#include "engine/core/input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/log.h"

namespace engine {

namespace {

// Sizes the button arrays. QueueMouseButton refuses other numbers, so InputStage can index with an
// event's id unchecked.
constexpr int kButtons = 3;

struct Event {
  enum class Kind { MouseMove, MouseButton, Touch } kind;
  int id;  // button or finger
  bool down;
  TouchPhase phase;
  Vector2 position;
};

struct InputState {
  std::vector<Event> queue;
  bool held[kButtons] = {false, false, false};
  bool pressed[kButtons] = {false, false, false};
  bool released[kButtons] = {false, false, false};
  Vector2 mouse{0.0f};
  std::vector<Touch> touches;
  bool multiTouch = true;
};

InputState& S() {
  static InputState state;
  return state;
}

bool Finite(float x, float y) { return std::isfinite(x) && std::isfinite(y); }

// The pointer goes stale when touches grows or shrinks, so it must not be kept across either.
Touch* FindTouch(int finger) {
  for (Touch& t : S().touches)
    if (t.fingerId == finger) return &t;
  return nullptr;
}

// Applies a touch event; false when the finger already changed in this frame (it waits).
bool ApplyTouch(const Event& e, std::vector<int>& changed) {
  InputState& s = S();
  if (std::find(changed.begin(), changed.end(), e.id) != changed.end()) return false;
  Touch* t = FindTouch(e.id);
  if (t == nullptr) {
    if (e.phase == TouchPhase::Ended || e.phase == TouchPhase::Canceled) return true;  // never down: dropped
    // Single touch: only the first finger down counts; once it lifts, the next may begin.
    if (!s.multiTouch && !s.touches.empty()) {
      // True drops the event while the first finger stays down; false keeps it queued while that
      // finger is lifting.
      const TouchPhase first = s.touches.front().phase;
      return first != TouchPhase::Ended && first != TouchPhase::Canceled;
    }
    s.touches.push_back(Touch{e.id, e.position, Vector2(0.0f), TouchPhase::Began});
    changed.push_back(e.id);
    return true;
  }
  if (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled) return false;  // gone next frame
  TouchPhase phase = e.phase;
  // A finger that is already listed cannot begin again, which keeps one entry per finger.
  if (phase == TouchPhase::Began || phase == TouchPhase::Stationary) phase = TouchPhase::Moved;
  // Taken before the position is overwritten: from (10, 10) to (14, 9) gives (4, -1).
  t->deltaPosition = e.position - t->position;
  t->position = e.position;
  t->phase = phase;
  changed.push_back(e.id);
  return true;
}

}  // namespace

bool Input::GetMouseButton(int button) { return button >= 0 && button < kButtons && S().held[button]; }
bool Input::GetMouseButtonDown(int button) { return button >= 0 && button < kButtons && S().pressed[button]; }
bool Input::GetMouseButtonUp(int button) { return button >= 0 && button < kButtons && S().released[button]; }
Vector3 Input::mousePosition() { return Vector3(S().mouse, 0.0f); }

int Input::touchCount() { return static_cast<int>(S().touches.size()); }

Touch Input::GetTouch(int index) {
  if (index < 0 || index >= touchCount()) {
    Debug::LogError("Input.GetTouch: index " + std::to_string(index) + " is outside the " + std::to_string(touchCount()) +
                    " touches");
    Touch none;
    none.fingerId = -1;
    return none;
  }
  return S().touches[static_cast<std::size_t>(index)];
}

bool Input::multiTouchEnabled() { return S().multiTouch; }

void Input::set_multiTouchEnabled(bool on) {
  InputState& s = S();
  s.multiTouch = on;
  if (on) return;
  // Starts at 1 to spare the first finger. The others are canceled, not erased, so readers see the
  // end until the next stage removes them.
  for (std::size_t i = 1; i < s.touches.size(); ++i) {
    s.touches[i].phase = TouchPhase::Canceled;
    s.touches[i].deltaPosition = Vector2(0.0f);
  }
}

void Input::SetMousePosition(const Vector3& screen) {
  if (!Finite(screen.x, screen.y) || !std::isfinite(screen.z)) {
    Debug::LogError("Input.mousePosition: the point is not finite: not moved");
    return;
  }
  S().mouse = Vector2(screen.x, screen.y);
}

void Input::QueueMouseMove(float x, float y) {
  if (!Finite(x, y)) {
    Debug::LogError("Input.QueueMouseMove: the position is not finite");
    return;
  }
  S().queue.push_back(Event{Event::Kind::MouseMove, 0, false, TouchPhase::Moved, Vector2(x, y)});
}

void Input::QueueMouseButton(int button, bool down, float x, float y) {
  if (button < 0 || button >= kButtons || !Finite(x, y)) {
    Debug::LogError("Input.QueueMouseButton: button " + std::to_string(button) + " at a position that is " +
                    (Finite(x, y) ? "finite" : "not finite") + ": refused (buttons 0 to 2, finite positions)");
    return;
  }
  S().queue.push_back(Event{Event::Kind::MouseButton, button, down, TouchPhase::Moved, Vector2(x, y)});
}

void Input::QueueTouch(int fingerId, TouchPhase phase, float x, float y) {
  // A cast can put any integer in a TouchPhase, so the range 0 (Began) to 4 (Canceled) is checked
  // as a number.
  const int p = static_cast<int>(phase);
  if (p < 0 || p > 4 || !Finite(x, y)) {
    Debug::LogError("Input.QueueTouch: finger " + std::to_string(fingerId) + ": phase " + std::to_string(p) +
                    " or the position is not valid: refused");
    return;
  }
  S().queue.push_back(Event{Event::Kind::Touch, fingerId, false, phase, Vector2(x, y)});
}

std::size_t Input::queuedEvents() { return S().queue.size(); }

void Input::InputStage() {
  InputState& s = S();
  // Last frame's ends go; the rest stand still until an event moves them.
  s.touches.erase(std::remove_if(s.touches.begin(), s.touches.end(),
                                 [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
                  s.touches.end());
  for (Touch& t : s.touches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = Vector2(0.0f);
  }
  // Pressed and released last one frame; held carries over.
  for (int b = 0; b < kButtons; ++b) s.pressed[b] = s.released[b] = false;

  std::vector<Event> waiting;
  std::vector<int> changedFingers;
  std::vector<int> waitingFingers;
  // Once one button event waits, all later mouse events wait with it, so each click keeps its
  // position. With down, up and move queued for one button, this stage applies down; the next
  // applies up and then move.
  bool mouseWaits = false;
  bool buttonChanged[kButtons] = {false, false, false};
  for (const Event& e : s.queue) {
    switch (e.kind) {
      case Event::Kind::MouseMove:
        if (mouseWaits) {
          waiting.push_back(e);
        } else {
          s.mouse = e.position;
        }
        break;
      case Event::Kind::MouseButton:
        if (mouseWaits || buttonChanged[e.id]) {
          mouseWaits = true;
          waiting.push_back(e);
          break;
        }
        s.mouse = e.position;
        // Repeating the state a button already has moves the pointer but reports no press or
        // release and does not use up the button's change for the frame.
        if (e.down != s.held[e.id]) {
          s.held[e.id] = e.down;
          (e.down ? s.pressed : s.released)[e.id] = true;
          buttonChanged[e.id] = true;
        }
        break;
      case Event::Kind::Touch:
        // Later events of a waiting finger queue up behind it: began, moved and ended queued
        // together take three stages.
        if (std::find(waitingFingers.begin(), waitingFingers.end(), e.id) != waitingFingers.end() ||
            !ApplyTouch(e, changedFingers)) {
          waitingFingers.push_back(e.id);
          waiting.push_back(e);
        }
        break;
    }
  }
  // Only the waiting events stay, in their old order; swapped after the loop because it reads the
  // queue.
  s.queue.swap(waiting);
}

void Input::Reset() { S() = InputState{}; }

}  // namespace engine
