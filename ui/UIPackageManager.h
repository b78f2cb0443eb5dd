#pragma once
// The UI packages of the scripts, filed under the caller's name T. A package T lives in the
// description bundle "T_fui.ab" and the resource bundle "T.ab" (the latter may be missing); in
// the editor it is read from UI_PACKAGE_DIR/T, with kind "res" from the built-in resources
// UI_RES_DIR/T. Every bundle reference a filed package took is released once, by RemovePackage.
// Script-facing; main thread only.

#include <map>
#include <optional>
#include <string>

#include "engine/core/task.h"
#include "host/Singleton.h"

namespace engine::ui {
class UIPackage;
}

class UIPackageManager : public Singleton<UIPackageManager> {
public:
  static constexpr const char* UI_PACKAGE_DIR = "Assets/UI/Packages";
  static constexpr const char* UI_RES_DIR = "UI";

  struct Entry {
    std::string packageName;  // the toolkit package's own name
    bool holdsDescBundle = false;
    bool holdsResBundle = false;
  };
  // T -> the package filed under it.
  std::map<std::string, Entry> packages;

  // Adds the package once. kind "" or "ab": from the bundles (editor: the editor folder); "res":
  // from the built-in resources; any other kind: nothing. Failures are logged and file nothing.
  void AddPackage(const std::string& name, const std::string& kind = "");
  // Loads both bundles without blocking, then adds and files the package. A name already filed
  // completes at once without loading anything. A failure faults the task (and releases what it
  // loaded).
  engine::Task<void> AddPackageAsync(std::string name);
  // Removes the filed package and releases the bundle references it took. A name never filed (or
  // already removed) releases nothing, with a warning line.
  void RemovePackage(const std::string& name);
  // The toolkit package filed under T; null when none.
  engine::ui::UIPackage* GetPackage(const std::string& name) const;

  // Removes every filed package and releases the bundle references they took.
  void Dispose() override;

  // The build's editor flag, overridable by tests.
  static bool EditorMode();
  static inline std::optional<bool> editorModeForTests;

  // "T_fui.ab" and "T.ab", lower-cased as the bundle cache files them.
  static std::string DescBundleName(const std::string& name);
  static std::string ResBundleName(const std::string& name);
  // A package name from the scripts or a downloaded package: a relative name inside the bundle
  // folder. Logs "<op>: refused package name "<name>": <reason>" and answers false otherwise.
  static bool CheckName(const std::string& op, const std::string& name);

private:
  void ReleaseBundles(const Entry& entry, const std::string& name);
};
