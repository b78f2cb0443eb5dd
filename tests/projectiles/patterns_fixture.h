#pragma once
// A battle world on the packed test bundles for the projectile's patterns, beams and chains:
// the director with a camera rig, fixed frames of 1/60 s, and the scripts' hit reports recorded
// as "member" ids in order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/lua/lua_state.h"
#include "engine/render/camera.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "presentation/CameraCtrl.h"
#include "projectiles/FightBullet.h"
#include "resources/ABResources.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace patterntest {

using engine::Vector3;

class PatternTest : public testsupport::WorldTest {
public:
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    persistent_ = testsupport::MakeTestFolder("patterns");
    const std::string bundles = std::string(data) + "/bundles";
    PathHelper::SetFolders(bundles, bundles, persistent_.string());
    ABResources::GetInstance()->Init();
    engine::GameObject* eye = engine::GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->AddComponent<engine::Camera>();
    engine::GameObject* rigRoot = engine::GameObject::Create("CameraRoot");
    auto* rig = rigRoot->AddComponent<CameraCtrl>();
    fm = FightManager::GetInstance();
    fm->MainCamera = engine::Handle<engine::GameObject>::From(rigRoot);
    fm->cameraCtrl = engine::Handle<CameraCtrl>::From(rig);
    lua = std::make_unique<engine::lua::LuaState>();
    lua->OpenLibs();
    lua->DoString<void>(R"(
      hits = {}
      function on_hit(bullet, member) hits[#hits + 1] = tostring(member) end
    )");
    EventManager::GetInstance()->AddLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, lua->GetFunction("on_hit"));
  }
  void TearDown() override {
    WorldTest::TearDown();
    EventManager::ResetForTests();
    lua.reset();
    std::error_code ec;
    std::filesystem::remove_all(persistent_, ec);
  }
  // The member ids reported since the last call, joined by ",".
  std::string TakeHits() {
    std::string out = lua->DoString<std::string>("return table.concat(hits, ',')");
    lua->DoString<void>("hits = {}");
    return out;
  }
  std::shared_ptr<FightMember> Foe(std::int32_t id, const Vector3& at, bool npc = false) {
    auto m = fm->CreateFightMember(id, "Beams/Foe", at.x, at.y, at.z, 0, 0, 0);
    m->isNpc = npc;
    return m;
  }
  std::shared_ptr<FightBullet> Caster(std::int32_t id, std::int32_t owner = 0) {
    return fm->CreateFightBullet(id, "Beams/Caster", owner, 10, "none", 0, 0, 0, 0, 0, 0);
  }

  std::filesystem::path persistent_;
  FightManager* fm = nullptr;
  std::unique_ptr<engine::lua::LuaState> lua;
};

// Fixed frames of 1/60 s, each with the host's update hook fired as the host's loop does.
inline void Frames(int n) {
  for (int i = 0; i < n; ++i) {
    engine::FrameDriver::Step(testsupport::kFrame);
    GameLoop::onUpdate.Fire();
  }
}

inline bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline void ExpectNear(const Vector3& got, const Vector3& want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

}  // namespace patterntest
