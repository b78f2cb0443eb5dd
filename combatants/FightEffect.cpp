/*
 * Puts one particle effect into the scene and passes the scripts' calls on to it. Both set-up
 * calls go through Make, which loads the template, keeps handles to the instance and its particle
 * system and leaves it stopped; Play then starts it if the director's throttle agrees. The timers
 * are stepped from construction until Dispose or destruction, whether or not an object was made.
 * Remove empties the handles, after which the playback, placing and scaling calls fall through
 * their null checks.
 */
#include "combatants/FightEffect.h"

#include "battle/FightManager.h"
#include "combatants/EntityModel.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "host/GameLoop.h"

using engine::GameObject;
using engine::Vector3;

FightEffect::FightEffect() {
  GameLoop::onUpdate.Attach(this, &FightEffect::StepTimers);
  attached_ = true;
}

// Only the step is detached here, so that the loop does not call into a dead object; the instance
// itself is destroyed by Remove or Dispose.
FightEffect::~FightEffect() {
  if (attached_) GameLoop::onUpdate.Detach(this, &FightEffect::StepTimers);
}

// True means that an instance exists, even if its root has no particle system; the particle handle
// is then empty and callers must check it.
bool FightEffect::Make(const std::string& path, float x, float y, float z) {
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError("FightEffect.Initialize: game_model:" + path + " 为空");
    return false;
  }
  GameObject* instance = engine::Instantiate(prefab, Vector3(x, y, z), engine::QuaternionIdentity());
  object_ = engine::Handle<GameObject>::From(instance);
  if (instance == nullptr) return false;
  particle = engine::Handle<engine::ParticleSystem>::From(instance->GetComponent<engine::ParticleSystem>());
  // A template that plays on awake would start before the throttle was asked.
  if (engine::ParticleSystem* p = particle.get()) p->Stop(true, engine::ParticleSystemStopBehavior::StopEmittingAndClear);
  return true;
}

void FightEffect::Initialize(const std::string& path, float x, float y, float z, float fx, float fy, float fz,
                             const std::string& state) {
  EntityModel::RequireFinite("FightEffect.Initialize", "the position or facing", {x, y, z, fx, fy, fz});
  // Set before Play runs, because Play puts this name to the throttle.
  assetBundleName = EntityModel::BundleFileName(path);
  if (!Make(path, x, y, z)) return;
  object_->transform()->set_eulerAngles(Vector3(fx, fy, fz));
  Play();
  m_effectState = state;
  // Only "once" takes its delete time from the particle lifetime; for other states deleteTime
  // keeps the value it had, -1 by default.
  if (state == "once") {
    if (engine::ParticleSystem* p = particle.get()) deleteTime = p->startLifetimeMultiplier();
  }
}

void FightEffect::Initialize(const std::string& path, GameObject* parent, float time, float x, float y, float z,
                             float fx, float fy, float fz, const std::string&) {
  EntityModel::RequireFinite("FightEffect.Initialize", "the position, facing or time", {time, x, y, z, fx, fy, fz});
  if (!Make(path, x, y, z)) return;
  engine::Transform* t = object_->transform();
  if (parent != nullptr) t->SetParent(parent->transform(), true);
  // The world position given to Make is replaced by a local one, so with a parent the coordinates
  // are an offset: under an unrotated, unscaled parent at (10, 0, 0), x = 1 ends at world x = 11.
  t->set_localPosition(Vector3(x, y, z));
  t->set_localEulerAngles(Vector3(fx, fy, fz));
  deleteTime = time;
  Play();
}

void FightEffect::SetId(std::int32_t id) {
  effectId = id;
  EntityModel::RenameForId(object_.get(), id);
}

void FightEffect::Play() {
  GameObject* object = object_.get();
  if (object == nullptr) return;
  // A refusal returns before the trails are cleared, so the object stays exactly as it was. An
  // effect without an object returns earlier and never asks the throttle.
  if (!FightManager::GetInstance()->isAllowPlayEffect(assetBundleName)) return;
  // Trails are cleared even when the particles are already playing, so that no streak is drawn
  // from the previous place to the new one. Inactive children are skipped.
  for (auto* trail : object->GetComponentsInChildren<engine::TrailRenderer>(false)) trail->Clear();
  engine::ParticleSystem* p = particle.get();
  if (p != nullptr && !p->isPlaying()) p->Play(true);
}

bool FightEffect::IsPlaying() const {
  engine::ParticleSystem* p = object_.get() ? particle.get() : nullptr;
  return p != nullptr && p->isPlaying();
}

void FightEffect::Pause() {
  engine::ParticleSystem* p = object_.get() ? particle.get() : nullptr;
  if (p != nullptr && !p->isPaused()) p->Pause(true);
}

void FightEffect::Stop() {
  engine::ParticleSystem* p = object_.get() ? particle.get() : nullptr;
  if (p != nullptr && !p->isStopped()) p->Stop(true);
}

void FightEffect::setAutoRelease() {
  if (m_effectState != "once") return;
  engine::ParticleSystem* p = particle.get();
  GameObject* object = object_.get();
  if (p == nullptr || object == nullptr) return;
  // The delay counts from this call, not from the start of play: a lifetime of 2.5 destroys the
  // object 2.5 seconds from now. The timer step stays attached until Dispose.
  engine::Destroy(object, p->startLifetimeMultiplier());
}

void FightEffect::SetParent(engine::Transform* parent) {
  if (GameObject* object = object_.get()) object->transform()->SetParent(parent, true);
}

void FightEffect::SetPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightEffect.SetPosition", "the position", {x, y, z});
  if (GameObject* object = object_.get()) object->transform()->set_position(Vector3(x, y, z));
}

void FightEffect::SetLocalPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightEffect.SetLocalPosition", "the position", {x, y, z});
  if (GameObject* object = object_.get()) object->transform()->set_localPosition(Vector3(x, y, z));
}

void FightEffect::SetEuler(float x, float y, float z) {
  EntityModel::RequireFinite("FightEffect.SetEuler", "the angles", {x, y, z});
  if (GameObject* object = object_.get()) object->transform()->set_eulerAngles(Vector3(x, y, z));
}

void FightEffect::SetLocalEuler(float x, float y, float z) {
  EntityModel::RequireFinite("FightEffect.SetLocalEuler", "the angles", {x, y, z});
  if (GameObject* object = object_.get()) object->transform()->set_localEulerAngles(Vector3(x, y, z));
}

void FightEffect::SetScale(float s) {
  EntityModel::RequireFinite("FightEffect.SetScale", "the scale", {s});
  if (GameObject* object = object_.get()) object->transform()->set_localScale(Vector3(s));
}

// A zero leaves that axis as it is: (2, 0, 0) on a scale of (1, 1, 1) gives (2, 1, 1). Flattening
// an axis to 0 therefore needs SetScale, which sets all three.
void FightEffect::NewSetScale(float x, float y, float z) {
  EntityModel::RequireFinite("FightEffect.NewSetScale", "the scale", {x, y, z});
  GameObject* object = object_.get();
  if (object == nullptr) return;
  Vector3 s = object->transform()->localScale();
  if (x != 0.0f) s.x = x;
  if (y != 0.0f) s.y = y;
  if (z != 0.0f) s.z = z;
  object->transform()->set_localScale(s);
}

Vector3 FightEffect::GetPosition() const {
  GameObject* object = object_.get();
  return object ? object->transform()->position() : Vector3(0.0f);
}

// The second argument, the delay, is ignored; the change happens at once.
void FightEffect::SetActive(bool active, float) {
  if (GameObject* object = object_.get()) object->SetActive(active);
}

bool FightEffect::IsAvtive() const {
  GameObject* object = object_.get();
  return object != nullptr && object->activeSelf();
}

void FightEffect::Remove() {
  if (GameObject* object = object_.get()) engine::Destroy(object);
  object_.reset();
  particle.reset();
}

// The flag makes a second call harmless and keeps the destructor from detaching again. Nothing
// here attaches the step a second time, so the timers stay stopped for good.
void FightEffect::Dispose() {
  if (attached_) {
    GameLoop::onUpdate.Detach(this, &FightEffect::StepTimers);
    attached_ = false;
  }
  Remove();
}
