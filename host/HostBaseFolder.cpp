/*
 * Describes the base folder to GameRoot: its type registration, script binding and reset. The
 * reset empties the shared hooks and then the singletons' state.
 */
#include "host/HostBaseFolder.h"

#include "host/EventManager.h"
#include "host/GameLoop.h"
#include "host/LuaFileManager.h"
#include "host/MiddleApi.h"
#include "host/RefObject.h"
#include "host/ZEKApplication.h"
#include "host/lua_ScriptBridge.h"

namespace {

void Reset() {
  // These eight hooks share one type and fit one loop; the two bool hooks are cleared separately
  // below.
  for (GameLoop::Hook* hook : {&GameLoop::onStart, &GameLoop::onEnable, &GameLoop::onDisable, &GameLoop::onUpdate,
                               &GameLoop::onFixedUpdate, &GameLoop::onLateUpdate, &GameLoop::onDestroy,
                               &GameLoop::onApplicationQuit})
    hook->Clear();
  GameLoop::onApplicationFocus.Clear();
  GameLoop::onApplicationPause.Clear();
  ZEK::Application::instance = {};
  EventManager::ResetForTests();
  MiddleApi::ResetForTests();
  LuaFileManager::ResetForTests();
}

}  // namespace

const SystemFolder& HostBaseFolder() {
  // GameRoot tests each function pointer before calling it, so the null entry is simply skipped.
  static const SystemFolder folder{
      "host base",
      [] { RefObject::RegisterType(); },
      &BindScriptBridgeClasses,
      nullptr,
      &Reset,
  };
  return folder;
}
