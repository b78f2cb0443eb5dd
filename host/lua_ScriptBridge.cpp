// Script faces of the script bridge: MiddleApi and the event manager.

#include "host/lua_ScriptBridge.h"

#include <optional>
#include <string>

#include "engine/lua/class_builder.h"
#include "host/EventManager.h"
#include "host/MiddleApi.h"

void BindScriptBridgeClasses(engine::lua::LuaState& state) {
  engine::lua::ClassBuilder<MiddleApi>(state, "MiddleApi").LivesForever()
      // MiddleApi.GetInstance() -> MiddleApi: the one instance, made on first use.
      .Static("GetInstance", &MiddleApi::GetInstance)
      // api:Init(), api:Dispose(): nothing to set up or release.
      .Method("Init", [](MiddleApi& self) { self.Init(); })
      .Method("Dispose", [](MiddleApi& self) { self.Dispose(); })
      // api.IsDisposed (get, set): a flag for the scripts.
      .Property("IsDisposed", &MiddleApi::IsDisposed)
      // MiddleApi.getFileDataFromScript("ui/panel.lua") -> text of the game script, or nil
      // (with an error line) when the script archive has none. "\\" works as a separator.
      .Static("getFileDataFromScript",
              [](const std::string& luaName) { return MiddleApi::getFileDataFromScript(luaName); })
      // MiddleApi.hasScriptFile("ui/panel.lua") -> true when the game has the script. The name
      // is taken as given: "ui\\panel.lua" is not found here.
      .Static("hasScriptFile", [](const std::string& luaName) { return MiddleApi::hasScriptFile(luaName); })
      // MiddleApi.GetFileDataFromByte("scriptcore.lua") -> bytes of a packaged core script as a
      // string, or nil when it cannot be read.
      .Static("GetFileDataFromByte",
              [](const std::string& luaName) { return MiddleApi::GetFileDataFromByte(luaName); })
      .Commit();

  // Scripts get the manager from APP.EventManager and pass it on; it has no script-callable
  // members (the host calls the registered script functions itself).
  engine::lua::ClassBuilder<EventManager>(state, "EventManager").LivesForever().Commit();
}
