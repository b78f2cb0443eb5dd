#include "engine/assets/lua_assets.h"

#include <string>

#include "engine/assets/asset_types.h"
#include "engine/lua/class_builder.h"

namespace engine::lua {

void BindAssets(LuaState& state) {
  ClassBuilder<TextAsset>(state, "TextAsset")
      .Base<Object>()
      // asset.text -> the whole text of a text asset ("GlobalProto", "Version", JSON tables).
      .Property("text", [](const TextAsset& a) { return a.text(); })
      .Commit();
}

}  // namespace engine::lua
