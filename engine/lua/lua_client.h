#pragma once
// The client behaviour that owns the script state. At creation (Awake) it makes itself the
// current client and runs, in this order: InitLoader(), creates the state, OpenLibs(), clears
// the stack, Bind(), OnLoadFinished(), then subscribes to the engine's scene-loaded event.
// Hosts derive from it and replace the steps (calling the base where they add to it).
//
// Teardown (OnDestroy, OnApplicationQuit, or Teardown() directly) runs once: it leaves the
// scene-loaded event, calls the script global "OnApplicationQuit" if there is one, releases the
// scene-loaded function, destroys the looper, disposes the state and clears the current client.
// A second teardown finds no state and does nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/behaviour.h"
#include "engine/core/scene.h"
#include "engine/lua/lua_function.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/script_loader.h"

namespace engine::lua {

class LuaLooper;

// Name of the main core script and of the core-script folder under the packaged files.
inline constexpr const char* kMainCoreScript = "scriptcore.lua";
inline constexpr const char* kCoreScriptFolder = "Lua";
// Script globals the client looks up.
inline constexpr const char* kSceneLoadedFunction = "OnLevelWasLoaded";
inline constexpr const char* kQuitFunction = "OnApplicationQuit";

class LuaClient : public engine::ScriptBehaviour {
public:
  ~LuaClient() override;
  const char* TypeName() const override { return "LuaClient"; }

  // The client that ran its initialisation last (null after its teardown).
  static LuaClient* Instance();

  // The script faces every client binds into its new state (engine modules and system folders,
  // in their order). Set once by the composition root; none by default.
  using ScriptFaces = void (*)(LuaState& state);
  static void SetScriptFaces(ScriptFaces faces);

  LuaState* luaState() const { return state_.get(); }
  LuaLooper* looper() const;
  const LuaFunction& levelLoaded() const { return levelLoaded_; }

  void Teardown();

protected:
  void Awake() override;
  void OnDestroy() override { Teardown(); }
  void OnApplicationQuit() override { Teardown(); }

  // Chooses the script-file loader. Default: keeps a current loader if there is one, else a
  // FileScriptLoader over "<streamingAssetsPath>/Lua".
  virtual void InitLoader();
  virtual void OpenLibs();
  // Binds the script faces set with SetScriptFaces; subclasses bind more after calling it.
  virtual void Bind();
  // Default: StartLua(), StartLooper(), then looks up "OnLevelWasLoaded" (miss line if absent).
  virtual void OnLoadFinished();

  // Runs the main core script through the current loader (errors are logged).
  void StartLua();
  // Adds the looper to this behaviour's object.
  void StartLooper();
  // Replaces the state by a new, unopened one that the looper follows; the old state and the
  // scene-loaded function are disposed. Must not run from inside a call into the old state.
  LuaState& RenewState();
  // Scene-loaded event: calls the script's scene-loaded function with the scene name.
  void OnSceneLoaded(engine::Scene* scene, engine::LoadSceneMode mode);

private:
  std::unique_ptr<LuaState> state_;
  std::unique_ptr<FileScriptLoader> ownLoader_;
  engine::Handle<LuaLooper> looper_;
  LuaFunction levelLoaded_;
  bool subscribed_ = false;
};

}  // namespace engine::lua
