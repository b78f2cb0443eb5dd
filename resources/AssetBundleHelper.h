#pragma once
// Bundle name conversions and the dependency load order, memoised because every entity
// creation asks for them.

#include <map>
#include <string>
#include <vector>

class AssetBundleHelper {
public:
  static inline std::map<int, std::string> IntToStringDict;
  static inline std::map<std::string, std::string> StringToABDict;
  static inline std::map<std::string, std::string> BundleNameToLowerDict{{"StreamingAssets", "StreamingAssets"}};

  // value + ".ab"
  static const std::string& StringToAB(const std::string& value);
  // Lower case (ASCII); "StreamingAssets" keeps its case.
  static const std::string& BundleNameToLower(const std::string& value);
  static const std::string& IntToString(int value);
  static const std::string& IntToAB(int value);
};

class DependenciesHelper {
public:
  // Bundle name -> the manifest's full dependency list. Only lists that exist are cached.
  static inline std::map<std::string, std::vector<std::string>> DependenciesCache;

  // The manifest's full list, cached; null when the manifest does not know the bundle.
  // Throws std::runtime_error when there is no manifest.
  static const std::vector<std::string>* GetDependencies(const std::string& name);

  // The load order ending with the root: bundles by ascending weight, ties in first-visit order.
  // A bundle's weight is the sum, over every visit of it in a depth-first walk of the lists
  // (once per path that reaches it), of the list lengths of the bundles visited below it
  // (itself included). Computed once per root and kept. Throws std::runtime_error
  // "包有循环依赖，请重新标记: <bundle> <dependency>" on a cycle.
  static const std::vector<std::string>& GetSortedDependencies(const std::string& name);

  // Forgets the cached lists and orders (a new manifest).
  static void Clear();

private:
  static inline std::map<std::string, std::vector<std::string>> sortedCache_;
};
