#include "host/lua_host.h"

#include <string>

#include "engine/core/log.h"
#include "engine/lua/class_builder.h"
#include "host/APP.h"
#include "host/ConfigManager.h"
#include "host/EventManager.h"
#include "host/GameInit.h"
#include "host/GlobalConfigComponent.h"
#include "host/ZEKApplication.h"
#include "resources/ABResources.h"
#include "resources/AssetManager.h"

// The JSON records (VersionRecords.h) reach the scripts as tables of the same fields.
template <class T>
  requires requires { T::JsonFields(); }
struct engine::lua::RecordFields<T> {
  static inline const auto fields = T::JsonFields();
};

void BindHostClasses(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

  ClassBuilder<APP>(state, "APP")
      // APP.GameInit (get, set) -> bool: true once the game start completed. Cleared by a
      // script, it stops the per-frame call of "update_game" until a script sets it again.
      .StaticProperty("GameInit", &APP::GameInit)
      // APP.ABResources -> ABResources, the bundle cache. Example: APP.ABResources:LoadBundle("ragdoll.ab")
      .StaticProperty("ABResources", &APP::ABResources)
      // APP.AssetManager -> AssetManager, the scripts' template registry.
      .StaticProperty("AssetManager", &APP::AssetManager)
      // APP.ConfigManager -> ConfigManager, to hand to GameLoader.ConfigManager.
      .StaticProperty("ConfigManager", &APP::ConfigManager)
      // APP.EventManager -> EventManager.
      .StaticProperty("EventManager", &APP::EventManager)
      // APP.ClientVersion -> "<name>_<code>" of the hot-update record when it names a version,
      // else of the packaged one. Example: "1.2.0_120"
      .StaticProperty("ClientVersion", &APP::ClientVersion)
      // APP.GlobalConfigComponent -> GlobalConfigComponent, the boot and server records.
      .StaticProperty("GlobalConfigComponent", &GlobalConfigComponent::Instance)
      .Commit();

  ClassBuilder<GlobalConfigComponent>(state, "GlobalConfigComponent")
      .LivesForever()
      // GlobalConfigComponent.Instance -> the holder (a failed first making fails every access).
      .StaticProperty("Instance", &GlobalConfigComponent::Instance)
      // GlobalConfigComponent.GetGlobal() -> the boot address text; raises "load global config file fail: ...".
      .Static("GetGlobal", &GlobalConfigComponent::GetGlobal)
      // GlobalConfigComponent.GetLocalDevInfoConfig() -> the text of "Version".
      .Static("GetLocalDevInfoConfig", &GlobalConfigComponent::GetLocalDevInfoConfig)
      // cfg.GlobalProto (get; assigning is ignored) -> {ConfigKey, Address, UpdateConfigAddress}, parsed anew.
      .Property("GlobalProto", &GlobalConfigComponent::GlobalProto, &GlobalConfigComponent::SetGlobalProto)
      // cfg.LocalVerInfo (get; assigning is ignored) -> {resVer = {name, code, channelId}}, read once.
      .Property("LocalVerInfo", [](GlobalConfigComponent& c) { return ::LocalVerInfo(c.LocalVerInfo()); },
                &GlobalConfigComponent::SetLocalVerInfo)
      // cfg.CoreScriptFiles (get, set) -> {path = 1, ...}.
      .Property("CoreScriptFiles", &GlobalConfigComponent::CoreScriptFiles)
      // cfg.hostUpdateInfo / cfg:GetHostUpdateInfo() / cfg:SetHostUpdateInfo(t): the update information or nil.
      .Property("hostUpdateInfo", &GlobalConfigComponent::hostUpdateInfo)
      .Method("GetHostUpdateInfo", [](const GlobalConfigComponent& c) { return c.hostUpdateInfo; })
      .Method("SetHostUpdateInfo", &GlobalConfigComponent::SetHostUpdateInfo)
      // cfg.ServerInfo / cfg:GetServerInfo() / cfg:SetServerInfo(t): the server dictionary or nil.
      .Property("ServerInfo", &GlobalConfigComponent::ServerInfo)
      .Method("GetServerInfo", [](const GlobalConfigComponent& c) { return c.ServerInfo; })
      .Method("SetServerInfo", &GlobalConfigComponent::SetServerInfo)
      // cfg.ServerInfoStr (get, set) / cfg:SetServerInfoStr(text): the raw server dictionary text.
      .Property("ServerInfoStr", &GlobalConfigComponent::ServerInfoStr)
      .Method("SetServerInfoStr", &GlobalConfigComponent::SetServerInfoStr)
      .Commit();

  ClassBuilder<GameInit>(state, "GameInit")
      // host:InitGame(): the game start (entry scripts, init_game(0), the callback table). A
      // failure raises a script error and leaves APP.GameInit false.
      .Method("InitGame", &GameInit::InitGame)
      // host:BeforeBundleLoad(fileName): runs one file of the script archive; a missing one logs
      // "**** fail to get lua module file: <name>". Example: host:BeforeBundleLoad("main.lua")
      .Method("BeforeBundleLoad", &GameInit::BeforeBundleLoad)
      // host.strLog (get, set) -> text: the collector of log lines of the development tools.
      .Property("strLog", &GameInit::strLog)
      // host:Log(msg, stackTrace): appends msg and "\r\n" to strLog.
      .Method("Log", [](GameInit& host, const std::string& msg, const std::string& stackTrace) {
        host.Log(msg, stackTrace, engine::LogType::Log);
      })
      // host:ConnectionEmmyLua(): calls the global connect_emmylua() (no debugger attaches in
      // this build; a warning says so). GenActionJson has no script face: it disposes the
      // state that would be calling it.
      .Method("ConnectionEmmyLua", &GameInit::ConnectionEmmyLua)
      .Commit();

  ClassBuilder<ZEK::Application>(state, "ZEK.Application")
      // ZEK.Application.GetInstance() -> the hidden per-frame host, made anew after a scene
      // change destroyed the previous one.
      .Static("GetInstance", &ZEK::Application::GetInstance)
      .Commit();
}
