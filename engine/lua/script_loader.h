#pragma once
// Where the script state gets script files from. The state's searcher (package.loaders[2])
// asks the current loader for a module: require("a.b") asks ReadFile("a/b"). A loader appends
// ".lua" itself where it wants the suffix. `FileScriptLoader` is the binding layer's own loader
// over a folder on disk; hosts install their own loaders (a loader sets itself current).

#include <string>

namespace engine::lua {

class ScriptLoader {
public:
  virtual ~ScriptLoader();
  ScriptLoader() = default;
  ScriptLoader(const ScriptLoader&) = delete;
  ScriptLoader& operator=(const ScriptLoader&) = delete;

  // The text of the script file `name`; false when there is none.
  virtual bool ReadFile(const std::string& name, std::string& text) = 0;

  // The loader the state asks (not owned). A destroyed loader clears itself.
  static ScriptLoader* Current();
  static void SetCurrent(ScriptLoader* loader);
};

// Reads "<folder>/<name>", with ".lua" appended when the name lacks it. Names that are absolute
// or climb out of the folder ("..") are refused.
class FileScriptLoader : public ScriptLoader {
public:
  explicit FileScriptLoader(std::string folder) : folder_(std::move(folder)) {}
  bool ReadFile(const std::string& name, std::string& text) override;
  const std::string& folder() const { return folder_; }
  void set_folder(std::string folder) { folder_ = std::move(folder); }

private:
  std::string folder_;
};

// True for a plain relative name (engine/core/safe_name.h): no "..", ".", empty segment,
// backslash or ':'.
bool IsSafeScriptName(const std::string& name);

}  // namespace engine::lua
