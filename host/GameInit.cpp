/*
 * Turns engine callbacks into game progress: the loader steps start the configuration load, Update
 * polls its isDone flag, and InitGame then runs the entry scripts and registers the script
 * callbacks. APP::GameInit is the gate between the two halves: while it is false, update, pause
 * and focus events reach GameLoop subscribers but not the scripts. Start and Update let subscriber
 * exceptions out; the other engine events fire their hooks through Guarded. GenActionJson is a
 * separate tool path that replaces the loader and the script state.
 */
#include "host/GameInit.h"

#include <exception>
#include <functional>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/core/scene.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/lua/script_loader.h"
#include "engine/lua/lua_log.h"
#include "host/APP.h"
#include "host/ConfigManager.h"
#include "host/CustomLuaLoader.h"
#include "host/HostPlatform.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameLoop.h"
#include "host/LuaFileManager.h"
#include "host/MiddleApi.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"

namespace {

// Hooks that the host fires guarded: an exception is logged as an error and the host goes on.
// A script error's traceback is the entry's stack trace.
template <class F>
void Guarded(F&& fire) {
  try {
    fire();
  } catch (const std::exception& e) {
    engine::Debug::Write(engine::LogType::Error, e.what(), engine::StackTraceOf(e));
  } catch (...) {
    // A thrown value that is not a std::exception has no message to read, so a fixed text is
    // logged.
    engine::lua::LogError("unknown exception");
  }
}

}  // namespace

GameInit::GameInit() = default;
// Covers a host destroyed without OnApplicationQuit, which otherwise has already removed the
// listener and zeroed the token.
GameInit::~GameInit() {
  // The collector captures this host: it never outlives it.
  if (strLogListener != 0) engine::Debug::RemoveListener(strLogListener);
}

void GameInit::RegisterComponentType() {
  engine::ComponentRegistry::Register<GameInit>("GameInit").Field("strLog", &GameInit::strLog);
}

// A non-null platform loader is kept in loader_ for as long as the host needs it; null selects the
// base class's own loader.
void GameInit::InitLoader() {
  loader_ = HostPlatform::MakeScriptLoader();
  if (!loader_) LuaClient::InitLoader();
}

// Only starts the configuration load; the game start itself waits until Update sees isDone.
void GameInit::OnLoadFinished() {
  ConfigManager::GetInstance()->StartLoadConfigZip();
  APP::ABResources()->Init();
  LuaClient::OnLoadFinished();
  // The bundle-fed loaders of the user-interface toolkit register here once that toolkit exists.
}

void GameInit::OnEnable() {
  Guarded([] { GameLoop::onEnable.Fire(); });
}

void GameInit::OnDisable() {
  Guarded([] { GameLoop::onDisable.Fire(); });
}

// The host is marked persistent before onStart fires, so a subscriber that loads another scene
// does not destroy it.
void GameInit::Start() {
  engine::QualitySettings::set_maxQueuedFrames(2);
  engine::Application::set_targetFrameRate(60);
  engine::DontDestroyOnLoad(gameObject());
  GameLoop::onStart.Fire();
}

void GameInit::Update() {
  // Unguarded: an exception from a subscriber or the game start ends this frame's step.
  GameLoop::onUpdate.Fire();
  // isDone is cleared only after InitGame returns. If the start throws, the flag stays set and the
  // next Update runs the start again.
  ConfigManager* config = APP::ConfigManager();
  if (config->isDone) {
    InitGame();
    config->isDone = false;
  }
  // Tested after the start above, so the script update callback already runs in the frame in which
  // the game start completes.
  if (APP::GameInit) APP::EventManager()->CallLuaFunc(EventNames::CALLBACK_UPDATE_GAME);
}

void GameInit::FixedUpdate() {
  Guarded([] { GameLoop::onFixedUpdate.Fire(); });
}

void GameInit::LateUpdate() {
  Guarded([] { GameLoop::onLateUpdate.Fire(); });
}

void GameInit::OnApplicationPause(bool paused) {
  // The hook and the script call share one guard: an exception from a hook subscriber also skips
  // the script callback for this event.
  Guarded([paused] {
    GameLoop::onApplicationPause.Fire(paused);
    if (APP::GameInit) APP::EventManager()->CallLuaFunc(EventNames::CALLBACK_ON_APPLICATION_PAUSE, paused);
  });
}

void GameInit::OnApplicationFocus(bool hasFocus) {
  Guarded([hasFocus] {
    GameLoop::onApplicationFocus.Fire(hasFocus);
    if (APP::GameInit) APP::EventManager()->CallLuaFunc(EventNames::CALLBACK_ON_APPLICATION_FOCUS, hasFocus);
  });
}

// Teardown precedes the hook, so onDestroy subscribers run after the script client has been torn
// down. OnApplicationQuit calls Teardown too, so both calls can happen for one host.
void GameInit::OnDestroy() {
  Teardown();
  Guarded([] { GameLoop::onDestroy.Fire(); });
}

void GameInit::OnApplicationQuit() {
  Teardown();
  Guarded([] { GameLoop::onApplicationQuit.Fire(); });
  if (strLogListener != 0) {
    engine::Debug::RemoveListener(strLogListener);
    // Zero marks the collector as detached, so the destructor does not remove it again and
    // GenActionJson can attach a new one.
    strLogListener = 0;
  }
}

void GameInit::InitGame() {
  // Lowered first so that no script callbacks are forwarded during a start, including a repeated
  // one.
  APP::GameInit = false;
  LuaFileManager::GetInstance()->LoadLuaScriptZip();
  // Both scripts run before the lookup of init_game, which they may define. A missing script only
  // logs, so the failure then shows up at that lookup.
  BeforeBundleLoad("myrequire.lua");
  BeforeBundleLoad("main.lua");

  engine::lua::LuaState* state = luaState();
  if (state == nullptr) throw engine::ScriptError("InitGame: the script state is disposed");
  {
    engine::lua::LuaFunction initGame = state->GetFunction("init_game");
    if (!initGame) throw engine::ScriptError("InitGame: script function init_game not found");
    initGame.Call<void>(0);
  }  // the handle is released here

  EventManager* events = APP::EventManager();
  for (const EventNames::Entry& entry : EventNames::All) {
    // The same text serves as the event key and as the name of the script global looked up for it.
    events->AddLuaFunc(entry.value, state->GetFunction(entry.value));
  }
  APP::GameInit = true;
  // Fired after the flag is raised, so subscribers already see APP::GameInit as true.
  onGameStarted.Fire();
}

void GameInit::BeforeBundleLoad(const std::string& script) {
  std::optional<std::string> text = MiddleApi::getFileDataFromScript(script);
  if (!text) {
    engine::Debug::LogError("**** fail to get lua module file: " + script);
    return;
  }
  engine::lua::LuaState* state = luaState();
  if (state == nullptr) throw engine::ScriptError("BeforeBundleLoad: the script state is disposed");
  // The script name goes along as the chunk name, which lets script errors point to the file.
  state->DoString(*text, script);
}

// Only the message is kept; stack trace and type are dropped. Logging "ok" grows strLog by four
// characters.
void GameInit::Log(const std::string& msg, const std::string&, engine::LogType) {
  strLog += msg;
  strLog += "\r\n";
}

void GameInit::ConnectionEmmyLua() {
  engine::lua::LuaState* state = luaState();
  if (state == nullptr) {
    engine::Debug::LogError("ConnectionEmmyLua: the script state is disposed");
    return;
  }
  engine::Debug::LogWarning("ConnectionEmmyLua: this build has no script debugger; no debugger attaches");
  engine::lua::LuaFunction connect = state->GetFunction("connect_emmylua");
  // The script global is optional: without it the method ends after the warning.
  if (!connect) return;
  try {
    connect.Call();
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("ConnectionEmmyLua: connect_emmylua failed: ") + e.what());
  }
  // Reached after success and after a caught failure alike, since the handler does not rethrow.
  connect.Dispose();
}

std::string GameInit::GenActionJson() {
  // The token check keeps repeated calls from attaching a second collector, which would append
  // each log line twice.
  if (strLogListener == 0) {
    strLogListener = engine::Debug::AddListener(
        [this](const std::string& msg, const std::string& stackTrace, engine::LogType type) { Log(msg, stackTrace, type); });
  }
  auto fileLoader = std::make_unique<engine::lua::FileScriptLoader>(
      engine::JoinPath(engine::Application::streamingAssetsPath(), engine::lua::kCoreScriptFolder));
  // The new loader becomes current before the assignment below destroys the previous one, so the
  // current pointer does not refer to a freed loader.
  engine::lua::ScriptLoader::SetCurrent(fileLoader.get());
  loader_ = std::move(fileLoader);

  engine::lua::LuaState& state = RenewState();
  OpenLibs();
  // Empties the stack after the libraries are opened, so the binding and path steps start from a
  // known state.
  lua_settop(state.L(), 0);
  Bind();
  const std::string luas = engine::JoinPath(PathHelper::DataPath(), "Logic/Luas");
  try {
    // The list ends in ";" so the existing package.path can be appended directly; the folders
    // under Logic/Luas are therefore searched first.
    const std::string paths = luas + "/?.lua;" + luas + "/?/init.lua;" + luas + "/?/?.lua;";
    lua_State* L = state.L();
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    // The text is copied while the value is still on the stack, because Lua may free the string
    // once it is popped. A path that is not a string counts as empty.
    std::string joined = paths + (lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    lua_pushlstring(L, joined.data(), joined.size());
    // lua_setfield pops the new value and leaves the package table, which the last pop removes, so
    // the stack is balanced again.
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    // Runs after the path change so that the core script can already require files from
    // Logic/Luas.
    StartLua();
    LuaFileManager::GetInstance()->LoadLuaScriptZip();
    BeforeBundleLoad("myrequire.lua");
    BeforeBundleLoad("main.lua");
    std::string text;
    {
      engine::lua::LuaFunction out = state.GetFunction("out_action_file");
      if (!out) return {};
      text = out.Call<std::string>(luas + "/");
    }  // the handle is released here
    engine::Debug::Log("GenActionJson");
    return text;
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("GenActionJson failed: ") + e.what());
    return {};
  }
}
