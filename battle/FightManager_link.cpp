// The link jump: a combatant runs to the first jump point of a connector chunk, leaps from point
// to point along the points' height curves under a fixed camera, lands with a roll and gets
// control and the camera back; the scripts hear "AudioEvent" at each leap and landing and
// "callback_link_finish" at the end. A frame-stepped routine on the hidden host behaviour.
//
// Everything the traversal needs is checked before anything changes, so a refused call leaves
// the combatant and the camera as they were. Each wait for the animator (or for the run to the
// first point) is bounded: past its limit a warning line names the state and the traversal goes
// on, so the combatant always lands and the scripts always get their callback.

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "battle/LinkData.h"
#include "engine/animation/animator.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "host/EventManager.h"
#include "host/SceneObjectHelper.h"
#include "host/ZEKApplication.h"
#include "presentation/CameraCtrl.h"
#include "presentation/CameraSteps.h"
#include "presentation/SceneLook.h"

namespace {

using engine::GameObject;
using engine::Handle;
using engine::Transform;
using engine::Vector3;

constexpr float kReach = 0.5f;  // the run ends this close to point "1"

// Combatant models with a traversal under way.
std::set<const GameObject*>& Traversing() {
  static auto* models = new std::set<const GameObject*>();
  return *models;
}

// Holds a model's place in Traversing() for the life of its routine, however the routine ends.
struct TraversalGuard {
  const GameObject* model;
  explicit TraversalGuard(const GameObject* m) : model(m) { Traversing().insert(m); }
  ~TraversalGuard() { Traversing().erase(model); }
  TraversalGuard(const TraversalGuard&) = delete;
  TraversalGuard& operator=(const TraversalGuard&) = delete;
};

void Refuse(const std::string& why) { engine::Debug::LogError("FightManager.TriggerAttach: " + why); }

void Audio(const char* event) { EventManager::GetInstance()->CallLuaFunc<std::string>("AudioEvent", event); }

bool InState(const engine::Animator& animator, const char* state) {
  return animator.GetCurrentAnimatorStateInfo(0).IsName(state);
}

// A time that a routine divides by: usable when positive and finite.
bool UsableTime(float seconds) { return std::isfinite(seconds) && seconds > 0.0f; }

Vector3 Flat(Vector3 v) {
  v.y = 0.0f;
  return v;
}

// Everything the traversal touches, found and checked before it starts.
struct LinkScene {
  Handle<GameObject> member;
  Handle<Transform> linkRoot, cameraRoot, trail, smoke, character;
  Handle<engine::Animator> animator;
  Handle<LinkData> rootData;
  std::vector<Handle<Transform>> points;
  std::vector<Handle<LinkData>> pointData;
  std::vector<Handle<engine::CharacterController>> controllers;
  Handle<CameraCtrl> rig;
  int memberId = 0;
  std::string node;
  float speed = 1.0f;
};

// Turns the model towards p (both flattened) over `time` by a normalised linear blend; a time
// that is not usable faces p at once.
engine::Routine Turn(Handle<Transform> mover, Vector3 p, float time) {
  Transform* t = mover.get();
  if (t == nullptr) co_return;
  const Vector3 towards = Flat(p) - Flat(t->position());
  const engine::Quaternion target = engine::math::LookRotation(towards);
  if (!UsableTime(time)) {
    t->set_rotation(target);
    co_return;
  }
  const engine::Quaternion start = t->rotation();
  for (float at = 0.0f; at < 1.0f; at += engine::Time::deltaTime() / time) {
    t->set_rotation(engine::math::Lerp(start, target, at));
    co_await engine::NextFrame{};
    t = mover.get();
    if (t == nullptr) co_return;
  }
}

// Moves the model from a to b: the straight blend plus the curve's height at the same progress;
// the first step at once, one a frame after it. A time that is not usable lands on b in one step.
engine::Routine Fly(Handle<Transform> mover, Vector3 a, Vector3 b, std::shared_ptr<engine::AnimationCurve> curve,
                    float time) {
  float at = 0.0f;
  for (;;) {
    Transform* t = mover.get();
    if (t == nullptr) co_return;
    at = UsableTime(time) ? at + engine::Time::deltaTime() / time : 1.0f;
    const float height = curve ? curve->Evaluate(at) : 0.0f;
    t->set_position(engine::math::Lerp(a, b, at) + Vector3(0.0f, height, 0.0f));
    co_await engine::NextFrame{};
    if (at >= 1.0f) co_return;
  }
}

// The model and its animator, or null when either is gone (a line says so once).
struct Live {
  GameObject* member = nullptr;
  engine::Animator* animator = nullptr;
  Transform* character = nullptr;
  explicit operator bool() const { return member != nullptr && animator != nullptr && character != nullptr; }
};
Live Check(const LinkScene& s) {
  Live live{s.member.get(), s.animator.get(), s.character.get()};
  if (!live) engine::Debug::LogError("FightManager.TriggerAttach: the combatant's model went during the link jump; it ends");
  return live;
}

void StateTimedOut(const char* state) {
  engine::Debug::LogWarning(std::string("FightManager.TriggerAttach: the animator did not reach \"") + state +
                            "\" within " + std::to_string(static_cast<int>(FightManager::kLinkStateWait)) +
                            " s; the link jump goes on");
}

engine::Routine Traverse(std::shared_ptr<LinkScene> s) {
  TraversalGuard guard(s->member.get());
  FightManager& fm = *FightManager::GetInstance();
  namespace steps = FightManagerSteps;
  const float speed = s->speed;

  // Camera to the fixed pose.
  {
    const float t = s->rootData->turntime / speed;
    const Vector3 d = s->cameraRoot->eulerAngles() - s->rig->transform()->eulerAngles();
    steps::addCameraRotation(fm, d.x, d.y, d.z, t);
    steps::addCameraMove(fm, s->cameraRoot->gameObject(), t);
    steps::addCameraLock(fm);
    steps::CameraSubmit(fm);
  }

  // Run to point "1": the run state's motion carries the character.
  Live live = Check(*s);
  if (!live) co_return;
  live.animator->set_speed(speed);
  live.animator->Play("Run");
  for (float waited = 0.0f;;) {
    Transform* start = s->points.front().get();
    if (start == nullptr || engine::math::Distance(live.character->position(), start->position()) <= kReach) break;
    if (waited >= FightManager::kLinkRunWait) {
      engine::Debug::LogWarning("FightManager.TriggerAttach: the combatant did not reach the first jump point within " +
                                std::to_string(static_cast<int>(FightManager::kLinkRunWait)) +
                                " s; the link jump goes on from where it is");
      break;
    }
    live.animator->set_speed(speed);
    live.animator->Play("Run");
    live.character->LookAt(start->position());
    co_await engine::NextFrame{};
    waited += engine::Time::deltaTime();
    if (!(live = Check(*s))) co_return;
  }

  // Arrival: the fixed camera takes over.
  Transform* model = live.member->transform();
  live.animator->set_speed(1.0f);
  model->set_position(live.character->position());
  live.character->set_localPosition(Vector3(0.0f));
  if (CameraCtrl* rig = s->rig.get()) rig->gameObject()->SetActive(false);
  if (Transform* cam = s->cameraRoot.get()) cam->gameObject()->SetActive(true);
  live.character->set_rotation(engine::math::LookRotation(Vector3(0.0f, 0.0f, 1.0f)));
  FightManagerLook::ShowUICamera(fm);
  live.animator->Play("Jump1");
  Audio("MusicJump");

  for (float waited = 0.0f; !InState(*live.animator, "Jump1"); waited += engine::Time::deltaTime()) {
    if (waited >= FightManager::kLinkStateWait) {
      StateTimedOut("Jump1");
      break;
    }
    live.animator->Play("Jump1");
    co_await engine::NextFrame{};
    if (!(live = Check(*s))) co_return;
  }
  Transform* trailParent = s->trail ? s->trail->parent() : nullptr;
  Handle<Transform> trailHome = Handle<Transform>::From(trailParent);
  if (Transform* trail = s->trail.get()) {
    trail->SetParent(live.member->transform(), true);
    trail->set_localPosition(Vector3(0.0f));
  }

  // The segments.
  const std::size_t n = s->points.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (Transform* smoke = s->smoke.get()) smoke->gameObject()->SetActive(false);
    Transform* from = s->points[i].get();
    Transform* to = s->points[i + 1].get();
    LinkData* data = s->pointData[i].get();
    if (from == nullptr || to == nullptr || data == nullptr) {
      engine::Debug::LogError("FightManager.TriggerAttach: jump point " + std::to_string(i + 1) +
                              " went during the link jump; the combatant lands here");
      break;
    }
    const Vector3 a = from->position();
    const Vector3 b = to->position();
    const std::shared_ptr<engine::AnimationCurve> curve = data->curve;
    const float flight = data->Timer;
    co_await Turn(Handle<Transform>::From(live.member->transform()), b, data->turntime);
    if (!(live = Check(*s))) co_return;

    for (float waited = 0.0f; !InState(*live.animator, "Jump2"); waited += engine::Time::deltaTime()) {
      if (waited >= FightManager::kLinkStateWait) {
        StateTimedOut("Jump2");
        break;
      }
      co_await engine::NextFrame{};
      if (!(live = Check(*s))) co_return;
    }

    if (Transform* smoke = s->smoke.get()) {
      smoke->set_position(live.member->transform()->position());
      smoke->gameObject()->SetActive(true);
    }
    // The jump plays over the flight; a flight time that is not usable keeps the normal speed.
    if (UsableTime(flight) && std::isfinite(1.0f / flight)) live.animator->set_speed(1.0f / flight);
    co_await Fly(Handle<Transform>::From(live.member->transform()), a, b, curve, flight);
    if (!(live = Check(*s))) co_return;
    live.animator->set_speed(1.0f);
    if (i + 2 < n) {
      live.animator->SetTrigger("Continuoujump");
      Audio("MusicGround");
    }
  }

  // Landing.
  model = live.member->transform();
  if (Transform* smoke = s->smoke.get()) {
    smoke->set_position(model->position());
    smoke->gameObject()->SetActive(true);
  }
  if (Transform* trail = s->trail.get()) {
    trail->SetParent(trailHome.get(), true);
    trail->set_localPosition(Vector3(0.0f));
  }
  live.animator->set_speed(1.0f);
  model->set_rotation(engine::math::LookRotation(Vector3(0.0f, 0.0f, 1.0f)));
  Audio("MusicRoll");
  live.animator->Play("Roll");

  for (float waited = 0.0f; !InState(*live.animator, "Idle"); waited += engine::Time::deltaTime()) {
    if (waited >= FightManager::kLinkStateWait) {
      StateTimedOut("Idle");
      break;
    }
    co_await engine::NextFrame{};
    if (!(live = Check(*s))) co_return;
  }

  // Hand-back: control, the rig and the follow.
  model = live.member->transform();
  model->set_position(live.character->position());
  live.character->set_localPosition(Vector3(0.0f));
  for (const auto& c : s->controllers)
    if (engine::CharacterController* controller = c.get()) controller->set_enabled(true);
  if (CameraCtrl* rig = s->rig.get()) {
    Transform* cam = s->cameraRoot.get();
    Transform* pose = cam == nullptr ? nullptr : (cam->childCount() > 0 ? cam->GetChild(0) : cam);
    if (pose != nullptr) {
      rig->transform()->set_position(pose->position());
      rig->transform()->set_rotation(pose->rotation());
    }
    rig->gameObject()->SetActive(true);
  }
  if (Transform* cam = s->cameraRoot.get()) cam->gameObject()->SetActive(false);
  engine::Debug::Log("结束");
  try {
    steps::addCameraBindTarget(fm, s->memberId, s->node, 0);
    steps::addCall(fm, [] {
      EventManager::LuaFunc finish = EventManager::GetInstance()->GetFunction("callback_link_finish");
      if (!finish) {
        engine::Debug::LogWarning("Please register the lua function callback_link_finish");
        return;
      }
      EventManager::GetInstance()->CallLuaFunc<GameObject*>("callback_link_finish", nullptr);
    });
    steps::CameraSubmit(fm);
  } catch (const std::exception&) {
    engine::Debug::LogWarning("Please register the lua function callback_link_finish");
  }
}

}  // namespace

bool FightManager::IsLinkJumping(const GameObject* member) {
  return member != nullptr && Traversing().count(member) != 0;
}

bool FightManager::TriggerAttach(GameObject* member, GameObject* root, int memberId, const std::string& node,
                                 float speed) {
  if (member == nullptr || root == nullptr) {
    Refuse(member == nullptr ? "the combatant's model is null" : "the connector is null");
    return false;
  }
  if (!std::isfinite(speed) || speed <= 0.0f) {
    Refuse("the speed " + std::to_string(speed) + " is not a positive finite number");
    return false;
  }
  if (IsLinkJumping(member)) {
    Refuse("'" + member->name() + "' is already on a link jump");
    return false;
  }

  auto s = std::make_shared<LinkScene>();
  s->member = Handle<GameObject>::From(member);
  s->memberId = memberId;
  s->node = node;
  s->speed = speed;
  s->rig = cameraCtrl;
  Transform* top = root->transform();
  auto deep = [top](const char* name) { return SceneObjectHelper::FindFrist(top, name); };

  Transform* linkRoot = nullptr;
  for (int i = 0; i < top->childCount() && linkRoot == nullptr; ++i)
    if (top->GetChild(i)->gameObject()->name() == "LinkRoot") linkRoot = top->GetChild(i);
  if (linkRoot == nullptr || linkRoot->childCount() == 0) {
    Refuse("'" + root->name() + "' has no \"LinkRoot\" with jump points");
    return false;
  }
  s->linkRoot = Handle<Transform>::From(linkRoot);
  s->rootData = Handle<LinkData>::From(linkRoot->gameObject()->GetComponent<LinkData>());
  for (int i = 0; i < linkRoot->childCount(); ++i) {
    Transform* point = linkRoot->GetChild(i);
    LinkData* data = point->gameObject()->GetComponent<LinkData>();
    if (data == nullptr) {
      Refuse("jump point '" + point->gameObject()->name() + "' has no LinkData");
      return false;
    }
    s->points.push_back(Handle<Transform>::From(point));
    s->pointData.push_back(Handle<LinkData>::From(data));
  }
  Transform* first = SceneObjectHelper::FindFrist(linkRoot, "1");
  if (first != nullptr && first != linkRoot) s->points.front() = Handle<Transform>::From(first);

  struct Need {
    Handle<Transform>* slot;
    Transform* found;
    const char* name;
  };
  Transform* character = SceneObjectHelper::FindFrist(member->transform(), "Character");
  const Need needs[] = {{&s->cameraRoot, deep("Cameraroot"), "Cameraroot"},
                        {&s->trail, deep("Hero_Trailing"), "Hero_Trailing"},
                        {&s->smoke, deep("Hero_jump_smoke"), "Hero_jump_smoke"},
                        {&s->character, character, "Character"}};
  for (const Need& need : needs) {
    if (need.found == nullptr) {
      Refuse(std::string("no \"") + need.name + "\" below '" + (need.slot == &s->character ? member : root)->name() + "'");
      return false;
    }
    *need.slot = Handle<Transform>::From(need.found);
  }
  if (!s->rootData) {
    Refuse("\"LinkRoot\" of '" + root->name() + "' has no LinkData");
    return false;
  }
  engine::Animator* animator = character->gameObject()->GetComponentInChildren<engine::Animator>(true);
  if (animator == nullptr) {
    Refuse("no animator below \"Character\" of '" + member->name() + "'");
    return false;
  }
  s->animator = Handle<engine::Animator>::From(animator);
  if (!s->rig) {
    Refuse("the scene has no camera rig");
    return false;
  }

  for (engine::CharacterController* c : member->GetComponentsInChildren<engine::CharacterController>(true)) {
    c->set_enabled(false);
    s->controllers.push_back(Handle<engine::CharacterController>::From(c));
  }
  return static_cast<bool>(ZEK::Application::GetInstance()->StartCoroutine(Traverse(std::move(s))));
}

void FightManager::SetLianjieGold(GameObject* object, bool flag) {
  Transform* gold = object != nullptr ? SceneObjectHelper::FindFrist(object->transform(), "GoldLink") : nullptr;
  if (gold == nullptr) {
    engine::Debug::LogWarning("SetLianjieGold(" + (object != nullptr ? object->name() + " (GameObject)" : std::string("null")) +
                              "," + (flag ? "True" : "False") + ") Exception found");
    return;
  }
  gold->gameObject()->SetActive(flag);
}
