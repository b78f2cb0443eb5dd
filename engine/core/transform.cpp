/*
 * Implements the transform tree. A node stores only its local position, rotation and scale; world
 * values are computed on demand by recursing through parent_, and world setters convert their
 * input into the parent's space before storing it. Nodes sit in their parent's child list or,
 * without a parent, in their scene's root list, and SetParent moves them between these lists. Code
 * that writes a local value calls NoteChange afterwards.
 */
#include "engine/core/transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/lifecycle.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace engine {
namespace {

// A divisor near zero gives 0 instead of infinity or NaN, so an axis scaled to zero inverts to 0.
float SafeDiv(float a, float b) { return std::fabs(b) < 1e-12f ? 0.0f : a / b; }
Vector3 SafeDiv(const Vector3& a, const Vector3& b) { return {SafeDiv(a.x, b.x), SafeDiv(a.y, b.y), SafeDiv(a.z, b.z)}; }

}  // namespace

// Runs all refusals first, so a rejected call leaves the tree as it was. After that the order is:
// read the world pose, leave the old list, join the new one, update the scene, restore the pose,
// refresh.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  GameObject* go = gameObject();
  if (go == nullptr || go->IsDestroyed()) return;
  // A null parent on an object without a scene is not a no-op: the object is in no root list yet
  // and still has to be added to one.
  if (parent == parent_ && (parent != nullptr || go->scene() != nullptr)) return;
  if (parent != nullptr) {
    if (parent->IsDestroyed() || parent->gameObject() == nullptr || parent->gameObject()->IsDestroyed()) {
      Debug::LogError("SetParent: the new parent of '" + go->name() + "' has been destroyed");
      return;
    }
    // IsChildOf also counts the node itself, so this catches self-parenting as well as
    // descendants. A cycle would make every walk up parent_ endless.
    if (parent->IsChildOf(this)) {
      Debug::LogError("SetParent: '" + parent->gameObject()->name() + "' is '" + go->name() +
                      "' or below it; a parent cannot be its own child");
      return;
    }
  }
  // Must be read before parent_ changes, because these values are computed through the old parent.
  Vector3 worldPos = position();
  Quaternion worldRot = rotation();
  Vector3 worldScale = lossyScale();

  // This reference keeps the object alive between its removal from the old list and its insertion
  // into the new one.
  auto self = std::static_pointer_cast<GameObject>(go->shared_from_this());
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  } else if (Scene* scene = go->scene()) {
    auto& roots = scene->roots_;
    roots.erase(std::remove(roots.begin(), roots.end(), self), roots.end());
  }

  Scene* targetScene;
  if (parent != nullptr) {
    parent_ = parent;
    parent->children_.push_back(self);
    targetScene = parent->gameObject()->scene();
  } else {
    parent_ = nullptr;
    // An object that has no scene yet becomes a root of the active scene.
    targetScene = go->scene() != nullptr ? go->scene() : SceneManager::GetActiveScene();
    targetScene->roots_.push_back(self);
  }
  detail::Lifecycle::SetScene(go, targetScene);
  NoteChange();

  // Without this step the local values stay, so the object moves along with its new parent. Scale
  // is restored by division: world scale 2 under a parent of lossy scale 4 becomes local 0.5. On
  // an axis where the parent's scale is 0, the local scale becomes 0 too.
  if (worldPositionStays) {
    set_position(worldPos);
    set_rotation(worldRot);
    local_scale_ = parent_ != nullptr ? SafeDiv(worldScale, parent_->lossyScale()) : worldScale;
    NoteChange();
  }
  detail::Lifecycle::Refresh(go);
}

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_ != nullptr) t = t->parent_;
  return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) {
    Debug::LogError("Transform child out of bounds: " + std::to_string(index));
    return nullptr;
  }
  return children_[static_cast<std::size_t>(index)]->transform();
}

namespace {
// Returns the live list holding this node, not a copy, so edits through the pointer reorder the
// real tree. Null means the node has neither parent nor scene.
std::vector<std::shared_ptr<GameObject>>* SiblingList(const Transform* t) {
  if (t->parent() != nullptr) return const_cast<std::vector<std::shared_ptr<GameObject>>*>(&t->parent()->children());
  Scene* scene = t->gameObject() ? t->gameObject()->scene() : nullptr;
  return scene ? const_cast<std::vector<std::shared_ptr<GameObject>>*>(&scene->roots()) : nullptr;
}
}  // namespace

// A result of 0 can also mean that the node is in no list.
int Transform::GetSiblingIndex() const {
  auto* list = SiblingList(this);
  if (list == nullptr) return 0;
  for (std::size_t i = 0; i < list->size(); ++i)
    if ((*list)[i].get() == gameObject()) return static_cast<int>(i);
  return 0;
}

void Transform::SetSiblingIndex(int index) {
  auto* list = SiblingList(this);
  if (list == nullptr) return;
  auto it = std::find_if(list->begin(), list->end(), [this](const auto& p) { return p.get() == gameObject(); });
  if (it == list->end()) return;
  // Copied before the erase, since the list may hold the last owning reference.
  auto self = *it;
  list->erase(it);
  // Clamped after the erase, so the index names the final place. In A, B, C, D, moving A to 2
  // gives B, C, A, D; index 9 is clamped to 3, the end.
  index = std::clamp(index, 0, static_cast<int>(list->size()));
  list->insert(list->begin() + index, std::move(self));
}

void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }
// The huge index relies on the clamp in SetSiblingIndex to land on the last place.
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t != nullptr; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

// Descends one level per name, taking the first living child that matches. There is no
// backtracking: if two children are named A and only the second holds B, "A/B" returns null. Empty
// segments are skipped, so "/A//B" equals "A/B", and an empty path returns this node.
Transform* Transform::Find(std::string_view path) const {
  const Transform* current = this;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty()) continue;
    const Transform* next = nullptr;
    for (const auto& child : current->children_) {
      if (!child->IsDestroyed() && child->name() == segment) {
        next = child->transform();
        break;
      }
    }
    if (next == nullptr) return nullptr;
    current = next;
  }
  return const_cast<Transform*>(current);
}

void Transform::set_localRotation(const Quaternion& r) {
  local_rotation_ = math::Normalize(r);
  NoteChange();
}
Vector3 Transform::localEulerAngles() const { return math::EulerAngles(local_rotation_); }
void Transform::set_localEulerAngles(const Vector3& degrees) {
  local_rotation_ = math::Euler(degrees);
  NoteChange();
}

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(local_position_) : local_position_; }

void Transform::set_position(const Vector3& p) {
  local_position_ = parent_ ? parent_->InverseTransformPoint(p) : p;
  NoteChange();
}

Quaternion Transform::rotation() const {
  // Normalised at every level so that rounding errors do not build up along a deep chain.
  return parent_ ? math::Normalize(parent_->rotation() * local_rotation_) : local_rotation_;
}

void Transform::set_rotation(const Quaternion& r) {
  // World rotation is parent times local, so the local one is the parent's inverse times the world
  // rotation, in that order.
  local_rotation_ = parent_ ? math::Normalize(math::Inverse(parent_->rotation()) * r) : math::Normalize(r);
  NoteChange();
}

Vector3 Transform::eulerAngles() const { return math::EulerAngles(rotation()); }
void Transform::set_eulerAngles(const Vector3& degrees) { set_rotation(math::Euler(degrees)); }

// Multiplies scales axis by axis and ignores rotation, so it is only approximate for a rotated
// child of an unevenly scaled parent.
Vector3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * local_scale_ : local_scale_; }

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& r) {
  set_position(p);
  set_rotation(r);
}

Vector3 Transform::forward() const { return rotation() * vec3::forward; }
Vector3 Transform::right() const { return rotation() * vec3::right; }
Vector3 Transform::up() const { return rotation() * vec3::up; }
void Transform::set_forward(const Vector3& f) { set_rotation(math::LookRotation(f)); }

Matrix4x4 Transform::localToWorldMatrix() const {
  Matrix4x4 local = math::TRS(local_position_, local_rotation_, local_scale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Matrix4x4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

Vector3 Transform::TransformPoint(const Vector3& p) const {
  // Scale, then rotate, then move. With local scale 2, no rotation and local position (3,0,0), the
  // point (1,0,0) becomes (5,0,0) in the parent's space.
  Vector3 inParent = local_position_ + local_rotation_ * (local_scale_ * p);
  return parent_ ? parent_->TransformPoint(inParent) : inParent;
}

Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
  // Undoes TransformPoint from the outermost ancestor inwards, then reverses move, rotation and
  // scale here: (5,0,0) goes back through (2,0,0) to (1,0,0).
  Vector3 inParent = parent_ ? parent_->InverseTransformPoint(p) : p;
  return SafeDiv(math::Inverse(local_rotation_) * (inParent - local_position_), local_scale_);
}

// Applies rotation only, so length is kept; TransformVector applies scale as well, and neither
// adds position.
Vector3 Transform::TransformDirection(const Vector3& d) const { return rotation() * d; }
Vector3 Transform::InverseTransformDirection(const Vector3& d) const { return math::Inverse(rotation()) * d; }

Vector3 Transform::TransformVector(const Vector3& v) const {
  Vector3 inParent = local_rotation_ * (local_scale_ * v);
  return parent_ ? parent_->TransformVector(inParent) : inParent;
}

Vector3 Transform::InverseTransformVector(const Vector3& v) const {
  Vector3 inParent = parent_ ? parent_->InverseTransformVector(v) : v;
  return SafeDiv(math::Inverse(local_rotation_) * inParent, local_scale_);
}

void Transform::LookAt(const Vector3& worldPosition, const Vector3& worldUp) {
  Vector3 dir = worldPosition - position();
  // The limit is on the squared length, so a target closer than about 1e-6 gives no usable
  // direction and the rotation is kept.
  if (math::SqrMagnitude(dir) < 1e-12f) return;
  set_rotation(math::LookRotation(dir, worldUp));
}

void Transform::LookAt(const Transform* target, const Vector3& worldUp) {
  if (target != nullptr) LookAt(target->position(), worldUp);
}

void Transform::Translate(const Vector3& translation, Space relativeTo) {
  // Self follows the node's own axes but still measures in world units, because TransformDirection
  // ignores scale.
  set_position(position() + (relativeTo == Space::Self ? TransformDirection(translation) : translation));
}

void Transform::Rotate(const Vector3& eulers, Space relativeTo) {
  Quaternion q = math::Euler(eulers);
  // Multiplying on the right turns about the node's own axes; on the left, as below, about the
  // world's.
  if (relativeTo == Space::Self) set_localRotation(local_rotation_ * q);
  else set_rotation(q * rotation());
}

void Transform::Rotate(const Vector3& axis, float degrees, Space relativeTo) {
  Quaternion q = math::AngleAxis(degrees, axis);
  if (relativeTo == Space::Self) set_localRotation(local_rotation_ * q);
  else set_rotation(q * rotation());
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float degrees) {
  Quaternion q = math::AngleAxis(degrees, axis);
  // Swings the offset from the pivot, then turns the node by the same amount. Half a turn about
  // the up axis through the origin takes (2,0,0) to (-2,0,0).
  set_position(point + q * (position() - point));
  set_rotation(q * rotation());
}

}  // namespace engine
