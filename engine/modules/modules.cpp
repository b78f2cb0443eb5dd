/*
 * Runs the engine's modules from one ordered list. Start-up and script binding walk the list
 * forwards, while reset and shutdown walk it backwards, so a module is taken down before the ones
 * listed ahead of it. A null hook or script face in an entry is skipped.
 */
#include "engine/modules/modules.h"

#include <array>

#include "engine/android/module.h"
#include "engine/animation/module.h"
#include "engine/assets/lua_assets.h"
#include "engine/assets/module.h"
#include "engine/audio/module.h"
#include "engine/core/lua_core.h"
#include "engine/impulse/module.h"
#include "engine/io/module.h"
#include "engine/net/module.h"
#include "engine/physics/module.h"
#include "engine/pathfinding/module.h"
#include "engine/render/lua_render.h"
#include "engine/render/module.h"
#include "engine/skeleton2d/module.h"
#include "engine/tween/module.h"
#include "engine/ui/lua_ui.h"
#include "engine/ui/module.h"
#include "engine/zip/module.h"

namespace engine::modules {

// A new module: its descriptor and script face, one line here.
std::span<const Entry> List() {
  // Built on the first call. An entry refers to its module's descriptor without copying it, so the
  // descriptor must outlive this list.
  static const std::array entries{
      Entry{CoreModule(), &lua::BindCore},
      Entry{IoModule(), nullptr},
      Entry{ZipModule(), nullptr},
      Entry{AssetsModule(), &lua::BindAssets},
      Entry{PhysicsModule(), nullptr},
      Entry{AnimationModule(), nullptr},
      Entry{RenderModule(), &lua::BindRender},
      Entry{TweenModule(), nullptr},
      Entry{ImpulseModule(), nullptr},
      Entry{AudioModule(), nullptr},
      Entry{PathfindingModule(), nullptr},
      Entry{NetModule(), nullptr},
      Entry{AndroidModule(), nullptr},
      Entry{UIModule(), &lua::BindUI},
      Entry{Skeleton2dModule(), nullptr},
  };
  // The span views the static array, so callers may keep it.
  return entries;
}

void Initialise() {
  static bool done = false;
  if (done) return;
  // Set before the loop, so a nested call from a module's initialise returns at once. Shutdown
  // leaves it set.
  done = true;
  for (const Entry& e : List())
    if (e.module.initialise) e.module.initialise();
}

void Reset() {
  auto list = List();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->module.reset) it->module.reset();
}

void Shutdown() {
  auto list = List();
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->module.shutdown) it->module.shutdown();
}

void BindScripts(lua::LuaState& state) {
  for (const Entry& e : List())
    if (e.bindScripts) e.bindScripts(state);
}

}  // namespace engine::modules
