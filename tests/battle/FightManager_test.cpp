// The director: construction on the scene and bundles, the look-ups, the combatant queries (on a
// stand-in combatant type) and the script face.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "battle/FightManager.h"
#include "battle/MemberQueries.h"
#include "battle/TriggerEvent.h"
#include "engine/assets/animation_curve.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/transform.h"
#include "engine/lua/lua_function.h"
#include "engine/physics/colliders.h"
#include "host/APP.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "tests/battle/battle_fixture.h"
#include "tests/support/temp_folder.h"

namespace battletest {
namespace {

using engine::GameObject;

// Fixture whose tests each get their own temporary folder; what they set in statics such as the
// finder, the manifest and the dependency table is undone afterwards.
class Director : public BattleTest {
protected:
  // An empty packaged folder: no bundle to load.
  void SetUp() override {
    BattleTest::SetUp();
    folder_ = testsupport::MakeTestFolder("battle");
    // One empty folder serves as all three paths. UseTestBundles later swaps only the middle one,
    // the packaged folder.
    PathHelper::SetFolders(folder_.string(), folder_.string(), folder_.string());
  }
  void TearDown() override {
    // The finder is static and outlives the test; left set, it would be called while a later
    // test's director is built.
    FightManager::cameraCtrlFinder = nullptr;
    BattleTest::TearDown();
    ABResources::AssetBundleManifestObject.reset();
    DependenciesHelper::Clear();
    std::filesystem::remove_all(folder_);
  }
  // The packed test bundles as the packaged folder, read through the bundle cache.
  void UseTestBundles() {
    // The null check has to come before the path is built, because making a std::string from a
    // null pointer is undefined behaviour.
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    PathHelper::SetFolders(folder_.string(), std::string(data) + "/bundles", folder_.string());
    // Init comes after SetFolders, so that whatever it reads is taken from the test bundles and
    // not from the empty folder.
    ABResources::GetInstance()->Init();
  }
  std::filesystem::path folder_;
};

TEST_F(Director, ConstructionFindsTheRigAndTheFlightCurve) {
  // Bundles, rig and finder must all be in place before the first GetInstance, since the director
  // looks them up only while it is constructed.
  UseTestBundles();
  GameObject* rig = GameObject::Create("CameraRoot");
  // Static, so that the lambda below can write to it without a capture.
  static GameObject* asked = nullptr;
  FightManager::cameraCtrlFinder = [](GameObject* r) {
    asked = r;
    return engine::Handle<CameraCtrl>();
  };
  FightManager* m = FightManager::GetInstance();
  EXPECT_EQ(m->MainCamera.get(), rig);
  EXPECT_EQ(asked, rig);
  ASSERT_TRUE(m->GetCurve());
  // The curve packed in the test bundle has the value 2 at time 1, so this tells a loaded curve
  // from a default one.
  EXPECT_FLOAT_EQ(m->GetCurve()->Evaluate(1.0f), 2.0f);
  EXPECT_EQ(m->IsGameStart(), 0);
  EXPECT_TRUE(m->MemberDict.empty() && m->effectConfigs.empty() && m->lastSceneName.empty());
  EXPECT_EQ(FightManager::GetInstance(), m);
}

// Without the rig (or with an inactive one) and the curve bundle the fields stay null, for good.
TEST_F(Director, ConstructionWithoutRigOrCurve) {
  GameObject::Create("CameraRoot")->SetActive(false);
  // The capture starts before GetInstance because the errors about the absent curve are logged
  // during construction.
  engine::LogCapture log;
  FightManager* m = FightManager::GetInstance();
  EXPECT_FALSE(m->MainCamera);
  EXPECT_TRUE(m->cameraCtrl.weak().expired());
  EXPECT_EQ(m->GetCurve(), nullptr);
  EXPECT_GT(log.Count(engine::LogType::Error), 0u);
  // An active rig that turns up later changes nothing: the second GetInstance returns the director
  // already built and does not search again.
  GameObject::Create("CameraRoot");
  EXPECT_FALSE(FightManager::GetInstance()->MainCamera);
}

TEST_F(Director, LookUpsOfUnknownIdsAreNull) {
  FightManager* m = FightManager::GetInstance();
  // Zero, a negative id, a small id and the largest int: each must give null and not throw.
  for (int id : {0, -1, 5, 2147483647}) {
    EXPECT_EQ(m->GetFightMember(id), nullptr);
    EXPECT_EQ(m->GetFightBullet(id), nullptr);
  }
  // Comparing addresses shows that callers get the live map itself, not a copy of it.
  EXPECT_EQ(&m->GetAllFightMember(), &m->MemberDict);
  m->SetGameState(1);
  EXPECT_EQ(m->IsGameStart(), 1);
}

// A combatant as the queries see it: its model and IsActive (true without a model, else the
// model's own active flag).
struct StandIn {
  engine::Handle<GameObject> member;
  // Reads the model's own flag only; an inactive parent would not make the combatant inactive.
  bool IsActive() const { return !member || member->activeSelf(); }
};
using Members = std::map<int, std::shared_ptr<StandIn>>;

std::shared_ptr<StandIn> WithModel(const std::string& name, bool active = true) {
  auto s = std::make_shared<StandIn>();
  GameObject* go = GameObject::Create(name);
  go->SetActive(active);
  s->member = engine::Handle<GameObject>::From(go);
  return s;
}

TEST_F(Director, MonsterCount) {
  struct Case {
    const char* name;
    int active, inactive, withoutModel;
    int expected;
  };
  // The expected count is active plus withoutModel less one, and never below zero. "one without
  // model" gives 2 + 1 - 1 = 2, while "none" stays at 0 instead of going to -1.
  const Case cases[] = {
      {"none", 0, 0, 0, 0},        {"one", 1, 0, 0, 0},          {"three active", 3, 0, 0, 2},
      {"one inactive", 3, 1, 0, 2}, {"one without model", 2, 0, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Members members;
    // Ids run on across the three loops so that no entry overwrites another: "one inactive" fills
    // 1 to 4 and puts the empty entry at 5.
    int id = 1;
    for (int i = 0; i < c.active; ++i) members[id++] = WithModel("M");
    for (int i = 0; i < c.inactive; ++i) members[id++] = WithModel("Off", false);
    for (int i = 0; i < c.withoutModel; ++i) members[id++] = std::make_shared<StandIn>();
    members[id++] = nullptr;  // an empty entry counts as nothing
    EXPECT_EQ(battle::MonsterCount(members), c.expected);
  }
}

TEST_F(Director, MemberHandingNodeOnTheCopy) {
  auto prefab = GameObject::CreateDetached("Hero");
  auto gun = GameObject::CreateDetached("Gun");
  gun->transform()->SetParent(prefab->transform(), false);
  // The table entry points at the template's own Gun. Instantiate has to redirect it to the copy's
  // Gun, which the checks on node below prove.
  prefab->AddComponent<engine::NamedNodeTable>()->Set("FirePoint", engine::Handle<engine::Object>::From(gun.get()));

  Members members;
  auto hero = std::make_shared<StandIn>();
  hero->member = engine::Handle<GameObject>::From(engine::Instantiate(prefab.get()));
  members[5] = hero;
  members[6] = std::make_shared<StandIn>();  // no model
  members[7] = WithModel("Plain");          // no table

  GameObject* node = battle::MemberHandingNode(members, 5, "FirePoint");
  ASSERT_NE(node, nullptr);
  EXPECT_NE(node, gun.get());
  EXPECT_EQ(node->transform()->parent(), hero->member->transform());
  // A name missing from an existing table gives null, whereas a missing member, model or table
  // throws, as the loop below shows for 99, 6 and 7.
  EXPECT_EQ(battle::MemberHandingNode(members, 5, "Missing"), nullptr);
  // "none" and "" are answered without a look-up, even for ids that are not there.
  for (const char* none : {"none", ""}) EXPECT_EQ(battle::MemberHandingNode(members, 99, none), nullptr);
  for (int bad : {99, 6, 7}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(battle::MemberHandingNode(members, bad, "FirePoint"), engine::ScriptError);
  }
}

// The script face: APP.FightManager joins the host's APP members; bad arguments are script
// errors; OnRelease is readable and writable.
TEST_F(Director, ScriptFace) {
  EXPECT_TRUE(Run<bool>(R"(
    return APP.FightManager == FightManager.GetInstance() and APP.GameInit == false
       and type(APP.ABResources) == "userdata")"));
  EXPECT_EQ(FightManager::GetInstance()->IsGameStart(), 0);
  Run("APP.FightManager:SetGameState(1)");
  EXPECT_EQ(Run<int>("return APP.FightManager:IsGameStart()"), 1);
  // 0/0 is NaN and 1.5 is not whole, so neither converts to an int state. The state is read again
  // after the loop to show that the failed calls left it at 1.
  for (const char* bad : {"APP.FightManager:SetGameState(0/0)", "APP.FightManager:SetGameState(1.5)",
                          "APP.FightManager:isAllowPlayEffect(nil)", "APP.FightManager.OnRelease = 3",
                          "APP.FightManager = 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Run(bad), engine::ScriptError);
  }
  EXPECT_EQ(FightManager::GetInstance()->IsGameStart(), 1);
  EXPECT_TRUE(Run<bool>("return APP.FightManager:GetCurve() == nil"));

  // Throttle rules from a script, read back.
  Run(R"(APP.FightManager:EffectConfig('[{"path": "hit.ab", "time_second": 0.5, "time_max": 1}]'))");
  // A rule's lasteTime starts at 0, so at 1.0 more than the required 0.5 seconds have passed and
  // the first start is allowed. It uses up time_max 1, so the second is refused.
  now_ = 1.0;
  EXPECT_TRUE(Run<bool>(R"(
    local m = APP.FightManager
    local first, second = m:isAllowPlayEffect("hit.ab"), m:isAllowPlayEffect("hit.ab")
    local rule = m:GetEffectConfig("hit.ab")
    return first and not second and m:isAllowPlayEffect("other.ab") and rule.lasteTime == 1.0
       and rule.time_max == 1 and EffectConfig.Count[rule.ID] == 1 and m:GetEffectConfig("other.ab") == nil)"));
  // pcall catches the error inside Lua and hands its text back as the result. "[1]" is a valid
  // array, so it is the first element that fails, and rules are numbered from 1.
  const std::string error = Run<std::string>(R"(
    local ok, err = pcall(function() APP.FightManager:EffectConfig("[1]") end)
    return err)");
  EXPECT_NE(error.find("rule 1: not an object"), std::string::npos) << error;

  // OnRelease: assignment replaces, Attach adds, nil empties.
  Run(R"(
    released = {}
    local m = APP.FightManager
    m.OnRelease = function() released[#released + 1] = "a" end
    m.OnRelease:Attach(function() released[#released + 1] = "b" end))");
  // One handler from the assignment and one from Attach; Fire then runs them in that order, giving
  // "a,b".
  EXPECT_EQ(Run<double>("return APP.FightManager.OnRelease.Count"), 2.0);
  FightManager::GetInstance()->OnRelease.Fire();
  EXPECT_EQ(Run<std::string>("return table.concat(released, ',')"), "a,b");
  Run("APP.FightManager.OnRelease = nil");
  EXPECT_TRUE(FightManager::GetInstance()->OnRelease.Empty());
}

// The relay and the path references from the scripts, with handlers written in Lua.
TEST_F(Director, RelayAndPathsFromScripts) {
  GameObject* zone = GameObject::Create("Zone");
  zone->AddComponent<engine::BoxCollider>()->set_isTrigger(true);
  zone->AddComponent<TriggerEvent>();
  GameObject* shot = GameObject::Create("Shot");
  // Starts well clear of the zone at the origin, so that no contact exists before the handlers are
  // set.
  shot->transform()->set_position(engine::Vector3(5, 0, 0));
  shot->AddComponent<engine::SphereCollider>();
  // The zone's enter handler reads this id through the other collider's object, hence "Shot#42" in
  // the expected text.
  shot->AddComponent<TriggerEvent>()->id = 42;
  GameObject* child = GameObject::Create("Tip");
  child->transform()->SetParent(shot->transform(), false);

  // seen and expectSame are Lua globals because later Run calls read them; relay is local to this
  // chunk.
  Run(R"(
    seen = {}
    local relay = GameObject.Find("Zone"):GetComponent("TriggerEvent")
    relay.id = 9
    relay.onEnterAction = function(other)
      seen[#seen + 1] = "enter " .. other.gameObject.name .. "#" .. other.gameObject:GetComponent("TriggerEvent").id
    end
    relay.onExitAction = function(other) seen[#seen + 1] = "exit " .. other.gameObject.name end
    expectSame = relay == GameObject.Find("Zone"):GetComponent("TriggerEvent") and relay.onStayAction == nil
      and relay.TriggerStayInterval == 1)");
  EXPECT_TRUE(Run<bool>("return expectSame"));
  EXPECT_EQ(zone->GetComponent<TriggerEvent>()->id, 9);
  EXPECT_THROW(Run(R"(GameObject.Find("Zone"):GetComponent("TriggerEvent").id = 0/0)"), engine::ScriptError);

  // Moves the shot into the zone for one frame and then out again. onStayAction is nil, so only
  // the enter and the exit are noted.
  shot->transform()->set_position(engine::Vector3(0.2f, 0, 0));
  testsupport::Frames(1, 0.02f);
  shot->transform()->set_position(engine::Vector3(5, 0, 0));
  testsupport::Frames(2, 0.02f);
  EXPECT_EQ(Run<std::string>("return table.concat(seen, ',')"), "enter Shot#42,exit Shot");

  // GetRigidbody adds a body to Tip on the first call and returns the same one on the second. In
  // "X/Tip" the first segment names nothing, so Tip is looked up from root.
  EXPECT_TRUE(Run<bool>(R"(
    local root = GameObject.Find("Shot").transform
    local ref = ComponentRefrence.New()
    local empty = ref.Path == ""
    ref.Path = ComponentRefrence.Object2Path(root:Find("Tip"))
    local body = ref:GetRigidbody(root)
    return empty and ref.Path == "Shot/Tip" and body.gameObject.name == "Tip" and body == ref:GetRigidbody(root)
      and ComponentRefrence.FindChilder(root, "X/Tip") == root:Find("Tip")
      and ComponentRefrence.Path2Object(root, "Shot/Nope") == nil
      and ComponentRefrence.FindFrist(root, "Tip") == root:Find("Tip")
      and ComponentRefrence.FindChilder(nil, "Tip") == nil)"));
}

}  // namespace
}  // namespace battletest
