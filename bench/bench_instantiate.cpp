// 300 copies of a 20-node template whose components hold numbers, texts, lists and references
// (into the tree and out of it): Instantiate's direct field copy beside the JSON round trip it
// replaced (each field written to JSON and read back into the copy), kept here as the baseline.

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::Handle;
using engine::Json;
using engine::Object;

// Not a component and not part of the tree, so it never enters the clone map: every copy refers to
// this same object instead of getting its own.
class Curve : public Object {
public:
  Curve() : Object("curve") {}
};

// Holds plain values only, so copying it never has to translate a reference.
class Stats : public engine::ScriptBehaviour {
public:
  float speed = 3.5f;
  int hp = 120;
  double ratio = 0.25;
  std::string label = "grunt-standard";
  engine::Vector3 offset{0.0f, 1.5f, -0.5f};
  std::vector<int> levels{1, 2, 3, 5, 8, 13};
};

// Carries the references: target, stats and nodes point into the tree and must lead to the copies
// afterwards, while curve points out of it and must stay the same.
class Links : public Component {
public:
  Handle<GameObject> target;
  Handle<Stats> stats;
  std::vector<Handle<Object>> nodes;
  std::shared_ptr<Curve> curve;
  std::vector<std::string> tags{"enemy", "melee", "spawned"};
};

// Its anchor refers to a transform, which is why the structure pass has to map transforms as well
// as nodes and other components.
class Marker : public Component {
public:
  std::string id = "marker";
  engine::Quaternion turn{1, 0, 0, 0};
  Handle<engine::Transform> anchor;
};

constexpr int kNodes = 20;
constexpr int kCopies = 300;

// Owns the tree through its root; the children are held by their parents. The curve is kept here
// so that all Links of one template share it.
struct Template {
  std::shared_ptr<GameObject> root;
  std::shared_ptr<Curve> curve = std::make_shared<Curve>();
};

// Only registered fields are copied by the JSON path, so a field added to one of these components
// must be added here too. Runs at every MakeTemplate, and so registers the same three names again
// each time.
void RegisterTypes() {
  engine::ComponentRegistry::Register<Stats>("BenchStats")
      .Field("speed", &Stats::speed)
      .Field("hp", &Stats::hp)
      .Field("ratio", &Stats::ratio)
      .Field("label", &Stats::label)
      .Field("offset", &Stats::offset)
      .Field("levels", &Stats::levels);
  engine::ComponentRegistry::Register<Links>("BenchLinks")
      .Field("target", &Links::target)
      .Field("stats", &Links::stats)
      .Field("nodes", &Links::nodes)
      .Field("curve", &Links::curve)
      .Field("tags", &Links::tags);
  engine::ComponentRegistry::Register<Marker>("BenchMarker")
      .Field("id", &Marker::id)
      .Field("turn", &Marker::turn)
      .Field("anchor", &Marker::anchor);
}

// A root with 19 descendants, three children a node; every node has Stats, every
// other one Links pointing at nodes and components of the tree and at a shared curve, every
// third a Marker.
Template MakeTemplate() {
  RegisterTypes();
  Template t;
  std::vector<GameObject*> nodes;
  t.root = GameObject::CreateDetached("Unit");
  nodes.push_back(t.root.get());
  for (int i = 1; i < kNodes; ++i) {
    auto node = GameObject::CreateDetached("Node" + std::to_string(i));
    // Parent of node i is (i - 1) / 3: nodes 1 to 3 go under 0, 4 to 6 under 1, and 19 under 6.
    // The parent always has a lower index, so it already exists.
    node->transform()->SetParent(nodes[static_cast<std::size_t>((i - 1) / 3)]->transform(), false);
    nodes.push_back(node.get());  // the parent holds it from here on
  }
  for (int i = 0; i < kNodes; ++i) {
    GameObject* node = nodes[static_cast<std::size_t>(i)];
    Stats* stats = node->AddComponent<Stats>();
    // Gives each node its own value, from 120 at the root to 139 at the last node.
    stats->hp += i;
    if (i % 2 == 0) {
      Links* links = node->AddComponent<Links>();
      // Wraps round the tree: node 0 points at 7, node 14 at 1. Targets therefore lie both before
      // and after the node that refers to them.
      links->target = Handle<GameObject>::From(nodes[static_cast<std::size_t>((i + 7) % kNodes)]);
      links->stats = Handle<Stats>::From(stats);
      // Four references three apart, starting with the node itself: node 18 lists 18, 1, 4 and 7.
      for (int k = 0; k < 4; ++k)
        links->nodes.push_back(Handle<Object>::From(nodes[static_cast<std::size_t>((i + 3 * k) % kNodes)]));
      links->curve = t.curve;
    }
    if (i % 3 == 0) {
      Marker* marker = node->AddComponent<Marker>();
      marker->anchor = Handle<engine::Transform>::From(t.root->transform());
    }
  }
  return t;
}

// --- the replaced path: every field through JSON ------------------------------------------

using CloneMap = std::unordered_map<const Object*, Object*>;

// One component whose fields are still to be copied. The structure pass collects these and the
// field pass works through them, since a field may refer to a node that is copied later. The
// pointers own nothing; both trees must outlive the list.
struct FieldCopy {
  const Component* original;
  Component* copy;
  const engine::ComponentTypeInfo* info;
};

// Turns a reference into a small JSON token that holds an index into one of two lists. An object
// with an entry in the map is replaced by its copy here, so the reader needs no map; any other
// object goes into shared_ as it is.
class TokenWriter final : public engine::ReferenceWriter {
public:
  explicit TokenWriter(const CloneMap& map) : map_(map) {}
  Json Write(const Object* target) override {
    // A null or destroyed target becomes JSON null, which the reader turns back into a null
    // reference.
    if (target == nullptr || target->IsDestroyed()) return nullptr;
    if (auto it = map_.find(target); it != map_.end()) {
      // Appends without looking for an earlier entry: the first reference gives {"$i": 0} and the
      // next {"$i": 1}, even if both name the same object.
      inner_.push_back(it->second->shared_from_this());
      return Json{{"$i", inner_.size() - 1}};
    }
    // The original tree is read as const, but the reader must hand out a pointer that can be
    // stored in a mutable field.
    shared_.push_back(std::const_pointer_cast<Object>(target->shared_from_this()));
    return Json{{"$shared", shared_.size() - 1}};
  }
  std::vector<std::shared_ptr<Object>> inner_;
  std::vector<std::shared_ptr<Object>> shared_;

private:
  // Held by reference, so the map must outlive the writer.
  const CloneMap& map_;
};

// Resolves tokens against the writer's lists by reference, so tokens written after the reader was
// built are found too. The writer must outlive it.
class TokenReader final : public engine::ReferenceReader {
public:
  explicit TokenReader(const TokenWriter& w) : w_(w) {}
  std::shared_ptr<Object> Read(const Json& value) override {
    if (!value.is_object()) return nullptr;
    // The index was stored as a std::size_t, so JSON keeps it as unsigned. A wrong type or an
    // index past the end falls through to the checks below and finally to null.
    if (auto it = value.find("$i"); it != value.end() && it->is_number_unsigned() && it->get<std::size_t>() < w_.inner_.size())
      return w_.inner_[it->get<std::size_t>()];
    if (auto it = value.find("$shared");
        it != value.end() && it->is_number_unsigned() && it->get<std::size_t>() < w_.shared_.size())
      return w_.shared_[it->get<std::size_t>()];
    return nullptr;
  }

private:
  const TokenWriter& w_;
};

// First pass: copies nodes, transforms and empty components depth first, and notes each original
// with its copy in map. Fields wait in copies until the whole tree exists.
std::shared_ptr<GameObject> JsonCloneStructure(const GameObject& original, CloneMap& map, std::vector<FieldCopy>& copies) {
  auto copy = GameObject::CreateDetached(original.name());
  copy->set_tag(original.tag());
  copy->set_layer(original.layer());
  copy->SetActive(original.activeSelf());
  const engine::Transform* ot = original.transform();
  engine::Transform* ct = copy->transform();
  ct->set_localPosition(ot->localPosition());
  ct->set_localRotation(ot->localRotation());
  ct->set_localScale(ot->localScale());
  map[&original] = copy.get();
  map[ot] = ct;
  for (const auto& c : original.component_list()) {
    // The transform is skipped because the new node already has one, and its values were copied
    // above.
    if (c->IsDestroyed() || c.get() == ot) continue;
    const engine::ComponentTypeInfo* info = engine::ComponentRegistry::Find(*c);
    // A component of an unregistered type is left out of the copy. It gets no map entry either, so
    // a reference to it would go on pointing at the original.
    if (info == nullptr || !info->create) continue;
    std::shared_ptr<Component> cc = info->create();
    // The enabled flag is not among the registered fields, so it has to be carried over here.
    if (auto* ob = dynamic_cast<const engine::Behaviour*>(c.get())) {
      if (auto* cb = dynamic_cast<engine::Behaviour*>(cc.get())) cb->set_enabled(ob->enabled());
    }
    Component* raw = copy->AddComponentInstance(std::move(cc));
    map[c.get()] = raw;
    copies.push_back({c.get(), raw, info});
  }
  for (const auto& child : ot->children()) {
    if (child->IsDestroyed()) continue;
    // The returned shared_ptr is a temporary; attaching the child in the same expression gives it
    // an owner before the temporary goes.
    JsonCloneStructure(*child, map, copies)->transform()->SetParent(ct, false);
  }
  return copy;
}

// Runs the structure pass, then the field pass. Only the root's name gets the suffix: Unit becomes
// Unit(Clone), its nodes keep their names.
std::shared_ptr<GameObject> JsonCloneDetached(const GameObject& original) {
  CloneMap map;
  std::vector<FieldCopy> copies;
  auto root = JsonCloneStructure(original, map, copies);
  root->set_name(original.name() + "(Clone)");
  TokenWriter writer(map);
  TokenReader reader(writer);
  for (const FieldCopy& fc : copies) {
    for (const engine::FieldInfo& f : fc.info->fields) {
      // Each field is written and read back at once with the same writer and reader, as the tokens
      // mean nothing without the writer's lists.
      Json value = f.write(*fc.original, writer);
      f.read(*fc.copy, value, reader);
    }
  }
  return root;
}

// --- the benchmarks -------------------------------------------------------------------------

template <std::shared_ptr<GameObject> (*Clone)(const GameObject&)>
void RunCopies(benchmark::State& st) {
  // Built before the loop, so neither the registration nor the template is timed.
  Template t = MakeTemplate();
  std::vector<std::shared_ptr<GameObject>> clones;
  // Keeps vector growth out of the timing; clear() leaves the capacity for the following
  // iterations.
  clones.reserve(kCopies);
  for (auto _ : st) {
    for (int i = 0; i < kCopies; ++i) clones.push_back(Clone(*t.root));
    benchmark::DoNotOptimize(clones.data());
    // Destroying 300 trees of 20 nodes is not part of instantiating, so the clock stands still
    // meanwhile.
    st.PauseTiming();
    clones.clear();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kCopies);
}

// Has the exact signature that RunCopies takes as its template argument.
std::shared_ptr<GameObject> DirectClone(const GameObject& original) { return engine::CloneDetached(original); }

void BM_Instantiate300_DirectCopy(benchmark::State& st) { RunCopies<&DirectClone>(st); }
BENCHMARK(BM_Instantiate300_DirectCopy)->Unit(benchmark::kMillisecond);

void BM_Instantiate300_JsonRoundTrip(benchmark::State& st) { RunCopies<&JsonCloneDetached>(st); }
BENCHMARK(BM_Instantiate300_JsonRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

// The names must match the benchmark functions; without an Arg they carry no suffix.
int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_Instantiate300_DirectCopy", "BM_Instantiate300_JsonRoundTrip"}});
}
