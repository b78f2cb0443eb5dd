// Script face of the configuration tables.

#include "host/lua_ConfigManager.h"

#include "engine/lua/class_builder.h"
#include "host/ConfigManager.h"

void BindConfigClasses(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

  // Scripts get the manager (APP.ConfigManager, GameLoader.ConfigManager) and pass it on; it
  // has no script-callable members.
  ClassBuilder<ConfigManager>(state, "ConfigManager").LivesForever().Commit();

  ClassBuilder<GameLoader>(state, "GameLoader").LivesForever()
      // GameLoader.GetInstance() -> GameLoader, made on first use.
      .Static("GetInstance", &GameLoader::GetInstance)
      // loader:Init(), loader:Dispose(): nothing to set up or release; the tables stay readable.
      .Method("Init", [](GameLoader& self) { self.Init(); })
      .Method("Dispose", [](GameLoader& self) { self.Dispose(); })
      // loader.IsDisposed (get, set): a flag for the scripts; the loader never sets or reads it.
      .Property("IsDisposed", &GameLoader::IsDisposed)
      // loader:LoadFileString(path) -> text or nil
      // One table's text by key. Example: loader:LoadFileString("/Config/Hero/hero.json")
      .Method("LoadFileString", &GameLoader::LoadFileString)
      // loader:LoadFilesString(groupPath) -> {text, ...} or nil
      // The group's tables in archive order; the group key ends in "/".
      // Example: loader:LoadFilesString("/Config/Hero/Skill/")
      .Method("LoadFilesString", &GameLoader::LoadFilesString)
      // loader:InitConfigZone(zonePath) -> bool
      // Loads the zone again, overwriting its tables. Example: loader:InitConfigZone("/Config/Hero/")
      .Method("InitConfigZone", &GameLoader::InitConfigZone)
      // loader.ConfigManager (get, set). A cleared one makes the calls above fail with a script error.
      .Property("ConfigManager", &GameLoader::configManager)
      .Commit();
}
