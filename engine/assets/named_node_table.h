#pragma once
// The named-node table a template carries: text keys to engine objects (nodes of the template,
// assets of its bundle or of bundles it depends on), in authoring order. Node references are
// remapped onto the copy by Instantiate; asset references are shared.
//
// Component record: {"type": "NamedNodeTable", "fields": {"entries": [
//     {"key": "Body", "value": {"node": "Model/Body"}},
//     {"key": "Curve", "value": {"asset": "FlyCurve"}} ]}}

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/component.h"

namespace engine {

class NamedNodeTable : public Component {
public:
  const char* TypeName() const override { return "NamedNodeTable"; }

  // The object under key; null when the key is absent or its object is gone.
  Object* Get(const std::string& key) const;
  template <class T>
  T* Get(const std::string& key) const {
    return dynamic_cast<T*>(Get(key));
  }
  bool Contains(const std::string& key) const;
  // Adds or replaces.
  void Set(const std::string& key, const Handle<Object>& value);
  const std::vector<std::pair<std::string, Handle<Object>>>& entries() const { return entries_; }

  // Registers the component type with the component registry (idempotent).
  static void RegisterType();

private:
  friend struct NamedNodeTableFields;
  std::vector<std::pair<std::string, Handle<Object>>> entries_;
};

}  // namespace engine
