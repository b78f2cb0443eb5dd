#pragma once
// A baked obstacle layout, an asset of the map bundles: the grid's size and its cells row-major
// (index = row * Width + column). Asset type "ObstacleMap"; its JSON payload is in
// docs/formats.md.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/object.h"

class ObstacleMap : public engine::Object {
public:
  explicit ObstacleMap(std::string name = "ObstacleMap") : engine::Object(std::move(name)) {}
  const char* TypeName() const override { return "ObstacleMap"; }

  engine::Vector2 WidthAndHeight{0.0f, 0.0f};
  engine::Vector3 Center{0.0f};  // kept, never read
  std::vector<std::int32_t> NevMeshdata;

  // WidthAndHeight truncated to integers.
  std::int32_t Width() const { return static_cast<std::int32_t>(WidthAndHeight.x); }
  std::int32_t Height() const { return static_cast<std::int32_t>(WidthAndHeight.y); }

  // Throws engine::AssetLoadError for a payload that breaks the format (named key).
  static std::shared_ptr<ObstacleMap> FromJson(const std::string& name, const std::string& json);
  static void RegisterType();
};
