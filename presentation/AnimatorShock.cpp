/*
 * Builds a delayed camera shake from the hook's JSON fields and runs it with the animator state.
 * The factory in Register fills in the delay and the shake, OnStateEnter arms timer 0, and
 * OnStateUpdate steps it. Either the timer's callback or Drop then clears pending_, so one entry
 * gives at most one shake.
 */
#include "presentation/AnimatorShock.h"

#include <cmath>
#include <string>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "host/KVResource.h"

namespace {

using Json = nlohmann::json;

// The shake described inline on the hook; null (with an error line) for a malformed one.
std::shared_ptr<CameraShock> ShockFrom(const Json& j) {
  // Returns a null pointer constant, so that "return fail(...)" becomes an empty shake.
  auto fail = [](const std::string& what) {
    engine::Debug::LogError("AnimatorShock: cameraShock " + what + ": the state will not shake");
    return nullptr;
  };
  if (j.is_string()) {
    std::shared_ptr<CameraShock> shared;
    try {
      // A resource of another type casts to null and ends in the same error as a failed load.
      shared = std::dynamic_pointer_cast<CameraShock>(LoadBuiltinResource(j.get<std::string>()));
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("AnimatorShock: ") + e.what());
    }
    if (!shared) return fail("'" + j.get<std::string>() + "' is no built-in camera shake");
    return shared;
  }
  if (!j.is_object()) return fail("is not an object");
  // Missing keys keep CameraShock's defaults, but one malformed key discards the whole shake.
  auto shock = std::make_shared<CameraShock>();
  if (j.contains("Direction")) {
    const Json& d = j["Direction"];
    if (!d.is_array() || d.size() != 3) return fail("\"Direction\" is not three numbers");
    for (std::size_t i = 0; i < 3; ++i) {
      if (!d[i].is_number() || !std::isfinite(d[i].get<double>())) return fail("\"Direction\" is not three numbers");
      shock->Direction[static_cast<int>(i)] = d[i].get<float>();
    }
  }
  if (j.contains("Count")) {
    if (!j["Count"].is_number_integer()) return fail("\"Count\" is not an integer");
    shock->Count = j["Count"].get<int>();
  }
  if (j.contains("Frequency")) {
    if (!j["Frequency"].is_number() || !std::isfinite(j["Frequency"].get<double>())) return fail("\"Frequency\" is not a number");
    shock->Frequency = j["Frequency"].get<float>();
  }
  return shock;
}

}  // namespace

void AnimatorShock::OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo&, int) {
  pending_ = true;
  mTimer.AddTimer(DelayTime, 0, [this](int) {
    // Removed first, so the timer does not fire again.
    mTimer.RemoveTimer(0);
    if (!pending_) return;
    pending_ = false;
    if (cameraShock) cameraShock->Shock();
  });
}

void AnimatorShock::OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo&, int) {
  // At speed 0.5 a frame of 0.02 s counts as 0.01 s, so a delay of 0.3 takes 0.6 s.
  mTimer.Update(engine::Time::deltaTime() * animator.speed());
}

void AnimatorShock::Drop() {
  if (!pending_) return;
  pending_ = false;
  mTimer.RemoveTimer(0);
}

void AnimatorShock::Register() {
  engine::StateBehaviourRegistry::Register("AnimatorShock", [](const Json& f) {
    auto b = std::make_unique<AnimatorShock>();
    if (f.is_object() && f.contains("DelayTime")) {
      if (f["DelayTime"].is_number() && std::isfinite(f["DelayTime"].get<double>()))
        b->DelayTime = f["DelayTime"].get<float>();
      else
        engine::Debug::LogWarning("AnimatorShock: \"DelayTime\" is not a number: 0 kept");
    }
    // May stay null; the timer callback tests for that.
    if (f.is_object() && f.contains("cameraShock")) b->cameraShock = ShockFrom(f["cameraShock"]);
    return b;
  });
}
