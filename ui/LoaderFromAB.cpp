/*
 * Resolves the addresses of the toolkit's image and 3D loaders against resource bundles. Both
 * routes split off the bundle name, check it, load the bundle and look up the asset. An image ends
 * as a texture cached in UIManager and reported through the success or failure call; a model ends
 * as a posed instance handed to the loader's wrapper. RegisterUILoaders hooks both classes into
 * the toolkit's factory.
 */
#include "ui/LoaderFromAB.h"

#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/ui/ui_assets.h"
#include "host/KVResource.h"
#include "host/PathHelper.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "ui/UIManager.h"

using engine::Debug;

namespace {

// The bundle named by the address's first segment, when it is a name inside the bundle folder.
bool CheckBundle(const char* op, const std::string& url, const std::string& bundle) {
  // The empty test catches an address such as "/icon", whose first segment is "". Backslashes are
  // refused separately from the plain-name check.
  if (!bundle.empty() && engine::IsPlainRelativeName(bundle) && bundle.find('\\') == std::string::npos) return true;
  Debug::LogError(std::string(op) + ": refused loader address \"" + url + "\": the bundle name leaves the bundle folder");
  return false;
}

}  // namespace

void LoaderFromAB::LoadExternal() {
  const std::string& address = url();
  const std::size_t slash = address.find('/');
  // The split is at the first slash, so "hall/icons/gold" means bundle "hall" and sprite
  // "icons/gold". "hall/" is refused because nothing follows the slash.
  if (slash == std::string::npos || slash + 1 >= address.size()) {
    Debug::LogError("LoaderFromAB: address \"" + address + "\" is not <bundle>/<sprite>");
    OnExternalLoadFailed();
    return;
  }
  const std::string bundle = address.substr(0, slash);
  const std::string spriteName = address.substr(slash + 1);
  if (!CheckBundle("LoaderFromAB", address, bundle)) {
    OnExternalLoadFailed();
    return;
  }
  ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(bundle));
  auto* atlas = SceneObjectHelper::Get<engine::ui::SpriteAtlas>(bundle, {bundle});
  std::shared_ptr<engine::ui::Sprite> sprite = atlas != nullptr ? atlas->GetSprite(spriteName) : nullptr;
  if (!sprite) {
    OnExternalLoadFailed();
    return;
  }
  // Keyed by bundle and sprite: same-named sprites of two bundles are different images.
  const std::string key = bundle + "/" + spriteName;
  auto& cache = UIManager::GetInstance()->_textureDict;
  // The lookup creates an empty slot for a new key, and the reference lets the block below fill it
  // in place; later requests for the key reuse that texture.
  std::shared_ptr<engine::ui::UITexture>& texture = cache[key];
  if (!texture) {
    const engine::ui::Rect r = sprite->textureRect();
    const float textureHeight = static_cast<float>(sprite->texture()->height());
    // Turns the rectangle's y from bottom-based to top-based: in a texture 256 high, y 10 with
    // height 50 becomes 256 - 10 - 50 = 196.
    texture = std::make_shared<engine::ui::UITexture>(sprite->texture(),
                                                       engine::ui::Rect{r.x, textureHeight - r.y - r.height, r.width, r.height});
  }
  OnExternalLoadSuccess(texture);
}

void LoaderFromAB3D::LoadExternal() {
  const std::string& address = url();
  const std::string bundle = StringHelper::GetSplitAB(address);
  if (!CheckBundle("LoaderFromAB3D", address, bundle)) return;
  ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(bundle));
  engine::GameObject* prefab = SceneObjectHelper::GetObjectInABPaths(bundle, StringHelper::StringToSplit(address));
  if (prefab == nullptr) return;
  engine::ui::GoWrapper* w = wrapper();
  // Tested before instantiating, so an occupied wrapper keeps its target and no stray instance is
  // left in the scene.
  if (w == nullptr || w->wrapTarget() != nullptr) return;
  engine::GameObject* go = engine::Instantiate(prefab);
  engine::Transform* t = go->transform();
  t->set_localPosition(engine::Vector3(0.0f, 0.0f, 1000.0f));
  t->set_localEulerAngles(engine::Vector3(0.0f, 180.0f, 0.0f));
  t->set_localScale(engine::Vector3(100.0f, 100.0f, 100.0f));
  const std::size_t last = address.rfind('/');
  // The instance takes the last segment of the address: "hall/hero/knight" is named "knight".
  go->set_name(last == std::string::npos ? address : address.substr(last + 1));
  w->SetWrapTarget(go, true);
}

void RegisterUILoaders() {
  // Editor packages below the data folder; built-in ones from the built-in resources bundle.
  engine::ui::UIConfig::assetsFolder = [] { return PathHelper::DataPath(); };
  engine::ui::UIConfig::resourceLoader = [](const std::string& path) { return LoadBuiltinResource(path); };
  engine::ui::UIConfig::resourceOrigin = "builtin_resources.ab";
  engine::ui::UIObjectFactory::SetLoaderExtension([] { return std::make_shared<LoaderFromAB>(); });
  engine::ui::UIObjectFactory::SetLoader3DExtension([] { return std::make_shared<LoaderFromAB3D>(); });
}
