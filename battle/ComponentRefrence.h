#pragma once
// A node of a model's hierarchy named by a text path of node names joined by "/", from the top
// ancestor down, so that what was recorded on one copy of a model can be found on another; and
// the static '/'-path look-ups (host/SceneObjectHelper has the '.'-path pair). Names compare
// exactly. The look-ups walk the hierarchy on every call and cache nothing.

#include <string>
#include <string_view>

namespace engine {
class Rigidbody;
class Transform;
}  // namespace engine

class ComponentRefrence {
public:
  std::string Path;

  // The names from the top ancestor down to the node, joined by "/"; a node without a parent
  // gives its bare name; null gives "".
  static std::string Object2Path(const engine::Transform* node);
  // root itself when named `name`, else the first node of that name in a pre-order walk of its
  // subtree (a deeper node under an earlier child wins over a later child). Null when none, for
  // a null root and for an empty name.
  static engine::Transform* FindFrist(engine::Transform* root, std::string_view name);
  // The first segment is found with FindFrist anywhere below root (root itself when it names no
  // node); each further segment moves to the first direct child of that name. Null when a
  // further segment names no child, for an empty further segment and for a null root.
  static engine::Transform* FindChilder(engine::Transform* root, std::string_view path);
  static engine::Transform* Path2Object(engine::Transform* root, std::string_view path) {
    return FindChilder(root, path);
  }

  // The rigid body of the node that Path names below root, added to it when it has none. Null
  // (with an error line) when the path names no node.
  engine::Rigidbody* GetRigidbody(engine::Transform* root) const;
};
