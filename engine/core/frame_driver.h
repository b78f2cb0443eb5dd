#pragma once
// The frame driver: one call of Step runs one frame, in this order:
//   1 input stage, then the network stage (I/O completions of the frame)
//   2 fixed steps from the accumulator (scaled time): pending Starts, FixedUpdate of behaviours,
//     physics stage, trigger stage; once per fixedDeltaTime
//   3 pending Starts, then Update of behaviours
//   4 routines waiting for the next frame / seconds / a condition
//   5 animation stage
//   6 LateUpdate of behaviours, then the tween stage
//   7 render stage
//   8 end of frame: routines waiting for it, deferred destruction, asynchronous scene loads,
//     release of destroyed objects' memory
// Stages are ordered callback lists that the modules (input, physics, animation, tweens,
// rendering) plug into. Behaviours run in the order they were awoken; only enabled behaviours
// of active objects get messages. Behaviours and stage callbacks added during a stage run from
// the next pass of that stage. An exception escaping a message or a stage callback is written to
// the engine log (as an exception entry) and the frame goes on.

#include <cstdint>
#include <functional>

namespace engine {

enum class FrameStage { Input, Network, Physics, Triggers, Animation, Tweens, Render, EndOfFrame };

class FrameDriver {
public:
  // Runs one frame with the given real (unscaled) delta in seconds. Negative deltas count as 0.
  // A Step from inside a frame is refused with an error line.
  static void Step(float unscaledDeltaSeconds);
  // Runs one frame with the delta measured on the real-time clock since the previous one.
  static void StepRealtime();

  // Stage callbacks, run in registration order. The token removes it (one removed during a pass
  // does not run in that pass).
  static std::uint64_t AddStage(FrameStage stage, std::function<void()> callback);
  static void RemoveStage(std::uint64_t token);

  // Application messages to the behaviours (enabled, on active objects).
  static void SetApplicationFocus(bool hasFocus);
  static void SetApplicationPause(bool paused);
  // OnApplicationQuit to every awoken behaviour, then Application's quit hooks, then every scene
  // and object is destroyed (OnDisable, OnDestroy). Runs once until Reset.
  static void Shutdown();
  // Fired during Shutdown after OnApplicationQuit (modules save their state here).
  static std::uint64_t AddQuitHook(std::function<void()> hook);
  static void RemoveQuitHook(std::uint64_t token);

  static bool inFrame();

  // Back to a fresh world for the next test: destroys every scene and object at once, stops
  // every routine, drops pending destructions and loads. Stage callbacks and quit hooks are kept
  // (modules register them once). The core module's reset runs this, then resets the clocks.
  static void Reset();

  // Engine internal: a behaviour became awoken in a loaded scene (update order).
  static void RegisterBehaviour(class ScriptBehaviour* behaviour);
  static void UnregisterBehaviour(class ScriptBehaviour* behaviour);

private:
  enum class Message { FixedUpdate, Update, LateUpdate };
  static void RunPendingStarts();
  static void RunBehaviours(Message message);
};

}  // namespace engine
