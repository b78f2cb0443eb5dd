#pragma once
// The registry of asset types. A bundle's asset table names each asset's type; the registered
// loader of that type turns the payload into an engine object. Modules add their own types
// (ragdolls, materials, audio clips, ...) from their module's initialise step; the built-in
// ones (text, curve, manifest, template) are the assets module's (engine/assets/module.h).

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/assets/bundle_file.h"
#include "engine/core/object.h"

namespace engine {

class AssetBundle;

// What a loader may use: the bundle being read, to resolve references to its other assets
// (and, through AssetBundle::FindLoadedAsset, to assets of loaded bundles).
struct AssetLoadContext {
  AssetBundle* bundle = nullptr;
};

// A payload that does not decode throws AssetLoadError.
class AssetLoadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

using AssetLoader = std::function<std::shared_ptr<Object>(const AssetRecord&, AssetLoadContext&)>;

class AssetTypeRegistry {
public:
  // Replaces an earlier loader of the same type.
  static void Register(const std::string& type, AssetLoader loader);
  static bool Has(const std::string& type);
  // The loaded object, named after the record. An unregistered type loads as a RawAsset with a
  // warning; a payload its loader rejects throws AssetLoadError.
  static std::shared_ptr<Object> Load(const AssetRecord& record, AssetLoadContext& context);

private:
  static std::map<std::string, AssetLoader>& Loaders();
};

// An asset of a type no module registered: its bytes, kept for whoever knows the type.
class RawAsset : public Object {
public:
  RawAsset(std::string name, std::string type, Bytes bytes)
      : Object(std::move(name)), type_(std::move(type)), bytes_(std::move(bytes)) {}
  const char* TypeName() const override { return "Object"; }
  const std::string& assetType() const { return type_; }
  const Bytes& bytes() const { return bytes_; }

private:
  std::string type_;
  Bytes bytes_;
};

// Text content of a bundle: configuration, scripts, JSON.
class TextAsset : public Object {
public:
  TextAsset(std::string name, std::string text) : Object(std::move(name)), text_(std::move(text)) {}
  const char* TypeName() const override { return "TextAsset"; }
  const std::string& text() const { return text_; }
  Bytes bytes() const { return Bytes(text_.begin(), text_.end()); }

private:
  std::string text_;
};

// The built-in types, registered by the assets module.
void RegisterTextAssetType();
void RegisterManifestAssetType();
void RegisterCurveAssetType();

}  // namespace engine
