#pragma once
// The node format: JSON trees of scene objects, used by scene files and bundle templates.
//
//   {
//     "name": "GameLoader", "tag": "Untagged", "layer": 0, "active": true,
//     "position": [0, 0, 0],
//     "rotation": [0, 90, 0],            // Euler degrees (Z, X, Y order), or [x, y, z, w]
//     "scale": [1, 1, 1],
//     "components": [ {"type": "GameInit", "enabled": true, "fields": {"strLog": ""}} ],
//     "children": [ { ...node... } ]
//   }
//
// Every member is optional (defaults: "GameObject", "Untagged", 0, true, identity transform, no
// components, no children). "enabled" applies to behaviours. Component records name a registered
// type (component_registry.h); a record of an unknown type is skipped with the warning line
// "Unknown component type '<type>' on '<node path>': skipped". A field value of the wrong shape
// is skipped with "Field '<field>' of '<type>' on '<node path>' could not be read: skipped".
// Field references are written as component_registry.h describes.
//
// A scene file is {"name": "<scene>", "roots": [ node, ... ]}.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/object.h"

namespace engine {

class GameObject;

struct NodeReadOptions {
  // Maps an {"asset": key} reference to an object; unset or returning null leaves it null.
  std::function<std::shared_ptr<Object>(const std::string& key)> resolveAsset;
};

struct NodeWriteOptions {
  // The key under which an object outside the tree is written as {"asset": key}; objects
  // without one are written as null.
  std::function<std::optional<std::string>(const Object& object)> assetKey;
};

// The deepest tree read: the root is level 1. Far above any real scene; a deeper file gives the
// error line "Node format: the tree is deeper than 512 levels at '<path of the last node read>'".
inline constexpr std::size_t kMaxNodeTreeDepth = 512;

// Builds a detached tree (no lifecycle messages yet). A node that is not a JSON object, or a
// member of the wrong type or out of range, gives the error line
// "Node format: <what> at '<node path>'" and null. Read without recursion, in memory linear in
// the input.
std::shared_ptr<GameObject> ReadNodeTree(const nlohmann::json& node, const NodeReadOptions& options = {});
nlohmann::json WriteNodeTree(const GameObject& root, const NodeWriteOptions& options = {});

// The path of `node` below `root` by child names ("" for the root); empty optional when
// node is not in root's tree.
std::optional<std::string> NodePath(const GameObject& root, const GameObject& node);

}  // namespace engine
