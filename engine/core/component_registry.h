#pragma once
// Component types by name, with a factory and their serialised fields. The node format reads
// and writes component records through it and Instantiate copies components field by field
// through it (a direct copy of each value, references mapped, no JSON on the way).
//
//   ComponentRegistry::Register<GameInit>("GameInit")
//       .Field("strLog", &GameInit::strLog)
//       .Field("target", &GameInit::target);   // Handle<GameObject>: a node reference
//
// Register types from a module's init function (a registration in a file nobody references is
// dropped by the linker from a static library). Registering a name again replaces the entry.
//
// Field values: bool, integers, float, double, std::string, enums (as integers), Vector2/3/4,
// Quaternion (x, y, z, w), nlohmann::json, std::vector of any of these, and references:
// Handle<U> / std::shared_ptr<U> for U derived from Object. A reference is written as
//   null                                   no object
//   {"node": "A/B"}                        a scene object of the same tree (path from the root,
//                                          "" for the root itself)
//   {"node": "A/B", "component": "Type"}   a component (first of that registered type) on it
//   {"asset": "key"}                       an asset, mapped by the reader's resolver
// and Instantiate maps references into the original tree onto the clone and shares the rest.
// A value type given its own FieldCodec that holds references needs a FieldCopier too (the
// default copy assigns); a Custom field without a copy function is copied through its own
// write and read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

using Json = nlohmann::json;

// How references are turned into JSON and back; supplied by the node format and Instantiate.
class ReferenceWriter {
public:
  virtual ~ReferenceWriter() = default;
  virtual Json Write(const Object* target) = 0;
};
class ReferenceReader {
public:
  virtual ~ReferenceReader() = default;
  // Null for null, for a reference that cannot be resolved (with a warning line) or for one that
  // does not name an object.
  virtual std::shared_ptr<Object> Read(const Json& value) = 0;
};

// How Instantiate maps a reference held by the component being copied: the copy's counterpart
// for an object of the copied tree, the object itself for anything else, null for null and
// destroyed objects.
class ReferenceMapper {
public:
  virtual ~ReferenceMapper() = default;
  virtual std::shared_ptr<Object> Map(const Object* target) = 0;
};

// Reads/writes one value type. Read returns false for a value of the wrong shape.
template <class T, class Enable = void>
struct FieldCodec;

#define ENGINE_PLAIN_FIELD_CODEC(TYPE, CHECK)                                       \
  template <>                                                                       \
  struct FieldCodec<TYPE> {                                                         \
    static bool Read(const Json& j, TYPE& out, ReferenceReader&) {                  \
      if (!(CHECK)) return false;                                                   \
      out = j.get<TYPE>();                                                          \
      return true;                                                                  \
    }                                                                               \
    static Json Write(const TYPE& v, ReferenceWriter&) { return Json(v); }          \
  };
ENGINE_PLAIN_FIELD_CODEC(bool, j.is_boolean())
ENGINE_PLAIN_FIELD_CODEC(std::string, j.is_string())
ENGINE_PLAIN_FIELD_CODEC(float, j.is_number())
ENGINE_PLAIN_FIELD_CODEC(double, j.is_number())
#undef ENGINE_PLAIN_FIELD_CODEC

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Read(const Json& j, T& out, ReferenceReader&) {
    if (!j.is_number_integer()) return false;
    out = j.get<T>();
    return true;
  }
  static Json Write(const T& v, ReferenceWriter&) { return Json(v); }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
  static bool Read(const Json& j, T& out, ReferenceReader&) {
    if (!j.is_number_integer()) return false;
    out = static_cast<T>(j.get<std::underlying_type_t<T>>());
    return true;
  }
  static Json Write(const T& v, ReferenceWriter&) { return Json(static_cast<std::underlying_type_t<T>>(v)); }
};

template <>
struct FieldCodec<Json> {
  static bool Read(const Json& j, Json& out, ReferenceReader&) {
    out = j;
    return true;
  }
  static Json Write(const Json& v, ReferenceWriter&) { return v; }
};

// Vectors and quaternions as arrays of numbers.
bool ReadFloats(const Json& j, float* out, int count);
Json WriteFloats(const float* v, int count);

template <glm::length_t N>
struct FieldCodec<glm::vec<N, float, glm::defaultp>> {
  using V = glm::vec<N, float, glm::defaultp>;
  static bool Read(const Json& j, V& out, ReferenceReader&) { return ReadFloats(j, &out[0], N); }
  static Json Write(const V& v, ReferenceWriter&) { return WriteFloats(&v[0], N); }
};

template <>
struct FieldCodec<Quaternion> {
  static bool Read(const Json& j, Quaternion& out, ReferenceReader&);
  static Json Write(const Quaternion& v, ReferenceWriter&);
};

template <class U>
struct FieldCodec<Handle<U>, std::enable_if_t<std::is_base_of_v<Object, U>>> {
  static bool Read(const Json& j, Handle<U>& out, ReferenceReader& refs) {
    out = Handle<U>(std::dynamic_pointer_cast<U>(refs.Read(j)));
    return true;
  }
  static Json Write(const Handle<U>& v, ReferenceWriter& refs) { return refs.Write(v.get()); }
};

template <class U>
struct FieldCodec<std::shared_ptr<U>, std::enable_if_t<std::is_base_of_v<Object, U>>> {
  static bool Read(const Json& j, std::shared_ptr<U>& out, ReferenceReader& refs) {
    out = std::dynamic_pointer_cast<U>(refs.Read(j));
    return true;
  }
  static Json Write(const std::shared_ptr<U>& v, ReferenceWriter& refs) { return refs.Write(v.get()); }
};

template <class E>
struct FieldCodec<std::vector<E>> {
  static bool Read(const Json& j, std::vector<E>& out, ReferenceReader& refs) {
    if (!j.is_array()) return false;
    std::vector<E> values;
    values.reserve(j.size());
    for (const Json& item : j) {
      E e{};
      if (!FieldCodec<E>::Read(item, e, refs)) return false;
      values.push_back(std::move(e));
    }
    out = std::move(values);
    return true;
  }
  static Json Write(const std::vector<E>& v, ReferenceWriter& refs) {
    Json arr = Json::array();
    for (const E& e : v) arr.push_back(FieldCodec<E>::Write(e, refs));
    return arr;
  }
};

// Copies one value type from a component to its copy. Plain values are assigned; kPlain says
// that a value holds no reference (so a list of it is assigned whole).
template <class T, class Enable = void>
struct FieldCopier {
  static constexpr bool kPlain = true;
  static void Copy(const T& from, T& to, ReferenceMapper&) { to = from; }
};

template <class U>
struct FieldCopier<Handle<U>, std::enable_if_t<std::is_base_of_v<Object, U>>> {
  static constexpr bool kPlain = false;
  static void Copy(const Handle<U>& from, Handle<U>& to, ReferenceMapper& refs) {
    to = Handle<U>(std::dynamic_pointer_cast<U>(refs.Map(from.get())));
  }
};

template <class U>
struct FieldCopier<std::shared_ptr<U>, std::enable_if_t<std::is_base_of_v<Object, U>>> {
  static constexpr bool kPlain = false;
  static void Copy(const std::shared_ptr<U>& from, std::shared_ptr<U>& to, ReferenceMapper& refs) {
    to = std::dynamic_pointer_cast<U>(refs.Map(from.get()));
  }
};

template <class E>
struct FieldCopier<std::vector<E>> {
  static constexpr bool kPlain = FieldCopier<E>::kPlain;
  static void Copy(const std::vector<E>& from, std::vector<E>& to, ReferenceMapper& refs) {
    if constexpr (kPlain) {
      to = from;
    } else {
      std::vector<E> values(from.size());
      for (std::size_t i = 0; i < from.size(); ++i) FieldCopier<E>::Copy(from[i], values[i], refs);
      to = std::move(values);
    }
  }
};

struct FieldInfo {
  std::string name;
  // False for a value of the wrong shape (the reader writes a warning and skips the field).
  std::function<bool(Component&, const Json&, ReferenceReader&)> read;
  std::function<Json(const Component&, ReferenceWriter&)> write;
  // Source component to destination component of the same type; empty for a Custom field
  // registered without one (CopyField then goes through write and read).
  std::function<void(const Component& from, Component& to, ReferenceMapper&)> copy;
};

// Copies the field from one component to another of the same type; false when a field copied
// through write and read reads its own value back as of the wrong shape.
bool CopyField(const FieldInfo& field, const Component& from, Component& to, ReferenceMapper& refs);

struct ComponentTypeInfo {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::shared_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
};

class ComponentRegistry {
public:
  template <class T>
  class Builder {
  public:
    explicit Builder(ComponentTypeInfo* info) : info_(info) {}
    template <class V>
    Builder& Field(std::string name, V T::*member) {
      info_->fields.push_back(FieldInfo{
          std::move(name),
          [member](Component& c, const Json& j, ReferenceReader& refs) {
            return FieldCodec<V>::Read(j, static_cast<T&>(c).*member, refs);
          },
          [member](const Component& c, ReferenceWriter& refs) {
            return FieldCodec<V>::Write(static_cast<const T&>(c).*member, refs);
          },
          [member](const Component& from, Component& to, ReferenceMapper& refs) {
            FieldCopier<V>::Copy(static_cast<const T&>(from).*member, static_cast<T&>(to).*member, refs);
          }});
      return *this;
    }
    // A field with its own reading and writing, and optionally its own copy (Instantiate copies
    // a field without one by writing it and reading the result into the copy).
    Builder& Custom(std::string name, std::function<bool(T&, const Json&, ReferenceReader&)> read,
                    std::function<Json(const T&, ReferenceWriter&)> write,
                    std::function<void(const T& from, T& to, ReferenceMapper&)> copy = nullptr) {
      FieldInfo field{std::move(name),
                      [read = std::move(read)](Component& c, const Json& j, ReferenceReader& refs) {
                        return read(static_cast<T&>(c), j, refs);
                      },
                      [write = std::move(write)](const Component& c, ReferenceWriter& refs) {
                        return write(static_cast<const T&>(c), refs);
                      },
                      nullptr};
      if (copy) {
        field.copy = [copy = std::move(copy)](const Component& from, Component& to, ReferenceMapper& refs) {
          copy(static_cast<const T&>(from), static_cast<T&>(to), refs);
        };
      }
      info_->fields.push_back(std::move(field));
      return *this;
    }

  private:
    ComponentTypeInfo* info_;
  };

  template <class T>
  static Builder<T> Register(std::string name) {
    static_assert(std::is_base_of_v<Component, T>);
    ComponentTypeInfo info;
    info.name = std::move(name);
    info.type = typeid(T);
    if constexpr (std::is_default_constructible_v<T>) info.create = [] { return std::make_shared<T>(); };
    return Builder<T>(Add(std::move(info)));
  }
  // A type made by a custom factory.
  template <class T>
  static Builder<T> Register(std::string name, std::function<std::shared_ptr<T>()> factory) {
    ComponentTypeInfo info;
    info.name = std::move(name);
    info.type = typeid(T);
    info.create = [factory = std::move(factory)]() -> std::shared_ptr<Component> { return factory(); };
    return Builder<T>(Add(std::move(info)));
  }

  static const ComponentTypeInfo* Find(std::string_view name);
  static const ComponentTypeInfo* Find(std::type_index type);
  static const ComponentTypeInfo* Find(const Component& component);  // by its dynamic type
  static void Unregister(std::string_view name);
  static std::vector<std::string> Names();

private:
  static ComponentTypeInfo* Add(ComponentTypeInfo info);
};

}  // namespace engine
