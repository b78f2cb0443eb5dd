/*
 * Plugs physics into the engine through one module record that holds a name and three functions.
 * The first registers the component types with their named fields and adds two stage callbacks to
 * the frame driver; the other two are Physics::Reset and Physics::Shutdown. Fields are passed as
 * member pointers, and those of CharacterJoint are private, which is why that class names the
 * registering struct as a friend.
 */
#include "engine/physics/module.h"

#include "engine/core/component_registry.h"
#include "engine/core/frame_driver.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/joints.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigidbody.h"

namespace engine {

// The component records of the node format.
struct PhysicsTypes {
  // Adds the two fields that the four plain colliders share, then hands the builder back so that
  // the caller can chain the fields of its own shape.
  template <class T>
  static ComponentRegistry::Builder<T> WithColliderFields(ComponentRegistry::Builder<T> b) {
    // center_ is declared in Collider, so its address is a pointer to a member of Collider; the
    // cast turns it into one of T, the type this builder is for.
    b.Field("center", static_cast<Vector3 T::*>(&Collider::center_));
    b.Field("isTrigger", static_cast<bool T::*>(&Collider::is_trigger_));
    return b;
  }
  static void Register() {
    WithColliderFields(ComponentRegistry::Register<BoxCollider>("BoxCollider")).Field("size", &BoxCollider::size_);
    WithColliderFields(ComponentRegistry::Register<SphereCollider>("SphereCollider"))
        .Field("radius", &SphereCollider::radius_);
    WithColliderFields(ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider"))
        .Field("radius", &CapsuleCollider::radius_)
        .Field("height", &CapsuleCollider::height_)
        .Field("direction", &CapsuleCollider::direction_);
    WithColliderFields(ComponentRegistry::Register<MeshCollider>("MeshCollider"))
        .Field("vertices", &MeshCollider::vertices_)
        .Field("triangles", &MeshCollider::triangles_);
    ComponentRegistry::Register<Rigidbody>("Rigidbody")
        .Field("isKinematic", &Rigidbody::is_kinematic_)
        .Field("useGravity", &Rigidbody::use_gravity_)
        .Field("mass", &Rigidbody::mass_)
        .Field("velocity", &Rigidbody::velocity_)
        .Field("angularVelocity", &Rigidbody::angular_velocity_)
        .Field("drag", &Rigidbody::drag_)
        .Field("angularDrag", &Rigidbody::angular_drag_)
        .Field("freezeRotation", &Rigidbody::freeze_rotation_)
        .Field("constraints", &Rigidbody::constraints_)
        .Field("detectCollisions", &Rigidbody::detect_collisions_);
    ComponentRegistry::Register<CharacterJoint>("CharacterJoint")
        .Field("anchor", &CharacterJoint::anchor_)
        .Field("axis", &CharacterJoint::axis_)
        .Field("swingAxis", &CharacterJoint::swing_axis_)
        .Field("connectedAnchor", &CharacterJoint::connected_anchor_)
        .Field("autoConfigureConnectedAnchor", &CharacterJoint::auto_connected_anchor_);
    // Takes only center from Collider, with the cast written out, because the shared helper would
    // register isTrigger as well.
    ComponentRegistry::Register<CharacterController>("CharacterController")
        .Field("center", static_cast<Vector3 CharacterController::*>(&Collider::center_))
        .Field("radius", &CharacterController::radius_)
        .Field("height", &CharacterController::height_)
        .Field("slopeLimit", &CharacterController::slope_limit_)
        .Field("stepOffset", &CharacterController::step_offset_)
        .Field("skinWidth", &CharacterController::skin_width_);
  }
};

const EngineModule& PhysicsModule() {
  static const EngineModule module{
      "physics",
      [] {
        // The flag outlives reset and shutdown, since neither clears it. A repeated start returns
        // early and does not add the same stage callbacks again.
        static bool done = false;
        if (done) return;
        done = true;
        PhysicsTypes::Register();
        FrameDriver::AddStage(FrameStage::Physics, &Physics::PhysicsStage);
        FrameDriver::AddStage(FrameStage::Triggers, &Physics::TriggerStage);
      },
      &Physics::Reset,
      &Physics::Shutdown,
  };
  return module;
}

}  // namespace engine
