#pragma once
// Development sandboxes: small behaviours placed only in development scenes to try out hits,
// death flights, hit reactions, follow offsets and camera visibility. Nothing in the game
// creates them and the scripts have no binding for them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {
class AIPath;
class Button;
class InputField;
class Animator;
class CharacterController;
class Collider;
class GameObject;
class Sequence;
class Tween;
class Renderer;
class Transform;
}  // namespace engine

namespace devtests {
// Runs `call` after `seconds` of game time while `owner` lives, also when its object is hidden.
void Later(engine::Object* owner, float seconds, std::function<void()> call);
}  // namespace devtests

// A target dummy: each "PlayerBullet" trigger body costs 40 HP and plays "<object name>_hit";
// at 0 or below the object hides, the death effect shows 1 unit above it for 5 seconds, and 3
// seconds later the dummy is back with 100 HP.
class TestMonster : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestMonster"; }
  engine::Handle<engine::GameObject> DeadEff;
  engine::Handle<engine::Animator> animator;
  int HP = 100;

  void OnTriggerEnter(engine::Collider* other) override;
  void Reset();

protected:
  void Start() override;
};

// A death-flight loop: every 3 seconds the object flies from its starting pose away from the
// scene object "Bow" to a landing point 10 units from the bow on the ground plane (its own
// position − direction × (10 − distance)), marked by the object "Cube(<name>)".
class TestDieFly : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestDieFly"; }
  engine::Vector3 selfPos{0.0f};
  engine::Quaternion selfRot = engine::QuaternionIdentity();
  bool bl = false;
  float waitTime = 0.0f;

  // The landing point for a start at `self` and the bow at `bow` (ground plane).
  static engine::Vector3 LandingPoint(const engine::Vector3& self, const engine::Vector3& bow);

protected:
  void Start() override;
  void Update() override;

private:
  engine::Routine Wait();
  void Fly();
  std::shared_ptr<engine::Sequence> flight_;
};

// A hit reaction on `member`: a shake of its child "Character" and a step back, one at a time.
class TestAnimator : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestAnimator"; }
  ~TestAnimator() override;
  engine::Handle<engine::GameObject> member;
  std::shared_ptr<engine::Sequence> sequence;

  void AddShake();
  void AddMove();
  void Play();
  void OnClick(const std::string& str);
  // Ignored while the previous reaction plays; else a shake, then a step back by distance
  // along −forward in 0.2 s.
  void Hitback(float bulletX, float bulletY, float bulletZ, float distance);

private:
  engine::Transform* Character() const;
  void KillSequence();
};

// Keeps `target` at its own position + right × offsetx + forward × offsetz.
class TestCase : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestCase"; }
  engine::Handle<engine::Transform> target;
  float offsetx = 0.0f;
  float offsetz = 0.0f;

protected:
  void Update() override;
};

// Whether its position lies in the main camera's viewport, logged each frame as "isLook <value>".
class TestCameraVisble : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestCameraVisble"; }
  bool isLook = false;

protected:
  void Update() override;
};

// After 2 s, one shake of its position: 2 s, strength (1, 0, 1), 10 swings, snapping, fading.
class TestShake : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestShake"; }

protected:
  void Start() override;
};

// Logs its renderer's shader when it starts; after 3 s tweens the material's "_Fresnel" to 1 in
// 0.2 s and back. Without a renderer it logs an error line and does nothing.
class TestMaterial : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestMaterial"; }
  engine::Handle<engine::Renderer> renderer;

protected:
  void Start() override;
};

// Times the configuration archive's load: starts it when it starts, steps the shared per-frame
// hook itself each frame and, once the load is done, logs the milliseconds it took followed by
// "毫秒", once.
class TestCase_Config : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestCase_Config"; }
  bool isDone = false;
  double startMs = 0.0;  // real time at the start, in milliseconds

protected:
  void Start() override;
  void Update() override;
};

// On a press of the first mouse button logs "按下鼠标" and casts a ray from the main camera
// through the mouse position, up to 200 units, against the layer "Friend" only; a hit logs
// "click object name is <name> , hit point <point>". No main camera: an error line.
class TestRaycast : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestRaycast"; }

protected:
  void Update() override;
};

// An overlay button "开始", 100 × 100 with its top left corner at the screen centre, that does
// nothing when pressed.
class TestBtn : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestBtn"; }
  ~TestBtn() override;
  // Where the button is drawn on the current screen.
  static engine::Vector4 Rect();

protected:
  void Start() override;
  void OnDestroy() override;

private:
  std::uint64_t drawer_ = 0;
};

// Adds the animation-event relay to its object when it starts, with id 100 and the object's
// animator (none: the relay has no animator and relays nothing).
class TestAnimationEvent : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestAnimationEvent"; }

protected:
  void Start() override;
};

// The walker: plays "Walk" when it starts and follows `target` with its path agent; SetMove
// steps its character controller instead; FireBullet shoots `Bulet` from `shootPoint` at most
// once every `shootSpace` seconds while the target is active.
class RoleEvent : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "RoleEvent"; }
  engine::Handle<engine::GameObject> Bulet;
  engine::Handle<engine::Transform> shootPoint;
  engine::Handle<engine::Transform> target;
  engine::Handle<engine::CharacterController> character;
  bool shooted = false;
  float shootSpace = 2.0f;
  float WalkSpeed = 10.0f;
  engine::Handle<engine::AIPath> ai;
  engine::Handle<engine::Animator> animator;

  void SetTarget(engine::Transform* tar);
  // dir is (x, z): normalised, times the frame time and WalkSpeed; clears the target.
  void SetMove(const engine::Vector2& dir);
  void FireBullet(const std::string& parm);
  void ResetShooted() { shooted = false; }

protected:
  void Start() override;
  void Update() override;
};

// Steers `Role` by the first mouse button: the axes "Mouse X" and "Mouse Y" at the press are
// `startPos`, while held `updatePos`; their difference is the walk direction.
// The axes here are the mouse movement of the frame in pixels × 0.1.
class TestManager : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestManager"; }
  engine::Handle<RoleEvent> Role;
  engine::Vector2 startPos{0.0f};
  engine::Vector2 updatePos{0.0f};

protected:
  void Update() override;

private:
  engine::Vector3 lastMouse_{0.0f};
  bool seen_ = false;
};

// A command line: takes its children "commandInput" (a text field) and "commandBtn" (a button)
// when it starts; a click of the button logs "SendCommand" followed by the field's text. A missing
// child or widget gives an error line and no command line.
class TestComand : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestComand"; }
  engine::Handle<engine::InputField> commandInput;
  engine::Handle<engine::Button> commandBtn;

  void OnClick();

protected:
  void Start() override;
  void OnDestroy() override;
};

// A marker for link-jump development scenes; no behaviour of its own.
class TestLink : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "TestLink"; }
};

void RegisterSandboxTypes();
