/*
 * Turns model paths into bundle names and templates, and supplies the rename and number check that
 * entities use.
 */
#include "combatants/EntityModel.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/script_error.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

namespace EntityModel {

std::string BundleFileName(const std::string& path) {
  return AssetBundleHelper::StringToAB(StringHelper::GetSplitAB(path));
}

engine::GameObject* LoadTemplate(const std::string& path) {
  const std::string bundle = StringHelper::GetSplitAB(path);
  if (bundle.empty()) return nullptr;
  // Must precede the lookup, which searches this bundle. The load takes the name with its ending,
  // the lookup without it.
  ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(bundle));
  return SceneObjectHelper::GetObjectInABPaths(bundle, StringHelper::StringToSplit(path));
}

void RenameForId(engine::GameObject* object, std::int32_t id) {
  if (object == nullptr) return;
  static const std::string kClone = "(Clone)";
  std::string name = object->name();
  const std::size_t at = name.find(kClone);
  if (at == std::string::npos) return;
  // "Coin(Clone)" with id 7 becomes "Coin(7)". A later call finds no "(Clone)", so the first id
  // stays in the name.
  name.replace(at, kClone.size(), "(" + std::to_string(id) + ")");
  object->set_name(std::move(name));
}

void RequireFinite(const char* operation, const char* what, std::initializer_list<float> values) {
  // Throws at the first bad value, so callers check before changing anything.
  for (float v : values)
    if (!std::isfinite(v)) throw engine::ScriptError(std::string(operation) + ": " + what + " is not finite");
}

}  // namespace EntityModel
