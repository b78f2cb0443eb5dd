/*
 * Keeps the playback state of named animations and moves it on with time. GotoAndPlayByProgress
 * picks an animation and sets its length, progress and plays left, and Advance uses these until
 * the plays run out. Enabled components list themselves in one shared vector that StepAll walks,
 * so a disabled component holds its progress.
 */
#include "engine/skeleton2d/armature.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"

namespace engine {

namespace {
std::vector<ArmatureComponent*>& Enabled() {
  static std::vector<ArmatureComponent*> v;
  return v;
}
}  // namespace

float ArmatureAnimation::LengthOf(std::string_view name) const {
  // The two vectors are parallel, so the shorter one bounds the search; the first of two equal
  // names wins.
  for (std::size_t i = 0; i < names.size() && i < lengths.size(); ++i)
    if (names[i] == name) return lengths[i];
  return -1.0f;
}

bool ArmatureAnimation::GotoAndPlayByProgress(std::string_view name, float progress, int times) {
  const float length = LengthOf(name);
  if (length < 0.0f) {
    Debug::LogWarning("Armature: no animation " + std::string(name));
    return false;
  }
  current_ = std::string(name);
  length_ = length;
  // The finite check is needed because std::clamp passes NaN through.
  progress_ = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
  // The current play is not counted: times 3 gives 2, and 0 or less gives -1, which Advance does
  // not count down.
  loopsLeft_ = times <= 0 ? -1 : times - 1;
  playing_ = true;
  completed_ = false;
  return true;
}

bool ArmatureAnimation::Play(std::string_view name, int times) { return GotoAndPlayByProgress(name, 0.0f, times); }

void ArmatureAnimation::Stop(std::string_view name) {
  if (name.empty() || name == current_) playing_ = false;
}

void ArmatureAnimation::Advance(float dt) {
  if (!playing_) return;
  if (length_ <= 0.0f) {
    progress_ = 1.0f;
  } else {
    progress_ += dt * timeScale / length_;
  }
  // One step can use up several plays: with length 2, times 3 and dt 5, progress_ goes from 0 to
  // 2.5, then loopsLeft_ falls from 2 to 0 and progress_ ends at 0.5.
  while (progress_ >= 1.0f) {
    if (loopsLeft_ == 0) {
      progress_ = 1.0f;
      playing_ = false;
      completed_ = true;
      return;
    }
    if (loopsLeft_ > 0) --loopsLeft_;
    // An animation of length zero uses up one play per call.
    if (length_ <= 0.0f) {
      progress_ = 0.0f;
      return;
    }
    progress_ -= 1.0f;
  }
  while (progress_ < 0.0f) progress_ += 1.0f;  // negative time scale runs backwards, looping
}

void ArmatureComponent::OnEnable() { Enabled().push_back(this); }

void ArmatureComponent::OnDisable() {
  auto& v = Enabled();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void ArmatureComponent::StepAll(float dt) {
  for (ArmatureComponent* a : std::vector<ArmatureComponent*>(Enabled())) a->animation_.Advance(dt);
}

void ArmatureComponent::ResetAll() { Enabled().clear(); }

void ArmatureComponent::RegisterType() {
  ComponentRegistry::Register<ArmatureComponent>("ArmatureComponent")
      .Custom(
          "animations",
          [](ArmatureComponent& a, const Json& j, ReferenceReader&) {
            if (!j.is_array()) return false;
            for (const auto& e : j) {
              if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("length") ||
                  !e["length"].is_number())
                return false;
              a.animation_.names.push_back(e["name"].get<std::string>());
              // Negative lengths become 0, which keeps -1 free as LengthOf's answer for an unknown
              // name.
              a.animation_.lengths.push_back(std::max(0.0f, e["length"].get<float>()));
            }
            return true;
          },
          [](const ArmatureComponent& a, ReferenceWriter&) {
            Json out = Json::array();
            for (std::size_t i = 0; i < a.animation_.names.size(); ++i)
              out.push_back({{"name", a.animation_.names[i]}, {"length", a.animation_.lengths[i]}});
            return out;
          },
          [](const ArmatureComponent& from, ArmatureComponent& to, ReferenceMapper&) {
            // Only the definitions are copied, not the current animation, progress or time scale.
            to.animation_.names = from.animation_.names;
            to.animation_.lengths = from.animation_.lengths;
          });
}

}  // namespace engine
