// Script face of the director's map chunk chain, added to the class FightManager.

#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/lua/class_builder.h"

void BindFightManagerScene(engine::lua::LuaState& state) {
  // What GetSceneAnimator answers; the animation module has no script face of its own.
  engine::lua::ClassBuilder<engine::Animator>(state, "Animator").Base<engine::Behaviour>().Commit();

  engine::lua::LuaState* lua = &state;
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      .Method("LoadScene", &FightManager::LoadScene)
      .Method("InitSceneData", &FightManager::InitSceneData)
      .Method("InitScene", &FightManager::InitScene)
      .Method("GetLastSceneName", [](const FightManager& m) { return m.GetLastSceneName(); })
      .Method("GetScene", &FightManager::GetScene)
      .Method("GetSceneChild", &FightManager::GetSceneChild)
      .Method("GetSceneAnimator", &FightManager::GetSceneAnimator)
      .Method("ReleaseScene", &FightManager::ReleaseScene)
      .Method("ScenePathScan", &FightManager::ScenePathScan)
      // The engine's unused assets, then a full collection of the script state.
      .Method("UnloadRes",
              [lua](FightManager& m) {
                m.UnloadRes();
                lua->Collect();
              })
      .Method("LoadBundle", &FightManager::LoadBundle)
      .Method("UnloadBundle", &FightManager::UnloadBundle)
      .Method("UseAbResource", &FightManager::UseAbResource)
      .Commit();
}
