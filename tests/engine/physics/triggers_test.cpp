#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "tests/engine/physics/physics_fixture.h"

namespace physicstest {
namespace {

using testsupport::TakeJournal;
using Lines = std::vector<std::string>;

class PhysicsTriggers : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    Time::set_fixedDeltaTime(0.02f);
  }
  // A collider with a listener on its object.
  template <class C>
  static C* Listening(C* c) {
    c->gameObject()->template AddComponent<Listener>();
    return c;
  }
};

// Which pairs get trigger messages. Both objects are moved only by their transforms.
TEST_F(PhysicsTriggers, PairRules) {
  struct Case {
    const char* name;
    bool aTrigger, bTrigger;
    bool aBody;          // a Rigidbody (kinematic) on A
    bool layersIgnored;  // A's and B's layers ignore each other
    bool sameObject;     // both colliders on one object
    bool messages;
  };
  const Case cases[] = {
      {"trigger and solid, no bodies", true, false, false, false, false, true},
      {"two triggers, no bodies", true, true, false, false, false, true},
      {"two solids", false, false, false, false, false, false},
      {"trigger with a kinematic body", true, false, true, false, false, true},
      {"layers ignore each other", true, false, false, true, false, false},
      {"one object", true, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    TakeJournal();
    Time::set_fixedDeltaTime(0.02f);
    LayerMask::SetLayerName(8, "Body");
    LayerMask::SetLayerName(9, "Blade");
    if (c.layersIgnored) Physics::IgnoreLayerCollision(8, 9);
    BoxCollider* a = Listening(Box("A", Vector3(0), Vector3(1), c.aTrigger, 8));
    if (c.aBody) a->gameObject()->AddComponent<Rigidbody>()->set_isKinematic(true);
    if (c.sameObject) {
      a->gameObject()->AddComponent<SphereCollider>()->set_isTrigger(c.bTrigger);
    } else {
      Listening(Sphere("B", Vector3(0.5f, 0, 0), 0.5f, c.bTrigger, 9));
    }
    FixedSteps(1);
    Lines expected;
    if (c.messages) expected = {"A.Enter(B)", "B.Enter(A)"};
    EXPECT_EQ(TakeJournal(), expected);
  }
}

// Enter once, stay at every fixed step (both sides, also several fixed steps in one frame), exit
// once, for objects moved by their transforms between frames.
TEST_F(PhysicsTriggers, EnterStayExitFollowTransforms) {
  BoxCollider* zone = Listening(Box("Zone", Vector3(0), Vector3(2), true));
  SphereCollider* body = Listening(Sphere("Body", Vector3(5, 0, 0)));
  FixedSteps(2);
  EXPECT_EQ(TakeJournal(), Lines{});

  body->transform()->set_position(Vector3(1.2f, 0, 0));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Body)", "Body.Enter(Zone)"}));
  FrameDriver::Step(0.06f);  // three fixed steps in one frame
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Stay(Body)", "Body.Stay(Zone)", "Zone.Stay(Body)", "Body.Stay(Zone)",
                                  "Zone.Stay(Body)", "Body.Stay(Zone)"}));
  zone->transform()->set_position(Vector3(-3, 0, 0));
  FixedSteps(2);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Exit(Body)", "Body.Exit(Zone)"}));
  zone->transform()->set_position(Vector3(1, 0, 0));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Body)", "Body.Enter(Zone)"}));
}

// Disabling, deactivating or destroying one side ends the pair with an exit: the other side gets
// it at the next fixed step, and so does the first side while its behaviours are still enabled.
// A deferred Destroy leaves the object in the world until the end of its frame. A destroyed
// collider is handed over without its object.
TEST_F(PhysicsTriggers, ExitWhenASideLeaves) {
  struct Case {
    const char* name;
    std::function<void(Collider*)> leave;
    std::function<void(Collider*)> comeBack;  // null: gone for good
    Lines messages;                           // in the two fixed steps after leave
  };
  const Case cases[] = {
      {"collider disabled", [](Collider* c) { c->set_enabled(false); }, [](Collider* c) { c->set_enabled(true); },
       {"Blade.Exit(Body)", "Body.Exit(Blade)"}},
      {"object deactivated", [](Collider* c) { c->gameObject()->SetActive(false); },
       [](Collider* c) { c->gameObject()->SetActive(true); }, {"Body.Exit(Blade)"}},
      {"object destroyed", [](Collider* c) { Destroy(c->gameObject()); }, nullptr,
       {"Blade.Stay(Body)", "Body.Stay(Blade)", "Body.Exit(?)"}},
      {"object destroyed at once", [](Collider* c) { DestroyImmediate(c->gameObject()); }, nullptr, {"Body.Exit(Blade)"}},
      {"pose not finite", [](Collider* c) { c->transform()->set_position(Vector3(0, std::nanf(""), 0)); },
       [](Collider* c) { c->transform()->set_position(Vector3(0)); }, {"Blade.Exit(Body)", "Body.Exit(Blade)"}},
      {"collider destroyed", [](Collider* c) { Destroy(c); }, nullptr,
       {"Blade.Stay(Body)", "Body.Stay(Blade)", "Blade.Exit(Body)", "Body.Exit(?)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    Time::set_fixedDeltaTime(0.02f);
    BoxCollider* blade = Listening(Box("Blade", Vector3(0), Vector3(1), true));
    Listening(Box("Body", Vector3(0.5f, 0, 0)));
    FixedSteps(1);
    TakeJournal();
    c.leave(blade);
    FixedSteps(2);
    EXPECT_EQ(TakeJournal(), c.messages);
    FixedSteps(2);
    EXPECT_EQ(TakeJournal(), Lines{});  // no stay, no second exit
    if (c.comeBack) {
      c.comeBack(blade);
      FixedSteps(1);
      EXPECT_EQ(TakeJournal(), (Lines{"Blade.Enter(Body)", "Body.Enter(Blade)"}));
    }
  }
}

// A handler that destroys its own object and one that throws: the engine goes on, the pair ends.
TEST_F(PhysicsTriggers, HandlersMayDestroyOrThrow) {
  struct Thrower : ScriptBehaviour {
    void OnTriggerEnter(Collider*) override { throw std::runtime_error("boom"); }
  };
  struct SelfDestroyer : ScriptBehaviour {
    void OnTriggerEnter(Collider*) override { Destroy(gameObject()); }
  };
  BoxCollider* zone = Listening(Box("Zone", Vector3(0), Vector3(2), true));
  zone->gameObject()->AddComponent<Thrower>();
  SphereCollider* shot = Listening(Sphere("Shot", Vector3(0.5f, 0, 0)));
  shot->gameObject()->AddComponent<SelfDestroyer>();
  LogCapture log;
  FixedSteps(1);
  EXPECT_TRUE(log.Has(LogType::Exception, "boom"));
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Shot)", "Shot.Enter(Zone)"}));
  FixedSteps(2);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Exit(?)"}));
}

// Boxes turned against each other meet exactly where their shapes do: near the touching pose on
// a face axis of each box and on an edge-by-edge axis (A turned about z, B about x: only
// world y, the cross product of an edge of each, separates them), with B a trigger or a solid.
TEST_F(PhysicsTriggers, TurnedBoxesMeetWhereTheirShapesDo) {
  struct Case {
    const char* name;
    Vector3 aAngles;
    Vector3 bPosition;
    Vector3 bAngles;
    bool bTrigger;
    bool meet;
  };
  // A's corner reaches 0.7071 along x when turned 45 degrees about y; B's face is 0.5 from it.
  // Both edges reach 0.7071 towards each other along y.
  const Case cases[] = {
      {"face, just overlapping", Vector3(0, 45, 0), Vector3(1.20f, 0, 0), Vector3(0), true, true},
      {"face, just apart", Vector3(0, 45, 0), Vector3(1.22f, 0, 0), Vector3(0), true, false},
      {"face of B, just apart", Vector3(0), Vector3(1.22f, 0, 0), Vector3(0, 45, 0), true, false},
      {"face of B, just overlapping, B solid", Vector3(0), Vector3(1.20f, 0, 0), Vector3(0, 45, 0), false, true},
      {"edges, just overlapping", Vector3(0, 0, 45), Vector3(0, 1.40f, 0), Vector3(45, 0, 0), true, true},
      {"edges, just apart", Vector3(0, 0, 45), Vector3(0, 1.43f, 0), Vector3(45, 0, 0), true, false},
      {"edges, just apart, B solid", Vector3(0, 0, 45), Vector3(0, 1.43f, 0), Vector3(45, 0, 0), false, false},
      {"aligned, touching", Vector3(0), Vector3(1.0f, 0, 0), Vector3(0), true, true},
      {"aligned, apart", Vector3(0), Vector3(1.01f, 0, 0), Vector3(0), true, false},
      // Turned alike: the corners meet along x, the faces lie side by side along the diagonal.
      {"turned alike, corners overlapping", Vector3(0, 45, 0), Vector3(1.40f, 0, 0), Vector3(0, 45, 0), true, true},
      {"turned alike, corners apart", Vector3(0, 45, 0), Vector3(1.43f, 0, 0), Vector3(0, 45, 0), true, false},
      {"turned alike, faces apart", Vector3(0, 45, 0), Vector3(0.72f, 0, 0.72f), Vector3(0, 45, 0), true, false},
      {"turned alike, faces overlapping", Vector3(0, 45, 0), Vector3(0.70f, 0, 0.70f), Vector3(0, 45, 0), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    TakeJournal();
    Time::set_fixedDeltaTime(0.02f);
    BoxCollider* a = Listening(Box("A", Vector3(0), Vector3(1), true));
    a->transform()->set_eulerAngles(c.aAngles);
    BoxCollider* b = Listening(Box("B", c.bPosition, Vector3(1), c.bTrigger));
    b->transform()->set_eulerAngles(c.bAngles);
    FixedSteps(1);
    Lines expected;
    if (c.meet) expected = {"A.Enter(B)", "B.Enter(A)"};
    EXPECT_EQ(TakeJournal(), expected);
  }
}

// The receivers of a pair are the behaviours its objects have at each step: one added while the
// pair overlaps gets the next message, one destroyed none after the frame that destroys it.
TEST_F(PhysicsTriggers, BehavioursAddedOrRemovedDuringAPairAreSeenAtTheNextStep) {
  struct Second : Listener {
    void OnTriggerStay(Collider* other) override { Note("SecondStay", other); }
  };
  BoxCollider* zone = Listening(Box("Zone", Vector3(0), Vector3(2), true));
  Box("Body", Vector3(0.5f, 0, 0));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), Lines{"Zone.Enter(Body)"});
  auto* second = zone->gameObject()->AddComponent<Second>();
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Stay(Body)", "Zone.SecondStay(Body)"}));
  Destroy(second);
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Stay(Body)", "Zone.SecondStay(Body)"}));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), Lines{"Zone.Stay(Body)"});
  second = nullptr;
  zone->gameObject()->GetComponent<Listener>()->set_enabled(false);
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), Lines{});
}

// A Stay is delivered (to every behaviour of both objects, as always) only where some behaviour
// of either object takes it; Enter and Exit always are. A behaviour added while the pair
// overlaps counts from the next step.
TEST_F(PhysicsTriggers, StayGoesToPairsWhereSomeBehaviourTakesIt) {
  struct NoStay : Listener {
    NoStay() { messages_ = static_cast<std::uint8_t>(messages_ & ~kTriggerStay); }
  };
  struct Case {
    const char* name;
    bool zoneTakesStay;
    bool bodyTakesStay;
    Lines stay;
  };
  const Case cases[] = {
      {"neither", false, false, {}},
      {"the body", false, true, {"Zone.Stay(Body)", "Body.Stay(Zone)"}},
      {"the zone", true, false, {"Zone.Stay(Body)", "Body.Stay(Zone)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ResetEngine();
    TakeJournal();
    Time::set_fixedDeltaTime(0.02f);
    BoxCollider* zone = Box("Zone", Vector3(0), Vector3(2), true);
    BoxCollider* body = Box("Body", Vector3(0.5f, 0, 0));
    for (BoxCollider* side : {zone, body}) {
      const bool takes = side == zone ? c.zoneTakesStay : c.bodyTakesStay;
      if (takes)
        side->gameObject()->AddComponent<Listener>();
      else
        side->gameObject()->AddComponent<NoStay>();
    }
    FixedSteps(1);
    EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Body)", "Body.Enter(Zone)"}));
    FixedSteps(1);
    EXPECT_EQ(TakeJournal(), c.stay);
    zone->gameObject()->AddComponent<Listener>();
    FixedSteps(1);
    EXPECT_EQ(TakeJournal(), (Lines{"Zone.Stay(Body)", "Zone.Stay(Body)", "Body.Stay(Zone)"}));
    body->transform()->set_position(Vector3(5, 0, 0));
    FixedSteps(1);
    EXPECT_EQ(TakeJournal(), (Lines{"Zone.Exit(Body)", "Zone.Exit(Body)", "Body.Exit(Zone)"}));
  }
}

// A box placed for a query between steps, then put back where the last step saw it: the next
// step meets it where it is.
TEST_F(PhysicsTriggers, ABoxMovedForAQueryAndBackMeetsWhereItIs) {
  BoxCollider* zone = Listening(Box("Zone", Vector3(0), Vector3(1), true));
  Box("Body", Vector3(0.5f, 0, 0));
  Box("Far", Vector3(10.5f, 0, 0));
  FixedSteps(2);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Body)", "Zone.Stay(Body)"}));
  zone->transform()->set_position(Vector3(10, 0, 0));
  EXPECT_EQ(Physics::OverlapSphere(Vector3(10.2f, 0, 0), 0.1f).size(), 2u);
  zone->transform()->set_position(Vector3(0));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), Lines{"Zone.Stay(Body)"});
  // Resting boxes still meet a box that moves in.
  FixedSteps(3);
  TakeJournal();
  zone->transform()->set_position(Vector3(10, 0, 0));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Exit(Body)", "Zone.Enter(Far)"}));
}

// The layer matrix changed while a pair overlaps: the pair ends; changed back, it begins again.
TEST_F(PhysicsTriggers, LayerMatrixChangesEndAndStartPairs) {
  BoxCollider* zone = Listening(Box("Zone", Vector3(0), Vector3(2), true, 8));
  Listening(Sphere("Body", Vector3(0.5f, 0, 0), 0.5f, false, 9));
  FixedSteps(1);
  TakeJournal();
  Physics::IgnoreLayerCollision(9, 8);
  EXPECT_TRUE(Physics::GetIgnoreLayerCollision(8, 9));
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Exit(Body)", "Body.Exit(Zone)"}));
  // Queries do not read the matrix.
  EXPECT_EQ(Physics::OverlapSphere(Vector3(0), 1.0f).size(), 2u);
  Physics::IgnoreLayerCollision(8, 9, false);
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Body)", "Body.Enter(Zone)"}));
  // Moving an object to a layer that ignores the other's ends its pairs too.
  Physics::IgnoreLayerCollision(10, 9);
  zone->gameObject()->set_layer(10);
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Exit(Body)", "Body.Exit(Zone)"}));
  zone->gameObject()->set_layer(8);
  FixedSteps(1);
  EXPECT_EQ(TakeJournal(), (Lines{"Zone.Enter(Body)", "Body.Enter(Zone)"}));
}

}  // namespace
}  // namespace physicstest
