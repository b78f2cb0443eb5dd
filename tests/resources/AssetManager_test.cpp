/*
 * Checks that the template registry stores objects by key, replaces an entry added under the same
 * key, and returns an empty handle both for unknown keys and for entries that are not scene
 * objects.
 */
#include "resources/AssetManager.h"

#include <gtest/gtest.h>

#include "engine/assets/asset_types.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

using engine::LogCapture;
using engine::LogType;

namespace {

TEST(AssetManager, KeepsTemplatesUnderTheScriptsKeys) {
  // mPrefabs is static, so it is cleared at both ends to keep entries from leaking between tests.
  AssetManager::mPrefabs.clear();
  auto prefab = engine::GameObject::CreateDetached("Boss");
  auto text = std::make_shared<engine::TextAsset>("notes", "x");
  AssetManager* m = AssetManager::GetInstance();
  {
    LogCapture log;
    m->AddPrefab("boss", engine::Handle<engine::GameObject>(prefab));
    // Adding accepts other asset types; the type is sorted out in GetPrefab, which stays silent on
    // a mismatch but logs an unknown key.
    m->AddPrefab("notes", engine::Handle<engine::TextAsset>(text));
    EXPECT_TRUE(log.HasContaining(LogType::Log, "====AssetManager AddPrefabs====key:boss   obj:Boss"));
  }
  EXPECT_EQ(m->GetPrefab("boss").get(), prefab.get());
  {
    LogCapture log;
    EXPECT_FALSE(m->GetPrefab("notes"));  // not a scene object: nothing, silently
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(m->GetPrefab("ghost"));
    EXPECT_TRUE(log.Has(LogType::Log, "没有对应Key值:ghost"));
  }
  // A replaced entry answers the new object; the registry is shared by every instance.
  auto other = engine::GameObject::CreateDetached("Boss2");
  AssetManager().AddPrefab("boss", engine::Handle<engine::GameObject>(other));
  EXPECT_EQ(m->GetPrefab("boss").get(), other.get());
  AssetManager::mPrefabs.clear();
}

}  // namespace
