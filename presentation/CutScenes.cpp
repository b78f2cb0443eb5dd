/*
 * Plays stunts and close-ups by linking time-line markers to scene operations. PlayStuntSkill
 * finds the map's time-line player and cut-scene root, hooks a callback on the root and starts the
 * player; markers then reach the methods through the names registered in the RegisterType
 * functions. Init lends the character and the camera rig to the cut-scene, and Release hands them
 * back, called by a marker or by the battle release. One file-wide flag holds the stunt state. The
 * moves and the animator wait are coroutines that keep handles and look their objects up again
 * after each frame, since an object can be destroyed in between.
 */
#include "presentation/CutScenes.h"

#include <algorithm>
#include <exception>

#include "battle/FightManager.h"
#include "engine/animation/animator.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/character_controller.h"
#include "engine/render/camera.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/timeline.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "presentation/CameraCtrl.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

using engine::GameObject;
using engine::Handle;
using engine::Transform;
using engine::Vector3;
namespace math = engine::math;

namespace {

// One flag for the whole process, whichever FightManager is passed in. PlayStuntSkill sets it, the
// OnFinish callback rewrites it at each event, and the battle release and Reset clear it.
bool gStuntSkill = false;
// The key of the battle-release handlers that clear the stunt state.
const int kStuntReleaseKey = 0;

// The rig: the main camera's parent.
Transform* RigTransform() {
  // Null covers both a missing main camera and one without a parent; Init turns it into a
  // ScriptError before it moves anything.
  engine::Camera* main = engine::Camera::main();
  if (main == nullptr || main->transform()->parent() == nullptr) return nullptr;
  return main->transform()->parent();
}

// "Player" may still be empty when the routine starts, because Init is what parents the character
// there, so the lookup is repeated every frame. It gives up quietly when the cut-scene root is
// destroyed during the wait.
engine::Routine PlayAnimatorRoutine(Handle<TimeLineInit> self, std::string name) {
  for (;;) {
    TimeLineInit* t = self.get();
    if (t == nullptr) co_return;
    Transform* p = SceneObjectHelper::FindFrist(t->transform(), "Player");
    if (p != nullptr && p->childCount() > 0) break;
    co_await engine::NextFrame{};
  }
  // No frame passes between the loop's last check and this line, so self and the child found there
  // still hold.
  Transform* p = SceneObjectHelper::FindFrist(self.get()->transform(), "Player");
  auto animator = Handle<engine::Animator>::From(p->GetChild(0)->gameObject()->GetComponentInChildren<engine::Animator>(true));
  engine::Animator* a = animator.get();
  if (a == nullptr) {
    engine::Debug::LogError("TimeLineInit.PlayeAnimator: no animator below \"Player\"");
    co_return;
  }
  a->set_speed(1.0f);
  // For a name the animator lacks, the loop below could never see the state become current and
  // would go on every frame.
  if (!a->HasState(0, engine::StringToHash(name))) {
    engine::Debug::LogError("TimeLineInit.PlayeAnimator: the animator has no state " + name);
    co_return;
  }
  // The current state is read before each Play, so an animator already in the state is not
  // restarted.
  for (;;) {
    a = animator.get();
    if (a == nullptr || a->GetCurrentAnimatorStateInfo(0).IsName(name)) co_return;
    a->Play(name);
    co_await engine::NextFrame{};
  }
}

// Both poses are read once at the start, so a child that moves later does not shift the path.
// Without PWeight the weight is 1: the first pass jumps to the end position and the next one ends
// on the distance test.
engine::Routine MoveAlong(Handle<Transform> contrllo, Handle<Transform> end, Handle<Track> weights) {
  Transform* c = contrllo.get();
  Transform* e = end.get();
  if (c == nullptr || e == nullptr) co_return;
  const Vector3 start = c->position();
  const engine::Quaternion startRot = c->rotation();
  const Vector3 endPos = e->position();
  const engine::Quaternion endRot = e->rotation();
  float t = 0.0f;
  for (;;) {
    c = contrllo.get();
    Track* w = weights.get();
    if (c == nullptr || w == nullptr || math::Distance(c->position(), endPos) < 0.01f) co_return;
    // Time is added before the first evaluation, so with frames of 0.02 s the first weights are
    // read at 0.02. TrackMove differs: it evaluates at 0 first and adds the time afterwards.
    t += engine::Time::deltaTime();
    c->set_position(math::Lerp(start, endPos, w->PWeight ? w->PWeight->Evaluate(t) : 1.0f));
    c->set_rotation(math::Lerp(startRot, endRot, w->RWeight ? w->RWeight->Evaluate(t) : 1.0f));
    co_await engine::NextFrame{};
  }
}

// Relies on the keys being in time order, so the last one is the latest. A missing or empty curve
// counts as ending at 0.
float LastKey(const std::shared_ptr<engine::AnimationCurve>& c) {
  return c && c->length() > 0 ? c->keys().back().time : 0.0f;
}

// The end position is sampled once, so moving this node during the run does not change where the
// target goes. A target that is already within 0.001 of it is left untouched.
engine::Routine TrackMove(Handle<Track> self, Handle<Transform> target) {
  Track* track = self.get();
  Transform* t = target.get();
  if (track == nullptr || t == nullptr) co_return;
  const Vector3 start = t->position();
  const Vector3 end = track->transform()->position();
  const engine::Quaternion startRot = track->transform()->rotation();
  const engine::Quaternion endRot = t->rotation();
  // The longer curve decides. With last keys at 0.8 and 1.2 the limit is 1.2, and the position
  // curve is still evaluated after its own last key until then.
  const float last = std::max(LastKey(track->PWeight), LastKey(track->RWeight));
  float time = 0.0f;
  for (;;) {
    track = self.get();
    t = target.get();
    if (track == nullptr || t == nullptr || math::Distance(t->position(), end) < 0.001f) co_return;
    // The test is strict, so a time equal to the last key is still evaluated. With no curves the
    // limit is 0 and the weights are 1: the pass at time 0 writes the end position, and the next
    // pass leaves on the distance test above.
    if (time > last) {
      t->set_position(end);
      t->set_rotation(endRot);
      co_return;
    }
    const float p = track->PWeight ? track->PWeight->Evaluate(time) : 1.0f;
    const float r = track->RWeight ? track->RWeight->Evaluate(time) : 1.0f;
    t->set_position(math::Lerp(start, end, p));
    t->set_rotation(math::Lerp(startRot, endRot, r));
    time += engine::Time::deltaTime();
    co_await engine::NextFrame{};
  }
}

}  // namespace

// --- TimeLineInit ---

Transform* TimeLineInit::Node(const char* name) const {
  // Throws instead of answering null, so callers use the result unchecked; Release catches the
  // throw itself.
  Transform* n = SceneObjectHelper::FindFrist(transform(), name);
  if (n == nullptr) throw engine::ScriptError(std::string("TimeLineInit: no node \"") + name + "\" below " +
                                              gameObject()->name());
  return n;
}

// Both nodes, the character and the rig are looked up before anything is changed, so a throw from
// these checks leaves the scene as it was.
void TimeLineInit::Init() {
  Transform* p = Node("Player");
  Transform* c = Node("Camera");
  GameObject* ch = GameObject::FindWithTag("Character");
  if (ch == nullptr) throw engine::ScriptError("TimeLineInit.Init: no object tagged \"Character\"");
  Transform* rig = RigTransform();
  if (rig == nullptr) throw engine::ScriptError("TimeLineInit.Init: no camera rig");
  const Vector3 at = ch->transform()->position();
  // The root goes to the character before the character is parented below it; as the parenting
  // keeps world poses, the character stays where it stands.
  transform()->set_position(at);
  if (Transform* o = origin.get()) o->set_position(at);
  // The former parents must be noted before the SetParent calls below replace them, since Release
  // has no other record of where to put the two back.
  Parents.clear();
  Parents["Player"] = Handle<Transform>::From(ch->transform()->parent());
  Parents["Camera"] = Handle<Transform>::From(rig->parent());
  ch->transform()->SetParent(p, true);
  boundCharacter_ = Handle<Transform>::From(ch->transform());
  FightManager& fm = *FightManager::GetInstance();
  // Detaching first keeps a single registration when a marker runs Init again. Release detaches
  // the same object and method pair.
  fm.OnRelease.Detach(this, &TimeLineInit::Release);
  fm.OnRelease.Attach(this, &TimeLineInit::Release);
  rig->SetParent(c, true);
}

// Acts on whatever hangs below the nodes at that moment, so it reaches the character and the rig
// only after Init has parented them. The character is found here by node name, whereas Init finds
// it by tag. The first child of "Player" has only its position zeroed, so its rotation stays
// unless it is also the node found by name.
void TimeLineInit::Zero() {
  Transform* p = Node("Player");
  Transform* c = Node("Camera");
  if (Transform* ch = SceneObjectHelper::FindFrist(p, "Character")) {
    ch->set_localPosition(Vector3(0.0f));
    ch->set_localRotation(engine::QuaternionIdentity());
  }
  if (p->childCount() > 0) p->GetChild(0)->set_localPosition(Vector3(0.0f));
  if (c->childCount() > 0) {
    c->GetChild(0)->set_localPosition(Vector3(0.0f));
    c->GetChild(0)->set_localRotation(engine::QuaternionIdentity());
  }
}

// The marker's number is cast without a range check. The callback set by PlayStuntSkill passes it
// on as an int and takes anything but 2 as a stunt still playing.
void TimeLineInit::TimeLineFinish(int EventID) {
  if (OnFinish) OnFinish(static_cast<CloseupEventType>(EventID));
}

void TimeLineInit::PlayeAnimator(const std::string& name) {
  StartCoroutine(PlayAnimatorRoutine(Handle<TimeLineInit>::From(this), name));
}

// Switches the whole controllers rather than a gravity setting, so whatever else they do stops as
// well until a call with false enables them again.
void TimeLineInit::IgnoreGravity(bool flag) {
  GameObject* ch = GameObject::FindWithTag("Character");
  if (ch == nullptr) throw engine::ScriptError("TimeLineInit.IgnoreGravity: no object tagged \"Character\"");
  for (auto* cc : ch->GetComponentsInChildren<engine::CharacterController>(true)) cc->set_enabled(!flag);
}

// The detach stands outside the try, so it happens even if a later step fails, and a Release
// called by a marker is not repeated by the battle release.
void TimeLineInit::Release() {
  FightManager::GetInstance()->OnRelease.Detach(this, &TimeLineInit::Release);
  try {
    // The shader globals come first because they need no scene node, so a missing node further
    // down cannot keep them from being reset.
    engine::Shader::SetGlobalFloat("blackalpha", 0.0f);
    engine::Shader::SetGlobalFloat("_CharacterAlpha", 0.0f);
    if (CameraCtrl* rig = FightManager::GetInstance()->cameraCtrl.get()) {
      // A missing entry, or a former parent destroyed in the meantime, gives a null parent here;
      // the same holds for the character below.
      auto it = Parents.find("Camera");
      rig->transform()->SetParent(it != Parents.end() ? it->second.get() : nullptr, true);
    }
    // The character bound by Init (the first child of "Player" when Init did not run here).
    Transform* ch = boundCharacter_.get();
    if (ch == nullptr) {
      Transform* p = Node("Player");
      if (p->childCount() > 0) ch = p->GetChild(0);
    }
    if (ch != nullptr) {
      auto it = Parents.find("Player");
      ch->SetParent(it != Parents.end() ? it->second.get() : nullptr, true);
    }
    // Forgetting the character makes a further Release take the first child of "Player", if there
    // is one, instead of moving the same character again.
    boundCharacter_ = nullptr;
  } catch (const std::exception&) {
    // Restoring is best effort: a destroyed root or a missing node leaves the rest as it is.
  }
}

void TimeLineInit::RegisterType() {
  using engine::TimelineArgument;
  using engine::TimelineOperations;
  engine::ComponentRegistry::Register<TimeLineInit>("TimeLineInit").Field("origin", &TimeLineInit::origin);
  // The strings are the names by which markers reach the methods, so they must stay in step with
  // the assets. Each lambda picks the argument field its method needs: the integer for
  // TimeLineFinish, the text for PlayeAnimator, the flag for IgnoreGravity.
  TimelineOperations::Register<TimeLineInit>("TimeLineInit", "Init", [](TimeLineInit& t, const TimelineArgument&) { t.Init(); });
  TimelineOperations::Register<TimeLineInit>("TimeLineInit", "Zero", [](TimeLineInit& t, const TimelineArgument&) { t.Zero(); });
  TimelineOperations::Register<TimeLineInit>("TimeLineInit", "TimeLineFinish",
                                             [](TimeLineInit& t, const TimelineArgument& a) { t.TimeLineFinish(a.intValue); });
  TimelineOperations::Register<TimeLineInit>("TimeLineInit", "PlayeAnimator",
                                             [](TimeLineInit& t, const TimelineArgument& a) { t.PlayeAnimator(a.text); });
  TimelineOperations::Register<TimeLineInit>("TimeLineInit", "IgnoreGravity",
                                             [](TimeLineInit& t, const TimelineArgument& a) { t.IgnoreGravity(a.boolValue); });
  TimelineOperations::Register<TimeLineInit>("TimeLineInit", "Release", [](TimeLineInit& t, const TimelineArgument&) { t.Release(); });
}

// --- close-ups ---

void lurvanta_Closeup::mStart() {
  // The two halves are independent: without a "CameraRoot" or a CameraCtrl on it, the time line
  // still plays.
  if (GameObject* root = GameObject::Find("CameraRoot"))
    if (auto* rig = root->GetComponent<CameraCtrl>()) rig->TimerClear();
  if (auto* director = gameObject()->GetComponentInChildren<engine::PlayableDirector>(true)) director->Play();
}

void lurvanta_Closeup::Run(Transform* contrllo, const std::string& node) {
  Transform* parent = SceneObjectHelper::FindFrist(transform(), node);
  if (parent == nullptr || contrllo == nullptr) return;
  for (int i = 0; i < parent->childCount(); ++i) {
    Transform* child = parent->GetChild(i);
    // Each child brings its own curves through its Track; MoveAlong ends at its first pass when
    // there is none.
    StartCoroutine(MoveAlong(Handle<Transform>::From(contrllo), Handle<Transform>::From(child),
                             Handle<Track>::From(child->gameObject()->GetComponent<Track>())));
  }
}

void lurvanta_Closeup::RegisterType() {
  engine::ComponentRegistry::Register<lurvanta_Closeup>("lurvanta_Closeup");
  engine::TimelineOperations::Register<lurvanta_Closeup>(
      "lurvanta_Closeup", "mStart", [](lurvanta_Closeup& c, const engine::TimelineArgument&) { c.mStart(); });
}

void Track::set_Target(Transform* target) {
  // The old move must stop before a new one starts, or two routines would write poses in the same
  // frames.
  if (move_.IsRunning()) StopCoroutine(move_);
  target_ = Handle<Transform>::From(target);
  if (target != nullptr) move_ = StartCoroutine(TrackMove(Handle<Track>::From(this), target_));
}

void Track::RegisterType() {
  engine::ComponentRegistry::Register<Track>("Track").Field("PWeight", &Track::PWeight).Field("RWeight", &Track::RWeight);
  engine::TimelineOperations::Register<Track>("Track", "Target", [](Track& t, const engine::TimelineArgument& a) {
    // A marker without an object passes null, which stops the running move and starts none.
    t.set_Target(a.object != nullptr ? a.object->transform() : nullptr);
  });
}

void Lookat::lookat() {
  // Turns once per call, so following a moving target takes repeated calls.
  if (GameObject* t = target.get()) transform()->LookAt(t->transform());
}

void Lookat::RegisterType() {
  engine::ComponentRegistry::Register<Lookat>("Lookat").Field("target", &Lookat::target);
  engine::TimelineOperations::Register<Lookat>("Lookat", "lookat",
                                               [](Lookat& l, const engine::TimelineArgument&) { l.lookat(); });
}

// --- the director's stunt operations ---

namespace FightManagerStunts {

bool isPlayStuntSkill(FightManager&) { return gStuntSkill; }

void PlayStuntSkill(FightManager& fm, const std::string& MapID, const std::string& gameModel,
                    std::function<void(int eventId)> call) {
  try {
    // The follow is dropped before any lookup, so it is gone even when a check below fails.
    if (CameraCtrl* rig = fm.cameraCtrl.get()) rig->TimerClear();
    GameObject* map = GameObject::Find("Map");
    if (map == nullptr) throw engine::ScriptError("no \"Map\"");
    Transform* root = SceneObjectHelper::FindChilder(map->transform(), MapID, false);
    auto* tp = root->gameObject()->GetComponentInChildren<engine::PlayableDirector>(true);
    if (tp == nullptr) throw engine::ScriptError("no time-line player below map " + MapID);
    const std::string bundle = StringHelper::GetSplitAB(gameModel);
    if (bundle.empty()) throw engine::ScriptError("no bundle in the model path " + gameModel);
    // The bundle has to be loaded before GetOfType looks for the asset in it.
    ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(bundle));
    engine::Object* found = SceneObjectHelper::GetOfType(bundle, StringHelper::StringToSplit(gameModel), "TimelineAsset");
    // The cast gives null both for an asset that was not found and for one of another type, so one
    // check covers the two.
    auto* asset = dynamic_cast<engine::TimelineAsset*>(found);
    if (asset == nullptr) throw engine::ScriptError("no time-line asset at " + gameModel);
    // The cut-scene root is looked up before anything plays, so a failed start changes nothing.
    TimeLineInit* t = nullptr;
    // The search already leaves out inactive objects; the enabled test also skips a component
    // switched off on an active one.
    for (TimeLineInit* candidate : root->gameObject()->GetComponentsInChildren<TimeLineInit>(false))
      if (candidate->enabled()) {
        t = candidate;
        break;
      }
    if (t == nullptr) throw engine::ScriptError("no active TimeLineInit below map " + MapID);
    gStuntSkill = true;
    fm.OnRelease.Attach(engine::Delegate<>::Keyed(&kStuntReleaseKey, [] { gStuntSkill = false; }));
    // Replaces the callback of an earlier stunt on this root. The flag is updated before the
    // script is called, so a script asking isPlayStuntSkill during event 2 gets false, and during
    // event 1 true.
    t->OnFinish = [call = std::move(call)](CloseupEventType e) {
      gStuntSkill = e != CloseupEventType::DISAPPEAR_EVENT;
      if (call) call(static_cast<int>(e));
    };
    // The player shares ownership of the asset, so it stays alive while the player holds it. Play
    // comes last, when the flag and the callback are already in place for the first marker.
    tp->playableAsset = std::static_pointer_cast<engine::TimelineAsset>(asset->shared_from_this());
    tp->Play();
  } catch (const std::exception& e) {
    engine::Debug::LogError(".ab Package path error");
    engine::Debug::LogError(std::string("PlayStuntSkill: ") + e.what());
  }
}

// Clears only the flag; callbacks and handlers already attached stay.
void Reset() { gStuntSkill = false; }

}  // namespace FightManagerStunts
