#pragma once
// The volume framework: typed components of clamped parameters with override flags, profiles
// that hold them, volumes that use a shared profile or their own copy of it, and a blended stack
// per camera.
//
// Blending (VolumeManager::Update, run for each camera the pipeline renders): every component of
// the stack goes back to its type's defaults, then the enabled volumes on the camera's layers
// (the camera's culling mask), in ascending priority (then enabling order), blend their
// profiles in: for each active component, each parameter whose override flag is set moves from
// the stack's value toward it by the volume's weight (clamped to [0, 1]) and is marked
// overriding in the stack. Parameters without the flag keep the stack's value.
//
// Asset type "VolumeProfile":
//   {"components": [{"type": "CustomBloom", "active": true,
//                    "parameters": {"intensity": {"value": 1.5, "override": true},
//                                   "tint": {"value": [1, 0, 0, 1], "override": true}}}]}

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine {

class Camera;

class VolumeParameter {
public:
  virtual ~VolumeParameter() = default;
  bool overrideState = false;
  // Moves this value toward `to`'s by t in [0, 1] (a flag switches when t > 0).
  virtual void Interp(const VolumeParameter& to, float t) = 0;
  virtual void SetFrom(const VolumeParameter& other) = 0;
};

class ClampedFloatParameter : public VolumeParameter {
public:
  ClampedFloatParameter(float initial, float min, float max, bool overriding = false);
  float value() const { return value_; }
  // Clamped to [min, max]; a value that is not finite is refused with an error line.
  void set_value(float v);
  float min() const { return min_; }
  float max() const { return max_; }
  void Interp(const VolumeParameter& to, float t) override;
  void SetFrom(const VolumeParameter& other) override;

private:
  float value_, min_, max_;
};

class ColorParameter : public VolumeParameter {
public:
  explicit ColorParameter(const Vector4& initial, bool isHdr = false, bool alphaShown = true, bool overriding = false)
      : value(initial), hdr(isHdr), showAlpha(alphaShown) {
    overrideState = overriding;
  }
  Vector4 value;
  bool hdr;
  bool showAlpha;
  void Interp(const VolumeParameter& to, float t) override;
  void SetFrom(const VolumeParameter& other) override;
};

class VolumeComponent {
public:
  VolumeComponent();
  VolumeComponent(const VolumeComponent&);
  VolumeComponent& operator=(const VolumeComponent&) = default;
  virtual ~VolumeComponent();
  virtual const char* TypeName() const = 0;
  virtual std::shared_ptr<VolumeComponent> Clone() const = 0;
  // The parameters by name, in declaration order.
  virtual std::vector<std::pair<const char*, VolumeParameter*>> parameters() = 0;
  VolumeParameter* Parameter(const std::string& name);
  // Blends `state` in by t (see the file comment).
  virtual void Override(VolumeComponent& state, float t);
  virtual bool IsTileCompatible() const { return false; }
  bool active = true;

  // Every component alive, in creation order (profiles' and stacks').
  static const std::vector<VolumeComponent*>& Loaded();
};

class VolumeProfile : public Object {
public:
  VolumeProfile() = default;
  explicit VolumeProfile(std::string name) : Object(std::move(name)) {}
  const char* TypeName() const override { return "VolumeProfile"; }
  std::vector<std::shared_ptr<VolumeComponent>> components;
  template <class T>
  T* Add() {
    auto c = std::make_shared<T>();
    components.push_back(c);
    return c.get();
  }
  // The first component of exactly type T, or null.
  template <class T>
  T* TryGet() const {
    for (const auto& c : components) {
      if (!c) continue;
      const auto& component = *c;
      if (typeid(component) == typeid(T)) return static_cast<T*>(c.get());
    }
    return nullptr;
  }
  // A deep copy named "<name> (Instance)".
  std::shared_ptr<VolumeProfile> Copy() const;
};

class Volume : public Behaviour {
public:
  Volume();
  ~Volume() override;
  const char* TypeName() const override { return "Volume"; }
  bool isGlobal = true;
  float weight = 1.0f;
  float priority = 0.0f;
  std::shared_ptr<VolumeProfile> sharedProfile;
  // The volume's own instance: copied from the shared profile on first access (null when there
  // is no shared profile). Changing it leaves the shared profile as it was.
  VolumeProfile* profile();
  // Uses `own` as the volume's own profile; null clears it, so the volume falls back to the
  // shared profile.
  void set_profile(std::shared_ptr<VolumeProfile> own);
  bool HasInstantiatedProfile() const { return static_cast<bool>(instance_); }
  // What blending reads: the own instance when there is one, else the shared profile.
  VolumeProfile* profileRef() const { return instance_ ? instance_.get() : sharedProfile.get(); }

  // Enabled volumes in enabling order.
  static const std::vector<Volume*>& All();
  static void ResetAll();

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  std::shared_ptr<VolumeProfile> instance_;
};

class VolumeStack {
public:
  // The stack's component of type T (every registered type has one), or null.
  template <class T>
  T* GetComponent() const {
    auto it = components.find(std::type_index(typeid(T)));
    return it != components.end() ? static_cast<T*>(it->second.get()) : nullptr;
  }
  std::map<std::type_index, std::shared_ptr<VolumeComponent>> components;
};

class VolumeManager {
public:
  // Registers a component type for stacks and the "VolumeProfile" asset type (once per name).
  template <class T>
  static void Register(const std::string& name) {
    RegisterType(name, std::type_index(typeid(T)), [] { return std::make_shared<T>(); });
  }
  static void RegisterType(const std::string& name, std::type_index type,
                           std::function<std::shared_ptr<VolumeComponent>()> make);
  // A new component of the registered type name, or null.
  static std::shared_ptr<VolumeComponent> Make(const std::string& name);
  // The camera's stack (made on first use), and the stack last blended.
  static VolumeStack& StackFor(const Camera& camera);
  static VolumeStack& stack();
  static void Update(const Camera& camera);
  // Whether an enabled volume with a layer in `layerMask` has an active component of type T.
  template <class T>
  static bool AnyActive(int layerMask) {
    return AnyActiveOf(std::type_index(typeid(T)), layerMask);
  }
  static bool AnyActiveOf(std::type_index type, int layerMask);
  // Forgets the stacks (types stay registered).
  static void Reset();
};

void RegisterVolumeProfileAssetType();

}  // namespace engine
