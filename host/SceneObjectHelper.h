#pragma once
// Lookups on scene objects and templates: the model-path rule, named-node tables, component
// ensuring and the '.'-path child finds.
//
// Model path "Bundle/k1/k2": the bundle file is "Bundle.ab" (case ignored), the template is the
// asset named exactly "Bundle", and each key is looked up in the template's named-node table;
// the object under the last key is the answer. A map path "folder/Chunk/key" uses
// "folder/Chunk" as the bundle name and "Chunk" as the template name. The bundle must have been
// loaded (ABResources::LoadBundle) before.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

class SceneObjectHelper {
public:
  using Keys = std::vector<std::string>;

  // The model-path lookup, with the result taken as T (null when absent or of another type).
  // Failures (template missing, not a scene object, without named-node table) write
  // "abName:<abName>  paths:<first key> ex :<reason> " and give null.
  template <class T>
  static T* Get(const std::string& abName, const Keys& paths) {
    return dynamic_cast<T*>(GetMatching(abName, paths, [](engine::Object* o) { return dynamic_cast<T*>(o) != nullptr; }));
  }

  // Script-facing forms.
  static engine::GameObject* GetObjectInABPaths(const std::string& abName, const Keys& paths);
  template <class T>
  static T* GetObjectInABPaths(const std::string& abName, const Keys& paths) {
    return Get<T>(abName, paths);
  }
  // By the asset's engine type name, for asset types of modules the host does not link.
  static engine::Object* GetOfType(const std::string& abName, const Keys& paths, std::string_view typeName);
  static engine::Object* GetAudioClipInABPaths(const std::string& abName, const Keys& paths);
  static engine::Object* GetMaterialInABPaths(const std::string& abName, const Keys& paths);
  // The sprite atlas named by abName's own "/" segments; `paths` is not used.
  static engine::Object* GetTextureInABPaths(const std::string& abName, const Keys& paths);

  // The object under key in the named-node table on gameObject; null when the key is absent.
  // Throws engine::ScriptError (the cause nested) when there is no object or no table.
  static engine::Object* Get(engine::GameObject* gameObject, const std::string& key);
  static engine::Object* GetTextAsset(engine::GameObject* gameObject, const std::string& key);
  static engine::GameObject* GetGameObject(engine::GameObject* gameObject, const std::string& key);

  // The object's component of the registered type, added when missing. Null for a missing
  // object or an unknown type name.
  static engine::Component* Ensure(engine::GameObject* gameObject, std::string_view componentType);
  template <class T>
  static T* ForceGetComponent(engine::GameObject* gameObject) {
    if (gameObject == nullptr) return nullptr;
    if (T* existing = gameObject->GetComponent<T>()) return existing;
    return gameObject->AddComponent<T>();
  }
  template <class T>
  static T* ForceGetComponent(engine::Transform* transform) {
    return transform == nullptr ? nullptr : ForceGetComponent<T>(transform->gameObject());
  }

  // root itself when named `name`, else the first match in a pre-order walk of its subtree
  // (each child compared before its own subtree). Null when none (or for a null root).
  static engine::Transform* FindFrist(engine::Transform* root, std::string_view name);
  // Splits path at ".": the first segment is found with FindFrist (root when not found); with
  // IsNullParent each further segment (a child name or "/" sub-path) moves down when that child
  // exists and is skipped otherwise. Without IsNullParent the further segments are ignored.
  static engine::Transform* FindChilder(engine::Transform* root, std::string_view path, bool IsNullParent);
  // Destroys every direct child of root at the end of the frame.
  static void ClearChilder(engine::Transform* root);

private:
  template <class Pred>
  static engine::Object* GetMatching(const std::string& abName, const Keys& paths, Pred accept);
  static engine::Object* GetMatchingImpl(const std::string& abName, const Keys& paths,
                                         bool (*accept)(engine::Object*, const void*), const void* ctx);
};

template <class Pred>
engine::Object* SceneObjectHelper::GetMatching(const std::string& abName, const Keys& paths, Pred accept) {
  return GetMatchingImpl(
      abName, paths, [](engine::Object* o, const void* ctx) { return (*static_cast<const Pred*>(ctx))(o); }, &accept);
}
