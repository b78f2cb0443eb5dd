#pragma once
// A material as a property bag (nothing is drawn): a shader name and float, colour and texture
// name properties. Asset type "Material":
//   {"shader": "Custom/Character", "floats": {"_Alpha": 1}, "colors": {"_Color": [1, 1, 1, 1]},
//    "textures": {"_MainTex": "hero_diffuse"}}

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Material : public Object {
public:
  Material() = default;
  explicit Material(std::string name, std::string shader = {}) : Object(std::move(name)), shader_(std::move(shader)) {}
  const char* TypeName() const override { return "Material"; }

  // A copy of every property, named "<name> (Instance)".
  static std::shared_ptr<Material> CreateInstance(const Material& source);

  const std::string& shader() const { return shader_; }

  bool HasProperty(std::string_view name) const;
  // Getters answer 0, (0, 0, 0, 0) and "" for a property that is not there.
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  void SetColor(std::string_view name, const Vector4& value);
  Vector4 GetColor(std::string_view name) const;
  void SetTexture(std::string_view name, std::string textureName);
  std::string GetTexture(std::string_view name) const;

  const std::map<std::string, float, std::less<>>& floats() const { return floats_; }
  bool HasColor(std::string_view name) const { return colors_.find(name) != colors_.end(); }

private:
  std::string shader_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Vector4, std::less<>> colors_;
  std::map<std::string, std::string, std::less<>> textures_;
};

void RegisterMaterialAssetType();

}  // namespace engine
