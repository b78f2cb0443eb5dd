/*
 * Handles ragdoll settings in two stages: FromJson turns the payload into plain records once, and
 * Launch writes those records onto the nodes of one model each time it falls. Reading goes through
 * Reader, which leaves a field at its default when its key is absent and throws when the value has
 * the wrong form. Export then finds the node by path, gets or adds the component and copies the
 * fields over. Launch and Rest are const and remember nothing about a root, so pairing the two
 * calls is up to the caller.
 */
#include "combatants/RagdollAsset.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "battle/ComponentRefrence.h"
#include "engine/animation/animator.h"
#include "engine/assets/asset_types.h"
#include "engine/core/log.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/colliders.h"
#include "engine/physics/rigidbody.h"

using engine::Transform;
using engine::Vector3;
using Json = nlohmann::json;

// The path is resolved on every call and the node is not cached in the record, since the next call
// may bring another model's root.
engine::GameObject* ComponentBase::Node(Transform* root) const {
  Transform* node = ComponentRefrence::FindChilder(root, Path);
  if (node == nullptr) {
    engine::Debug::LogError("RagdollAsset: no node at \"" + Path + "\" below '" +
                            (root != nullptr ? root->gameObject()->name() : std::string("null")) + "'");
    return nullptr;
  }
  return node->gameObject();
}

void BoxColliderRagdoll::Export(Transform* root) const {
  // This is the GetComponent of ComponentBase, which adds a missing collider, so a node without
  // one is no reason for the early return; a path that names no node is.
  auto* c = GetComponent<engine::BoxCollider>(root);
  if (c == nullptr) return;
  c->set_center(center);
  c->set_size(size);
  c->set_isTrigger(isTrigger);
  c->set_enabled(enabled);
}

void CapsuleColliderRagdoll::Export(Transform* root) const {
  auto* c = GetComponent<engine::CapsuleCollider>(root);
  if (c == nullptr) return;
  c->set_center(center);
  c->set_direction(direction);
  c->set_height(height);
  c->set_isTrigger(isTrigger);
  c->set_radius(radius);
}

void SphereColliderRagdoll::Export(Transform* root) const {
  auto* c = GetComponent<engine::SphereCollider>(root);
  if (c == nullptr) return;
  c->set_center(center);
  c->set_radius(radius);
  c->set_isTrigger(isTrigger);
}

void RigidbodyRagdoll::Export(Transform* root) const {
  auto* rb = GetComponent<engine::Rigidbody>(root);
  if (rb == nullptr) return;
  // The recorded pose and velocities are the model's: turned and placed by the root.
  rb->set_angularDrag(angularDrag);
  // A velocity is a direction, so it is turned with the root but not shifted by the root's
  // position.
  rb->set_angularVelocity(root->TransformDirection(angularVelocity));
  rb->set_centerOfMass(centerOfMass);
  // The cast has no check of its own; FromJson admits only 0 to 3 here and 0 to 2 for
  // interpolation. A record filled in by other code must keep to the same ranges.
  rb->set_collisionDetectionMode(static_cast<engine::CollisionDetectionMode>(collisionDetectionMode));
  rb->set_constraints(constraints);
  rb->set_detectCollisions(detectCollisions);
  rb->set_drag(drag);
  rb->set_freezeRotation(freezeRotation);
  rb->set_inertiaTensorRotation(inertiaTensorRotation);
  rb->set_interpolation(static_cast<engine::RigidbodyInterpolation>(interpolation));
  rb->set_isKinematic(isKinematic);
  rb->set_mass(mass);
  rb->set_maxAngularVelocity(maxAngularVelocity);
  rb->set_maxDepenetrationVelocity(maxDepenetrationVelocity);
  // A position is a point, so the root's placement counts: with an unturned, unscaled root at (10,
  // 0, 0), a recorded (0, 1, 0) becomes (10, 1, 0), while a velocity of (0, 1, 0) stays as it is.
  rb->set_position(root->TransformPoint(position));
  // The order matters: the recorded rotation applies first, within the model, and the root's
  // rotation turns the result into the world.
  rb->set_rotation(root->rotation() * rotation);
  rb->set_sleepThreshold(sleepThreshold);
  rb->set_solverIterations(solverIterations);
  rb->set_solverVelocityIterations(solverVelocityIterations);
  rb->set_useGravity(useGravity);
  rb->set_velocity(root->TransformDirection(velocity));
}

void CharacterRagdoll::Export(Transform* root) const {
  auto* j = GetComponent<engine::CharacterJoint>(root);
  if (j == nullptr) return;
  j->set_enableProjection(enableProjection);
  j->set_highTwistLimit(highTwistLimit.ToEngine());
  j->set_lowTwistLimit(lowTwistLimit.ToEngine());
  j->set_projectionAngle(projectionAngle);
  j->set_projectionDistance(projectionDistance);
  j->set_swing1Limit(swing1Limit.ToEngine());
  j->set_swing2Limit(swing2Limit.ToEngine());
  j->set_swingAxis(swingAxis);
  j->set_swingLimitSpring(swingLimitSpring.ToEngine());
  j->set_twistLimitSpring(twistLimitSpring.ToEngine());
  j->set_anchor(anchor);
  j->set_autoConfigureConnectedAnchor(autoConfigureConnectedAnchor);
  j->set_axis(axis);
  j->set_breakForce(breakForce);
  j->set_breakTorque(breakTorque);
  j->set_connectedAnchor(connectedAnchor);
  // A temporary reference is used only to resolve the path. The path starts at the model's root,
  // not at the node that carries the joint.
  ComponentRefrence connected;
  connected.Path = connectedBody;
  j->set_connectedBody(connected.GetRigidbody(root));
  j->set_connectedMassScale(connectedMassScale);
  j->set_enableCollision(enableCollision);
  j->set_enablePreprocessing(enablePreprocessing);
  j->set_enableProjection(enableProjection);
  j->set_massScale(massScale);
}

namespace {

// The root's own behaviours: every enabled-flag component but its colliders (the character
// controller is switched on its own).
std::vector<engine::Behaviour*> RootBehaviours(engine::GameObject* go) {
  // Without the collider filter, Launch would switch off colliders on the root, and Rest would
  // switch on one whose box record had set enabled to false.
  std::vector<engine::Behaviour*> out;
  for (engine::Behaviour* b : go->GetComponents<engine::Behaviour>())
    if (dynamic_cast<engine::Collider*>(b) == nullptr) out.push_back(b);
  return out;
}

// The flag is the active state to set, not the hidden state: Launch passes false to hide the nodes
// and Rest passes true to show them.
void SetHidden(Transform* root, const std::vector<std::string>& paths, bool active) {
  for (const std::string& path : paths) {
    Transform* node = ComponentRefrence::Path2Object(root, path);
    if (node == nullptr) {
      // A path that finds nothing costs only its own entry; the remaining nodes are still
      // switched.
      engine::Debug::LogWarning("RagdollAsset: DisableObjects names no node at \"" + path + "\"");
      continue;
    }
    node->gameObject()->SetActive(active);
  }
}

}  // namespace

void RagdollAsset::Launch(Transform* root) const {
  if (root == nullptr) return;
  engine::GameObject* go = root->gameObject();
  // Scripts and other behaviours on the root stop before the physics components are written. Only
  // the root's own components are touched here, not those of its children.
  for (engine::Behaviour* b : RootBehaviours(go)) b->set_enabled(false);
  if (auto* cc = go->GetComponent<engine::CharacterController>()) cc->set_enabled(false);
  SetHidden(root, DisableObjects, false);
  // Launching the same root again reuses the components found on the nodes instead of stacking new
  // ones. For the same reason, two records of one kind that name the same node write to one
  // component, and the later record wins.
  for (const auto& r : mBoxColliders) r.Export(root);
  for (const auto& r : mRigidbodys) r.Export(root);
  for (const auto& r : mCapsuleColliders) r.Export(root);
  // Joints come after the rigid bodies because each joint looks up the body it connects to by
  // path, and that body may have been added only by the rigid body pass.
  for (const auto& r : mCharacterJoints) r.Export(root);
  for (const auto& r : mSphereColliders) r.Export(root);
}

void RagdollAsset::Rest(Transform* root) const {
  if (root == nullptr) return;
  engine::GameObject* go = root->gameObject();
  // Launch does not record which behaviours were on, so this enables them all, including one that
  // was already off before the launch.
  for (engine::Behaviour* b : RootBehaviours(go)) b->set_enabled(true);
  if (auto* cc = go->GetComponent<engine::CharacterController>()) cc->set_enabled(true);
  if (auto* animator = go->GetComponent<engine::Animator>()) animator->set_enabled(true);
  SetHidden(root, DisableObjects, true);
}

// ---- the payload ----

namespace {

// Typed access to the payload. The readers share one contract: an absent key leaves the output
// untouched, which keeps the record's default, and a present key with an unsuitable value ends the
// load through Fail. An explicit null counts as present and is refused.
class Reader {
public:
  explicit Reader(std::string where) : where_(std::move(where)) {}

  // Never returns, so the readers can go on after a failed check as if the value were good. For an
  // asset named hero the text reads: ragdoll hero: "mass" is not a finite number.
  [[noreturn]] void Fail(const std::string& key, const std::string& what) const {
    throw engine::AssetLoadError("ragdoll " + where_ + ": \"" + key + "\" " + what);
  }
  void Float(const Json& o, const char* key, float& out) const {
    if (!o.contains(key)) return;
    const Json& v = o[key];
    if (!v.is_number() || !std::isfinite(v.get<double>())) Fail(key, "is not a finite number");
    out = v.get<float>();
  }
  void Int(const Json& o, const char* key, int& out) const {
    if (!o.contains(key)) return;
    const Json& v = o[key];
    // The range is tested in 64 bits before narrowing, so 2147483648 is refused instead of
    // wrapping to a negative number. A value written as 3.0 is a floating-point number in JSON and
    // is refused too.
    if (!v.is_number_integer() || v.get<long long>() < INT32_MIN || v.get<long long>() > INT32_MAX)
      Fail(key, "is not a 32-bit integer");
    out = v.get<int>();
  }
  void Bool(const Json& o, const char* key, bool& out) const {
    if (!o.contains(key)) return;
    // Numbers are not converted, so 0 and 1 are refused.
    if (!o[key].is_boolean()) Fail(key, "is not true or false");
    out = o[key].get<bool>();
  }
  void Text(const Json& o, const char* key, std::string& out) const {
    if (!o.contains(key)) return;
    const Json& v = o[key];
    // A reference record ({"Path": ...}) or its path alone.
    if (v.is_object() && v.contains("Path") && v["Path"].is_string())
      out = v["Path"].get<std::string>();
    else if (v.is_string())
      out = v.get<std::string>();
    else
      Fail(key, "is not a text");
  }
  template <int N>
  void Floats(const Json& o, const char* key, float* out) const {
    if (!o.contains(key)) return;
    const Json& v = o[key];
    // The length must match exactly; a shorter list is not padded and a longer one is not cut.
    if (!v.is_array() || v.size() != N) Fail(key, "is not " + std::to_string(N) + " numbers");
    for (int i = 0; i < N; ++i) {
      if (!v[i].is_number() || !std::isfinite(v[i].get<double>())) Fail(key, "has an item that is not a finite number");
      // Items ahead of a bad one are already written when Fail throws. That does no harm because
      // the exception abandons the whole asset.
      out[i] = v[i].get<float>();
    }
  }
  // Writes through the address of x, which needs Vector3 to hold x, y and z as three adjacent
  // floats.
  void Vec(const Json& o, const char* key, Vector3& out) const { Floats<3>(o, key, &out.x); }
  void Rotation(const Json& o, const char* key, engine::Quaternion& out) const {
    if (!o.contains(key)) return;
    float q[4] = {0, 0, 0, 1};
    Floats<4>(o, key, q);  // x, y, z, w
    // The payload has w last but the constructor takes it first: [0, 0, 0, 1] becomes (1, 0, 0,
    // 0), the identity.
    engine::Quaternion r(q[3], q[0], q[1], q[2]);
    // The dot product is the squared length, so the bound refuses lengths below about 0.000001,
    // which could not be normalized meaningfully.
    if (engine::math::Dot(r, r) < 1e-12f) Fail(key, "is not a rotation (zero length)");
    // Other lengths are accepted and scaled to 1; [0, 0, 0, 2] loads as the identity.
    out = engine::math::Normalize(r);
  }
  // Members left out of the nested object keep their defaults. An error inside it names the inner
  // key, such as "limit", and not the joint field that holds it.
  void Limit(const Json& o, const char* key, Ragdoll::SoftJointLimit& out) const {
    if (!o.contains(key)) return;
    const Json& v = o[key];
    if (!v.is_object()) Fail(key, "is not an object");
    Float(v, "limit", out.limit);
    Float(v, "bounciness", out.bounciness);
    Float(v, "contactDistance", out.contactDistance);
    Float(v, "bouncyness", out.bouncyness);
  }
  void Spring(const Json& o, const char* key, Ragdoll::SoftJointLimitSpring& out) const {
    if (!o.contains(key)) return;
    const Json& v = o[key];
    if (!v.is_object()) Fail(key, "is not an object");
    Float(v, "spring", out.spring);
    Float(v, "damper", out.damper);
  }
  // Reads a list of records of type R. The callback gets the JSON item and a record whose Path is
  // already filled in, and reads the fields that belong to that type.
  template <class R, class F>
  void List(const Json& doc, const char* key, std::vector<R>& out, F&& fields) const {
    if (!doc.contains(key)) return;
    const Json& list = doc[key];
    if (!list.is_array()) Fail(key, "is not a list");
    for (const Json& item : list) {
      if (!item.is_object()) Fail(key, "has an item that is not an object");
      // A fresh record for every item, so a value set by one item cannot leak into the next that
      // leaves it out.
      R r;
      Text(item, "Path", r.Path);
      fields(item, r);
      // Reached only when the callback accepted the item, and the order of the payload is kept,
      // which decides the order of the exports.
      out.push_back(std::move(r));
    }
  }

private:
  std::string where_;
};

}  // namespace

// Keys that are not asked for are ignored, so a misspelt field name raises no error and shows up
// only as a default value. A throw partway discards the asset built so far, so the caller gets a
// complete one or none.
std::shared_ptr<RagdollAsset> RagdollAsset::FromJson(const std::string& name, const std::string& json) {
  // The last argument turns parse exceptions off; broken text gives a discarded value instead,
  // which the check below reports as an AssetLoadError like the other format errors.
  const Json doc = Json::parse(json, nullptr, false);
  const Reader in(name);
  if (doc.is_discarded() || !doc.is_object()) throw engine::AssetLoadError("ragdoll " + name + ": not a JSON object");
  auto a = std::make_shared<RagdollAsset>(name);
  in.List(doc, "mRigidbodys", a->mRigidbodys, [&](const Json& o, RigidbodyRagdoll& r) {
    in.Float(o, "angularDrag", r.angularDrag);
    in.Vec(o, "angularVelocity", r.angularVelocity);
    in.Vec(o, "centerOfMass", r.centerOfMass);
    in.Int(o, "collisionDetectionMode", r.collisionDetectionMode);
    in.Int(o, "constraints", r.constraints);
    in.Bool(o, "detectCollisions", r.detectCollisions);
    in.Float(o, "drag", r.drag);
    in.Bool(o, "freezeRotation", r.freezeRotation);
    in.Vec(o, "inertiaTensor", r.inertiaTensor);
    in.Rotation(o, "inertiaTensorRotation", r.inertiaTensorRotation);
    in.Int(o, "interpolation", r.interpolation);
    in.Bool(o, "isKinematic", r.isKinematic);
    in.Float(o, "mass", r.mass);
    in.Float(o, "maxAngularVelocity", r.maxAngularVelocity);
    in.Float(o, "maxDepenetrationVelocity", r.maxDepenetrationVelocity);
    in.Vec(o, "position", r.position);
    in.Rotation(o, "rotation", r.rotation);
    in.Float(o, "sleepThreshold", r.sleepThreshold);
    in.Int(o, "solverIterations", r.solverIterations);
    in.Int(o, "solverVelocityIterations", r.solverVelocityIterations);
    in.Bool(o, "useGravity", r.useGravity);
    in.Vec(o, "velocity", r.velocity);
    // Checked at load because Export casts the number straight to the engine's enumeration. The
    // default 0 passes when the key is absent.
    if (r.collisionDetectionMode < 0 || r.collisionDetectionMode > 3)
      in.Fail("collisionDetectionMode", "is not 0-3");
    if (r.interpolation < 0 || r.interpolation > 2) in.Fail("interpolation", "is not 0-2");
  });
  in.List(doc, "mCharacterJoints", a->mCharacterJoints, [&](const Json& o, CharacterRagdoll& r) {
    in.Vec(o, "anchor", r.anchor);
    in.Bool(o, "autoConfigureConnectedAnchor", r.autoConfigureConnectedAnchor);
    in.Vec(o, "axis", r.axis);
    // The default is infinity, which JSON cannot express as a number, so a joint that never breaks
    // is written by leaving out this key, and likewise breakTorque.
    in.Float(o, "breakForce", r.breakForce);
    in.Float(o, "breakTorque", r.breakTorque);
    in.Vec(o, "connectedAnchor", r.connectedAnchor);
    // Accepts a bare path or an object with "Path". It stays text until Export resolves it against
    // a particular model.
    in.Text(o, "connectedBody", r.connectedBody);
    in.Float(o, "connectedMassScale", r.connectedMassScale);
    in.Bool(o, "enableCollision", r.enableCollision);
    in.Bool(o, "enablePreprocessing", r.enablePreprocessing);
    in.Float(o, "massScale", r.massScale);
    in.Bool(o, "enableProjection", r.enableProjection);
    in.Limit(o, "highTwistLimit", r.highTwistLimit);
    in.Limit(o, "lowTwistLimit", r.lowTwistLimit);
    in.Float(o, "projectionAngle", r.projectionAngle);
    in.Float(o, "projectionDistance", r.projectionDistance);
    in.Limit(o, "swing1Limit", r.swing1Limit);
    in.Limit(o, "swing2Limit", r.swing2Limit);
    in.Vec(o, "swingAxis", r.swingAxis);
    in.Spring(o, "swingLimitSpring", r.swingLimitSpring);
    in.Spring(o, "twistLimitSpring", r.twistLimitSpring);
  });
  in.List(doc, "mCapsuleColliders", a->mCapsuleColliders, [&](const Json& o, CapsuleColliderRagdoll& r) {
    in.Bool(o, "isTrigger", r.isTrigger);
    in.Bool(o, "enabled", r.enabled);
    in.Vec(o, "center", r.center);
    in.Int(o, "direction", r.direction);
    in.Float(o, "height", r.height);
    in.Float(o, "radius", r.radius);
    if (r.direction < 0 || r.direction > 2) in.Fail("direction", "is not 0, 1 or 2");
  });
  in.List(doc, "mBoxColliders", a->mBoxColliders, [&](const Json& o, BoxColliderRagdoll& r) {
    in.Bool(o, "isTrigger", r.isTrigger);
    in.Bool(o, "enabled", r.enabled);
    in.Vec(o, "center", r.center);
    in.Vec(o, "size", r.size);
  });
  in.List(doc, "mSphereColliders", a->mSphereColliders, [&](const Json& o, SphereColliderRagdoll& r) {
    in.Bool(o, "isTrigger", r.isTrigger);
    in.Bool(o, "enabled", r.enabled);
    in.Vec(o, "center", r.center);
    in.Float(o, "radius", r.radius);
  });
  if (doc.contains("DisableObjects")) {
    // Entries here must be plain strings; the object form with "Path" that Text accepts is
    // refused.
    const Json& list = doc["DisableObjects"];
    if (!list.is_array()) in.Fail("DisableObjects", "is not a list");
    for (const Json& p : list) {
      if (!p.is_string()) in.Fail("DisableObjects", "has an item that is not a text");
      a->DisableObjects.push_back(p.get<std::string>());
    }
  }
  // Stored with the asset only; neither Launch nor Rest reads it.
  in.Vec(doc, "Velocity", a->Velocity);
  return a;
}

void RagdollAsset::RegisterType() {
  // The payload bytes are taken as JSON text, and the record's name becomes both the asset's name
  // and the name shown in load errors. Errors from FromJson pass through to whoever runs the
  // loader.
  engine::AssetTypeRegistry::Register("RagdollAsset", [](const engine::AssetRecord& r, engine::AssetLoadContext&) {
    return std::static_pointer_cast<engine::Object>(
        FromJson(r.name, std::string(r.payload.begin(), r.payload.end())));
  });
}
