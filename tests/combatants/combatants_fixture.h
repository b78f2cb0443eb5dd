/*
 * Gives each battle test a fresh scene and takes it down again afterwards. Set-up runs in one
 * order: resource folders and bundles, then the scene objects, then the director's handles to the
 * rig, and last the Lua functions registered for three entity callbacks. Those functions append to
 * one Lua table, which the tests drain through TakeCalls, while Blocked reads the state of the
 * path-finding grid. The pointers kept in the fixture are shared by the test bodies, so a derived
 * set-up must call this one first.
 */
#pragma once
// A battle scene on packed bundles: the main camera looking along +z from (0, 1, -10), the
// rig "CameraRoot" with its shadow parent, a 20 × 20 grid of unit cells centred on the origin,
// and a script state that records the callbacks the entities raise.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/lua/lua_state.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/render/camera.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "presentation/CameraCtrl.h"
#include "resources/ABResources.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace combatants_test {

class BattleTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    // The fatal assertion leaves SetUp at once, before a null pointer can reach std::string. The
    // test body is then skipped, but TearDown still runs, with lua still null.
    ASSERT_NE(data, nullptr);
    persistent_ = testsupport::MakeTestFolder("combatants");
    const std::string bundles = std::string(data) + "/bundles";
    PathHelper::SetFolders(bundles, bundles, persistent_.string());
    ABResources::GetInstance()->Init();

    engine::GameObject* eye = engine::GameObject::Create("Camera");
    eye->set_tag("MainCamera");
    eye->transform()->set_position(engine::Vector3(0.0f, 1.0f, -10.0f));
    eye->AddComponent<engine::Camera>();
    engine::GameObject* rigRoot = engine::GameObject::Create("CameraRoot");
    rig = rigRoot->AddComponent<CameraCtrl>();
    shadows = engine::GameObject::Create("ShadowProjectorObjects");
    engine::GameObject* graphs = engine::GameObject::Create("Pathfinder");
    // With origin -10 and unit cells, cell x spans world x - 10 to x - 9. World 0 is therefore the
    // border between cells 9 and 10 on both axes, which the obstacle tests rely on.
    grid = graphs->AddComponent<engine::AstarPath>()->AddGridGraph(
        {.width = 20, .depth = 20, .nodeSize = 1.0f, .origin = engine::Vector3(-10.0f, 0.0f, -10.0f)});
    ASSERT_NE(grid, nullptr);

    fm = FightManager::GetInstance();
    fm->MainCamera = engine::Handle<engine::GameObject>::From(rigRoot);
    fm->cameraCtrl = engine::Handle<CameraCtrl>::From(rig);

    lua = std::make_unique<engine::lua::LuaState>();
    lua->OpenLibs();
    // Each recorder joins its arguments with table.concat, which accepts only strings and numbers;
    // a nil or boolean argument would raise a Lua error.
    lua->DoString<void>(R"(
      calls = {}
      function record(name) return function(...) calls[#calls + 1] = name .. ":" .. table.concat({...}, ",") end end
    )");
    for (std::string_view name : {EventNames::CALLBACK_MEMBER_ON_BECAME_VISIBLE, EventNames::CALLBACK_MEMBER_ON_BECAME_IN_VISIBLE,
                                  EventNames::CALLBACK_AI_MOVE_TARGET_FINISH}) {
      // The global keeps the full event name, but the recorded label drops the leading
      // "callback_", so a test compares against text such as "member_on_became_visible:12".
      lua->DoString<void>("cb_" + std::string(name) + " = record('" + std::string(name.substr(std::string_view("callback_").size())) + "')");
      EventManager::GetInstance()->AddLuaFunc(name, lua->GetFunction("cb_" + std::string(name)));
    }
  }

  void TearDown() override {
    WorldTest::TearDown();
    // The event manager was given functions taken from this Lua state, so it is reset before the
    // state is destroyed.
    EventManager::ResetForTests();
    lua.reset();
    std::error_code ec;
    // The error_code overload reports a failed deletion without throwing, so a leftover folder
    // does not fail the test.
    std::filesystem::remove_all(persistent_, ec);
  }

  // The recorded callbacks, "<name without callback_>:<args>" joined by ";", then forgotten.
  std::string TakeCalls() {
    std::string out = lua->DoString<std::string>("return table.concat(calls, ';')");
    lua->DoString<void>("calls = {}");
    return out;
  }

  // Blocked cells of the grid, as "x,z" joined by " ".
  std::string Blocked() const {
    std::string out;
    // The outer loop runs over z, so the cells of one row come out together: a 2 × 2 block reads
    // "9,9 10,9 9,10 10,10". Expected strings must follow that order.
    for (int z = 0; z < grid->depth(); ++z)
      for (int x = 0; x < grid->width(); ++x)
        if (!grid->IsWalkable(x, z)) out += (out.empty() ? "" : " ") + std::to_string(x) + "," + std::to_string(z);
    return out;
  }

  std::filesystem::path persistent_;
  // Only lua is owned here; the raw pointers refer to objects that the director and the scene
  // hold.
  FightManager* fm = nullptr;
  CameraCtrl* rig = nullptr;
  engine::GameObject* shadows = nullptr;
  engine::GridGraph* grid = nullptr;
  std::unique_ptr<engine::lua::LuaState> lua;
};

}  // namespace combatants_test
