// Sweeping beams and lasers: each beam is a timer routine on the projectile's timer set that
// moves an end node, draws the effect graphs between the model's start and end nodes and reports
// each combatant it touches once.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "battle/FightManager.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/visual_effect.h"
#include "host/EventNames.h"
#include "projectiles/FightBullet.h"
#include "projectiles/PatternSupport.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;
using engine::VisualEffect;

namespace {

// This key and the next are fixed, unlike those from FreshTimerKey, so each start of the same beam
// on one projectile uses the same timer key, while beams with fresh keys can run side by side.
constexpr std::int32_t kJinglongBoss1 = engine::StringToHash("JinglongBoss1");
constexpr std::int32_t kBingyuSkill7 = engine::StringToHash("BingyuSkill7");
// The chasing beam's key is the hash of "BingyuSkill5" (kept from the content's scripts).
constexpr std::int32_t kBingyuSkill6 = engine::StringToHash("BingyuSkill5");
// The limit on Beam::time in the Jinglong sweeps. Those sweeps also pass time to Lerp as the
// fraction, so the end node reaches sweepEnd after one second and the timer runs on until five.
constexpr float kSweepSeconds = 5.0f;
// Both names serve twice: as node names searched for in the model and as vector properties set on
// the effect graphs. A rename has to cover the content on both sides.
constexpr std::string_view kStart = "StartPoint";
constexpr std::string_view kEnd = "EndPoint";

using NodeHandle = engine::Handle<Transform>;
using EffectHandle = engine::Handle<VisualEffect>;

// A missing model or node gives an empty handle instead of an error. Put and Show then do nothing
// and At returns its fallback, so a beam still sweeps and hits without its nodes.
NodeHandle Node(GameObject* model, std::string_view name) {
  return NodeHandle::From(model ? ComponentRefrence::FindFrist(model->transform(), name) : nullptr);
}

// The order of the list matters to BingyuSkill7, which pairs graph i with tip i.
std::vector<EffectHandle> Effects(const GameObject* model) {
  std::vector<EffectHandle> out;
  for (VisualEffect* v : VisualEffect::InHierarchy(model)) out.push_back(EffectHandle::From(v));
  return out;
}

// Sets one vector property of a graph (and the matching point of a line on its object).
void SetPoint(const EffectHandle& effect, std::string_view name, const Vector3& p) {
  VisualEffect* e = effect.get();
  if (e == nullptr) return;
  e->SetVector3(name, p);
  // The line needs two points before either can be written. Index 0 is the start, and any name
  // other than kStart writes index 1.
  if (auto* line = e->gameObject()->GetComponent<engine::LineRenderer>()) {
    if (line->positionCount() < 2) line->set_positionCount(2);
    line->SetPosition(name == kStart ? 0 : 1, p);
  }
}

void SetBoth(const EffectHandle& effect, const Vector3& a, const Vector3& b) {
  SetPoint(effect, kStart, a);
  SetPoint(effect, kEnd, b);
}

// A node's position, or the fallback when the node is gone.
Vector3 At(const NodeHandle& n, const Vector3& fallback) {
  Transform* t = n.get();
  return t ? t->position() : fallback;
}

// A position that is not finite is dropped and the node stays where it was, which keeps such
// values out of the transform even when the beam's own arithmetic yields one.
void Put(const NodeHandle& n, const Vector3& p) {
  if (Transform* t = n.get(); t != nullptr && patterns::Finite(p)) t->set_position(p);
}

void Show(const NodeHandle& n, bool shown) {
  if (Transform* t = n.get()) t->gameObject()->SetActive(shown);
}

// The state of one beam, held by its timers.
struct Beam {
  // Held as a handle because the caster may be destroyed while the timers still run; RootPosition
  // then falls back on rootAt.
  engine::Handle<GameObject> root;
  NodeHandle startNode, endNode;
  std::vector<EffectHandle> effects;
  Vector3 rootAt{0.0f};     // the root's last known position
  Vector3 end{0.0f};        // where the end node is (kept without the node too)
  Vector3 sweepStart{0.0f}, sweepEnd{0.0f};
  // Progress of the sweep, not always seconds: the Jinglong beams add plain frame time,
  // BingyuSkill6 divides it by the length and the laser multiplies it by its speed. BingyuSkill7
  // keeps its own progress instead.
  float time = 0;
  // Compared with a squared distance, so 4 reaches combatants less than 2 units from the end
  // point.
  float damageDistance = 0;
  // Ids this beam has already reported, or must not report at all. It lives as long as the beam,
  // so a combatant that leaves and comes back is not hit again.
  std::vector<std::int32_t> ignore;
  // Set on the first tick by the beams that look up their nodes and graphs there instead of in the
  // starting call.
  bool started = false;

  // Refreshes rootAt as a side effect. Code that reads rootAt directly relies on an earlier call;
  // before the first one it is still zero.
  Vector3 RootPosition() {
    if (GameObject* r = root.get()) rootAt = r->transform()->position();
    return rootAt;
  }
};

bool RequireRoot(const char* operation, GameObject* root) {
  if (root != nullptr) return true;
  engine::Debug::LogError(std::string(operation) + ": no caster object: nothing starts");
  return false;
}

}  // namespace

void FightBullet::BeamHitTest(const Vector3& point, float damageDistance, std::vector<std::int32_t>& ignore,
                              bool modelPosition) {
  FightManager* fm = FightManager::GetInstance();
  // The hits are collected first and reported after the walk, each only while its combatant is
  // still the one registered: a report may delete or add combatants. The buffer is reused (no
  // allocation once grown) unless a report starts another test inside this one.
  struct Hit {
    std::int32_t id;
    const FightMember* member;  // compared, never read
  };
  // The static list is shared by all projectiles. A report that leads to another beam test would
  // otherwise change the list the outer loop is walking, so a nested call sees busy set and uses
  // its own local list.
  static std::vector<Hit> shared;
  static bool busy = false;
  std::vector<Hit> local;
  std::vector<Hit>& hits = busy ? local : shared;
  const bool owner = !busy;
  busy = true;
  // Runs on every way out, also when a report throws, so busy cannot stay set. Only the call that
  // set busy resets it, and clearing the list keeps its capacity for the next test.
  struct Free {
    bool owner;
    std::vector<Hit>& list;
    ~Free() {
      list.clear();
      if (owner) busy = false;
    }
  } release{owner, hits};
  for (const auto& [memberId, member] : fm->MemberDict) {
    if (!member || std::find(ignore.begin(), ignore.end(), memberId) != ignore.end()) continue;
    Vector3 p;
    // In this mode a combatant without a live model is skipped, since there is no position to
    // measure.
    if (modelPosition) {
      GameObject* model = member->member.get();
      if (model == nullptr) continue;
      p = model->transform()->position();
    } else {
      p = member->GetPosition();
    }
    // The comparison is strict, so a damage distance of 0 or less hits nothing. With 9, a
    // combatant 2.9 units away is hit (8.41) and one exactly 3 units away is not.
    if (engine::math::SqrMagnitude(p - point) < damageDistance) hits.push_back(Hit{memberId, member.get()});
  }
  for (const Hit& hit : hits) {
    auto it = fm->MemberDict.find(hit.id);
    // Comparing the pointer as well as the id also skips a different combatant that an earlier
    // report registered under the same id.
    if (it == fm->MemberDict.end() || it->second.get() != hit.member) continue;  // deleted by an earlier report
    // The id is noted before the report goes out, so a test of the same beam started from within
    // that report does not report the combatant twice.
    ignore.push_back(hit.id);
    Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, hit.id);
  }
}

// Sweeps from the given point along the ground, away from the caster. The model's first graph is
// moved to the caster and drawn towards the end node, and every tick tests for hits at the new
// end.
void FightBullet::JinglongBoss(GameObject* root, float x, float y, float z, float length, float damageDistance) {
  EntityModel::RequireFinite("FightBullet.JinglongBoss", "the end point, length or damage distance",
                             {x, y, z, length, damageDistance});
  GameObject* model = bullet.get();
  if (model == nullptr || !RequireRoot("FightBullet.JinglongBoss", root)) return;
  auto beam = std::make_shared<Beam>();
  beam->root = engine::Handle<GameObject>::From(root);
  beam->startNode = Node(model, kStart);
  beam->endNode = Node(model, kEnd);
  if (VisualEffect* first = VisualEffect::FirstInHierarchy(model)) beam->effects.push_back(EffectHandle::From(first));
  const Vector3 e(x, y, z);
  beam->end = e;
  Put(beam->endNode, e);
  beam->sweepStart = e;
  // The sweep starts at the point's own height but ends on the ground. With the caster at the
  // origin, a point whose ground point is (0, 0, 10) and length 5, it ends at (0, 0, 15). If the
  // horizontal direction is zero, it ends at the ground point itself.
  beam->sweepEnd = patterns::Projection(e) + patterns::HorizontalDir(root->transform()->position(), e) * length;
  beam->damageDistance = damageDistance;
  // Fills rootAt now, so the first tick has a real position even if the caster is destroyed before
  // it.
  beam->RootPosition();
  const std::int32_t key = patterns::FreshTimerKey();
  mTimer.AddTimer(0, key, [this, beam, key](int) {
    const Vector3 r = beam->RootPosition();
    Put(beam->startNode, r);
    for (const EffectHandle& fx : beam->effects) {
      if (VisualEffect* v = fx.get()) {
        if (patterns::Finite(r)) v->transform()->set_position(r);
      }
      // The end as it stood before this tick's move.
      SetPoint(fx, kEnd, At(beam->endNode, beam->end));
    }
    // Time is advanced after this, so the first tick uses fraction 0 and tests the starting point
    // too.
    beam->end = engine::math::Lerp(beam->sweepStart, beam->sweepEnd, beam->time);
    Put(beam->endNode, beam->end);
    beam->time += engine::Time::deltaTime();
    // The timer is removed from inside its own callback, which then still uses its captures for a
    // last hit test. This relies on the timer set keeping the callback alive until it returns.
    if (beam->time > kSweepSeconds) mTimer.RemoveTimer(key);
    BeamHitTest(beam->end, beam->damageDistance, beam->ignore, false);
  });
}

namespace {

// The segment of `length` centred on the ground point below e, along the horizontal direction
// from the root to e.
void Segment(Beam& beam, const Vector3& rootPosition, const Vector3& e, float length) {
  // With the root at the origin, a ground point of (0, 0, 10) and length 6, the direction is (0,
  // 0, 1), so the sweep runs from (0, 0, 7) to (0, 0, 13).
  const Vector3 mid = patterns::Projection(e);
  const Vector3 dir = patterns::HorizontalDir(rootPosition, e);
  beam.sweepEnd = mid + dir * (length * 0.5f);
  const Vector3 back = engine::math::LookRotation(dir) * Vector3(0.0f, 0.0f, -1.0f);
  // A zero direction has no meaningful look rotation, so back is replaced by zero and both ends
  // fall on mid, giving a sweep that stands still.
  beam.sweepStart = mid + (patterns::IsZero(dir) ? Vector3(0.0f) : back) * (length * 0.5f);
}

}  // namespace

// Works in three timers that share one beam: the first keeps the start node on the caster, the
// second waits out the wind-up with the nodes hidden, and the third, started by the second, sweeps
// and tests for hits. No hit is reported before the third runs.
void FightBullet::JinglongBoss2(GameObject* root, float x, float y, float z, float length, float damageDistance) {
  EntityModel::RequireFinite("FightBullet.JinglongBoss2", "the end point, length or damage distance",
                             {x, y, z, length, damageDistance});
  GameObject* model = bullet.get();
  if (model == nullptr || !RequireRoot("FightBullet.JinglongBoss2", root)) return;
  auto beam = std::make_shared<Beam>();
  beam->root = engine::Handle<GameObject>::From(root);
  beam->startNode = Node(model, kStart);
  beam->endNode = Node(model, kEnd);
  if (VisualEffect* first = VisualEffect::FirstInHierarchy(model)) beam->effects.push_back(EffectHandle::From(first));
  const Vector3 e(x, y, z);
  Put(beam->endNode, e);
  // RootPosition is evaluated as an argument here and so also fills rootAt, which the SetBoth call
  // below uses as its fallback.
  Segment(*beam, beam->RootPosition(), e, length);
  beam->end = beam->sweepStart;
  Put(beam->endNode, beam->end);
  for (const EffectHandle& fx : beam->effects) SetBoth(fx, At(beam->startNode, beam->rootAt), beam->end);
  Show(beam->startNode, false);
  Show(beam->endNode, false);
  beam->damageDistance = damageDistance;
  const std::int32_t keyA = patterns::FreshTimerKey();
  mTimer.AddTimer(0, keyA, [this, beam, keyA](int) {
    Put(beam->startNode, beam->RootPosition());
    for (const EffectHandle& fx : beam->effects) SetPoint(fx, kStart, At(beam->startNode, beam->rootAt));
    // This timer never advances time itself. It ends only once the sweep timer has pushed the
    // shared time past the limit, so it runs through the wind-up and the sweep.
    if (beam->time > kSweepSeconds) mTimer.RemoveTimer(keyA);
  });
  const std::int32_t keyB = patterns::FreshTimerKey();
  mTimer.AddTimer(0.6f, keyB, [this, beam, keyB](int) {
    // Timers repeat until removed, so removing the key first makes this a single delayed step.
    mTimer.RemoveTimer(keyB);
    Show(beam->startNode, true);
    Show(beam->endNode, true);
    const std::int32_t keyC = patterns::FreshTimerKey();
    mTimer.AddTimer(0, keyC, [this, beam, keyC](int) {
      Put(beam->startNode, beam->RootPosition());
      beam->end = engine::math::Lerp(beam->sweepStart, beam->sweepEnd, beam->time);
      Put(beam->endNode, beam->end);
      for (const EffectHandle& fx : beam->effects) SetBoth(fx, At(beam->startNode, beam->rootAt), beam->end);
      beam->time += engine::Time::deltaTime();
      if (beam->time > kSweepSeconds) mTimer.RemoveTimer(keyC);
      BeamHitTest(beam->end, beam->damageDistance, beam->ignore, false);
    });
  });
}

// Turns the target point about the vertical through the caster, keeping its distance, and hands
// the result to SegmentSweep.
void FightBullet::JinglongBoss1(GameObject* root, float x, float y, float z, float length, float damageDistance,
                                float turn) {
  EntityModel::RequireFinite("FightBullet.JinglongBoss1", "the end point, length, damage distance or angle",
                             {x, y, z, length, damageDistance, turn});
  if (bullet.get() == nullptr || !RequireRoot("FightBullet.JinglongBoss1", root)) return;
  const Vector3 a = patterns::Projection(root->transform()->position());
  const Vector3 b = patterns::Projection(Vector3(x, y, z));
  const engine::Quaternion turned =
      engine::math::AngleAxis(turn, Vector3(0.0f, 1.0f, 0.0f)) * engine::math::LookRotation(b - a);
  // With the caster's ground point at the origin, b at (0, 0, 10) and a turn of 90, e becomes (10,
  // 0, 0). When both ground points coincide there is no direction to turn, so e is the caster's
  // own ground point.
  const Vector3 e = patterns::IsZero(b - a) ? a : a + (turned * Vector3(0.0f, 0.0f, 1.0f)) * engine::math::Magnitude(b - a);
  SegmentSweep(root, e, length, damageDistance, kJinglongBoss1);
}

void FightBullet::SegmentSweep(GameObject* root, const Vector3& e, float length, float damageDistance,
                               std::int32_t key) {
  auto beam = std::make_shared<Beam>();
  beam->root = engine::Handle<GameObject>::From(root);
  beam->damageDistance = damageDistance;
  mTimer.AddTimer(0, key, [this, beam, e, length, key](int) {
    // Nodes, graphs and segment are settled on the first tick, so the segment uses the caster's
    // position at that tick, while e was fixed by the call.
    if (!beam->started) {
      beam->started = true;
      GameObject* model = bullet.get();
      beam->startNode = Node(model, kStart);
      beam->endNode = Node(model, kEnd);
      beam->effects = Effects(model);
      Put(beam->startNode, beam->RootPosition());
      Segment(*beam, beam->rootAt, e, length);
      beam->end = beam->sweepStart;
      Put(beam->endNode, beam->end);
    }
    // Checked before drawing, so the tick that ends the sweep neither moves the end node nor tests
    // for hits.
    if (beam->time >= kSweepSeconds) {
      mTimer.RemoveTimer(key);
      return;
    }
    Put(beam->startNode, beam->RootPosition());
    beam->end = engine::math::Lerp(beam->sweepStart, beam->sweepEnd, beam->time);
    Put(beam->endNode, beam->end);
    for (const EffectHandle& fx : beam->effects) SetBoth(fx, At(beam->startNode, beam->rootAt), beam->end);
    beam->time += engine::Time::deltaTime();
    BeamHitTest(beam->end, beam->damageDistance, beam->ignore, false);
  });
}

// Opens three beams from the caster at once. The target gives only its height, read once at the
// call; the directions are fixed in the world and depend on neither the target's place nor the
// caster's facing.
void FightBullet::BingyuSkill7(GameObject* root, GameObject* target, float length, float damageDistance,
                               float startProgress, float fanSpeed) {
  EntityModel::RequireFinite("FightBullet.BingyuSkill7", "the length, damage distance, progress or speed",
                             {length, damageDistance, startProgress, fanSpeed});
  if (bullet.get() == nullptr || !RequireRoot("FightBullet.BingyuSkill7", root)) return;
  if (target == nullptr) {
    engine::Debug::LogError("FightBullet.BingyuSkill7: no target object: nothing starts");
    return;
  }
  struct Fan {
    Beam beam;
    NodeHandle ends[3];
    Vector3 origin{0.0f};
    Vector3 tips[3]{Vector3(0.0f), Vector3(0.0f), Vector3(0.0f)};
    float progress = 0;
  };
  auto fan = std::make_shared<Fan>();
  fan->beam.root = engine::Handle<GameObject>::From(root);
  fan->beam.damageDistance = damageDistance;
  fan->progress = startProgress;
  const float targetY = target->transform()->position().y;
  mTimer.AddTimer(0, kBingyuSkill7, [this, fan, targetY, length, fanSpeed](int) {
    Beam& beam = fan->beam;
    if (!beam.started) {
      beam.started = true;
      GameObject* model = bullet.get();
      fan->ends[0] = Node(model, "EndPoint_01");
      fan->ends[1] = Node(model, "EndPoint_02");
      fan->ends[2] = Node(model, "EndPoint_03");
      beam.startNode = Node(model, kStart);
      beam.effects = Effects(model);
      const Vector3 r = beam.RootPosition();
      Put(beam.startNode, r);
      fan->origin = Vector3(r.x, targetY, r.z);
      // Along world back, and turned 15 degrees either way about the vertical.
      const float angles[3] = {0.0f, 15.0f, -15.0f};
      // With length 10 the tips lie at about (0, 0, -10), (-2.59, 0, -9.66) and (2.59, 0, -9.66)
      // from the origin point.
      for (int i = 0; i < 3; ++i)
        fan->tips[i] = fan->origin + (engine::math::AngleAxis(angles[i], Vector3(0.0f, 1.0f, 0.0f)) *
                                      Vector3(0.0f, 0.0f, -1.0f)) * length;
    }
    if (fan->progress >= 1.0f) {
      mTimer.RemoveTimer(kBingyuSkill7);
      return;
    }
    // At fanSpeed 1 a start from 0 takes three seconds to open fully, at 3 one second. With
    // fanSpeed 0 the fan holds at startProgress, and if that is below 1 the timer runs until
    // something else removes it.
    fan->progress += engine::Time::deltaTime() / 3.0f * fanSpeed;
    for (int i = 0; i < 3; ++i) {
      // Read again for each tip, because a hit reported for the previous tip may have moved or
      // destroyed the caster.
      const Vector3 r = beam.RootPosition();
      if (Transform* s = beam.startNode.get()) {
        if (GameObject* rootObject = beam.root.get()) s->set_rotation(rootObject->transform()->rotation());
        s->set_position(r);
      }
      const Vector3 tip = engine::math::Lerp(fan->origin, fan->tips[i], fan->progress);
      Put(fan->ends[i], tip);
      // With fewer than three graphs the remaining tips are not drawn but still test for hits;
      // graphs beyond the third are left alone.
      if (static_cast<std::size_t>(i) < beam.effects.size())
        SetBoth(beam.effects[static_cast<std::size_t>(i)], At(beam.startNode, r), tip);
      // All three tips share one ignore list, so a combatant touched by one beam is not reported
      // again by the others.
      BeamHitTest(tip, beam.damageDistance, beam.ignore, false);
    }
  });
}

void FightBullet::BingyuSkill6(GameObject* root, GameObject* target, float length, float damageDistance) {
  EntityModel::RequireFinite("FightBullet.BingyuSkill6", "the length or damage distance", {length, damageDistance});
  if (bullet.get() == nullptr || !RequireRoot("FightBullet.BingyuSkill6", root)) return;
  // The length must be above 0 because each tick divides the frame time by it.
  if (target == nullptr || length <= 0) {
    engine::Debug::LogError("FightBullet.BingyuSkill6: needs a target object and a length above 0: nothing starts");
    return;
  }
  struct Chase {
    Beam beam;
    engine::Handle<GameObject> target;
    Vector3 targetAt{0.0f};
  };
  auto chase = std::make_shared<Chase>();
  chase->beam.root = engine::Handle<GameObject>::From(root);
  chase->beam.damageDistance = damageDistance;
  chase->target = engine::Handle<GameObject>::From(target);
  chase->targetAt = target->transform()->position();
  mTimer.AddTimer(0, kBingyuSkill6, [this, chase, length](int) {
    Beam& beam = chase->beam;
    // Once the target is destroyed, the beam goes on towards its last known position.
    if (GameObject* t = chase->target.get()) chase->targetAt = t->transform()->position();
    const Vector3 goal = chase->targetAt;
    if (!beam.started) {
      beam.started = true;
      GameObject* model = bullet.get();
      beam.endNode = Node(model, kEnd);
      beam.startNode = Node(model, kStart);
      beam.effects = Effects(model);
      Put(beam.startNode, beam.RootPosition());
      // The end starts up to length short of the target, on the caster's side and at the target's
      // height. With the target at (0, 2, 10), the start node above the origin and length 4, it
      // starts at (0, 2, 6). If the start node is nearer than length, it starts in line with that
      // node.
      const Vector3 c = engine::math::MoveTowards(patterns::Projection(goal),
                                                  patterns::Projection(At(beam.startNode, beam.rootAt)), length);
      beam.end = Vector3(c.x, goal.y, c.z);
      Put(beam.endNode, beam.end);
    }
    if (beam.time >= 1.0f) {
      mTimer.RemoveTimer(kBingyuSkill6);
      return;
    }
    const Vector3 r = beam.RootPosition();
    if (Transform* s = beam.startNode.get()) {
      if (GameObject* rootObject = beam.root.get()) s->set_rotation(rootObject->transform()->rotation());
      s->set_position(r);
    }
    // Closes 3% of the remaining gap per tick, whatever the frame time: a gap of 10 becomes 9.7,
    // then 9.409. The end nears a resting target without quite reaching it.
    beam.end = engine::math::Lerp(beam.end, goal, 0.03f);
    Put(beam.endNode, beam.end);
    for (const EffectHandle& fx : beam.effects) SetBoth(fx, At(beam.startNode, r), beam.end);
    // Makes the length double as the duration: a length of 4 lasts about four seconds.
    beam.time += engine::Time::deltaTime() / length;
    BeamHitTest(beam.end, beam.damageDistance, beam.ignore, false);
  });
}

GameObject* FightBullet::CreateLase() {
  GameObject* model = bullet.get();
  Transform* laser = model ? ComponentRefrence::FindFrist(model->transform(), "Bullet_laser") : nullptr;
  if (laser == nullptr) return nullptr;
  GameObject* node = laser->gameObject();
  // The template is switched on only while it is copied, so the copy is made from an active node,
  // and is hidden again afterwards. Each call adds another copy under the same parent; destroying
  // it is left to the caller.
  node->SetActive(true);
  GameObject* clone = engine::Instantiate(node, laser->parent());
  node->SetActive(false);
  if (clone == nullptr) return nullptr;
  clone->transform()->set_localPosition(Vector3(0.0f));
  clone->transform()->set_localRotation(engine::QuaternionIdentity());
  clone->SetActive(true);
  if (VisualEffect* fx = VisualEffect::FirstInHierarchy(clone)) fx->Play();
  return clone;
}

void FightBullet::PlayLaseEffect(std::int32_t targetId, float sweepLength, float damageDistance, float laserSpeed) {
  EntityModel::RequireFinite("FightBullet.PlayLaseEffect", "the length, damage distance or speed",
                             {sweepLength, damageDistance, laserSpeed});
  GameObject* clone = CreateLase();
  if (clone == nullptr) return;
  auto cloneHandle = engine::Handle<GameObject>::From(clone);
  auto beam = std::make_shared<Beam>();
  if (VisualEffect* first = VisualEffect::FirstInHierarchy(clone)) beam->effects.push_back(EffectHandle::From(first));
  // Attached before the target is looked up, so a laser left at rest for want of a target is still
  // destroyed by ReleaseLase. The handle makes the action do nothing if the sweep has already
  // destroyed the copy.
  OnReleaseLase.Attach(engine::Delegate<>::Keyed(beam.get(), [cloneHandle] {
    if (GameObject* c = cloneHandle.get()) engine::Destroy(c);
  }));
  beam->endNode = Node(clone, kEnd);
  std::shared_ptr<FightMember> member = FightManager::GetInstance()->GetFightMember(targetId);
  GameObject* targetModel = member ? member->member.get() : nullptr;
  if (targetModel == nullptr) return;  // drawn at rest until ReleaseLase
  // Without a "Body" node the model's own position stands in for it.
  Transform* body = patterns::NamedNode(targetModel, "Body");
  if (body == nullptr) body = targetModel->transform();
  const Vector3 away = body->position() - clone->transform()->position();
  // The sweep ends beyond the target as seen from the laser. With the laser at (0, 1, 0), the body
  // at (3, 1, 4), the target's model at (3, 0, 4) and a length of 10, the direction is (0.6, 0,
  // 0.8) and the end (9, 0, 12).
  beam->sweepEnd = targetModel->transform()->position() +
                   engine::math::Normalize(Vector3(away.x, 0.0f, away.z)) * sweepLength;
  beam->end = body->position();
  Put(beam->endNode, beam->end);
  for (const EffectHandle& fx : beam->effects) SetPoint(fx, kEnd, beam->end);
  // Listed as already hit, so the laser never reports the combatant with this id.
  beam->ignore.push_back(ParasitiferID);
  beam->startNode = Node(clone, kStart);
  beam->damageDistance = damageDistance;
  auto bodyHandle = NodeHandle::From(body);
  const std::int32_t keyD = patterns::FreshTimerKey();
  mTimer.AddTimer(0.5f, keyD, [this, beam, bodyHandle, cloneHandle, keyD, laserSpeed](int) {
    mTimer.RemoveTimer(keyD);
    // Taken after the half-second wait, so the sweep starts from where the body is by then, or
    // from the earlier end point if it is gone. The far end stays as computed at the call.
    beam->sweepStart = At(bodyHandle, beam->end);
    const std::int32_t keyE = patterns::FreshTimerKey();
    mTimer.AddTimer(0, keyE, [this, beam, cloneHandle, keyE, laserSpeed](int) {
      for (const EffectHandle& fx : beam->effects) SetPoint(fx, kStart, At(beam->startNode, beam->sweepStart));
      beam->end = engine::math::Lerp(beam->sweepStart, beam->sweepEnd, beam->time);
      Put(beam->endNode, beam->end);
      for (const EffectHandle& fx : beam->effects) SetPoint(fx, kEnd, beam->end);
      // A laserSpeed of 2 finishes the sweep in half a second. At 0 the laser stays on its start
      // point until its timer is cleared.
      beam->time += engine::Time::deltaTime() * laserSpeed;
      if (beam->time > 1.0f) {
        mTimer.RemoveTimer(keyE);
        if (GameObject* c = cloneHandle.get()) engine::Destroy(c);
      }
      // The last tick still tests for hits after the copy is destroyed; this works because
      // beam->end is kept apart from the node.
      BeamHitTest(beam->end, beam->damageDistance, beam->ignore, true);
    });
  });
}

void FightBullet::Release() {
  // The list is copied and emptied before firing, so an action that calls Release again finds
  // nothing to repeat, and one attached during the firing is kept for the next release.
  const engine::ActionList<> actions = OnRelease;
  OnRelease.Clear();
  actions.Fire();
}

void FightBullet::ReleaseLase() {
  // Timers go first so that no laser tick runs after its copy is destroyed. Flight patterns and
  // other beams on the same timer set stop as well.
  mTimer.Clear();
  const engine::ActionList<> actions = OnReleaseLase;
  OnReleaseLase.Clear();
  actions.Fire();
}
