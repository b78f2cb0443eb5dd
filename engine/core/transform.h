#pragma once
// Position, rotation and scale of a scene object, relative to its parent, and the ordered
// list of its children. Every scene object has exactly one. Conventions: see math.h
// (left-handed, y up, z forward, Euler Z then X then Y, degrees).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Transform final : public Component {
public:
  Transform() = default;
  const char* TypeName() const override { return "Transform"; }

  // Hierarchy.
  Transform* parent() const { return parent_; }
  // Same as SetParent(parent, true).
  void set_parent(Transform* parent) { SetParent(parent, true); }
  // Moves this object under `parent` (last child), or to the root of its scene for null.
  // worldPositionStays keeps the world position, rotation and (as far as possible) scale;
  // otherwise the local values are kept. Refused with an error line when it would make the
  // object its own ancestor.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform* root() const;
  int childCount() const { return static_cast<int>(children_.size()); }
  // Null (with an error line) for an index out of range.
  Transform* GetChild(int index) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling();
  void SetAsLastSibling();
  bool IsChildOf(const Transform* ancestor) const;  // true for itself too
  // The child named `path`, or a descendant for a "/"-separated path of child names; each
  // segment takes the first child of that name. Inactive children are found too. An empty path
  // gives this transform. Null when missing.
  Transform* Find(std::string_view path) const;

  // Counts every change of any transform's local values or parent, and of any object's layer, in
  // the process: a module that mirrors poses (physics) skips its sync when it has not moved.
  static std::uint64_t ChangeCount() { return change_count_; }
  static void NoteChange() { ++change_count_; }

  // Local values.
  const Vector3& localPosition() const { return local_position_; }
  void set_localPosition(const Vector3& p) {
    local_position_ = p;
    NoteChange();
  }
  const Quaternion& localRotation() const { return local_rotation_; }
  void set_localRotation(const Quaternion& r);
  const Vector3& localScale() const { return local_scale_; }
  void set_localScale(const Vector3& s) {
    local_scale_ = s;
    NoteChange();
  }
  Vector3 localEulerAngles() const;
  void set_localEulerAngles(const Vector3& degrees);

  // World values.
  Vector3 position() const;
  void set_position(const Vector3& p);
  Quaternion rotation() const;
  void set_rotation(const Quaternion& r);
  Vector3 eulerAngles() const;
  void set_eulerAngles(const Vector3& degrees);
  // World scale as the product of the local scales (exact without rotated non-uniform scales).
  Vector3 lossyScale() const;
  void SetPositionAndRotation(const Vector3& p, const Quaternion& r);

  Vector3 forward() const;  // rotation * (0, 0, 1)
  Vector3 right() const;    // rotation * (1, 0, 0)
  Vector3 up() const;       // rotation * (0, 1, 0)
  void set_forward(const Vector3& f);  // LookRotation(f)

  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;
  Vector3 TransformPoint(const Vector3& p) const;
  Vector3 InverseTransformPoint(const Vector3& p) const;
  Vector3 TransformDirection(const Vector3& d) const;        // rotation only
  Vector3 InverseTransformDirection(const Vector3& d) const;
  Vector3 TransformVector(const Vector3& v) const;           // rotation and scale
  Vector3 InverseTransformVector(const Vector3& v) const;

  // Turns forward towards the point, up as close to worldUp as possible.
  void LookAt(const Vector3& worldPosition, const Vector3& worldUp = vec3::up);
  void LookAt(const Transform* target, const Vector3& worldUp = vec3::up);
  void Translate(const Vector3& translation, Space relativeTo = Space::Self);
  void Rotate(const Vector3& eulers, Space relativeTo = Space::Self);
  void Rotate(const Vector3& axis, float degrees, Space relativeTo = Space::Self);
  void RotateAround(const Vector3& point, const Vector3& axis, float degrees);

  // The owning list of children, in order (engine internal).
  const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }

private:
  friend class GameObject;
  friend class SceneManager;
  friend struct detail::Lifecycle;
  Transform* parent_ = nullptr;
  static inline std::uint64_t change_count_ = 0;
  std::vector<std::shared_ptr<GameObject>> children_;
  Vector3 local_position_{0.0f};
  Quaternion local_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
  Vector3 local_scale_{1.0f};
};

}  // namespace engine
