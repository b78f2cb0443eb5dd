#pragma once
// The 2D skeletal armature player, as state: the armature's animations (name and length), the
// current animation, its progress (0 to 1 of one play), the plays left and the time scale.
// Enabled armatures advance in the animation stage of each frame by the scaled delta.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/behaviour.h"

namespace engine {

class ArmatureAnimation {
public:
  float timeScale = 1.0f;
  // Plays the animation `times` times from its start (0 or less: loops for ever). An unknown name
  // is refused with a warning line and changes nothing.
  bool Play(std::string_view name, int times = -1);
  // The same, from a progress 0 to 1 (clamped) of its length.
  bool GotoAndPlayByProgress(std::string_view name, float progress, int times = -1);
  // Stops the named animation when it is the current one ("" stops any).
  void Stop(std::string_view name = {});

  const std::string& lastAnimationName() const { return current_; }
  bool isPlaying() const { return playing_; }
  bool isCompleted() const { return completed_; }
  float progress() const { return progress_; }
  // Plays left after the current one; -1 when looping for ever.
  int loopsLeft() const { return loopsLeft_; }

  void Advance(float dt);

  // name -> length in seconds, set by the armature's fields.
  std::vector<std::string> names;
  std::vector<float> lengths;

private:
  float LengthOf(std::string_view name) const;
  std::string current_;
  float length_ = 0.0f;
  float progress_ = 0.0f;
  int loopsLeft_ = 0;
  bool playing_ = false;
  bool completed_ = false;
};

class ArmatureComponent : public Behaviour {
public:
  const char* TypeName() const override { return "ArmatureComponent"; }
  ArmatureAnimation& animation() { return animation_; }
  static void RegisterType();
  static void StepAll(float dt);
  static void ResetAll();

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  ArmatureAnimation animation_;
};

}  // namespace engine
