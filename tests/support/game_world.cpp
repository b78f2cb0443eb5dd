/*
 * Resets the game around each test, gives a scenario its own packaged and persistent folders, and
 * boots a scene from them. SetUp makes the folders, AddPackaged then fills them, and Boot finds
 * the host that State and Global read from. State throws until Boot has found a host with a script
 * state.
 */
#include "tests/support/game_world.h"

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/lua/lua.h"
#include "host/GameInit.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"

namespace testsupport {

void ResetWorld() {
  GameRoot::Start();
  GameRoot::ResetWorld();
}

void Frames(int n, float delta) {
  for (int i = 0; i < n; ++i) engine::FrameDriver::Step(delta);
}

void ScenarioTest::SetUp() {
  WorldTest::SetUp();
  root_ = MakeTestFolder("scenario");
  packaged_ = root_ / "packaged";
  persistent_ = root_ / "persistent";
  fs::create_directories(packaged_);
  fs::create_directories(persistent_);
  PathHelper::SetFolders(packaged_.string(), packaged_.string(), persistent_.string());
}

void ScenarioTest::TearDown() {
  // Cleared before the reset, so State throws afterwards instead of reaching a host that is gone.
  host_ = nullptr;
  WorldTest::TearDown();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void ScenarioTest::AddPackaged(const fs::path& from, const fs::path& to) {
  const fs::path target = packaged_ / to;
  if (fs::is_directory(from)) {
    fs::create_directories(target);
    fs::copy(from, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  } else {
    // With an empty `to` the file keeps its own name, so a/b.lua lands in packaged/b.lua. With
    // x/c.lua only the folder x is made and the file becomes packaged/x/c.lua.
    fs::create_directories(target.has_filename() && !to.empty() ? target.parent_path() : target);
    fs::copy_file(from, to.empty() ? target / from.filename() : target, fs::copy_options::overwrite_existing);
  }
}

GameInit* ScenarioTest::Boot(const std::string& scene) {
  EXPECT_NE(engine::SceneManager::LoadScene(scene), nullptr) << scene;
  engine::GameObject* loader = engine::GameObject::Find("GameLoader");
  EXPECT_NE(loader, nullptr) << "no GameLoader in " << scene;
  host_ = loader ? loader->GetComponent<GameInit>() : nullptr;
  if (host_ != nullptr && host_->luaState() != nullptr) InstallExpect(*host_->luaState());
  return host_;
}

engine::lua::LuaState& ScenarioTest::State() const {
  if (host_ == nullptr || host_->luaState() == nullptr) throw std::logic_error("the scenario has no booted host");
  return *host_->luaState();
}

namespace {

int Expect(lua_State* L) {
  if (!lua_toboolean(L, 1)) {
    luaL_where(L, 1);
    // Copied into a string before the pop, because Lua may free the text once it is off the stack.
    std::string where = lua_tostring(L, -1);
    lua_pop(L, 1);
    const char* message = lua_isstring(L, 2) ? lua_tostring(L, 2) : "expectation failed";
    ADD_FAILURE() << "script: " << where << message;
  }
  // Lua's own truth rule applies: nil, false and a missing argument fail, while 0 and an empty
  // string pass.
  lua_pushboolean(L, lua_toboolean(L, 1));
  return 1;
}

}  // namespace

void InstallExpect(engine::lua::LuaState& state) {
  lua_pushcfunction(state.L(), &Expect);
  lua_setglobal(state.L(), "expect");
}

}  // namespace testsupport
