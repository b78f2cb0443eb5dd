#pragma once
// The host behaviour on "GameLoader" of the scene "Init": creates the script state, reads the
// configuration archive and the bundle manifest, runs the game start once the configuration is
// in, pumps the per-frame hooks and forwards the application's lifecycle events.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/delegate.h"
#include "engine/core/log.h"
#include "engine/lua/lua_client.h"



class GameInit : public engine::lua::LuaClient {
public:
  GameInit();
  ~GameInit() override;
  const char* TypeName() const override { return "GameInit"; }

  // Registers the type for scene files ("GameInit" with its field "strLog").
  static void RegisterComponentType();

  // The game start: reads the script archive (once), runs the entry scripts, calls
  // "init_game"(0), registers the callback table and marks the game started. A script error,
  // or a missing "init_game", throws out of it and leaves APP::GameInit false.
  void InitGame();
  // Fired after each game start that completed (folders above the host subscribe).
  static inline engine::ActionList<> onGameStarted;

  // Runs one script file of the script archive; a missing one writes an error line.
  void BeforeBundleLoad(const std::string& script);

  // Development operations.
  // Appends the message and "\r\n" to strLog (the collector on the engine log event).
  void Log(const std::string& msg, const std::string& stackTrace, engine::LogType type);
  // Calls the script global "connect_emmylua" with no arguments. This build has no script
  // debugger facility: the call runs, and a line says that no debugger attaches.
  void ConnectionEmmyLua();
  // Tool operation: attaches Log to the engine log, renews the script state (default file
  // loader, libraries, script faces, the search paths under <dataPath>/Logic/Luas, the core
  // script), runs "myrequire.lua" and "main.lua", and returns the text of
  // out_action_file(<dataPath>/Logic/Luas/). A failure is an error line and gives "".
  std::string GenActionJson();

  // Log lines collected by a development tool; the collector leaves the log event at quit.
  std::string strLog;
  // Token of that collector on the engine log event (0: none).
  std::uint64_t strLogListener = 0;

protected:
  void InitLoader() override;
  void OnLoadFinished() override;

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationFocus(bool hasFocus) override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

private:
  std::unique_ptr<engine::lua::ScriptLoader> loader_;
};
