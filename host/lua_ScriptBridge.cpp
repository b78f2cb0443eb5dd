// Script faces of the script bridge: MiddleApi and the event manager.

#include "host/lua_ScriptBridge.h"

#include <cstdint>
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
      // MiddleApi.GetTime() -> seconds since 1970-01-01 UTC (fraction kept).
      .Static("GetTime", &MiddleApi::GetTime)
      // MiddleApi.GetDateTime("yyyy-MM-dd HH:mm:ss") -> the local time with the pattern.
      .Static("GetDateTime", [](const std::string& format) { return MiddleApi::GetDateTime(format); })
      // MiddleApi.ConvertLongToDateTime(1767605405000, "yyyy-MM-dd") -> the stamp (ms) in UTC.
      .Static("ConvertLongToDateTime", [](std::int64_t stamp, const std::string& format) {
        return MiddleApi::ConvertLongToDateTime(stamp, format);
      })
      // MiddleApi.DisableDebug(): no log line is printed, written or captured after it.
      .Static("DisableDebug", &MiddleApi::DisableDebug)
      // MiddleApi.GameOver(): logs "[debug] GAMEOVER" and quits after this frame.
      .Static("GameOver", &MiddleApi::GameOver)
      // MiddleApi.GetServerUdid() -> the id kept in "udid.json", "" when none.
      .Static("GetServerUdid", &MiddleApi::GetServerUdid)
      // MiddleApi.SetServerUdid("u-123"): keeps the id in "udid.json".
      .Static("SetServerUdid", [](const std::string& udid) { MiddleApi::SetServerUdid(udid); })
      // MiddleApi.OpenUrl("https://example.org/"): http, https and market links only.
      .Static("OpenUrl", [](const std::string& url) { MiddleApi::OpenUrl(url); })
      // MiddleApi.GetUserDebugState("10001") -> 1 when the server lists the user as a debug user,
      // else 0; a script error before the server information is known. Numbers are taken too.
      .Static("GetUserDebugState", [](const std::string& userId) { return MiddleApi::GetUserDebugState(userId); })
      .Static("GetUserDebugState", [](std::int64_t userId) { return MiddleApi::GetUserDebugState(std::to_string(userId)); })
      // MiddleApi.UrlEncodeString("a b") -> "a+b" (form style, lower-case escapes).
      .Static("UrlEncodeString", [](const std::string& data) { return MiddleApi::UrlEncodeString(data); })
      .Commit();

  engine::lua::ClassBuilder<GameSaveManager>(state, "GameSaveManager").LivesForever()
      .Static("GetInstance", &GameSaveManager::GetInstance)
      .Method("Init", [](GameSaveManager& self) { self.Init(); })
      .Method("Dispose", [](GameSaveManager& self) { self.Dispose(); })
      .Property("IsDisposed", &GameSaveManager::IsDisposed)
      // saves:SaveGame(text, "../OutPut/Save/", "slot1.json") -> true when written whole.
      .Method("SaveGame", [](GameSaveManager& self, const std::string& str, const std::string& path,
                             const std::string& name) { return self.SaveGame(str, path, name); })
      // saves:LoadGame("../OutPut/Save/", "slot1.json") -> the text, the previous save when the
      // file is damaged, or "{}".
      .Method("LoadGame", [](GameSaveManager& self, const std::string& path, const std::string& name) {
        return self.LoadGame(path, name);
      })
      .Commit();

  // Scripts get the manager from APP.EventManager and pass it on; it has no script-callable
  // members (the host calls the registered script functions itself).
  engine::lua::ClassBuilder<EventManager>(state, "EventManager").LivesForever().Commit();
}
