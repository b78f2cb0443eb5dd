/*
 * Small behaviours that each try out one engine feature: hits and respawn, tweened flights and
 * knock-back, viewport and ray tests, materials, configuration loading, overlay drawing and a
 * walking, shooting role. Scene objects are kept as handles and looked up again when used, because
 * they may have been destroyed in the meantime. Delayed work runs through devtests::Later or a
 * coroutine. TestManager and RoleEvent work together: mouse movement becomes a direction for
 * SetMove, which moves the character and drops its target, and FireBullet needs a target to shoot.
 * RegisterSandboxTypes makes the components known by name.
 */
#include "devtests/Sandboxes.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "combatants/AnimatorHooks.h"
#include "devtests/NewBehaviourScript.h"
#include "engine/animation/animator.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/routine.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/pathfinding/ai_path.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/widgets.h"
#include "host/ConfigManager.h"
#include "host/GameLoop.h"

namespace {

// Ease numbers in the form SetEase takes; a curve without such a number goes in through AxisMove's
// shape.
constexpr int kLinear = 1;
constexpr int kInQuad = 5;
constexpr int kOutQuad = 6;

// Two fixed decimals: (1, 2.5, 0) becomes "(1.00, 2.50, 0.00)".
std::string Text(const engine::Vector3& v) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(2);
  s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
  return s.str();
}

// A tween of one position axis of t (0 x, 1 y, 2 z) from where it is when it starts to `to`;
// `shape` maps the linear progress when given (eases the tween engine does not number).
engine::TweenPtr AxisMove(engine::Transform* t, int axis, float to, float duration, int ease,
                          float (*shape)(float) = nullptr) {
  auto handle = engine::Handle<engine::Transform>::From(t);
  // NaN stands for "not started". The start value is read in the first callback and not here, so a
  // tween placed later in a sequence begins where the earlier ones left the axis: the fall in
  // TestDieFly starts from the height its rise has reached. It is shared because it must outlive
  // this function.
  auto from = std::make_shared<float>(std::nanf(""));
  engine::TweenPtr tween = engine::Tweens::To(0.0f, 1.0f, duration, [handle, from, axis, to, shape](float p) {
    engine::Transform* tr = handle.get();
    if (tr == nullptr) return;
    // The position is read afresh and only one component is replaced, so tweens of the other axes
    // can run at the same time without undoing each other.
    engine::Vector3 pos = tr->position();
    if (std::isnan(*from)) *from = pos[axis];
    pos[axis] = *from + (to - *from) * (shape != nullptr ? shape(p) : p);
    tr->set_position(pos);
  });
  // With a shape the tween itself has to run linearly, or the progress would be eased twice.
  tween->SetEase(shape != nullptr ? kLinear : ease);
  return tween;
}

// A quarter circle, steep at first and flat at the end: 0 gives 0, 0.5 gives about 0.87 and 1
// gives 1. Outside 0 to 2 the root would be of a negative number.
float OutCirc(float p) { return std::sqrt(1.0f - (p - 1.0f) * (p - 1.0f)); }

}  // namespace

namespace devtests {

// Uses an empty tween as a clock and makes the call when it completes. The handle is tested first,
// so the call is dropped if the owner has been destroyed; that is what lets callers capture this.
// The clock does not belong to the owner's object, so TestMonster can start it after deactivating
// itself.
void Later(engine::Object* owner, float seconds, std::function<void()> call) {
  auto handle = engine::Handle<engine::Object>::From(owner);
  engine::Tweens::To(0.0f, 1.0f, seconds, [](float) {})->OnComplete([handle, call = std::move(call)] {
    if (handle.get() != nullptr) call();
  });
}

}  // namespace devtests

// ---- TestMonster ----

void TestMonster::Start() { animator = engine::Handle<engine::Animator>::From(GetComponent<engine::Animator>()); }

// Each "PlayerBullet" contact costs 40 points: from the 100 that Reset restores, HP goes to 60, 20
// and -20, so the third hit kills. The hit animation is looked up as the object's name plus
// "_hit", so renaming the object also changes which state is played. At zero or below the object
// is hidden, not destroyed, and comes back through Reset.
void TestMonster::OnTriggerEnter(engine::Collider* other) {
  if (other == nullptr || !other->gameObject()->CompareTag("PlayerBullet")) return;
  HP -= 40;
  if (engine::Animator* a = animator.get()) a->Play(gameObject()->name() + "_hit");
  if (HP > 0) return;
  engine::Transform* self = transform();
  gameObject()->SetActive(false);
  if (engine::GameObject* effect = DeadEff.get()) {
    // A copy placed one unit above the monster. It is not made a child, so hiding the monster does
    // not hide it, and it stays two seconds past the respawn.
    engine::GameObject* shown =
        engine::Instantiate(effect, self->position() + engine::Vector3(0.0f, 1.0f, 0.0f), self->rotation());
    shown->SetActive(true);
    engine::Destroy(shown, 5.0f);
  }
  devtests::Later(this, 3.0f, [this] { Reset(); });
}

void TestMonster::Reset() {
  HP = 100;
  gameObject()->SetActive(true);
}

// ---- TestDieFly ----

engine::Vector3 TestDieFly::LandingPoint(const engine::Vector3& self, const engine::Vector3& bow) {
  // Picks the point on the horizontal line through bow and self that lies 10 units from the bow,
  // at self's height. With self at the origin and the bow at (0, 0, 4), d is 4 and the result is
  // (0, 0, -6). With the bow 12 away, 10 - d is -2 and the point moves 2 units toward the bow
  // instead.
  engine::Vector3 flat = bow - self;
  flat.y = 0.0f;
  const float d = engine::math::Magnitude(flat);
  return self - engine::math::Normalize(flat) * (10.0f - d);
}

// Remembers the starting pose, to which each flight returns before it begins.
void TestDieFly::Start() {
  selfPos = transform()->position();
  selfRot = transform()->rotation();
  waitTime = 3.0f;
  StartCoroutine(Wait());
}

engine::Routine TestDieFly::Wait() {
  co_await engine::WaitForSeconds{waitTime};
  bl = true;
}

// Wait sets bl when its time is up, and the next Update uses it up, so one wait gives one flight.
// Fly then starts the next wait, which keeps the cycle going.
void TestDieFly::Update() {
  if (!bl) return;
  bl = false;
  Fly();
}

void TestDieFly::Fly() {
  engine::Transform* self = transform();
  // A flight still running would write over the pose restored below.
  if (flight_) flight_->Kill();
  self->set_position(selfPos);
  self->set_rotation(selfRot);
  waitTime = 3.0f;
  // Started before the bow is looked up, so a missing bow skips this flight but does not end the
  // cycle.
  StartCoroutine(Wait());

  engine::GameObject* bow = engine::GameObject::Find("Bow");
  if (bow == nullptr) {
    engine::Debug::LogError("TestDieFly: no scene object 'Bow'");
    return;
  }
  const engine::Vector3 landing = LandingPoint(selfPos, bow->transform()->position());

  // The name contains the object's own name, so later flights find and move the same marker
  // instead of creating another.
  const std::string markerName = "Cube(" + gameObject()->name() + ")";
  engine::GameObject* marker = engine::GameObject::Find(markerName);
  if (marker == nullptr) {
    marker = engine::GameObject::Create(markerName);
    marker->AddComponent<engine::MeshRenderer>();
    marker->AddComponent<engine::BoxCollider>();
  }
  marker->transform()->set_position(engine::Vector3(landing.x, selfPos.y, landing.z));

  // Between one and one and a half turns about each axis. The spin need not end in the starting
  // rotation; the next flight restores it.
  const engine::Vector3 angles(engine::Random::Range(360.0f, 540.0f), engine::Random::Range(360.0f, 540.0f),
                               engine::Random::Range(360.0f, 540.0f));
  const float peak = engine::Random::Range(selfPos.y + 5.0f, selfPos.y + 8.0f);

  auto handle = engine::Handle<engine::Transform>::From(self);
  const engine::Quaternion start = selfRot;
  engine::TweenPtr spin = engine::Tweens::To(0.0f, 1.0f, 1.0f, [handle, start, angles](float p) {
    // The turn is applied on top of the starting rotation, so at progress 0 the object has exactly
    // that rotation.
    if (engine::Transform* t = handle.get()) t->set_rotation(engine::math::Euler(angles * p) * start);
  });
  spin->SetEase(kLinear);

  // The sequence lasts one second: x, z and the spin run through all of it, while y rises to the
  // peak in the first half and returns to the starting height in the second. The inserts give
  // absolute times; appending them would play the parts one after another.
  flight_ = engine::Tweens::NewSequence();
  flight_->Append(AxisMove(self, 0, landing.x, 1.0f, kOutQuad));
  flight_->Insert(0.0f, AxisMove(self, 2, landing.z, 1.0f, kOutQuad));
  flight_->Insert(0.0f, AxisMove(self, 1, peak, 0.5f, kLinear, &OutCirc));
  flight_->Insert(0.0f, spin);
  flight_->Insert(0.5f, AxisMove(self, 1, selfPos.y, 0.5f, kInQuad));
}

// ---- TestAnimator ----

TestAnimator::~TestAnimator() { KillSequence(); }

engine::Transform* TestAnimator::Character() const {
  engine::GameObject* m = member.get();
  engine::Transform* character = m != nullptr ? m->transform()->Find("Character") : nullptr;
  if (character == nullptr) engine::Debug::LogError("TestAnimator: no 'Character' below the member");
  return character;
}

// Also clears the pointer, so that AddMove and Play do nothing until a new sequence exists.
void TestAnimator::KillSequence() {
  if (sequence) sequence->Kill();
  sequence.reset();
}

// Replaces any earlier sequence with a paused one that holds a three-second shake along z. Without
// a "Character" node no sequence is left.
void TestAnimator::AddShake() {
  KillSequence();
  engine::Transform* character = Character();
  if (character == nullptr) return;
  sequence = engine::Tweens::NewSequence();
  sequence->Pause();
  sequence->Append(engine::Tweens::ShakePosition(character, 3.0f, engine::Vector3(0, 0, 2), 20, 90.0f, false, true));
}

// Needs the sequence AddShake has made. The goal, two units behind the member, is worked out now
// from its present position and not when the shake ends.
void TestAnimator::AddMove() {
  engine::GameObject* m = member.get();
  if (!sequence || m == nullptr) return;
  engine::Transform* t = m->transform();
  sequence->Append(engine::Tweens::Move(t, t->position() - t->forward() * 2.0f, 0.2f));
  sequence->Pause();
}

void TestAnimator::Play() {
  if (sequence) sequence->Play();
}

// The order matters: AddShake creates the sequence, AddMove extends it and Play releases it from
// its pause.
void TestAnimator::OnClick(const std::string&) {
  AddShake();
  AddMove();
  Play();
}

// Ignored while a sequence is playing, so rapid hits do not pile up. The bullet position only goes
// into the log; the push is along the member's own backward direction. Facing (0, 0, 1) with
// distance 3, it moves by (0, 0, -3).
void TestAnimator::Hitback(float bulletX, float, float bulletZ, float distance) {
  if (sequence && sequence->IsPlaying()) return;
  engine::GameObject* m = member.get();
  if (m == nullptr) return;
  KillSequence();
  engine::Transform* t = m->transform();
  const engine::Vector3 offset = -t->forward() * distance;
  engine::Debug::Log("HitBack==" + Text(engine::Vector3(bulletX, t->position().y, bulletZ)));
  engine::Debug::Log(Text(offset));
  engine::Transform* character = Character();
  if (character == nullptr) return;
  sequence = engine::Tweens::NewSequence();
  sequence->Append(engine::Tweens::ShakePosition(character, 3.0f, engine::Vector3(0, 0, 2), 20, 90.0f, false, true));
  sequence->Append(engine::Tweens::Move(t, t->position() + offset, 0.2f));
}

// ---- Viewers ----

void TestCase::Update() {
  engine::Transform* t = target.get();
  if (t == nullptr) return;
  engine::Transform* self = transform();
  // The offsets are measured along this object's own axes, so the target swings round with it when
  // it turns.
  t->set_position(self->position() + self->right() * offsetx + self->forward() * offsetz);
}

void TestCameraVisble::Update() {
  engine::Camera* camera = engine::Camera::main();
  if (camera == nullptr) return;
  const engine::Vector3 v = camera->WorldToViewportPoint(transform()->position());
  isLook = v.x >= 0.0f && v.x <= 1.0f && v.y >= 0.0f && v.y <= 1.0f;
  engine::Debug::Log(std::string("isLook ") + (isLook ? "True" : "False"));
}

// ---- TestShake, TestMaterial ----

void TestShake::Start() {
  engine::Tweens::ShakePosition(transform(), 2.0f, engine::Vector3(1.0f, 0.0f, 1.0f), 10, 90.0f, true, true)
      ->SetDelay(2.0f);
}

void TestMaterial::Start() {
  engine::Renderer* r = renderer.get();
  engine::Material* material = r != nullptr ? r->material() : nullptr;
  if (material == nullptr) {
    engine::Debug::LogError("TestMaterial: '" + gameObject()->name() + "' has no renderer with a material");
    return;
  }
  engine::Debug::Log(material->shader());
  // Two yoyo loops mean 0.2 s to the value 1 and 0.2 s back, so the property ends where it began.
  engine::Tweens::Float(material, "_Fresnel", 1.0f, 0.2f)->SetLoops(2, engine::LoopType::Yoyo).SetDelay(3.0f);
}

// ---- TestCase_Config ----

void TestCase_Config::Start() {
  isDone = false;
  // Taken before the load is started, so the time spent inside that call is counted too.
  startMs = engine::Time::realtimeSinceStartupAsDouble() * 1000.0;
  ConfigManager::GetInstance()->StartLoadConfigZip();
}

void TestCase_Config::Update() {
  // Fired on every frame, also after loading has finished, so whatever is attached to this event
  // gets its tick from here.
  GameLoop::onUpdate.Fire();
  if (isDone || !ConfigManager::GetInstance()->isDone) return;
  const double elapsed = engine::Time::realtimeSinceStartupAsDouble() * 1000.0 - startMs;
  engine::Debug::Log(std::to_string(static_cast<long long>(std::llround(elapsed))) + "毫秒");
  // Keeps the elapsed time from being logged again on later frames.
  isDone = true;
}

// ---- TestRaycast, TestBtn ----

void TestRaycast::Update() {
  if (!engine::Input::GetMouseButtonDown(0)) return;
  engine::Debug::Log("按下鼠标");
  engine::Camera* camera = engine::Camera::main();
  if (camera == nullptr) {
    engine::Debug::LogError("TestRaycast: no main camera");
    return;
  }
  const engine::Ray ray = camera->ScreenPointToRay(engine::Input::mousePosition());
  engine::RaycastHit hit;
  // Only colliders on the layer "Friend" within 200 units can be hit; a miss is left without a log
  // entry.
  if (!engine::Physics::Raycast(ray.origin, ray.direction, &hit, 200.0f, engine::LayerMask::GetMask({"Friend"}))) {
    return;
  }
  if (hit.collider == nullptr) return;
  engine::Debug::Log("click object name is " + hit.collider->gameObject()->name() + " , hit point " + Text(hit.point));
}

void TestAnimationEvent::Start() {
  auto* relay = gameObject()->AddComponent<AnimationCallBack>();
  if (relay == nullptr) return;
  relay->Init(100, GetComponent<engine::Animator>());
}

// ---- the walker ----

void RoleEvent::Start() {
  character = engine::Handle<engine::CharacterController>::From(GetComponent<engine::CharacterController>());
  animator = engine::Handle<engine::Animator>::From(GetComponent<engine::Animator>());
  ai = engine::Handle<engine::AIPath>::From(GetComponent<engine::AIPath>());
  if (engine::Animator* a = animator.get()) a->Play("Walk");
}

// The destination is set again each frame, so the agent follows a target that moves.
void RoleEvent::Update() {
  engine::Transform* t = target.get();
  engine::AIPath* agent = ai.get();
  if (t != nullptr && agent != nullptr) agent->set_destination(t->position());
}

void RoleEvent::SetTarget(engine::Transform* tar) { target = engine::Handle<engine::Transform>::From(tar); }

void RoleEvent::SetMove(const engine::Vector2& dir) {
  // Cleared even when no step follows, so that Update stops sending the agent new destinations
  // while the role is steered by hand.
  target = {};
  engine::CharacterController* c = character.get();
  const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y);
  // Written as a negated comparison so that a NaN length is refused as well; an infinite one is
  // caught by isfinite. Zero would lead to a division by zero.
  if (c == nullptr || !(length > 0.0f) || !std::isfinite(length)) return;
  // Only the direction counts, not its length: (3, 4) has length 5 and becomes (0.6, 0, 0.8). The
  // frame time and WalkSpeed then set how far the step goes.
  const engine::Vector3 step(dir.x / length, 0.0f, dir.y / length);
  c->Move(step * engine::Time::deltaTime() * WalkSpeed);
}

// Shoots only with an active target and outside the pause after the last shot. Since SetMove
// clears the target, a role steered by hand does not shoot until it is given one again.
void RoleEvent::FireBullet(const std::string& /*parm*/) {
  engine::Transform* t = target.get();
  if (shooted || t == nullptr || !t->gameObject()->activeInHierarchy()) return;
  engine::GameObject* bullet = Bulet.get();
  engine::Transform* from = shootPoint.get();
  if (bullet == nullptr || from == nullptr) {
    engine::Debug::LogError("RoleEvent: '" + gameObject()->name() + "' has no bullet or shoot point");
    return;
  }
  // Set only after the checks, so a missing bullet or shoot point does not start the pause. With
  // shootSpace 0.5, calls in the half second after a shot are ignored.
  shooted = true;
  engine::Debug::Log("FireBullet");
  engine::GameObject* shot = engine::Instantiate(bullet, from->position(), from->rotation());
  if (shot != nullptr) {
    shot->SetActive(true);
    engine::Destroy(shot, 3.0f);
  }
  auto self = engine::Handle<RoleEvent>::From(this);
  devtests::Later(this, shootSpace, [self] {
    if (RoleEvent* r = self.get()) r->ResetShooted();
  });
}

void TestManager::Update() {
  engine::Debug::Log("TestManager Update");
  const engine::Vector3 mouse = engine::Input::mousePosition();
  // The first frame has no earlier mouse position, and seen_ keeps it from counting as a jump from
  // the default. Later a move from (100, 100) to (120, 90) gives (2, -1).
  const engine::Vector3 moved = seen_ ? (mouse - lastMouse_) * 0.1f : engine::Vector3(0.0f);
  lastMouse_ = mouse;
  seen_ = true;
  const engine::Vector2 axes(moved.x, moved.y);
  auto text = [](const engine::Vector2& v) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << "(" << v.x << ", " << v.y << ")";
    return s.str();
  };
  if (engine::Input::GetMouseButtonDown(0)) {
    engine::Debug::Log("TouchStart");
    startPos = axes;
  } else if (engine::Input::GetMouseButton(0)) {
    updatePos = axes;
    engine::Debug::Log("TouchMove:  " + text(startPos) + "  " + text(updatePos));
  }
  if (engine::Input::GetMouseButtonUp(0)) {
    engine::Debug::Log("TouchEnd");
    // Making the two equal stops the SetMove calls below once the button is released.
    updatePos = startPos;
  }
  if (updatePos != startPos) {
    if (RoleEvent* role = Role.get()) role->SetMove(updatePos - startPos);
  }
}

engine::Vector4 TestBtn::Rect() {
  return engine::Vector4(static_cast<float>(engine::Screen::width()) / 2.0f,
                         static_cast<float>(engine::Screen::height()) / 2.0f, 100.0f, 100.0f);
}

// The rectangle is computed anew on each draw and so follows a change of screen size: 1920 by 1080
// gives x 960 and y 540. The drawer captures nothing of the component, so it could run without it
// and has to be removed explicitly.
void TestBtn::Start() {
  drawer_ = engine::Overlay::AddDrawer([] {
    const engine::Vector4 r = Rect();
    const engine::ScreenRect rect{r.x, r.y, r.z, r.w};
    engine::Canvas::FillRect(rect, engine::Vector4(0.9f, 0.9f, 0.9f, 1.0f));
    engine::Overlay::Label(rect, "开始", 16, engine::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
  });
}

void TestBtn::OnDestroy() {
  if (drawer_ != 0) engine::Overlay::RemoveDrawer(drawer_);
  // Zero means "no drawer", so the destructor does not remove the same one a second time.
  drawer_ = 0;
}

TestBtn::~TestBtn() {
  if (drawer_ != 0) engine::Overlay::RemoveDrawer(drawer_);
}

// ---- TestComand ----

void TestComand::Start() {
  engine::Transform* input = transform()->Find("commandInput");
  engine::Transform* button = transform()->Find("commandBtn");
  commandInput = engine::Handle<engine::InputField>::From(input != nullptr ? input->GetComponent<engine::InputField>() : nullptr);
  commandBtn = engine::Handle<engine::Button>::From(button != nullptr ? button->GetComponent<engine::Button>() : nullptr);
  // Both children are required; without either one the button is left unattached and a click does
  // nothing here.
  if (commandInput.get() == nullptr || commandBtn.get() == nullptr) {
    engine::Debug::LogError("TestComand: '" + gameObject()->name() +
                            "' needs the children commandInput (a text field) and commandBtn (a button)");
    return;
  }
  commandBtn->onClick.Attach(this, &TestComand::OnClick);
}

void TestComand::OnClick() {
  // Looked up as the command line always did; nothing uses it yet.
  if (engine::GameObject* loader = engine::GameObject::Find("GameLoader")) (void)loader->GetComponent("GameInit");
  engine::InputField* field = commandInput.get();
  engine::Debug::Log("SendCommand" + (field != nullptr ? field->text() : std::string()));
}

// The button can be destroyed before this component, so it is detached only if it still exists.
void TestComand::OnDestroy() {
  if (engine::Button* b = commandBtn.get()) b->onClick.Detach(this, &TestComand::OnClick);
}

// Also registers NewBehaviourScript, which lives in its own source file; NpcBase is registered
// separately by the folder. Components without a Field call are known by name only. References
// that Start fetches, such as RoleEvent's animator and character, are not listed as fields.
void RegisterSandboxTypes() {
  NewBehaviourScript::RegisterComponentType();
  engine::ComponentRegistry::Register<TestMonster>("TestMonster")
      .Field("DeadEff", &TestMonster::DeadEff)
      .Field("HP", &TestMonster::HP);
  engine::ComponentRegistry::Register<TestDieFly>("TestDieFly");
  engine::ComponentRegistry::Register<TestAnimator>("TestAnimator").Field("member", &TestAnimator::member);
  engine::ComponentRegistry::Register<TestCase>("TestCase")
      .Field("target", &TestCase::target)
      .Field("offsetx", &TestCase::offsetx)
      .Field("offsetz", &TestCase::offsetz);
  engine::ComponentRegistry::Register<TestCameraVisble>("TestCameraVisble");
  engine::ComponentRegistry::Register<TestShake>("TestShake");
  engine::ComponentRegistry::Register<TestMaterial>("TestMaterial").Field("renderer", &TestMaterial::renderer);
  // Start sets isDone to false, so a value given through this field does not last beyond it.
  engine::ComponentRegistry::Register<TestCase_Config>("TestCase_Config").Field("isDone", &TestCase_Config::isDone);
  engine::ComponentRegistry::Register<TestRaycast>("TestRaycast");
  engine::ComponentRegistry::Register<TestBtn>("TestBtn");
  engine::ComponentRegistry::Register<TestComand>("TestComand");
  engine::ComponentRegistry::Register<TestLink>("TestLink");
  engine::ComponentRegistry::Register<TestAnimationEvent>("TestAnimationEvent");
  engine::ComponentRegistry::Register<RoleEvent>("RoleEvent")
      .Field("Bulet", &RoleEvent::Bulet)
      .Field("shootPoint", &RoleEvent::shootPoint)
      .Field("target", &RoleEvent::target)
      .Field("shootSpace", &RoleEvent::shootSpace)
      .Field("WalkSpeed", &RoleEvent::WalkSpeed);
  engine::ComponentRegistry::Register<TestManager>("TestManager").Field("Role", &TestManager::Role);
}
