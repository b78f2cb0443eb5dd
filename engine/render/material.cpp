/*
 * Keeps named float, colour and texture-name values for a material and builds materials from JSON
 * asset payloads. The three kinds live in separate ordered maps, so one name may exist in more
 * than one of them. Loading goes through the same setters that callers use, and anything malformed
 * throws AssetLoadError before the material is returned, so a caller never receives a half-filled
 * one.
 */
#include "engine/render/material.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"

namespace engine {

// The maps are copied by value, so setting a property on the instance leaves the source as it was.
std::shared_ptr<Material> Material::CreateInstance(const Material& source) {
  auto m = std::make_shared<Material>(source.name() + " (Instance)", source.shader_);
  m->floats_ = source.floats_;
  m->colors_ = source.colors_;
  m->textures_ = source.textures_;
  return m;
}

bool Material::HasProperty(std::string_view name) const {
  return floats_.find(name) != floats_.end() || colors_.find(name) != colors_.end() ||
         textures_.find(name) != textures_.end();
}

void Material::SetFloat(std::string_view name, float value) {
  // The map's transparent comparison lets a string_view be looked up directly; a key string is
  // built only when the property is new.
  auto it = floats_.find(name);
  if (it == floats_.end()) floats_.emplace(std::string(name), value);
  else it->second = value;
}

// A stored 0 and a missing property give the same answer; HasProperty tells them apart.
float Material::GetFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

void Material::SetColor(std::string_view name, const Vector4& value) {
  auto it = colors_.find(name);
  if (it == colors_.end()) colors_.emplace(std::string(name), value);
  else it->second = value;
}

Vector4 Material::GetColor(std::string_view name) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? Vector4(0.0f) : it->second;
}

void Material::SetTexture(std::string_view name, std::string textureName) {
  auto it = textures_.find(name);
  if (it == textures_.end()) textures_.emplace(std::string(name), std::move(textureName));
  else it->second = std::move(textureName);
}

std::string Material::GetTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? std::string() : it->second;
}

void RegisterMaterialAssetType() {
  using Json = nlohmann::json;
  AssetTypeRegistry::Register("Material", [](const AssetRecord& r, AssetLoadContext&) -> std::shared_ptr<Object> {
    // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
    // so fails the next test.
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (!doc.is_object()) throw AssetLoadError("material " + r.name + " is not a JSON object");
    auto m = std::make_shared<Material>(r.name, doc.contains("shader") && doc["shader"].is_string()
                                                    ? doc["shader"].get<std::string>()
                                                    : std::string());
    auto section = [&](const char* key) {
      // Tested first because operator[] on a non-const document would insert a null under a
      // missing key.
      if (!doc.contains(key)) return Json::object();
      if (!doc[key].is_object()) throw AssetLoadError("material " + r.name + ": \"" + key + "\" is not an object");
      return doc[key];
    };
    // Held in a named local because items() refers to the object it walks, and a temporary would
    // be gone before the loop ran.
    const Json floats = section("floats");
    for (const auto& [k, v] : floats.items()) {
      if (!v.is_number() || !std::isfinite(v.get<double>())) throw AssetLoadError("material " + r.name + ": float " + k + " is not a number");
      m->SetFloat(k, v.get<float>());
    }
    const Json colors = section("colors");
    for (const auto& [k, v] : colors.items()) {
      if (!v.is_array() || v.size() != 4) throw AssetLoadError("material " + r.name + ": colour " + k + " is not 4 numbers");
      Vector4 c(0.0f);
      for (std::size_t i = 0; i < 4; ++i) {
        if (!v[i].is_number()) throw AssetLoadError("material " + r.name + ": colour " + k + " is not 4 numbers");
        c[static_cast<int>(i)] = v[i].get<float>();
      }
      m->SetColor(k, c);
    }
    const Json textures = section("textures");
    for (const auto& [k, v] : textures.items()) {
      if (!v.is_string()) throw AssetLoadError("material " + r.name + ": texture " + k + " is not a name");
      m->SetTexture(k, v.get<std::string>());
    }
    return m;
  });
}

}  // namespace engine
