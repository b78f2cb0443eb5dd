// One call resets the whole world between tests: nothing an earlier test left in a singleton, a
// static map, a hook or the scene survives it.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "engine/core/delegate.h"
#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/lua/lua_state.h"
#include "host/APP.h"
#include "host/EventManager.h"
#include "host/GameLoop.h"
#include "host/ZEKApplication.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "resources/AssetManager.h"
#include "tests/support/game_world.h"

namespace {

TEST(WorldReset, ReachesEveryFoldersStaticState) {
  testsupport::ResetWorld();
  engine::GameObject* go = engine::GameObject::Create("kept by nobody");
  AssetManager::GetInstance()->AddPrefab("boss", engine::Handle<engine::Object>::From(go));
  AssetBundleHelper::StringToAB("Hero");
  AssetBundleHelper::BundleNameToLower("Hero");
  ZEK::Application* app = ZEK::Application::GetInstance();
  int key = 0;
  GameLoop::onUpdate.Attach(engine::Delegate<>::Keyed(&key, [] {}));
  APP::GameInit = true;
  APP::EventManager()->AddLuaFunc("callback_gold", {});
  engine::Time::set_timeScale(0.5f);
  testsupport::Frames(3);
  ASSERT_NE(app, nullptr);

  testsupport::ResetWorld();

  EXPECT_TRUE(AssetManager::mPrefabs.empty());
  EXPECT_TRUE(AssetBundleHelper::StringToABDict.empty());
  EXPECT_EQ(AssetBundleHelper::BundleNameToLowerDict.size(), 1u) << "only the manifest's own name stays";
  EXPECT_EQ(ZEK::Application::instance.get(), nullptr);
  EXPECT_TRUE(GameLoop::onUpdate.Empty());
  EXPECT_FALSE(APP::GameInit);
  EXPECT_FALSE(EventManager::HasInstance());
  EXPECT_FALSE(ABResources::HasInstance());
  EXPECT_EQ(engine::GameObject::Find("kept by nobody"), nullptr);
  EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.0f);
  EXPECT_DOUBLE_EQ(engine::Time::timeAsDouble(), 0.0);
}

// The script-side check of the scenarios: a false condition fails the test with the script's
// position and message; a true one passes and answers true.
TEST(ScriptExpect, AFalseConditionFailsTheTestWithItsPosition) {
  engine::lua::LuaState state;
  testsupport::InstallExpect(state);
  EXPECT_TRUE(state.DoString<bool>("return expect(1 + 1 == 2, 'sums')", "checks"));
  EXPECT_NONFATAL_FAILURE(state.DoString("expect(1 + 1 == 3, 'one and one make three')", "checks"),
                          "script: checks:1: one and one make three");
}

}  // namespace
