// Ragdoll descriptions on packed bundles: the description's records on a model's skeleton, the
// director's deaths as ragdolls and back, and a dead combatant falling onto the ground.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battle/ComponentRefrence.h"
#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "combatants/RagdollAsset.h"
#include "engine/animation/animator.h"
#include "engine/assets/asset_types.h"
#include "engine/core/frame_driver.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "engine/physics/joints.h"
#include "engine/physics/rigidbody.h"
#include "host/GameRoot.h"
#include "tests/combatants/combatants_fixture.h"

namespace {

using combatants_test::BattleTest;
using engine::GameObject;
using engine::LogType;
using engine::Quaternion;
using engine::Transform;
using engine::Vector3;

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The component types on a node, in component order ("Transform" left out).
std::string Components(GameObject* root, const std::string& path) {
  Transform* node = ComponentRefrence::FindChilder(root->transform(), path);
  std::string out;
  for (engine::Component* c : node->gameObject()->GetComponents()) {
    const std::string type = c->TypeName();
    if (type == "Transform") continue;
    out += (out.empty() ? "" : " ") + type;
  }
  return out;
}

const char* const kBones[] = {"Hips", "Hips/Spine", "Head"};

class RagdollTest : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    engine::Time::set_fixedDeltaTime(0.02f);
  }
  // A copy of a model of the "Ragdolls" bundle, placed away from the origin and turned.
  GameObject* Model(const std::string& key, const Vector3& at = Vector3(10, 0, 5), float turn = 90.0f) {
    GameObject* prefab = EntityModel::LoadTemplate("Ragdolls/" + key);
    EXPECT_NE(prefab, nullptr);
    if (prefab == nullptr) return nullptr;
    return engine::Instantiate(prefab, at, engine::math::Euler(0.0f, turn, 0.0f));
  }
  static Transform* Bone(GameObject* model, const char* path) {
    return ComponentRefrence::FindChilder(model->transform(), path);
  }
  static void Frames(int count) {
    for (int i = 0; i < count; ++i) engine::FrameDriver::Step(engine::Time::fixedDeltaTime());
  }
};

// Into ragdoll mode and back on a model away from the origin and turned: the records go on in
// the description's order, the bones stay where they stood (their recorded poses are the
// model's, not the world's), and after RestDied the model is as it was.
TEST_F(RagdollTest, OnDiedAndRestDiedSwitchAModelIntoRagdollModeAndBack) {
  GameObject* doll = Model("Doll");
  ASSERT_NE(doll, nullptr);
  std::vector<Vector3> world, local;
  std::vector<Quaternion> turns;
  for (const char* bone : kBones) {
    world.push_back(Bone(doll, bone)->position());
    local.push_back(Bone(doll, bone)->localPosition());
    turns.push_back(Bone(doll, bone)->rotation());
  }
  ExpectNear(world[2], Vector3(10, 2, 5), 1e-4f, "the head before");

  EXPECT_TRUE(fm->OnDied(doll));
  EXPECT_FALSE(doll->GetComponent<engine::Animator>()->enabled());
  EXPECT_FALSE(doll->GetComponent<engine::CharacterController>()->enabled());
  EXPECT_FALSE(Bone(doll, "Weapon")->gameObject()->activeSelf());
  // Boxes, then rigid bodies, capsules, joints and spheres, each put on once.
  EXPECT_EQ(Components(doll, "Hips"), "BoxCollider Rigidbody");
  EXPECT_EQ(Components(doll, "Hips/Spine"), "Rigidbody CapsuleCollider CharacterJoint");
  EXPECT_EQ(Components(doll, "Head"), "Rigidbody CharacterJoint SphereCollider");
  EXPECT_FALSE(Bone(doll, "Body")->GetComponent<engine::BoxCollider>()->enabled());
  // Capsules and spheres do not take the record's enabled flag.
  EXPECT_TRUE(Bone(doll, "Hips/Spine")->GetComponent<engine::CapsuleCollider>()->enabled());
  EXPECT_TRUE(Bone(doll, "Head")->GetComponent<engine::SphereCollider>()->enabled());
  auto* spineJoint = Bone(doll, "Hips/Spine")->GetComponent<engine::CharacterJoint>();
  EXPECT_EQ(spineJoint->connectedBody(), Bone(doll, "Hips")->GetComponent<engine::Rigidbody>());
  EXPECT_EQ(spineJoint->swing1Limit(), (engine::SoftJointLimit{30.0f, 0.2f, 0.1f}));
  EXPECT_EQ(spineJoint->swingLimitSpring(), (engine::SoftJointLimitSpring{5.0f, 1.0f}));
  EXPECT_EQ(Bone(doll, "Hips")->GetComponent<engine::Rigidbody>()->mass(), 3.0f);
  for (std::size_t i = 0; i < 3; ++i) {
    ExpectNear(Bone(doll, kBones[i])->position(), world[i], 1e-4f, kBones[i]);
    EXPECT_GT(std::fabs(engine::math::Dot(Bone(doll, kBones[i])->rotation(), turns[i])), 1.0f - 1e-5f) << kBones[i];
  }

  // A second launch applies the records again and adds nothing.
  fm->OnDied(doll);
  EXPECT_EQ(Components(doll, "Hips/Spine"), "Rigidbody CapsuleCollider CharacterJoint");

  fm->RestDied(doll);
  EXPECT_TRUE(doll->GetComponent<engine::Animator>()->enabled());
  EXPECT_TRUE(doll->GetComponent<engine::CharacterController>()->enabled());
  EXPECT_TRUE(Bone(doll, "Weapon")->gameObject()->activeSelf());
  for (std::size_t i = 0; i < 3; ++i) {
    ExpectNear(Bone(doll, kBones[i])->localPosition(), local[i], 1e-4f, kBones[i]);
    ExpectNear(Bone(doll, kBones[i])->position(), world[i], 1e-4f, kBones[i]);
  }
  Frames(1);  // the removal is the engine's deferred destruction, at the end of the frame
  for (const char* bone : kBones) EXPECT_EQ(Components(doll, bone), "") << bone;
  EXPECT_EQ(Components(doll, "Body"), "");
}

// A velocity below length 1 is replaced by (0, 50, -10), in the model's axes: turned 90 degrees
// about y, the model's -z is the world's -x.
TEST_F(RagdollTest, OnDiedLaunchesTheFirstBodyWithTheVelocityInTheModelsAxes) {
  struct Case {
    const char* model;
    float turn;
    Vector3 want;
  };
  const Case cases[] = {
      {"Doll", 0.0f, Vector3(0, 50, -10)},
      {"Doll", 90.0f, Vector3(-10, 50, 0)},
      {"Faller", 90.0f, Vector3(2, 0, 0)},  // (0, 0, 2) is long enough to be used as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " turned " + std::to_string(c.turn));
    GameObject* model = Model(c.model, Vector3(3, 0, 0), c.turn);
    ASSERT_TRUE(fm->OnDied(model));
    auto* hips = Bone(model, "Hips")->GetComponent<engine::Rigidbody>();
    EXPECT_TRUE(hips->isSimulated());
    ExpectNear(hips->velocity(), c.want, 1e-3f, "the hips");
    ExpectNear(Bone(model, "Head")->GetComponent<engine::Rigidbody>()->velocity(), Vector3(0), 1e-6f, "the head");
    engine::DestroyImmediate(model);
  }
}

TEST_F(RagdollTest, ModelsWithoutDescriptionOrTable) {
  GameObject* plain = Model("Plain");
  engine::LogCapture log;
  EXPECT_FALSE(fm->OnDied(plain));
  fm->RestDied(plain);
  fm->RestDied(nullptr);
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  EXPECT_EQ(Components(plain, "Body"), "");
  EXPECT_TRUE(plain->GetComponent<engine::Animator>()->enabled());

  GameObject* bare = Model("NoTable");
  EXPECT_THROW(fm->OnDied(bare), engine::ScriptError);
  EXPECT_THROW(fm->RestDied(bare), engine::ScriptError);
  EXPECT_THROW(fm->OnDied(nullptr), engine::ScriptError);

  // Through the scripts: an answer, and an error for the model without table.
  GameRoot::BindScripts(*lua);
  lua->SetGlobal("plain", plain);
  lua->SetGlobal("bare", bare);
  EXPECT_EQ(lua->DoString<std::string>(R"(
    local fm = FightManager.GetInstance()
    local ok, err = pcall(function() return fm:OnDied(bare) end)
    fm:RestDied(plain)
    return tostring(fm:OnDied(plain)) .. " " .. tostring(ok)
  )"), "false false");
}

// A dead combatant placed away from the origin and turned falls under gravity onto the ground
// and stays in one piece, at a fixed frame delta.
TEST_F(RagdollTest, ADeadCombatantFallsOntoTheGround) {
  GameObject* ground = GameObject::Create("Ground");
  ground->transform()->set_position(Vector3(0, -0.5f, 0));
  ground->AddComponent<engine::BoxCollider>()->set_size(Vector3(100, 1, 100));
  auto member = fm->CreateFightMember(7, "Ragdolls/Faller", 10.0f, 0.5f, 5.0f, 0.0f, 90.0f, 0.0f);
  GameObject* model = member->member.get();
  ASSERT_NE(model, nullptr);
  Frames(1);
  const float headBefore = Bone(model, "Head")->position().y;
  EXPECT_NEAR(headBefore, 2.5f, 1e-3f);

  ASSERT_TRUE(fm->OnDied(model));
  Frames(10);  // 0.2 s: falling, and moving along the model's forward (+x in the world)
  EXPECT_LT(Bone(model, "Hips")->position().y, 1.5f - 0.1f);
  EXPECT_GT(Bone(model, "Hips")->position().x, 10.2f);
  Frames(190);  // 4 s in all: at rest on the ground
  for (const char* bone : kBones) {
    const Vector3 p = Bone(model, bone)->position();
    EXPECT_GT(p.y, 0.05f) << bone;
    EXPECT_LT(p.y, 0.6f) << bone;
  }
  EXPECT_LT(Bone(model, "Head")->position().y, headBefore - 1.5f);
  // The joints keep the bones together.
  EXPECT_NEAR(engine::math::Distance(Bone(model, "Hips")->position(), Bone(model, "Hips/Spine")->position()), 0.5f,
              0.1f);
  EXPECT_NEAR(engine::math::Distance(Bone(model, "Hips/Spine")->position(), Bone(model, "Head")->position()), 0.5f,
              0.1f);
}

// The description's own rules on a small model made here: a one-segment DisableObjects entry
// that names no node is the root itself, a joint connected to a node without body gives it one,
// and Clear on a node without the component ends without it.
TEST_F(RagdollTest, DescriptionRulesOnASmallModel) {
  GameObject* root = GameObject::Create("Root");
  root->AddComponent<engine::Animator>();
  GameObject* chest = GameObject::Create("Chest");
  chest->transform()->SetParent(root->transform(), false);
  GameObject* arm = GameObject::Create("Arm");
  arm->transform()->SetParent(chest->transform(), false);

  RagdollAsset ragdoll;
  ragdoll.DisableObjects = {"Nowhere"};
  CharacterRagdoll joint;
  joint.Path = "Arm";
  joint.connectedBody = "Chest";
  ragdoll.mCharacterJoints.push_back(joint);
  ragdoll.Launch(root->transform());
  EXPECT_FALSE(root->activeSelf());
  EXPECT_FALSE(root->GetComponent<engine::Animator>()->enabled());
  auto* body = chest->GetComponent<engine::Rigidbody>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->mass(), 1.0f);
  EXPECT_TRUE(body->useGravity());
  EXPECT_EQ(arm->GetComponent<engine::Rigidbody>(), nullptr);  // a joint brings no body of its own
  ragdoll.Rest(root->transform());
  EXPECT_TRUE(root->activeSelf());
  EXPECT_TRUE(root->GetComponent<engine::Animator>()->enabled());

  SphereColliderRagdoll sphere;
  sphere.Path = "Chest";
  sphere.Clear<engine::SphereCollider>(root->transform());
  joint.Clear<engine::CharacterJoint>(root->transform());
  Frames(1);
  EXPECT_EQ(chest->GetComponent<engine::SphereCollider>(), nullptr);
  EXPECT_EQ(arm->GetComponent<engine::CharacterJoint>(), nullptr);
  EXPECT_EQ(arm->GetComponent<engine::Rigidbody>(), nullptr);

  // A path of several segments that names nothing: an error line, nothing else.
  engine::LogCapture log;
  BoxColliderRagdoll box;
  box.Path = "Chest/Leg";
  box.Export(root->transform());
  EXPECT_TRUE(log.HasContaining(LogType::Error, "no node at \"Chest/Leg\""));
}

TEST_F(RagdollTest, SoftLimitsConvertBothWays) {
  const engine::SoftJointLimit engineLimit{30.0f, 0.2f, 0.1f};
  const Ragdoll::SoftJointLimit record = Ragdoll::SoftJointLimit::FromEngine(engineLimit);
  EXPECT_EQ(record.limit, 30.0f);
  EXPECT_EQ(record.bounciness, 0.2f);
  EXPECT_EQ(record.contactDistance, 0.1f);
  EXPECT_EQ(record.bouncyness, 0.0f);
  EXPECT_EQ(record.ToEngine(), engineLimit);
  // The fourth field never reaches the engine.
  EXPECT_EQ((Ragdoll::SoftJointLimit{30.0f, 0.2f, 0.1f, 0.9f}.ToEngine()), engineLimit);
  const engine::SoftJointLimitSpring spring{5.0f, 1.5f};
  EXPECT_EQ(Ragdoll::SoftJointLimitSpring::FromEngine(spring).ToEngine(), spring);
}

TEST_F(RagdollTest, TheLoaderReadsEveryListAndRefusesWhatIsNotTheFormat) {
  auto loaded = RagdollAsset::FromJson("Doll", R"({"mRigidbodys": [{"Path": "Hips", "mass": 2, "position": [0, 1, 0],
      "rotation": [0, 0, 0, 2], "collisionDetectionMode": 1}], "mSphereColliders": [{"Path": "Head", "radius": 0.2}],
      "DisableObjects": ["Weapon", "Cape"], "Velocity": [1, 2, 3], "Unknown": 5})");
  ASSERT_EQ(loaded->mRigidbodys.size(), 1u);
  EXPECT_EQ(loaded->mRigidbodys[0].Path, "Hips");
  EXPECT_EQ(loaded->mRigidbodys[0].mass, 2.0f);
  EXPECT_EQ(loaded->mRigidbodys[0].rotation, Quaternion(1, 0, 0, 0));  // normalised
  EXPECT_EQ(loaded->mSphereColliders[0].radius, 0.2f);
  // What a source leaves out is the engine component's default.
  EXPECT_EQ(loaded->mRigidbodys[0].maxAngularVelocity, 7.0f);
  EXPECT_TRUE(loaded->mRigidbodys[0].useGravity);
  EXPECT_TRUE(loaded->mSphereColliders[0].enabled);
  EXPECT_TRUE(loaded->mBoxColliders.empty());
  EXPECT_EQ(loaded->DisableObjects, (std::vector<std::string>{"Weapon", "Cape"}));
  EXPECT_EQ(loaded->Velocity, Vector3(1, 2, 3));

  const char* const bad[] = {
      "[1, 2]",
      "{\"mRigidbodys\": {}}",
      "{\"mRigidbodys\": [{\"mass\": \"heavy\"}]}",
      "{\"mRigidbodys\": [{\"rotation\": [0, 0, 0, 0]}]}",
      "{\"mRigidbodys\": [{\"collisionDetectionMode\": 9}]}",
      "{\"mCapsuleColliders\": [{\"direction\": 3}]}",
      "{\"mCharacterJoints\": [{\"connectedBody\": 4}]}",
      "{\"mCharacterJoints\": [{\"swing1Limit\": 30}]}",
      "{\"mBoxColliders\": [{\"size\": [1, 1]}]}",
      "{\"DisableObjects\": \"Weapon\"}",
      "{\"Velocity\": [0, 1e999, 0]}",
      "{\"mSphereColliders\": [{\"radius\": 0.5",
  };
  for (const char* payload : bad) EXPECT_THROW(RagdollAsset::FromJson("Bad", payload), engine::AssetLoadError) << payload;
}

}  // namespace
