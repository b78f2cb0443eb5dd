// A battle's camera directed by scripts: an opening step batch with a lock the script releases,
// and a stunt cut-scene from a packed time-line whose events reach the script in order.

#include <gtest/gtest.h>

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "host/APP.h"
#include "presentation/CameraCtrl.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using CameraScenario = scenario::HostScenarioTest;

TEST_F(CameraScenario, AnOpeningBatchAndAStuntCutSceneRunFromTheScripts) {
  engine::LogCapture log;
  UseScripts("camera");
  UseConfig();
  GameInit* host = Boot("Stunt");
  ASSERT_NE(host, nullptr);

  testsupport::Frames(80);
  ASSERT_TRUE(APP::GameInit);
  EXPECT_TRUE(Global<bool>(host, "check()"));
  // The script call of a missing function says so; the batch went on.
  EXPECT_TRUE(log.Has(engine::LogType::Warning, "addCallLuaFunc: no script function no_such_function"))
      << testing::PrintToString(log.Messages(engine::LogType::Warning))
      << testing::PrintToString(log.Messages(engine::LogType::Exception));
  // After the cut-scene's release the rig and the character are back under their parents.
  FightManager* fm = FightManager::GetInstance();
  ASSERT_NE(fm->cameraCtrl.get(), nullptr);
  EXPECT_EQ(fm->cameraCtrl->transform()->parent()->gameObject()->name(), "World");
  EXPECT_EQ(engine::GameObject::FindWithTag("Character")->transform()->parent()->gameObject()->name(), "Units");
}

}  // namespace
