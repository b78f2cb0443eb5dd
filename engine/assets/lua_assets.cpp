#include "engine/assets/lua_assets.h"

#include <string>

#include "engine/assets/asset_types.h"
#include "engine/lua/class_builder.h"

namespace engine::lua {

void BindAssets(LuaState& state) {
  ClassBuilder<TextAsset>(state, "TextAsset")
      .Base<Object>()
      .Property("text", [](const TextAsset& a) { return a.text(); })
      .Commit();
}

}  // namespace engine::lua
