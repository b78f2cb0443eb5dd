/*
 * Adds and removes UI packages and keeps track of the bundles each one holds. A package comes from
 * the editor folder, the built-in resources or a pair of bundles, and is then filed in packages
 * under the requested name. The entry records the toolkit's own package name and which bundles
 * must be given back. Removal and disposal take the package out of the toolkit first and release
 * its bundles afterwards.
 */
#include "ui/UIPackageManager.h"

#include <exception>
#include <filesystem>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/ui/toolkit.h"
#include "host/Define.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

using engine::Debug;
using engine::ui::UIPackage;

bool UIPackageManager::EditorMode() { return editorModeForTests.value_or(Define::IsEditorMode); }

// The suffix keeps the two bundles of a package apart: for "Hall" the description bundle is
// derived from "Hall_fui" and the resource bundle from "Hall".
std::string UIPackageManager::DescBundleName(const std::string& name) {
  return AssetBundleHelper::BundleNameToLower(AssetBundleHelper::StringToAB(name + "_fui"));
}

std::string UIPackageManager::ResBundleName(const std::string& name) {
  return AssetBundleHelper::BundleNameToLower(AssetBundleHelper::StringToAB(name));
}

bool UIPackageManager::CheckName(const std::string& op, const std::string& name) {
  if (engine::IsPlainRelativeName(name)) return true;
  // Normalising serves only to word the error; a name that could be normalised is still refused.
  const engine::NormalName n = engine::NormalizeRelativeName(name);
  const char* why = n ? "not in its plain form" : engine::DescribeNameFault(n.fault);
  Debug::LogError(op + ": refused package name \"" + name + "\": " + why);
  return false;
}

UIPackage* UIPackageManager::GetPackage(const std::string& name) const {
  auto it = packages.find(name);
  // Goes through the entry because the toolkit may know the package by another name than the one
  // it is filed under.
  return it == packages.end() ? nullptr : UIPackage::GetByName(it->second.packageName);
}

// Rebuilds the bundle names from name, which must therefore be the one used when adding. Only
// bundles flagged in the entry are unloaded.
void UIPackageManager::ReleaseBundles(const Entry& entry, const std::string& name) {
  ABResources* r = ABResources::GetInstance();
  if (entry.holdsDescBundle) r->UnloadBundle(DescBundleName(name));
  if (entry.holdsResBundle) r->UnloadBundle(ResBundleName(name));
}

void UIPackageManager::AddPackage(const std::string& name, const std::string& kind) {
  if (packages.count(name) != 0) return;
  if (!CheckName("UIPackageManager.AddPackage", name)) return;
  const std::string k = kind.empty() ? "ab" : kind;
  UIPackage* pkg = nullptr;
  Entry entry;
  // Editor mode redirects only the "ab" kind; "res" reads the built-in resources in either mode.
  // An unknown kind returns below without filing anything.
  if (k == "ab" && EditorMode()) {
    pkg = UIPackage::AddPackage(std::string(UI_PACKAGE_DIR) + "/" + name);
  } else if (k == "res") {
    pkg = UIPackage::AddPackageFromResources(std::string(UI_RES_DIR) + "/" + name);
  } else if (k == "ab") {
    ABResources* r = ABResources::GetInstance();
    const std::string desc = DescBundleName(name);
    const std::string res = ResBundleName(name);
    r->LoadBundle(desc);
    // The flag is set from what is really loaded, so a failed load is not released later.
    entry.holdsDescBundle = r->FindBundle(desc) != nullptr;
    // The resource bundle is optional: load it only when it exists.
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as absent instead of throwing. A
    // bundle that is already loaded still goes through LoadBundle, so that this package holds its
    // own reference.
    if (r->FindBundle(res) != nullptr || std::filesystem::is_regular_file(ABResources::BundlePath(res), ec)) {
      r->LoadBundle(res);
      entry.holdsResBundle = r->FindBundle(res) != nullptr;
    }
    ABInfo* d = r->FindBundle(desc);
    ABInfo* s = r->FindBundle(res);
    if (d != nullptr) pkg = UIPackage::AddPackage(d->AssetBundle.get(), s != nullptr ? s->AssetBundle.get() : nullptr);
    if (pkg == nullptr) {
      Debug::LogError("UIPackageManager.AddPackage: package " + name + " could not be added from " + desc);
      ReleaseBundles(entry, name);
      return;
    }
  } else {
    return;
  }
  if (pkg == nullptr) return;
  entry.packageName = pkg->name();
  packages[name] = entry;
}

// Takes the name by value because the coroutine may resume after the caller's string is gone.
// Unlike AddPackage, it reports failures as exceptions.
engine::Task<void> UIPackageManager::AddPackageAsync(std::string name) {
  if (!CheckName("UIPackageManager.AddPackageAsync", name))
    throw std::invalid_argument("refused package name \"" + name + "\"");
  if (packages.count(name) != 0) co_return;
  if (EditorMode()) {
    UIPackage* pkg = UIPackage::AddPackage(std::string(UI_PACKAGE_DIR) + "/" + name);
    if (pkg == nullptr) throw std::runtime_error("package " + name + " could not be added");
    packages[name] = Entry{pkg->name(), false, false};
    co_return;
  }
  ABResources* r = ABResources::GetInstance();
  const std::string desc = DescBundleName(name);
  const std::string res = ResBundleName(name);
  Entry entry;
  std::exception_ptr failure;
  try {
    co_await r->LoadBundleAsync(desc);
    // Reached only when the awaited load succeeded. If the second load throws, the entry says
    // description held, resources not held, and just the first is released.
    entry.holdsDescBundle = true;
    std::error_code ec;
    if (r->FindBundle(res) != nullptr || std::filesystem::is_regular_file(ABResources::BundlePath(res), ec)) {
      co_await r->LoadBundleAsync(res);
      entry.holdsResBundle = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    ReleaseBundles(entry, name);
    std::rethrow_exception(failure);
  }
  // Filed by another add while these loads ran: give back this add's references.
  if (packages.count(name) != 0) {
    ReleaseBundles(entry, name);
    co_return;
  }
  // Looked up after the last suspension, so the pointers reflect the bundle cache as it is now.
  ABInfo* d = r->FindBundle(desc);
  ABInfo* s = r->FindBundle(res);
  UIPackage* pkg = d != nullptr ? UIPackage::AddPackage(d->AssetBundle.get(), s != nullptr ? s->AssetBundle.get() : nullptr) : nullptr;
  if (pkg == nullptr) {
    ReleaseBundles(entry, name);
    throw std::runtime_error("package " + name + " could not be added from " + desc);
  }
  entry.packageName = pkg->name();
  packages[name] = entry;
}

void UIPackageManager::RemovePackage(const std::string& name) {
  auto it = packages.find(name);
  if (it == packages.end()) {
    Debug::LogWarning("UIPackageManager.RemovePackage: no package filed under " + name + "; nothing released");
    return;
  }
  // Copied because erasing destroys the stored entry, which is still needed for the release.
  const Entry entry = it->second;
  packages.erase(it);
  // The toolkit may already have dropped the package, hence the lookup before removing it.
  if (UIPackage::GetByName(entry.packageName) != nullptr) UIPackage::RemovePackage(entry.packageName);
  if (!EditorMode()) ReleaseBundles(entry, name);
}

void UIPackageManager::Dispose() {
  ABResources* r = ABResources::GetInstance();
  for (const auto& [name, entry] : packages) {
    if (UIPackage::GetByName(entry.packageName) != nullptr) UIPackage::RemovePackage(entry.packageName);
    // The bundle cache may have been disposed first; then there is nothing left to release.
    Entry held = entry;
    // Works on a copy of the entry, clearing the flag of any bundle the cache no longer has.
    held.holdsDescBundle = entry.holdsDescBundle && r->FindBundle(DescBundleName(name)) != nullptr;
    held.holdsResBundle = entry.holdsResBundle && r->FindBundle(ResBundleName(name)) != nullptr;
    ReleaseBundles(held, name);
  }
  packages.clear();
}
