/*
 * Blends volume profiles into one stack of components per camera. Volumes join and leave a global
 * list as they are enabled and disabled; Update filters that list for a camera, blends the
 * matching profiles over the type defaults and makes the result the current stack. The same type
 * registry serves the profile loader at the end, so a component type must be registered before a
 * profile naming it loads. The lists and stacks are shared without locks, so callers keep to one
 * thread.
 */
#include "engine/render/volume.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset_types.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"

namespace engine {

namespace {

// Never destroyed: components held by other statics go at exit after this list would.
std::vector<VolumeComponent*>& LoadedList() {
  static auto* list = new std::vector<VolumeComponent*>();
  return *list;
}

std::vector<Volume*>& Volumes() {
  static std::vector<Volume*> list;
  return list;
}

// Assets look a type up by name, stacks by type index. The defaults instance is an ordinary live
// component, so it shows up in VolumeComponent::Loaded() as well.
struct TypeInfo {
  std::string name;
  std::type_index type;
  std::function<std::shared_ptr<VolumeComponent>()> make;
  std::shared_ptr<VolumeComponent> defaults;
};

// current is null or points into stacks. Map nodes keep their address when other cameras are
// added, so the pointer holds until the map is cleared.
struct ManagerState {
  std::vector<TypeInfo> types;
  std::map<std::uint64_t, VolumeStack> stacks;  // by camera instance id
  VolumeStack fallback;
  VolumeStack* current = nullptr;
};
ManagerState& M() {
  static ManagerState m;
  return m;
}

// Adds only what is absent: a type registered after the stack was made appears on next use, and
// existing components keep their values.
void FillStack(VolumeStack& stack) {
  for (const TypeInfo& t : M().types)
    if (stack.components.count(t.type) == 0) stack.components.emplace(t.type, t.make());
}

}  // namespace

// Needs min <= max, as std::clamp is undefined otherwise.
ClampedFloatParameter::ClampedFloatParameter(float initial, float min, float max, bool overriding)
    : value_(std::clamp(initial, min, max)), min_(min), max_(max) {
  overrideState = overriding;
}

// The finite check has to come first, since std::clamp hands NaN back unchanged.
void ClampedFloatParameter::set_value(float v) {
  if (!std::isfinite(v)) {
    Debug::LogError("ClampedFloatParameter: " + std::to_string(v) + " is not a finite number: ignored");
    return;
  }
  value_ = std::clamp(v, min_, max_);
}

// From 1 toward 3 with t = 0.25 gives 1.5. A parameter of another kind changes nothing.
void ClampedFloatParameter::Interp(const VolumeParameter& to, float t) {
  if (const auto* f = dynamic_cast<const ClampedFloatParameter*>(&to)) set_value(value_ + (f->value_ - value_) * t);
}

void ClampedFloatParameter::SetFrom(const VolumeParameter& other) {
  if (const auto* f = dynamic_cast<const ClampedFloatParameter*>(&other)) value_ = std::clamp(f->value_, min_, max_);
}

void ColorParameter::Interp(const VolumeParameter& to, float t) {
  if (const auto* c = dynamic_cast<const ColorParameter*>(&to)) value += (c->value - value) * t;
}

void ColorParameter::SetFrom(const VolumeParameter& other) {
  if (const auto* c = dynamic_cast<const ColorParameter*>(&other)) value = c->value;
}

VolumeComponent::VolumeComponent() { LoadedList().push_back(this); }
// Clones must enter the list by their own address, which a defaulted copy constructor would not
// do.
VolumeComponent::VolumeComponent(const VolumeComponent& other) : active(other.active) { LoadedList().push_back(this); }
VolumeComponent::~VolumeComponent() {
  auto& l = LoadedList();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}
const std::vector<VolumeComponent*>& VolumeComponent::Loaded() { return LoadedList(); }

VolumeParameter* VolumeComponent::Parameter(const std::string& name) {
  for (auto& [n, p] : parameters())
    if (name == n) return p;
  return nullptr;
}

// Here this is the stack's component and state the profile's. Parameters are paired by index, so
// both must be of one type that lists them in a fixed order.
void VolumeComponent::Override(VolumeComponent& state, float t) {
  auto mine = parameters();
  auto theirs = state.parameters();
  for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    if (!theirs[i].second->overrideState) continue;
    mine[i].second->Interp(*theirs[i].second, t);
    mine[i].second->overrideState = true;
  }
}

std::shared_ptr<VolumeProfile> VolumeProfile::Copy() const {
  auto copy = std::make_shared<VolumeProfile>(name() + " (Instance)");
  for (const auto& c : components)
    if (c) copy->components.push_back(c->Clone());
  return copy;
}

Volume::Volume() { set_name("Volume"); }
Volume::~Volume() {
  auto& l = Volumes();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

// The first call detaches the volume: profileRef() then returns the copy, and later edits to the
// shared profile no longer reach it. Code that only reads should use profileRef().
VolumeProfile* Volume::profile() {
  if (!instance_ && sharedProfile) instance_ = sharedProfile->Copy();
  return instance_.get();
}

void Volume::set_profile(std::shared_ptr<VolumeProfile> own) { instance_ = std::move(own); }

const std::vector<Volume*>& Volume::All() { return Volumes(); }
// Volumes that are still enabled stay out of blending until their OnEnable runs again.
void Volume::ResetAll() { Volumes().clear(); }

// The check for a duplicate keeps a volume from being blended twice. Re-enabling puts it at the
// end, which decides its turn among equal priorities.
void Volume::OnEnable() {
  auto& l = Volumes();
  if (std::find(l.begin(), l.end(), this) == l.end()) l.push_back(this);
}
void Volume::OnDisable() {
  auto& l = Volumes();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void VolumeManager::RegisterType(const std::string& name, std::type_index type,
                                 std::function<std::shared_ptr<VolumeComponent>()> make) {
  auto& types = M().types;
  for (const TypeInfo& t : types)
    if (t.name == name) return;
  // Built before make is moved into the table, because make may be empty afterwards.
  auto defaults = make();
  types.push_back({name, type, std::move(make), std::move(defaults)});
}

std::shared_ptr<VolumeComponent> VolumeManager::Make(const std::string& name) {
  for (const TypeInfo& t : M().types)
    if (t.name == name) return t.make();
  return nullptr;
}

VolumeStack& VolumeManager::StackFor(const Camera& camera) {
  VolumeStack& s = M().stacks[camera.GetInstanceID()];
  FillStack(s);
  return s;
}

// Before the first Update, or after Reset, callers get a fallback stack of freshly made
// components, not null.
VolumeStack& VolumeManager::stack() {
  ManagerState& m = M();
  if (m.current == nullptr) {
    FillStack(m.fallback);
    return m.fallback;
  }
  return *m.current;
}

void VolumeManager::Update(const Camera& camera) {
  ManagerState& m = M();
  VolumeStack& s = StackFor(camera);
  // The stack outlives the frame, so without this reset each Update would blend on top of the
  // previous result.
  for (const TypeInfo& t : m.types) {
    VolumeComponent& c = *s.components.at(t.type);
    auto mine = c.parameters();
    auto defs = t.defaults->parameters();
    for (std::size_t i = 0; i < mine.size() && i < defs.size(); ++i) {
      mine[i].second->SetFrom(*defs[i].second);
      mine[i].second->overrideState = false;
    }
    c.active = t.defaults->active;
  }
  std::vector<Volume*> volumes;
  for (Volume* v : Volume::All()) {
    if (v->IsDestroyed() || !v->isActiveAndEnabled() || v->gameObject() == nullptr || v->profileRef() == nullptr) continue;
    const int layer = v->gameObject()->layer();
    // The range test guards the shift, which is undefined for a negative count or one past the
    // width of int.
    if (layer < 0 || layer > 31 || (camera.cullingMask & (1 << layer)) == 0) continue;
    volumes.push_back(v);
  }
  std::stable_sort(volumes.begin(), volumes.end(), [](const Volume* a, const Volume* b) { return a->priority < b->priority; });
  for (Volume* v : volumes) {
    // A weight of NaN or infinity counts as 0. With a stack value of 0, a volume of value 2 and
    // weight 1 gives 2, then a higher priority one of value 4 and weight 0.5 gives 3.
    const float w = std::isfinite(v->weight) ? std::clamp(v->weight, 0.0f, 1.0f) : 0.0f;
    if (w <= 0.0f) continue;
    for (const auto& comp : v->profileRef()->components) {
      if (!comp || !comp->active) continue;
      auto& component = *comp;
      // typeid on the dereferenced object yields its dynamic type, the key used by the stack;
      // unregistered types are skipped.
      auto it = s.components.find(std::type_index(typeid(component)));
      if (it != s.components.end()) it->second->Override(component, w);
    }
  }
  m.current = &s;
}

// Filters volumes as Update does but ignores weight and override flags, so a volume of weight 0
// still counts.
bool VolumeManager::AnyActiveOf(std::type_index type, int layerMask) {
  for (Volume* v : Volume::All()) {
    if (v->IsDestroyed() || !v->isActiveAndEnabled() || v->gameObject() == nullptr || v->profileRef() == nullptr) continue;
    const int layer = v->gameObject()->layer();
    if (layer < 0 || layer > 31 || (layerMask & (1 << layer)) == 0) continue;
    for (const auto& c : v->profileRef()->components) {
      if (!c || !c->active) continue;
      const auto& component = *c;
      if (std::type_index(typeid(component)) == type) return true;
    }
  }
  return false;
}

// current is cleared along with the map it points into. References obtained earlier from StackFor
// or stack() must not be used after this.
void VolumeManager::Reset() {
  ManagerState& m = M();
  m.stacks.clear();
  m.fallback.components.clear();
  m.current = nullptr;
}

void RegisterVolumeProfileAssetType() {
  AssetTypeRegistry::Register("VolumeProfile", [](const AssetRecord& r, AssetLoadContext&) -> std::shared_ptr<Object> {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which fails the
    // object test below and is reported as a load error.
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (!doc.is_object()) throw AssetLoadError("volume profile " + r.name + ": not a JSON object");
    auto profile = std::make_shared<VolumeProfile>(r.name);
    if (!doc.contains("components")) return profile;
    if (!doc["components"].is_array()) throw AssetLoadError("volume profile " + r.name + ": \"components\" is not a list");
    for (const Json& cj : doc["components"]) {
      if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string())
        throw AssetLoadError("volume profile " + r.name + ": a component without a \"type\"");
      auto c = VolumeManager::Make(cj["type"].get<std::string>());
      if (!c) throw AssetLoadError("volume profile " + r.name + ": unknown component type " + cj["type"].dump());
      if (cj.contains("active") && cj["active"].is_boolean()) c->active = cj["active"].get<bool>();
      if (cj.contains("parameters") && cj["parameters"].is_object()) {
        for (const auto& [name, pj] : cj["parameters"].items()) {
          // Unknown parameter names are skipped, whereas an unknown component type fails the load.
          VolumeParameter* p = c->Parameter(name);
          if (p == nullptr || !pj.is_object()) continue;
          // The flag is read apart from the value: an override without a value blends toward the
          // type's default.
          if (pj.contains("override") && pj["override"].is_boolean()) p->overrideState = pj["override"].get<bool>();
          if (!pj.contains("value")) continue;
          const Json& v = pj["value"];
          if (auto* f = dynamic_cast<ClampedFloatParameter*>(p); f != nullptr && v.is_number()) f->set_value(v.get<float>());
          // Three numbers are enough: [1, 0, 0] leaves alpha at its default, and entries past the
          // fourth are ignored.
          if (auto* col = dynamic_cast<ColorParameter*>(p); col != nullptr && v.is_array() && v.size() >= 3) {
            for (std::size_t i = 0; i < 4 && i < v.size(); ++i)
              if (v[i].is_number()) col->value[static_cast<int>(i)] = v[i].get<float>();
          }
        }
      }
      profile->components.push_back(std::move(c));
    }
    return profile;
  });
}

}  // namespace engine
