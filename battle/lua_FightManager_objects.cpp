// Script face of the director's object utilities, added to the class FightManager.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"
#include "combatants/lua_Vector3.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/lua/class_builder.h"
#include "engine/lua/lua_function.h"
#include "engine/ui/toolkit.h"

namespace {

using engine::GameObject;

// Reaches the UI component behind a scene object for the scripts. A null object and an object
// without a UIPanel raise separate script errors, so the script author can tell a lost object from
// a wrong one. The result is a shared pointer, so the caller holds a share of the component, and
// it has the type that SetUIPosition takes.
std::shared_ptr<engine::ui::GComponent> GetUIPanel(GameObject* object) {
  if (object == nullptr) throw engine::ScriptError("FightManager.GetUIPanel: the object is null");
  auto* panel = object->GetComponent<engine::ui::UIPanel>();
  // The object's name can go into the message because null was ruled out above.
  if (panel == nullptr) throw engine::ScriptError("FightManager.GetUIPanel: '" + object->name() + "' has no UIPanel");
  return panel->ui();
}

}  // namespace

// Adds the object utilities to the class the other binds extend under the same name. The lambdas
// leave their manager parameter unnamed: scripts call these as methods on the director, while the
// work is done by static functions or on the argument itself. Print and ExecuteLua accept their
// calls and do nothing, so scripts that use them keep running without any effect.
void BindFightManagerObjects(engine::lua::LuaState& state) {
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      .Method("CreateGameObject", &FightManager::CreateGameObject)
      .Method("CreateSceneGameObject", &FightManager::CreateSceneGameObject)
      .Method("SetGameObjectPosition",
              [](FightManager&, GameObject* o, float x, float y, float z) { FightManager::SetGameObjectPosition(o, x, y, z); })
      .Method("SetGameObjectLocalPosition",
              [](FightManager&, GameObject* o, float x, float y, float z) {
                FightManager::SetGameObjectLocalPosition(o, x, y, z);
              })
      .Method("SetGameObjectRotation",
              [](FightManager&, GameObject* o, float x, float y, float z) { FightManager::SetGameObjectRotation(o, x, y, z); })
      .Method("SetObjectScale", [](FightManager&, GameObject* o, float s) { FightManager::SetObjectScale(o, s); })
      .Method("SetGameObjectScale",
              [](FightManager&, GameObject* o, float size, float time) { FightManager::SetGameObjectScale(o, size, time); })
      .Method("DoRotate",
              [](FightManager&, GameObject* o, float x, float y, float z, float duration, std::int32_t loops,
                 std::int32_t ease, engine::lua::LuaFunction callback) {
                // Stays empty when the script gives no callback; DoRotate is still called, just
                // with nothing to run on completion.
                std::function<void()> onComplete;
                if (callback) {
                  // The script function is moved into the closure, which then owns it, so it does
                  // not depend on this call's parameter still existing when the rotation
                  // completes.
                  onComplete = [fn = std::move(callback)] {
                    // The completion is invoked by whoever runs the rotation, not by the script
                    // that asked for it. A failing callback is therefore logged here instead of
                    // unwinding into that caller. Only exceptions derived from std::exception are
                    // caught.
                    try {
                      fn.CallIfValid();
                    } catch (const std::exception& e) {
                      // The operation's name is put before the error text so that the log shows
                      // which binding the callback came from.
                      engine::Debug::LogError(std::string("FightManager.DoRotate: the completion callback failed: ") +
                                              e.what());
                    }
                  };
                }
                // Handed over by move, as onComplete is not used again here; the loop count and
                // ease number pass through unchecked.
                FightManager::DoRotate(o, x, y, z, duration, loops, ease, std::move(onComplete));
              })
      .Method("SetParent",
              [](FightManager&, const std::string& parent, GameObject* child) { FightManager::SetParent(parent, child); })
      .Method("SetParentByObj",
              [](FightManager&, GameObject* parent, GameObject* child) { FightManager::SetParentByObj(parent, child); })
      .Method("DestoryGameObject", [](FightManager&, GameObject* o, float delay) { FightManager::DestoryGameObject(o, delay); })
      .Method("SetGameObjectFadeInFadeOut",
              [](FightManager&, GameObject* o, const std::vector<std::string>& names, float time, const std::string& type,
                 std::int32_t fade) { return FightManager::SetGameObjectFadeInFadeOut(o, names, time, type, fade); })
      .Method("PlayAnimation",
              [](FightManager&, GameObject* o, const std::string& clip, float percent) {
                FightManager::PlayAnimation(o, clip, percent);
              })
      .Method("GetCollectNode",
              [](FightManager&, GameObject* o, const std::string& key) { return FightManager::GetCollectNode(o, key); })
      .Method("GetComponentSize",
              [](FightManager&, GameObject* o, const std::string& type) { return FightManager::GetComponentSize(o, type); })
      .Method("IgnoreLayerCollision",
              [](FightManager&, const std::string& a, const std::string& b, bool flag) {
                FightManager::IgnoreLayerCollision(a, b, flag);
              })
      .Method("ExitApplication", [](FightManager&) { FightManager::ExitApplication(); })
      .Method("GetUIPanel", [](FightManager&, GameObject* o) { return GetUIPanel(o); })
      .Method("SetUIPosition",
              [](FightManager&, const std::shared_ptr<engine::ui::GComponent>& ui, float x, float y, float) {
                // Checked before the call below dereferences it, so a nil component becomes a
                // script error that names the operation.
                if (ui == nullptr) throw engine::ScriptError("FightManager.SetUIPosition: the component is null");
                // Only x and y are applied. The third number is accepted so that scripts can pass
                // three coordinates, but it is ignored: (10, 20, 5) places the component at (10,
                // 20).
                ui->SetXY(x, y);
              })
      .Method("TryLoadVideo", [](FightManager&, const std::string& id) { FightManager::TryLoadVideo(id); })
      .Method("TryWatchVideo",
              [](FightManager&, std::int32_t position, std::int32_t task, std::int32_t sdk, const std::string& video,
                 const std::string& index) { FightManager::TryWatchVideo(position, task, sdk, video, index); })
      .Method("Print", [](FightManager&) {})
      .Method("ExecuteLua", [](FightManager&, const std::string&) {})
      .Commit();
}
