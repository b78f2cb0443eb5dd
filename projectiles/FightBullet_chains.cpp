// Chain lightning, single strikes and area blows: hits without a flight, drawn with the model's
// effect graphs and timed on the projectile's timer set.

#include <cmath>
#include <memory>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "battle/FightManager.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/animation/animator.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/render/visual_effect.h"
#include "host/EventNames.h"
#include "projectiles/FightBullet.h"
#include "projectiles/PatternSupport.h"

using engine::GameObject;
using engine::Transform;
using engine::Vector3;
using engine::VisualEffect;

namespace {

// Only the display lasts this long: the chain's hits are raised at once, before this wait begins.
constexpr float kChainSeconds = 1.0f;
// Here the wait delays the hit as well as ending the effect.
constexpr float kStrikeSeconds = 0.3f;
constexpr float kAreaSeconds = 0.3f;
// Compared with a squared length to avoid a root, so the reach is about 12.2 units: 12 away gives
// 144 and is hit, 13 gives 169 and is not.
constexpr float kAreaReach = 150.0f;  // squared distance

// One chain: its link effects and the keys of the timers it added. Releasing it stops only
// those timers; a flight, pattern or beam on the same projectile runs on.
struct Chain {
  // These objects belong to the model's "Effect" node, so a release hides them for reuse and
  // destroys none.
  std::vector<engine::Handle<GameObject>> links;
  std::vector<std::int32_t> keys;
  // Tells a follow timer that still ticks after the release to remove itself instead of moving an
  // effect another chain may have taken.
  bool released = false;
};

// The registered combatant under id, or null.
std::shared_ptr<FightMember> Registered(std::int32_t id) { return FightManager::GetInstance()->GetFightMember(id); }

// Checks identity as well as presence: if id 7 is removed during a delay and another combatant is
// registered as 7, the delayed hit is dropped.
bool StillRegistered(std::int32_t id, const std::weak_ptr<FightMember>& weak) {
  std::shared_ptr<FightMember> m = weak.lock();
  return m && Registered(id) == m;
}

}  // namespace

void FightBullet::ElectricShockTarget(const std::vector<std::int32_t>& ids) {
  // Holds the projectile until the call ends, because raising a hit can delete it while timers and
  // delegates are still to be added.
  std::shared_ptr<FightBullet> keep = weak_from_this().lock();
  GameObject* model = bullet.get();
  GameObject* owner = Parasitifer.get();
  std::shared_ptr<FightMember> first = ids.empty() ? nullptr : Registered(ids.front());
  if (model == nullptr || owner == nullptr || first == nullptr || first->member.get() == nullptr) {
    engine::Debug::LogError("FightBullet.ElectricShockTarget: needs a model, an owner and a registered first "
                            "combatant with a model: nothing happens");
    return;
  }
  // May be null. Then no link is drawn, but the hits are still raised.
  Transform* effectNode = model->transform()->Find("Effect");
  auto chain = std::make_shared<Chain>();
  // Takes a link effect (the first hidden child of "Effect", else the first child) and aims it
  // from a to b, following both ends every tick while the chain lasts.
  auto link = [this, chain, effectNode](GameObject* a, GameObject* b) {
    if (effectNode == nullptr || effectNode->childCount() == 0 || a == nullptr || b == nullptr) return;
    Transform* node = effectNode->GetChild(0);
    // Showing a child is what marks it as taken. With two hidden children and three links, the
    // third link finds none hidden and takes child 0 again.
    for (int i = 0; i < effectNode->childCount(); ++i) {
      if (!effectNode->GetChild(i)->gameObject()->activeSelf()) {
        node = effectNode->GetChild(i);
        break;
      }
    }
    VisualEffect* fx = node->gameObject()->GetComponent<VisualEffect>();
    if (fx == nullptr) return;
    node->gameObject()->SetActive(true);
    chain->links.push_back(engine::Handle<GameObject>::From(node->gameObject()));
    fx->Play();
    fx->SetVector3("StartPoint", a->transform()->position());
    fx->SetVector3("EndPoint", b->transform()->position());
    auto effect = engine::Handle<VisualEffect>::From(fx);
    auto from = engine::Handle<GameObject>::From(a);
    auto to = engine::Handle<GameObject>::From(b);
    const std::int32_t key = patterns::FreshTimerKey();
    chain->keys.push_back(key);
    mTimer.AddTimer(0, key, [this, chain, effect, from, to, key](int) {
      if (chain->released) {
        mTimer.RemoveTimer(key);
        return;
      }
      // An end that is gone holds the link where it was.
      VisualEffect* e = effect.get();
      if (e == nullptr) return;
      if (GameObject* x = from.get()) e->SetVector3("StartPoint", x->transform()->position());
      if (GameObject* y = to.get()) e->SetVector3("EndPoint", y->transform()->position());
    });
  };
  // Reached from the timer or from OnRelease, whichever comes first. Clearing the links means a
  // second run hides nothing, even if another chain is using those children by then.
  auto release = [this, chain] {
    chain->released = true;
    for (std::int32_t key : chain->keys) mTimer.RemoveTimer(key);
    for (const auto& h : chain->links)
      if (GameObject* o = h.get()) o->SetActive(false);
    chain->links.clear();
  };
  GameObject* previous = first->member.get();
  link(owner, previous);
  for (std::size_t i = 1; i < ids.size(); ++i) {
    std::shared_ptr<FightMember> next = Registered(ids[i]);
    // An unknown id ends the call before any hit is raised. With ids 4, 9, 6 and 9 unknown, the
    // link to 4 is drawn but not even 4 is reported.
    if (next == nullptr) {
      // The links made so far stay until Release.
      OnRelease.Attach(engine::Delegate<>::Keyed(chain.get(), release));
      return;
    }
    GameObject* nextModel = next->member.get();
    link(previous, nextModel);
    // A combatant without a model is bridged: if B has none in A, B, C, the second link runs from
    // A to C. B is still reported below.
    if (nextModel != nullptr) previous = nextModel;
  }
  // Raised only after the whole list has been walked. An id listed twice is reported twice.
  for (std::int32_t hit : ids) Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, hit);
  const std::int32_t releaseKey = patterns::FreshTimerKey();
  // Listed with the follow keys so that an early release cancels this timer too.
  chain->keys.push_back(releaseKey);
  mTimer.AddTimer(kChainSeconds, releaseKey, [this, release, releaseKey](int) {
    mTimer.RemoveTimer(releaseKey);
    release();
  });
  // The chain's address serves as the key, so each chain has its own entry, and the captured
  // pointer keeps that address in use while the delegate exists.
  OnRelease.Attach(engine::Delegate<>::Keyed(chain.get(), release));
}

void FightBullet::ElectricShockOneTarget(std::int32_t memberId) {
  GameObject* model = bullet.get();
  if (model == nullptr) return;
  // Happens before the target is checked, so the model is shown even when the strike then goes no
  // further.
  model->SetActive(true);
  Transform* vfx = ComponentRefrence::FindFrist(model->transform(), "VFX");
  std::shared_ptr<FightMember> member = Registered(memberId);
  GameObject* targetModel = member ? member->member.get() : nullptr;
  if (vfx == nullptr || targetModel == nullptr || vfx->childCount() == 0) return;
  // The first child is a template, shown while it is copied and hidden again. Each strike plays on
  // its own clone, so strikes that overlap do not disturb each other's end point.
  GameObject* original = vfx->GetChild(0)->gameObject();
  original->SetActive(true);
  GameObject* clone = engine::Instantiate(original, vfx);
  original->SetActive(false);
  if (clone == nullptr) return;
  clone->SetActive(true);
  // Without a "Center" node the model's own position stands in for it.
  Transform* centre = patterns::NamedNode(targetModel, "Center");
  if (centre == nullptr) centre = targetModel->transform();
  // A clone without this component only loses the picture: both timers still run and the hit is
  // still raised.
  auto effect = engine::Handle<VisualEffect>::From(clone->GetComponent<VisualEffect>());
  if (VisualEffect* fx = effect.get()) {
    fx->Play();
    fx->SetVector3("EndPoint", centre->position());
  }
  auto centreHandle = engine::Handle<Transform>::From(centre);
  auto cloneHandle = engine::Handle<GameObject>::From(clone);
  const std::int32_t follow = patterns::FreshTimerKey();
  mTimer.AddTimer(0, follow, [effect, centreHandle](int) {
    VisualEffect* fx = effect.get();
    Transform* c = centreHandle.get();
    if (fx != nullptr && c != nullptr) fx->SetVector3("EndPoint", c->position());
  });
  const std::int32_t end = patterns::FreshTimerKey();
  std::weak_ptr<FightMember> weak = member;
  // The hit comes last, after both timers and the clone are gone, because whoever receives it may
  // delete the projectile.
  mTimer.AddTimer(kStrikeSeconds, end, [this, end, follow, cloneHandle, memberId, weak](int) {
    mTimer.RemoveTimer(end);
    mTimer.RemoveTimer(follow);
    if (GameObject* c = cloneHandle.get()) engine::Destroy(c);
    if (StillRegistered(memberId, weak)) Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, memberId);
  });
}

void FightBullet::TenmanAttack(float x, float y, float z) {
  EntityModel::RequireFinite("FightBullet.TenmanAttack", "the point", {x, y, z});
  GameObject* model = bullet.get();
  auto* anim = model ? model->GetComponent<engine::Animator>() : nullptr;
  if (anim == nullptr) {
    engine::Debug::LogError("FightBullet.TenmanAttack: the model has no animator: nothing happens");
    return;
  }
  Transform* t = model->transform();
  const Vector3 to = Vector3(x, y, z) - t->position();
  // A point at the model's own position gives no direction, so the present facing is kept.
  if (!patterns::IsZero(to)) t->set_forward(to);
  anim->SetTrigger(Attack);
  const Vector3 here = t->position();
  // Targets are chosen now, not when the blow lands: one who walks away during the delay is still
  // hit, one who walks in is not.
  for (const auto& [memberId, member] : FightManager::GetInstance()->MemberDict) {
    GameObject* m = member ? member->member.get() : nullptr;
    if (m == nullptr || member->isNpc) continue;
    if (engine::math::SqrMagnitude(m->transform()->position() - here) >= kAreaReach) continue;
    const std::int32_t key = patterns::FreshTimerKey();
    const std::int32_t hit = memberId;
    // Each target has its own timer and its own check, so if one report removes another combatant,
    // that one's hit is dropped.
    std::weak_ptr<FightMember> weak = member;
    mTimer.AddTimer(kAreaSeconds, key, [this, key, hit, weak](int) {
      mTimer.RemoveTimer(key);
      if (StillRegistered(hit, weak)) Raise(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, hit);
    });
  }
}

// The middle row takes both vectors toward its edge (r - c and l - p), the other rows away from
// it. Mixing the two within a row would flip the sign. A point on an edge gives a zero cross
// product, which fails the test, so edges count as outside.
bool FightBullet::InTrigon(const Vector3& p, const Vector3& c, const Vector3& l, const Vector3& r) {
  using engine::math::Cross;
  using engine::math::Dot;
  using engine::math::Normalize;
  // Three same-side tests; each passes only when the point's side is exactly the corner's.
  const Vector3 sides[3][2] = {
      {Normalize(Cross(l - c, r - c)), Normalize(Cross(l - c, p - c))},
      {Normalize(Cross(r - l, r - c)), Normalize(Cross(r - l, l - p))},
      {Normalize(Cross(c - r, l - r)), Normalize(Cross(c - r, p - r))},
  };
  for (const auto& s : sides)
    if (Dot(s[0], s[1]) != 1.0f) return false;
  return true;
}
