/*
 * Runs the asset-driven camera shakes and the two components that set them off. Shock() only
 * chooses the camera, resets the flags and makes sure the asset is hooked to the host's update.
 * The motion happens later in Advance(), which the hook reaches through StepTimers() and the
 * asset's timer set. End() is the way out of the routine: it clears the flags, drops the timer and
 * unhooks. EffectShock calls Shock() directly, while CameraShack goes through the fight director.
 */
#include "presentation/CameraShock.h"

#include <cmath>
#include <string>

#include "battle/FightManager.h"
#include "engine/assets/asset_types.h"
#include "engine/core/component_registry.h"
#include "engine/core/delegate.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "host/ZEKApplication.h"
#include "presentation/FightManagerCamera.h"

namespace {
constexpr int kShakeTimer = 0;
// Advance() divides by half of Frequency, so this floor keeps the divisor above zero.
constexpr float kLeastFrequency = 0.001f;
}  // namespace

// The hook and the timer callback hold a bare pointer to this asset, so it has to leave the hook
// before its memory goes.
CameraShock::~CameraShock() { Unhook(); }

void CameraShock::Shock() {
  engine::Camera* main = engine::Camera::main();
  if (main == nullptr) {
    engine::Debug::LogWarning("CameraShock.Shock: no main camera");
    return;
  }
  engine::Transform* eye = main->transform();
  engine::Transform* shaking = running_ ? camera_.get() : nullptr;
  if (shaking == eye) {
    originKept_ = true;
  } else {
    // The main camera changed during the shake; the old one goes back to its origin here because
    // later ticks write only to the new one.
    if (shaking != nullptr) shaking->set_localPosition(origin_);
    originKept_ = false;
  }
  camera_ = engine::Handle<engine::Transform>::From(eye);
  running_ = true;
  // Makes the next Advance() read Direction, Count and Frequency afresh, so edits made before that
  // tick still count.
  begun_ = false;
  ending_ = false;

  ZEK::Application* app = ZEK::Application::GetInstance();
  // Attaches once per host instance; a second delegate on the same host would step the timers
  // twice per frame.
  if (hookedTo_.get() != app) {
    Unhook();
    app->onUpdate.Attach(engine::Delegate<>::Bind(this, &CameraShock::StepTimers));
    hookedTo_ = engine::Handle<ZEK::Application>::From(app);
  }
  mTimer.AddTimer(0.0f, kShakeTimer, [this](int) { Advance(); });
}

void CameraShock::StepTimers() { mTimer.Update(); }

void CameraShock::Advance() {
  engine::Transform* eye = camera_.get();
  if (eye == nullptr || !running_) {
    End();
    return;
  }
  if (!begun_) {
    begun_ = true;
    if (!originKept_) origin_ = eye->localPosition();
    originKept_ = false;
    target_ = origin_ + Direction;
    cyclesLeft_ = Count;
    back_ = false;
    t_ = 0.0f;
    // The negated comparison also catches a NaN, which a plain less-than test would let through.
    if (!(Frequency >= kLeastFrequency)) Frequency = kLeastFrequency;
    if (cyclesLeft_ <= 0) {
      End();
      return;
    }
  }
  if (ending_) {
    End();
    return;
  }
  // With Frequency 0.1 and ticks of 0.02 s, t_ goes 0.4, 0.8, 1.2: the half ends on the third tick
  // and the excess 0.2 is dropped.
  t_ += engine::Time::deltaTime() / (Frequency * 0.5f);
  eye->set_localPosition(back_ ? engine::math::Lerp(target_, origin_, t_) : engine::math::Lerp(origin_, target_, t_));
  if (t_ < 1.0f) return;
  t_ = 0.0f;
  if (!back_) {
    back_ = true;
    return;
  }
  back_ = false;
  if (--cyclesLeft_ <= 0) ending_ = true;
}

// Runs inside the timer set's own update and the host's update event, so both have to bear a
// removal during their call.
void CameraShock::End() {
  running_ = false;
  begun_ = false;
  ending_ = false;
  mTimer.RemoveTimer(kShakeTimer);
  Unhook();
}

void CameraShock::Unhook() {
  // Detaching works by binding an equal delegate, so object and method must match those given to
  // Attach.
  if (ZEK::Application* app = hookedTo_.get()) app->onUpdate.Detach(engine::Delegate<>::Bind(this, &CameraShock::StepTimers));
  hookedTo_ = {};
}

void CameraShock::RegisterAssetType() {
  engine::AssetTypeRegistry::Register(
      "CameraShock", [](const engine::AssetRecord& r, engine::AssetLoadContext&) -> std::shared_ptr<engine::Object> {
        // With exceptions off, malformed text gives a discarded value, which is no object and so
        // meets the same error as a wrong top-level type.
        const auto doc = engine::Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
        if (!doc.is_object()) throw engine::AssetLoadError("camera shock " + r.name + ": not a JSON object");
        auto shock = std::make_shared<CameraShock>();
        shock->set_name(r.name);
        if (doc.contains("Direction")) {
          const auto& d = doc["Direction"];
          if (!d.is_array() || d.size() != 3 || !d[0].is_number() || !d[1].is_number() || !d[2].is_number())
            throw engine::AssetLoadError("camera shock " + r.name + ": \"Direction\" is not three numbers");
          shock->Direction = engine::Vector3(d[0].get<float>(), d[1].get<float>(), d[2].get<float>());
          // A JSON number beyond float range, such as 1e300, can become infinite in the conversion
          // and would throw the camera out of the scene.
          if (!std::isfinite(shock->Direction.x) || !std::isfinite(shock->Direction.y) || !std::isfinite(shock->Direction.z))
            throw engine::AssetLoadError("camera shock " + r.name + ": \"Direction\" is not finite");
        }
        if (doc.contains("Count")) {
          if (!doc["Count"].is_number_integer()) throw engine::AssetLoadError("camera shock " + r.name + ": \"Count\" is not an integer");
          shock->Count = doc["Count"].get<int>();
        }
        if (doc.contains("Frequency")) {
          if (!doc["Frequency"].is_number()) throw engine::AssetLoadError("camera shock " + r.name + ": \"Frequency\" is not a number");
          shock->Frequency = doc["Frequency"].get<float>();
        }
        return shock;
      });
}

void EffectShock::OnEnable() {
  if (tRIGGER == ONENABLE && cameraShock) cameraShock->Shock();
}

void EffectShock::OnTriggerEnter(engine::Collider*) {
  if (tRIGGER == ONCOLLIDE && cameraShock) cameraShock->Shock();
}

void EffectShock::RegisterType() {
  engine::ComponentRegistry::Register<EffectShock>("EffectShock")
      .Field("cameraShock", &EffectShock::cameraShock)
      .Field("tRIGGER", &EffectShock::tRIGGER);
}

void CameraShack::Update() {
  if (!isShake) return;
  // Lowered before the call, so a shake request that throws is not repeated every frame.
  isShake = false;
  FightManagerCamera::CameraShake(*FightManager::GetInstance(), 1, 1, 1, 1, 10, 90, true);
}

void CameraShack::RegisterType() {
  engine::ComponentRegistry::Register<CameraShack>("CameraShack").Field("isShake", &CameraShack::isShake);
}
