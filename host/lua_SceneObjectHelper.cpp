// Script face of SceneObjectHelper: static functions called with a dot.

#include "host/lua_SceneObjectHelper.h"

#include "engine/lua/class_builder.h"
#include "host/SceneObjectHelper.h"

void BindSceneObjectHelper(engine::lua::LuaState& state) {
  using engine::GameObject;
  using engine::Transform;
  using Keys = SceneObjectHelper::Keys;

  engine::lua::ClassBuilder<SceneObjectHelper>(state, "SceneObjectHelper")
      // SceneObjectHelper.GetObjectInABPaths(abName, {key, ...}) -> GameObject or nil
      // The object under the last key of the template's named-node table; the bundle must be
      // loaded. Example: SceneObjectHelper.GetObjectInABPaths("Ragdoll", {"Custom"})
      .Static("GetObjectInABPaths", [](const std::string& abName, const Keys& paths) {
        return SceneObjectHelper::GetObjectInABPaths(abName, paths);
      })
      // SceneObjectHelper.GetAudioClipInABPaths(abName, {key, ...}) -> audio clip or nil
      .Static("GetAudioClipInABPaths", &SceneObjectHelper::GetAudioClipInABPaths)
      // SceneObjectHelper.GetMaterialInABPaths(abName, {key, ...}) -> material or nil
      .Static("GetMaterialInABPaths", &SceneObjectHelper::GetMaterialInABPaths)
      // SceneObjectHelper.GetTextureInABPaths(abName, paths) -> sprite atlas or nil; paths unused.
      .Static("GetTextureInABPaths", [](const std::string& abName, std::optional<Keys> paths) {
        return SceneObjectHelper::GetTextureInABPaths(abName, paths.value_or(Keys{}));
      })
      // SceneObjectHelper.Get(gameObject, key) -> object or nil; a script error when the object
      // has no named-node table.
      .Static("Get", [](GameObject* gameObject, const std::string& key) { return SceneObjectHelper::Get(gameObject, key); })
      // SceneObjectHelper.GetTextAsset(gameObject, key) -> TextAsset or nil
      .Static("GetTextAsset", &SceneObjectHelper::GetTextAsset)
      // SceneObjectHelper.GetGameObject(gameObject, key) -> GameObject or nil
      .Static("GetGameObject", &SceneObjectHelper::GetGameObject)
      // SceneObjectHelper.Ensure(gameObject, "TypeName") -> component or nil
      .Static("Ensure", [](GameObject* gameObject, const std::string& componentType) {
        return SceneObjectHelper::Ensure(gameObject, componentType);
      })
      // SceneObjectHelper.FindFrist(root, name) -> Transform or nil (pre-order, root first)
      .Static("FindFrist", [](Transform* root, const std::string& name) { return SceneObjectHelper::FindFrist(root, name); })
      // SceneObjectHelper.FindChilder(root, "A.B.C", IsNullParent) -> Transform
      .Static("FindChilder", [](Transform* root, const std::string& path, bool isNullParent) {
        return SceneObjectHelper::FindChilder(root, path, isNullParent);
      })
      // SceneObjectHelper.ClearChilder(root): the children go at the end of the frame.
      .Static("ClearChilder", &SceneObjectHelper::ClearChilder)
      .Commit();
}
