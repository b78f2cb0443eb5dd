// The collision relay on real physics: objects moved by their transforms, the owner's id read
// from the other side, controller hits filtered by the "Ground" tag as it is now.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "battle/TriggerEvent.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "tests/battle/battle_fixture.h"

namespace battletest {
namespace {

using engine::Collider;
using engine::GameObject;
using engine::Vector3;
using Lines = std::vector<std::string>;

class CollisionRelay : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    engine::Time::set_fixedDeltaTime(0.02f);
  }

  static GameObject* Object(const std::string& name, const Vector3& position) {
    GameObject* go = GameObject::Create(name);
    go->transform()->set_position(position);
    return go;
  }
  static engine::BoxCollider* Box(GameObject* go, const Vector3& size, bool trigger) {
    auto* box = go->AddComponent<engine::BoxCollider>();
    box->set_size(size);
    box->set_isTrigger(trigger);
    return box;
  }
  // A relay whose handlers write "<what> <relay's object> <- <other object>#<other relay's id>".
  TriggerEvent* Relay(GameObject* go, int id) {
    auto* relay = go->AddComponent<TriggerEvent>();
    relay->id = id;
    auto note = [this, go](const char* what) {
      return [this, go, what](Collider* other) { lines_.push_back(std::string(what) + " " + go->name() + " <- " + Describe(other)); };
    };
    relay->onEnterAction = note("enter");
    relay->onStayAction = note("stay");
    relay->onExitAction = note("exit");
    return relay;
  }
  static std::string Describe(Collider* other) {
    if (other == nullptr || other->gameObject() == nullptr) return "?";
    const TriggerEvent* relay = other->gameObject()->GetComponent<TriggerEvent>();
    return other->gameObject()->name() + (relay ? "#" + std::to_string(relay->id) : std::string("#none"));
  }
  Lines Take() { return std::exchange(lines_, {}); }
  static void FixedSteps(int n) {
    for (int i = 0; i < n; ++i) engine::FrameDriver::Step(0.02f);
  }

  Lines lines_;
};

TEST_F(CollisionRelay, EnterStayExitCarryTheOwnersIds) {
  GameObject* body = Object("Body", Vector3(0));
  Box(body, Vector3(2), true);
  Relay(body, 7)->TriggerStayInterval = 5.0f;  // read by nobody
  GameObject* blade = Object("Blade", Vector3(5, 0, 0));
  Box(blade, Vector3(0.5f), false);
  Relay(blade, 3);
  FixedSteps(2);
  EXPECT_EQ(Take(), Lines{});

  blade->transform()->set_position(Vector3(0.9f, 0, 0));
  FixedSteps(1);
  EXPECT_EQ(Take(), (Lines{"enter Body <- Blade#3", "enter Blade <- Body#7"}));
  engine::FrameDriver::Step(0.04f);  // two fixed steps in one frame: a stay at each
  EXPECT_EQ(Take(), (Lines{"stay Body <- Blade#3", "stay Blade <- Body#7", "stay Body <- Blade#3", "stay Blade <- Body#7"}));
  blade->transform()->set_position(Vector3(-5, 0, 0));
  FixedSteps(2);
  EXPECT_EQ(Take(), (Lines{"exit Body <- Blade#3", "exit Blade <- Body#7"}));
}

// Relays without handlers forward nothing; one whose id was never set reads 0; a collider
// without relay reads as none.
TEST_F(CollisionRelay, EmptyHandlersAndUnsetIds) {
  GameObject* zone = Object("Zone", Vector3(0));
  Box(zone, Vector3(2), true);
  auto* silent = zone->AddComponent<TriggerEvent>();
  EXPECT_EQ(silent->id, 0);
  EXPECT_EQ(silent->TriggerStayInterval, 1.0f);
  GameObject* probe = Object("Probe", Vector3(0.5f, 0, 0));
  Box(probe, Vector3(0.5f), true);
  TriggerEvent* relay = Relay(probe, 1);
  relay->onStayAction = nullptr;
  Box(Object("Bare", Vector3(0.5f, 0.4f, 0)), Vector3(0.5f), false);
  FixedSteps(3);
  Lines lines = Take();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Lines{"enter Probe <- Bare#none", "enter Probe <- Zone#0"}));
}

// A handler that clears or replaces the relay's handlers while it runs.
TEST_F(CollisionRelay, HandlerMayReplaceItself) {
  GameObject* zone = Object("Zone", Vector3(0));
  Box(zone, Vector3(2), true);
  auto* relay = zone->AddComponent<TriggerEvent>();
  int calls = 0;
  std::string big(64, 'x');  // a capture too big for the function's inline buffer
  relay->onEnterAction = [relay, &calls, big](Collider*) {
    relay->onEnterAction = nullptr;
    calls += static_cast<int>(big.size());
  };
  relay->onStayAction = [relay, &calls](Collider*) {
    relay->onStayAction = [&calls](Collider*) { calls += 1000; };
    calls += 1;
  };
  Box(Object("Shot", Vector3(0.5f, 0, 0)), Vector3(0.5f), false);
  FixedSteps(3);
  EXPECT_EQ(calls, 64 + 1 + 1000);
}

// Controller hits reach onHitAction except on objects tagged "Ground", judged by the hit
// object's tag at the time of the hit: a new collider where a "Ground" one was destroyed is not
// taken for ground, and a retagged object counts by its new tag.
TEST_F(CollisionRelay, ControllerHitsSkipGround) {
  GameObject* hero = Object("Hero", Vector3(0, 1.05f, 0));
  auto* controller = hero->AddComponent<engine::CharacterController>();
  auto* relay = hero->AddComponent<TriggerEvent>();
  Lines hits;
  relay->onHitAction = [&hits](const engine::ControllerColliderHit& hit) {
    hits.push_back(hit.gameObject ? hit.gameObject->name() : "?");
  };
  GameObject* floor = Object("Floor", Vector3(0, -0.5f, 0));
  floor->set_tag("Ground");
  Box(floor, Vector3(10, 1, 10), false);
  GameObject* wall = Object("Wall", Vector3(1.5f, 1, 0));
  Box(wall, Vector3(1, 4, 10), false);
  FixedSteps(1);

  controller->Move(Vector3(0, -0.2f, 0));
  EXPECT_TRUE(controller->isGrounded());
  EXPECT_EQ(hits, Lines{});
  controller->Move(Vector3(0, 0.1f, 0));
  controller->Move(Vector3(1, 0, 0));
  EXPECT_EQ(hits, Lines{"Wall"});
  hits.clear();

  // The floor goes; an untagged one takes its place.
  engine::DestroyImmediate(floor);
  GameObject* boards = Object("Boards", Vector3(0, -0.5f, 0));
  Box(boards, Vector3(10, 1, 10), false);
  controller->Move(Vector3(0, -0.5f, 0));
  EXPECT_EQ(hits, Lines{"Boards"});
  hits.clear();

  // The wall retagged as ground, then back.
  controller->Move(Vector3(0, 0.1f, 0));
  wall->set_tag("Ground");
  controller->Move(Vector3(-0.2f, 0, 0));
  controller->Move(Vector3(1, 0, 0));
  EXPECT_EQ(hits, Lines{});
  wall->set_tag("Untagged");
  controller->Move(Vector3(-0.2f, 0, 0));
  controller->Move(Vector3(1, 0, 0));
  EXPECT_EQ(hits, Lines{"Wall"});
}

}  // namespace
}  // namespace battletest
