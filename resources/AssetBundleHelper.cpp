#include "resources/AssetBundleHelper.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "resources/ABResources.h"

const std::string& AssetBundleHelper::StringToAB(const std::string& value) {
  auto it = StringToABDict.find(value);
  if (it == StringToABDict.end()) it = StringToABDict.emplace(value, value + ".ab").first;
  return it->second;
}

const std::string& AssetBundleHelper::BundleNameToLower(const std::string& value) {
  auto it = BundleNameToLowerDict.find(value);
  if (it == BundleNameToLowerDict.end()) {
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    it = BundleNameToLowerDict.emplace(value, std::move(lower)).first;
  }
  return it->second;
}

const std::string& AssetBundleHelper::IntToString(int value) {
  auto it = IntToStringDict.find(value);
  if (it == IntToStringDict.end()) it = IntToStringDict.emplace(value, std::to_string(value)).first;
  return it->second;
}

const std::string& AssetBundleHelper::IntToAB(int value) { return StringToAB(IntToString(value)); }

const std::vector<std::string>* DependenciesHelper::GetDependencies(const std::string& name) {
  if (auto it = DependenciesCache.find(name); it != DependenciesCache.end()) return &it->second;
  const auto& manifest = ABResources::AssetBundleManifestObject;
  if (!manifest) throw std::runtime_error("no bundle manifest loaded");
  const std::vector<std::string>* deps = manifest->FindAllDependencies(name);
  if (!deps) return nullptr;
  return &DependenciesCache.emplace(name, *deps).first->second;
}

namespace {

// Visit counts can grow as 2^depth; they saturate instead of wrapping (only chains deeper than
// 60 levels get there).
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

struct Node {
  const std::vector<std::string>* deps = nullptr;
  std::uint64_t subtreeLength = 0;  // sum of list lengths over one visit's walk
  std::uint64_t visits = 0;         // number of paths from the root
  bool onStack = false;
  bool done = false;
};

}  // namespace

// The weights of the path-by-path walk, without walking every path: a bundle's walk below it is
// the same on every visit, so its weight is (number of paths reaching it) x (sum of the list
// lengths of one walk from it). First visits of the path-by-path walk are the visits of an
// ordinary depth-first walk, and its first cycle is the first back edge found here.
const std::vector<std::string>& DependenciesHelper::GetSortedDependencies(const std::string& root) {
  if (auto it = sortedCache_.find(root); it != sortedCache_.end()) return it->second;

  std::map<std::string, Node> nodes;
  std::vector<std::string> firstVisit;  // pre-order
  std::vector<std::string> postOrder;

  struct Frame {
    std::string name;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](const std::string& name) {
    Node& n = nodes[name];
    n.deps = GetDependencies(name);
    n.onStack = true;
    firstVisit.push_back(name);
    stack.push_back({name, 0});
  };
  enter(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    Node& n = nodes[top.name];
    if (n.deps && top.next < n.deps->size()) {
      const std::string& d = (*n.deps)[top.next++];
      auto found = nodes.find(d);
      if (found != nodes.end() && found->second.onStack)
        throw std::runtime_error("包有循环依赖，请重新标记: " + top.name + " " + d);
      if (found == nodes.end()) enter(d);
      continue;
    }
    std::uint64_t sum = n.deps ? n.deps->size() : 0;
    if (n.deps) {
      for (const std::string& d : *n.deps) sum = SaturatingAdd(sum, nodes[d].subtreeLength);
    }
    n.subtreeLength = sum;
    n.onStack = false;
    n.done = true;
    postOrder.push_back(top.name);
    stack.pop_back();
  }

  // Reverse post-order is a topological order: every parent's path count is final before it
  // is handed down (a list naming a bundle twice hands it down twice).
  nodes[root].visits = 1;
  for (auto it = postOrder.rbegin(); it != postOrder.rend(); ++it) {
    const Node& n = nodes[*it];
    if (!n.deps) continue;
    for (const std::string& d : *n.deps) nodes[d].visits = SaturatingAdd(nodes[d].visits, n.visits);
  }

  std::vector<std::pair<std::uint64_t, std::string>> weighted;
  for (const std::string& name : firstVisit) {
    const Node& n = nodes[name];
    weighted.emplace_back(SaturatingMul(n.visits, n.subtreeLength), name);
  }
  std::stable_sort(weighted.begin(), weighted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> order;
  for (auto& w : weighted) order.push_back(std::move(w.second));
  return sortedCache_.emplace(root, std::move(order)).first->second;
}

void DependenciesHelper::Clear() {
  DependenciesCache.clear();
  sortedCache_.clear();
}
