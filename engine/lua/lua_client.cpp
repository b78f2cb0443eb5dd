#include "engine/lua/lua_client.h"

#include "engine/core/game_object.h"
#include "engine/core/safe_name.h"
#include "engine/core/time.h"
#include "engine/lua/lua_log.h"
#include "engine/lua/lua_looper.h"

namespace engine::lua {
namespace {
LuaClient* g_instance = nullptr;
LuaClient::ScriptFaces g_faces = nullptr;
}

LuaClient::~LuaClient() { Teardown(); }

LuaClient* LuaClient::Instance() { return g_instance; }

LuaLooper* LuaClient::looper() const { return looper_.get(); }

void LuaClient::Awake() {
  g_instance = this;
  InitLoader();
  state_ = std::make_unique<LuaState>();
  OpenLibs();
  lua_settop(state_->L(), 0);
  Bind();
  OnLoadFinished();
  engine::SceneManager::sceneLoaded.Attach(
      engine::Delegate<engine::Scene*, engine::LoadSceneMode>::Bind(this, &LuaClient::OnSceneLoaded));
  subscribed_ = true;
}

void LuaClient::InitLoader() {
  if (ScriptLoader::Current() != nullptr) return;
  ownLoader_ = std::make_unique<FileScriptLoader>(engine::JoinPath(engine::Application::streamingAssetsPath(), kCoreScriptFolder));
  ScriptLoader::SetCurrent(ownLoader_.get());
}

void LuaClient::OpenLibs() { state_->OpenLibs(); }

void LuaClient::SetScriptFaces(ScriptFaces faces) { g_faces = faces; }

void LuaClient::Bind() {
  // The state already carries the layer's own globals (IsNull); script functions convert to
  // system callbacks by type and routines live in the core scripts. The script faces of the
  // engine and the system are bound here, as the composition root set them.
  if (g_faces) g_faces(*state_);
}

void LuaClient::OnLoadFinished() {
  StartLua();
  StartLooper();
  levelLoaded_ = state_->GetFunction(kSceneLoadedFunction);
}

void LuaClient::StartLua() {
  try {
    state_->DoFile(kMainCoreScript);
  } catch (const std::exception& e) {
    LogError(e);
  }
}

void LuaClient::StartLooper() {
  engine::GameObject* host = gameObject();
  if (host == nullptr) return;
  auto* looper = host->AddComponent<LuaLooper>();
  if (looper == nullptr) return;
  looper->SetState(state_.get());
  looper_ = engine::Handle<LuaLooper>::From(looper);
}

LuaState& LuaClient::RenewState() {
  levelLoaded_.Dispose();
  auto fresh = std::make_unique<LuaState>();
  if (LuaLooper* looper = looper_.get()) looper->SetState(fresh.get());
  if (state_) state_->Dispose();
  state_ = std::move(fresh);
  g_instance = this;
  return *state_;
}

void LuaClient::OnSceneLoaded(engine::Scene* scene, engine::LoadSceneMode) {
  if (!levelLoaded_) return;
  try {
    levelLoaded_.Call(scene != nullptr ? scene->name() : std::string());
  } catch (const std::exception& e) {
    LogError(e);
  }
}

void LuaClient::Teardown() {
  if (!state_) return;
  // 1. Leave the scene-loaded event.
  if (subscribed_) {
    engine::SceneManager::sceneLoaded.Detach(
        engine::Delegate<engine::Scene*, engine::LoadSceneMode>::Bind(this, &LuaClient::OnSceneLoaded));
    subscribed_ = false;
  }
  // 2. The script's quit function, when it has one (no miss line).
  if (LuaFunction quit = state_->GetFunction(kQuitFunction, false)) {
    try {
      quit.Call();
    } catch (const std::exception& e) {
      LogError(e);
    }
  }
  // 3. No profiler is ever attached by this layer: nothing to detach.
  // 4. Release the scene-loaded function.
  levelLoaded_.Dispose();
  // 5. Destroy the looper.
  if (LuaLooper* looper = looper_.get()) {
    looper->Release();
    engine::Destroy(looper);
  }
  looper_.reset();
  // 6. Dispose the state.
  state_->Dispose();
  state_.reset();
  // 7. Clear the current client.
  if (g_instance == this) g_instance = nullptr;
  if (ownLoader_) ownLoader_.reset();  // clears itself as the current loader
}

}  // namespace engine::lua
