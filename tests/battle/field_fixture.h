#pragma once
// The battlefield tests' world: the test bundles ("maps/field.ab" with its chunk templates,
// "obstacles.ab"), a scene object "Map", combatants filed straight into the director, boxes on
// the project's layers, and script callbacks recorded in the script state.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/core/transform.h"
#include "engine/physics/colliders.h"
#include "host/EventManager.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "tests/battle/battle_fixture.h"
#include "tests/support/temp_folder.h"

namespace battletest {

class FieldTest : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    folder_ = testsupport::MakeTestFolder("battle_field");
    PathHelper::SetFolders(folder_.string(), std::string(data) + "/bundles", folder_.string());
    ABResources::GetInstance()->Init();
    map_ = engine::GameObject::Create("Map");
    fm_ = FightManager::GetInstance();
  }
  void TearDown() override {
    BattleTest::TearDown();
    ABResources::AssetBundleManifestObject.reset();
    DependenciesHelper::Clear();
    std::filesystem::remove_all(folder_);
  }

  // Loads the chunk bundle and lays the paths ("maps/field/<key>").
  void Lay(const std::vector<std::string>& keys) {
    std::vector<std::string> paths;
    for (const auto& k : keys) paths.push_back("maps/field/" + k);
    fm_->LoadScene(paths);
    fm_->InitScene(paths);
  }

  // A combatant filed under id with a bare model at p (facing +z).
  std::shared_ptr<FightMember> Member(int id, const engine::Vector3& p, bool boss = false) {
    auto m = std::make_shared<FightMember>();
    engine::GameObject* model = engine::GameObject::Create("Model" + std::to_string(id));
    model->transform()->set_position(p);
    model->AddComponent<engine::NamedNodeTable>();
    m->member = engine::Handle<engine::GameObject>::From(model);
    m->id = id;
    m->isBoss = boss;
    m->SetNpcFlag(true);  // turns the model itself, no "Character" node
    fm_->MemberDict[id] = m;
    return m;
  }

  // A solid box on a named layer with a tag.
  engine::GameObject* Box(const engine::Vector3& centre, const engine::Vector3& size, const std::string& layer,
                          const std::string& tag = "Untagged", bool trigger = false) {
    engine::GameObject* go = engine::GameObject::Create("Box_" + layer);
    go->transform()->set_position(centre);
    go->set_layer(engine::LayerMask::NameToLayer(layer));
    go->set_tag(tag);
    auto* box = go->AddComponent<engine::BoxCollider>();
    box->set_size(size);
    box->set_isTrigger(trigger);
    return go;
  }

  // Registers a script function under the callback name; `body` is its Lua source.
  void Callback(const std::string& name, const std::string& body) {
    Run(name + " = " + body);
    EventManager::GetInstance()->AddLuaFunc(name, Lua().GetFunction(name));
  }

  std::filesystem::path folder_;
  engine::GameObject* map_ = nullptr;
  FightManager* fm_ = nullptr;
};

}  // namespace battletest
