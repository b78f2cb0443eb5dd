/*
 * Turns a JSON payload into an ObstacleMap, refusing malformed data with an AssetLoadError that
 * names the asset. RegisterType hands the asset registry a loader that passes the record's bytes
 * to FromJson. There the whole document is checked for depth and form before the single fields are
 * read.
 */
#include "battle/ObstacleMap.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "engine/assets/asset_types.h"
#include "engine/core/json_depth.h"

namespace {

using Json = nlohmann::json;

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  throw engine::AssetLoadError("ObstacleMap " + name + ": " + why);
}

float Number(const std::string& name, const Json& v, const char* key) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) Refuse(name, std::string(key) + " must hold finite numbers");
  return v.get<float>();
}

}  // namespace

std::shared_ptr<ObstacleMap> ObstacleMap::FromJson(const std::string& name, const std::string& json) {
  std::string why;
  // Runs before the parser, so a payload nested too deeply is refused unparsed.
  if (!engine::JsonWithinDepth(json, engine::kMaxJsonDepth, &why)) Refuse(name, why);
  // With exceptions off, broken text gives a discarded value, which is no object and so falls to
  // the next check.
  const Json doc = Json::parse(json, nullptr, false);
  if (!doc.is_object()) Refuse(name, "the payload is not a JSON object");
  auto map = std::make_shared<ObstacleMap>(name);
  // Each of the three keys may be absent; its field then keeps the value the new map was made
  // with.
  if (doc.contains("WidthAndHeight")) {
    const Json& wh = doc["WidthAndHeight"];
    if (!wh.is_array() || wh.size() != 2) Refuse(name, "WidthAndHeight must be two numbers");
    map->WidthAndHeight = {Number(name, wh[0], "WidthAndHeight"), Number(name, wh[1], "WidthAndHeight")};
    // Sizes are truncated to 32-bit integers: anything outside that range has no meaning.
    for (float v : {map->WidthAndHeight.x, map->WidthAndHeight.y})
      if (v < 0.0f || v > 65536.0f) Refuse(name, "WidthAndHeight must lie in 0-65536");
  }
  if (doc.contains("Center")) {
    const Json& c = doc["Center"];
    if (!c.is_array() || c.size() != 3) Refuse(name, "Center must be three numbers");
    map->Center = {Number(name, c[0], "Center"), Number(name, c[1], "Center"), Number(name, c[2], "Center")};
  }
  if (doc.contains("NevMeshdata")) {
    const Json& cells = doc["NevMeshdata"];
    if (!cells.is_array()) Refuse(name, "NevMeshdata must be an array of integers");
    map->NevMeshdata.reserve(cells.size());
    for (const Json& v : cells) {
      if (!v.is_number_integer()) Refuse(name, "NevMeshdata must be an array of integers");
      // Read at 64 bits so the range is tested before narrowing: 3000000000 is refused, not
      // wrapped to a negative number.
      const auto i = v.get<std::int64_t>();
      if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
        Refuse(name, "NevMeshdata holds a value outside 32 bits");
      map->NevMeshdata.push_back(static_cast<std::int32_t>(i));
    }
  }
  return map;
}

void ObstacleMap::RegisterType() {
  engine::AssetTypeRegistry::Register("ObstacleMap", [](const engine::AssetRecord& r, engine::AssetLoadContext&) {
    // The registry deals in the base type, hence the cast; the payload is copied into a string as
    // text.
    return std::static_pointer_cast<engine::Object>(FromJson(r.name, std::string(r.payload.begin(), r.payload.end())));
  });
}
