// Script faces of UIManager and UIPackageManager.

#include "ui/lua_ui.h"

#include <memory>
#include <string>

#include "engine/lua/class_builder.h"
#include "engine/ui/toolkit.h"
#include "host/APP.h"
#include "engine/core/behaviour.h"
#include "engine/core/game_object.h"
#include "ui/HallUICtrl.h"
#include "ui/UIManager.h"
#include "ui/UIPackageManager.h"

// Binds the UI managers, the hall behaviour and a pollable task handle to the script classes that
// Lua code sees. Everything is registered in one pass by BindUIScripts, which ends by adding two
// getters to APP so that scripts reach both manager singletons through it. Most entries forward
// straight to a C++ member, while lambdas stand in where an argument has to be filled in, a value
// converted or a result wrapped. Asynchronous package loading comes back as a UIPackageTask, which
// scripts poll for completion and then ask for the error text.
template <>
struct engine::lua::RecordFields<UIPoint> {
  // Pairs each script-side key with its member, so a point reads as x and y in a script. A member
  // added to UIPoint needs its own entry here to be visible there.
  static constexpr auto fields = std::make_tuple(engine::lua::Field("x", &UIPoint::x), engine::lua::Field("y", &UIPoint::y));
};

namespace {

// What AddPackageAsync gives the scripts: poll it from "update_game".
struct UIPackageTask {
  // Held by value, so the handle keeps the task for as long as a script keeps the handle.
  engine::Task<void> task;
  bool IsCompleted() const { return task.IsCompleted(); }
  bool IsFaulted() const { return task.IsFaulted(); }
  // Turns a fault into text for scripts. A task still running and one that succeeded both give "",
  // so the text alone cannot tell them apart; IsCompleted and IsFaulted do.
  std::string Error() const {
    if (!task.IsFaulted()) return "";
    try {
      // Called only for its throw: on a faulted task it raises the stored exception, whose message
      // is the wanted text.
      task.Result();
    } catch (const std::exception& e) {
      // The return type copies the message into a string before the exception object is destroyed.
      return e.what();
    }
    // Reached only if Result() returns without throwing; it keeps every path returning a value.
    return "";
  }
};

}  // namespace

// Must run after the host has bound APP, because the last builder reopens that class. The quoted
// names are what scripts call, so renaming a C++ member leaves scripts working as long as its
// string stays the same.
void BindUIScripts(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

  // local t = APP.UIPackageManager:AddPackageAsync("Hall"); later: t:IsCompleted(), t:IsFaulted(), t:Error()
  ClassBuilder<UIPackageTask>(state, "UIPackageTask")
      .Method("IsCompleted", &UIPackageTask::IsCompleted)
      .Method("IsFaulted", &UIPackageTask::IsFaulted)
      .Method("Error", &UIPackageTask::Error)
      .Commit();

  // AddPackage is registered twice because a C++ default argument is not part of the function's
  // type; the one-argument form passes "" itself.
  ClassBuilder<UIPackageManager>(state, "UIPackageManager").LivesForever()
      .Static("GetInstance", &UIPackageManager::GetInstance)
      .Method("Init", [](UIPackageManager& self) { self.Init(); })
      .Method("Dispose", [](UIPackageManager& self) { self.Dispose(); })
      .Property("IsDisposed", &UIPackageManager::IsDisposed)
      .StaticProperty("UI_PACKAGE_DIR", [] { return std::string(UIPackageManager::UI_PACKAGE_DIR); })
      .StaticProperty("UI_RES_DIR", [] { return std::string(UIPackageManager::UI_RES_DIR); })
      .Method("AddPackage", [](UIPackageManager& self, const std::string& name) { self.AddPackage(name, ""); })
      .Method("AddPackage", [](UIPackageManager& self, const std::string& name, const std::string& kind) {
        // AddPackage("Hall", "res") arrives here with kind "res" and reads the built-in resources,
        // while AddPackage("Hall") takes the form above and acts like kind "ab".
        self.AddPackage(name, kind);
      })
      .Method("AddPackageAsync", [](UIPackageManager& self, const std::string& name) {
        // Returns at once with a shared handle around the task; the script polls it instead of
        // blocking the main thread.
        return std::make_shared<UIPackageTask>(UIPackageTask{self.AddPackageAsync(name)});
      })
      .Method("RemovePackage", &UIPackageManager::RemovePackage)
      .Commit();

  // Mostly direct member pointers, so a changed parameter list in UIManager also changes what
  // scripts must pass.
  ClassBuilder<UIManager>(state, "UIManager").LivesForever()
      .Static("GetInstance", &UIManager::GetInstance)
      .Method("Init", [](UIManager& self) { self.Init(); })
      .Method("Dispose", [](UIManager& self) { self.Dispose(); })
      .Property("IsDisposed", &UIManager::IsDisposed)
      .Property("_textureDict", &UIManager::_textureDict)
      .Method("GlobalToLocal", &UIManager::GlobalToLocal)
      .Method("LocalToGlobal", &UIManager::LocalToGlobal)
      .Method("LocalToRoot", &UIManager::LocalToRoot)
      .Method("RootToLocal", &UIManager::RootToLocal)
      .Method("WorldToUIRootLocal", &UIManager::WorldToUIRootLocal)
      .Method("ScreenWidth", &UIManager::ScreenWidth)
      .Method("ScreenHeight", &UIManager::ScreenHeight)
      .Method("SetFUI3DObjectRotation", &UIManager::SetFUI3DObjectRotation)
      .Method("SetFUI3DObjectPosition", &UIManager::SetFUI3DObjectPosition)
      .Method("SetFUI3DObjectScale", &UIManager::SetFUI3DObjectScale)
      .Method("TweenToPosition", &UIManager::TweenToPosition)
      .Method("CreateUIToPanel", &UIManager::CreateUIToPanel)
      .Method("HidePanel", &UIManager::HidePanel)
      .Method("CreateModelToUIObject", &UIManager::CreateModelToUIObject)
      .Method("RemoveModelFromUIObject", &UIManager::RemoveModelFromUIObject)
      .Method("PlayUI3DObjectAnim", &UIManager::PlayUI3DObjectAnim)
      .Method("GetFirstChildInUIList", &UIManager::GetFirstChildInUIList)
      .Method("DragonPlay", &UIManager::DragonPlay)
      .Method("DragonPlayToProgress", &UIManager::DragonPlayToProgress)
      .Method("DragonStop", &UIManager::DragonStop)
      .Method("ShowFps", &UIManager::ShowFps)
      .Method("HideFps", &UIManager::HideFps)
      .Method("SetMultiTouch", &UIManager::SetMultiTouch)
      .Method("CameraScreenShot", &UIManager::CameraScreenShot)
      .Commit();

  // The hall behaviour (FightManager.hallUICtrl).
  ClassBuilder<HallUICtrl>(state, "HallUICtrl").Base<engine::Behaviour>()
      .Property("boat", [](const HallUICtrl& h) { return h.boat.get(); })
      .Property("mapList", [](const HallUICtrl& h) { return h.mapList.get(); })
      // hall.myBoat -> 0 day, 1 night
      .Property("myBoat", [](const HallUICtrl& h) { return static_cast<int>(h.myBoat); })
      .Property("mapMain", [](const HallUICtrl& h) { return h.mapMain; })
      .Property("switchBoat", [](const HallUICtrl& h) { return h.switchBoat; })
      .Property("switchSandbox", [](const HallUICtrl& h) { return h.switchSandbox; })
      // hall:Tap(x, y) -> bool: a tap at the screen point (pixels, origin bottom left), handled
      // as a real one; false when mapMain is off or the point is over a UI object.
      .Method("Tap", [](HallUICtrl& h, float x, float y) { return h.Tap(engine::Vector3(x, y, 0.0f)); })
      // hall:TapObject(gameObject) -> bool: a tap where the hall's camera shows the object.
      .Method("TapObject", &HallUICtrl::TapObject)
      .Commit();

  // Reopens APP (bound by the host) with the UI getters.
  ClassBuilder<APP>(state, "APP")
      .StaticProperty("UIManager", [] { return UIManager::GetInstance(); })
      .StaticProperty("UIPackageManager", [] { return UIPackageManager::GetInstance(); })
      .Commit();
}
