/*
 * Lets playing animation states drive scripts, the time scale, IK and afterimages, and turns a
 * model under a touch drag. RegisterAnimatorHooks has to run first: it registers two components
 * and gives the engine a factory for each state hook, which fills the new hook from JSON fields.
 * While a state plays, the hook callbacks compare its normalizedTime, where 1 is one full pass,
 * with their settings, then call a script function by name or set an engine value. CharacterCtrl
 * runs from GameLoop::onUpdate instead, from its constructor until Dispose.
 */
#include "combatants/AnimatorHooks.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/named_node_table.h"
#include "engine/audio/audio.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "host/EventManager.h"
#include "host/GameLoop.h"
#include "host/SceneObjectHelper.h"

using engine::GameObject;
using engine::Vector3;
using Json = nlohmann::json;

namespace {

// Calls the script function `name`; a missing one is reported once per hook and name.
template <class... A>
bool CallNamed(std::set<std::string>& warned, const char* hook, const std::string& name, A&&... args) {
  EventManager::LuaFunc fn = EventManager::GetInstance()->GetFunction(name);
  if (!fn) {
    // insert().second is true only the first time a name enters the set, which keeps a hook that
    // retries on each update from flooding the log.
    if (warned.insert(name).second)
      engine::Debug::LogError(std::string(hook) + ": no script function '" + name + "'");
    return false;
  }
  // An exception from the script passes through to the calling hook, so true means that the call
  // completed.
  fn.Call<void>(std::forward<A>(args)...);
  return true;
}

// Looks at layer 0 only and takes the first clip listed; with no clip the name is empty.
std::string FirstClipName(engine::Animator& animator) {
  auto clips = animator.GetCurrentAnimatorClipInfo(0);
  return !clips.empty() && clips.front().clip != nullptr ? clips.front().clip->name() : std::string();
}

template <class T>
T FieldOr(const Json& j, const char* key, T fallback) {
  if (!j.is_object() || !j.contains(key)) return fallback;
  try {
    return j[key].get<T>();
  } catch (const std::exception&) {
    engine::Debug::LogWarning(std::string("state hook field '") + key + "' has the wrong type: default kept");
    return fallback;
  }
}

}  // namespace

// ---- AnimationCallBack

void AnimationCallBack::Init(std::int32_t ownerId, engine::Animator* anim) {
  id = ownerId;
  // The handle must be set before Reset, which reaches the clips through it.
  animator = engine::Handle<engine::Animator>::From(anim);
  Reset();
}

// Builds a new event list per clip and writes it back whole. Named events keep their target, so a
// second run changes nothing.
void AnimationCallBack::Reset() {
  engine::Animator* anim = animator.get();
  if (anim == nullptr || !anim->runtimeAnimatorController()) return;
  for (const auto& clip : anim->runtimeAnimatorController()->animationClips()) {
    std::vector<engine::AnimationEvent> newEvents;
    for (const auto& e : clip->events()) {
      engine::AnimationEvent copy = e;
      if (copy.functionName.empty()) copy.functionName = "AniCallBack";
      newEvents.push_back(std::move(copy));
    }
    clip->set_events(std::move(newEvents));
  }
}

void AnimationCallBack::AniCallBack() {
  try {
    engine::Animator* anim = animator.get();
    // Thrown to reach the catch below, which turns each std::exception raised here into an error
    // line and keeps it out of the animator's event dispatch.
    if (anim == nullptr) throw std::runtime_error("the animator is gone");
    const std::string clip = FirstClipName(*anim);
    EventManager::GetInstance()->CallLuaFunc("callback_member_animation", id, clip);
    engine::Debug::Log((anim->gameObject() ? anim->gameObject()->name() : std::string()) + ":" + std::to_string(id));
  } catch (const std::exception& e) {
    engine::Debug::LogError(e.what());
  }
}

void AnimationCallBack::AniCallBack1(const std::string& msg) {
  try {
    engine::Animator* anim = animator.get();
    if (anim == nullptr) throw std::runtime_error("the animator is gone");
    auto clips = anim->GetCurrentAnimatorClipInfo(0);
    // The gap needs events[0] and events[1], so a clip with fewer than two must stop here. Events
    // at 0.25 and 0.75 give a gap of 0.5.
    if (clips.empty() || clips.front().clip == nullptr || clips.front().clip->events().size() < 2)
      throw std::runtime_error("the playing clip has fewer than two events");
    const auto& events = clips.front().clip->events();
    const float gap = events[1].time - events[0].time;
    EventManager::LuaFunc fn = EventManager::GetInstance()->GetFunction(msg);
    if (!fn) throw std::runtime_error("no script function");
    fn.Call<void>(id, gap);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string(e.what()) + ":Please register event:" + msg);
  }
}

// Answers whether the event was handled here. An event that is still unnamed, because Reset has
// not run on its clip, gets false.
bool AnimationCallBack::OnAnimationEvent(const engine::AnimationEvent& event) {
  if (event.functionName == "AniCallBack") {
    AniCallBack();
    return true;
  }
  if (event.functionName == "AniCallBack1") {
    AniCallBack1(event.stringParameter);
    return true;
  }
  return false;
}

void AnimationCallBack::RegisterType() {
  engine::ComponentRegistry::Register<AnimationCallBack>("AnimationCallBack").Field("id", &AnimationCallBack::id);
}

// ---- curves

float HookCurve::Evaluate(float t) const {
  // Needs keys in ascending time. Times outside the keys hold the nearest end value and an empty
  // curve gives 0. Keys (0, 1) and (2, 0) at t = 0.5 give 1 + (0 - 1) * 0.5 / 2 = 0.75.
  if (keys.empty()) return 0.0f;
  if (t <= keys.front().first) return keys.front().second;
  if (t >= keys.back().first) return keys.back().second;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].first) {
      const auto& [t0, v0] = keys[i - 1];
      const auto& [t1, v1] = keys[i];
      return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
    }
  }
  // With sorted keys only a NaN time gets here, since every comparison with it is false.
  return keys.back().second;
}

// Malformed pairs are dropped one by one and the rest kept; anything but an array gives an empty
// curve.
HookCurve HookCurve::FromJson(const Json& j) {
  HookCurve c;
  if (!j.is_array()) return c;
  for (const Json& k : j)
    if (k.is_array() && k.size() == 2 && k[0].is_number() && k[1].is_number()) {
      const float t = k[0].get<float>();
      const float v = k[1].get<float>();
      // A number too large for float turns into infinity, which would spoil the interpolation.
      if (std::isfinite(t) && std::isfinite(v)) c.keys.emplace_back(t, v);
    }
  // Evaluate relies on this order; the authored pairs may come in any order.
  std::sort(c.keys.begin(), c.keys.end());
  return c;
}

// ---- state hooks

void Animator2Lua::OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo& info, int) {
  // OnStateEnter arms the report and a completed call disarms it, so each entry reports at most
  // once, after the first full pass.
  if (!action || info.normalizedTime <= 1.0f) return;
  try {
    // -1 means not yet known: the id is taken from the relay at the first report and kept from
    // then on.
    if (ID == -1) {
      GameObject* go = animator.gameObject();
      if (auto* relay = go ? go->GetComponentInChildren<AnimationCallBack>(true) : nullptr) ID = relay->id;
    }
    // A missing function also leaves the report armed, so a function registered later is still
    // called while the state plays.
    if (!CallNamed(warned_, "Animator2Lua", msg, ID, FirstClipName(animator))) return;
    action = false;
  } catch (const std::exception&) {
    // A failing script leaves the report armed.
  }
}

void AnimatorRoll::OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo&, int) {
  try {
    CallNamed(warned_, "AnimatorRoll", "callback_roll_enter");
  } catch (const std::exception&) {
  }
}

void AnimatorRoll::OnStateExit(engine::Animator&, const engine::AnimatorStateInfo&, int) {
  try {
    CallNamed(warned_, "AnimatorRoll", "callback_roll_exit");
  } catch (const std::exception&) {
  }
}

void AnimationLoopCount::OnStateEnter(engine::Animator&, const engine::AnimatorStateInfo&, int) {
  // 0 stands for "not hashed yet"; later entries reuse the stored hash.
  if (_TriggetEvent == 0) _TriggetEvent = engine::StringToHash(TriggetEvent);
}

void AnimationLoopCount::OnStateUpdate(engine::Animator& animator, const engine::AnimatorStateInfo& info, int) {
  // With LoopCount 2 the trigger is set once normalizedTime passes 2.0, and again on each later
  // update of the state.
  if (info.normalizedTime > static_cast<float>(LoopCount)) animator.SetTrigger(_TriggetEvent);
}

// Takes the hash of a name, not the name, and ignores hashes other than that of its own Signable.
// Switching off only stops further writes; the scale already set stays until Restore.
void AnimatorTimeScale::SetActive(std::int32_t signable, bool flag) {
  if (m_Signable == 0) m_Signable = engine::StringToHash(Signable);
  if (signable == m_Signable) isActive = flag;
}

void AnimatorTimeScale::OnStateUpdate(engine::Animator&, const engine::AnimatorStateInfo& info, int) {
  if (!isActive) return;
  const float scale = TimerScale.Evaluate(info.normalizedTime);
  // An unusable curve value is skipped, which leaves the previous scale in force.
  if (!std::isfinite(scale) || scale < 0.0f) return;
  engine::Time::set_timeScale(scale);
  scaled_ = true;
}

void AnimatorTimeScale::Restore() {
  // A hook that neither wrote a scale nor is active must not touch the global value, which
  // something else may have set.
  if (!scaled_ && !isActive) return;
  scaled_ = false;
  engine::Time::set_timeScale(1.0f);
}

void AnimatorIK::OnStateIK(engine::Animator& animator, const engine::AnimatorStateInfo& info, int) {
  // The search by name runs only while the handle is empty, so a destroyed target is looked up
  // again.
  if (Target.get() == nullptr) {
    GameObject* go = animator.gameObject();
    engine::Transform* found = go ? SceneObjectHelper::FindFrist(go->transform(), TargetName) : nullptr;
    Target = engine::Handle<engine::Transform>::From(found);
  }
  engine::Transform* target = Target.get();
  if (target == nullptr) return;
  // Keeps the fraction of the current pass, 2.25 becoming 0.25, so the weight curve repeats with
  // each loop.
  const float t = info.normalizedTime - std::floor(info.normalizedTime);
  animator.SetIKPositionWeight(avatarIK, positionWeight.Evaluate(t));
  animator.SetIKPosition(avatarIK, target->position() + offset);
}

// ---- touch steering

CharacterCtrl::CharacterCtrl(GameObject* model) {
  player = engine::Handle<GameObject>::From(model);
  if (model != nullptr) audioSource = engine::Handle<engine::AudioSource>::From(model->GetComponent<engine::AudioSource>());
  // The subscription holds this object's address, so Dispose must detach it before the object goes
  // away.
  GameLoop::onUpdate.Attach(this, &CharacterCtrl::TouchMoved);
  attached_ = true;
}

CharacterCtrl::~CharacterCtrl() { Dispose(); }

void CharacterCtrl::TouchMoved() {
  // isMove latches the start: a drag of length 32 (1024 squared) begins the turning, and shorter
  // drags then keep it going until TouchEnded or Dispose.
  if (!(engine::math::SqrMagnitude(disNormal) > kStartSquared || isMove)) return;
  isMove = true;
  GameObject* model = player.get();
  // A drag of almost no length has no direction to look along.
  if (model == nullptr || engine::math::SqrMagnitude(disNormal) < 1e-12f) return;
  GameObject* character = SceneObjectHelper::GetGameObject(model, "Character");
  if (character == nullptr) return;
  engine::Transform* t = character->transform();
  // Turns by a share of the remaining angle: 0.16 for a 0.016 s frame. The clamp stops frames
  // longer than 0.1 s from overshooting.
  const float k = std::clamp(engine::Time::deltaTime() * 10.0f, 0.0f, 1.0f);
  t->set_rotation(engine::math::Lerp(t->rotation(), engine::math::LookRotation(disNormal), k));
}

void CharacterCtrl::TouchEnded() {
  if (!isDown) return;
  isDown = false;
  isMove = false;
  disNormal = Vector3(0.0f);
}

void CharacterCtrl::Dispose() {
  isDown = false;
  isMove = false;
  player.reset();
  // The flag makes a second Dispose, such as the destructor's after an explicit one, skip the
  // detach.
  if (attached_) GameLoop::onUpdate.Detach(this, &CharacterCtrl::TouchMoved);
  attached_ = false;
}

// ---- afterimage trail

void AboutVFXGhostTrail::Advance(float dt) {
  // Closing the trail only stops new items; those in the list still fade out.
  if (openGhostTrail) {
    updateTime += dt;
    if (updateTime >= intervalTime) {
      // Restarts from zero and drops the excess, so a long frame adds one item, not several.
      updateTime = 0.0f;
      Item item;
      if (transform() != nullptr) item.Matrix = engine::math::TRS(transform()->position(), transform()->rotation(), transform()->lossyScale());
      ghostList.push_back(item);
    }
  }
  // Goes backwards so that erasing an item does not shift one that is still to be visited.
  for (std::size_t i = ghostList.size(); i-- > 0;) {
    Item& item = ghostList[i];
    if (item.Age > lifeTime) {
      // With fadeTime 0.3 and dt 0.12 the fade grows by 0.4 a call: Alpha is 0.6, then 0.2, and
      // the third call removes the item. A fadeTime of 0 or less steps by 2 and removes it at
      // once.
      item.FadeLerp += fadeTime > 0.0f ? dt / fadeTime : 2.0f;
      item.Alpha = engine::math::Lerp(1.0f, 0.0f, item.FadeLerp);
      if (item.FadeLerp > 1.0f) ghostList.erase(ghostList.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (Item& item : ghostList) item.Age += dt;
}

void AboutVFXGhostTrail::RegisterType() {
  engine::ComponentRegistry::Register<AboutVFXGhostTrail>("AboutVFXGhostTrail")
      .Field("openGhostTrail", &AboutVFXGhostTrail::openGhostTrail)
      .Field("intervalTime", &AboutVFXGhostTrail::intervalTime)
      .Field("lifeTime", &AboutVFXGhostTrail::lifeTime)
      .Field("fadeTime", &AboutVFXGhostTrail::fadeTime);
}

void RegisterAnimatorHooks() {
  AnimationCallBack::RegisterType();
  AboutVFXGhostTrail::RegisterType();
  using engine::StateBehaviourRegistry;
  StateBehaviourRegistry::Register("Animator2Lua", [](const Json& f) {
    auto b = std::make_unique<Animator2Lua>();
    b->ID = FieldOr<std::int32_t>(f, "ID", -1);
    b->msg = FieldOr<std::string>(f, "msg", "callback_animator_state");
    return b;
  });
  StateBehaviourRegistry::Register("AnimatorRoll", [](const Json&) { return std::make_unique<AnimatorRoll>(); });
  StateBehaviourRegistry::Register("AnimationLoopCount", [](const Json& f) {
    auto b = std::make_unique<AnimationLoopCount>();
    b->LoopCount = FieldOr<std::int32_t>(f, "LoopCount", 1);
    b->TriggetEvent = FieldOr<std::string>(f, "TriggetEvent", "");
    return b;
  });
  StateBehaviourRegistry::Register("AnimatorTimeScale", [](const Json& f) {
    auto b = std::make_unique<AnimatorTimeScale>();
    // Reading an absent key from a const Json is undefined, hence the contains check; the null
    // Json used instead yields an empty curve.
    b->TimerScale = HookCurve::FromJson(f.is_object() && f.contains("TimerScale") ? f["TimerScale"] : Json());
    b->isActive = FieldOr<bool>(f, "isActive", false);
    b->Signable = FieldOr<std::string>(f, "Signable", "");
    return b;
  });
  StateBehaviourRegistry::Register("Quendar.AnimatorIK", [](const Json& f) {
    auto b = std::make_unique<AnimatorIK>();
    b->TargetName = FieldOr<std::string>(f, "TargetName", "IKTarget");
    const int goal = FieldOr<int>(f, "avatarIK", 2);
    // Only 0 to 3 are accepted before the cast; 7, for example, becomes 2.
    b->avatarIK = static_cast<engine::AvatarIKGoal>(goal >= 0 && goal <= 3 ? goal : 2);
    b->positionWeight = HookCurve::FromJson(f.is_object() && f.contains("positionWeight") ? f["positionWeight"] : Json());
    return b;
  });
}
