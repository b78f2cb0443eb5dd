/*
 * Holds the process-wide table of component types and copies or converts their field values. Add
 * returns the entry that a builder then fills with fields, and the Find overloads look entries up
 * by name or by type. The table has no lock, so registration and lookups must not overlap across
 * threads.
 */
#include "engine/core/component_registry.h"

#include <algorithm>
#include <list>

namespace engine {
namespace {

struct RegistryState {
  // A list keeps the entries' addresses stable for the builders.
  std::list<ComponentTypeInfo> types;
};

RegistryState& R() {
  static RegistryState state;
  return state;
}

// A Custom field without a copy function travels as its own JSON, references as slots of a
// table of mapped objects.
class MappedReferences final : public ReferenceWriter, public ReferenceReader {
public:
  explicit MappedReferences(ReferenceMapper& mapper) : mapper_(mapper) {}
  Json Write(const Object* target) override {
    std::shared_ptr<Object> mapped = mapper_.Map(target);
    if (!mapped) return nullptr;
    // The slot shares ownership, so the mapped object lives until Read picks it up.
    slots_.push_back(std::move(mapped));
    // The index is taken after the push, so the first reference becomes {"$slot": 0}.
    return Json{{"$slot", slots_.size() - 1}};
  }
  std::shared_ptr<Object> Read(const Json& value) override {
    if (!value.is_object()) return nullptr;
    auto it = value.find("$slot");
    if (it == value.end() || !it->is_number_unsigned() || it->get<std::size_t>() >= slots_.size()) return nullptr;
    return slots_[it->get<std::size_t>()];
  }

private:
  ReferenceMapper& mapper_;
  std::vector<std::shared_ptr<Object>> slots_;
};

}  // namespace

bool CopyField(const FieldInfo& field, const Component& from, Component& to, ReferenceMapper& refs) {
  if (field.copy) {
    field.copy(from, to, refs);
    return true;
  }
  MappedReferences mapped(refs);
  // Both halves need the same `mapped`, as a slot number means something only in the table that
  // issued it.
  return field.read(to, field.write(from, mapped), mapped);
}

bool ReadFloats(const Json& j, float* out, int count) {
  if (!j.is_array() || j.size() != static_cast<std::size_t>(count)) return false;
  // All elements are checked before any is stored, so [1, 2, "x"] leaves `out` untouched.
  for (int i = 0; i < count; ++i)
    if (!j[static_cast<std::size_t>(i)].is_number()) return false;
  for (int i = 0; i < count; ++i) out[i] = j[static_cast<std::size_t>(i)].get<float>();
  return true;
}

Json WriteFloats(const float* v, int count) {
  Json arr = Json::array();
  for (int i = 0; i < count; ++i) arr.push_back(v[i]);
  return arr;
}

bool FieldCodec<Quaternion>::Read(const Json& j, Quaternion& out, ReferenceReader&) {
  float v[4];
  if (!ReadFloats(j, v, 4)) return false;
  // JSON order is x, y, z, w, but the constructor takes w first. Normalizing turns [0, 0, 0, 2]
  // into w = 1.
  out = math::Normalize(Quaternion(v[3], v[0], v[1], v[2]));
  return true;
}

Json FieldCodec<Quaternion>::Write(const Quaternion& q, ReferenceWriter&) {
  float v[4] = {q.x, q.y, q.z, q.w};
  return WriteFloats(v, 4);
}

ComponentTypeInfo* ComponentRegistry::Add(ComponentTypeInfo info) {
  auto& types = R().types;
  for (auto& t : types) {
    if (t.name == info.name) {
      // Overwrites in place: pointers to the entry stay valid, but its old fields are gone until
      // the builder adds new ones.
      t = std::move(info);
      return &t;
    }
  }
  types.push_back(std::move(info));
  return &types.back();
}

const ComponentTypeInfo* ComponentRegistry::Find(std::string_view name) {
  for (const auto& t : R().types)
    if (t.name == name) return &t;
  return nullptr;
}

// The first match wins, so a type registered under two names is found under the earlier one.
const ComponentTypeInfo* ComponentRegistry::Find(std::type_index type) {
  for (const auto& t : R().types)
    if (t.type == type) return &t;
  return nullptr;
}

const ComponentTypeInfo* ComponentRegistry::Find(const Component& component) {
  // typeid gives the most derived type, so an unregistered subclass is not found through its
  // registered base.
  return Find(std::type_index(typeid(component)));
}

// Pointers to the removed entry dangle afterwards; those to other entries stay valid.
void ComponentRegistry::Unregister(std::string_view name) {
  R().types.remove_if([name](const ComponentTypeInfo& t) { return t.name == name; });
}

// Names come in order of first registration, since a replaced entry keeps its place.
std::vector<std::string> ComponentRegistry::Names() {
  std::vector<std::string> out;
  for (const auto& t : R().types) out.push_back(t.name);
  return out;
}

}  // namespace engine
