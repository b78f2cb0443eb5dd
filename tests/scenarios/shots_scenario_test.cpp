// A projectile fired by one combatant at another, from the scripts: the hit reaches
// "callback_bullet_member_collision" with both ids once, and the script's deletion detaches the
// projectile's step.

#include <gtest/gtest.h>

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "host/APP.h"
#include "host/GameLoop.h"
#include "presentation/CameraCtrl.h"
#include "projectiles/FightBullet.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using ShotsScenario = scenario::HostScenarioTest;

TEST_F(ShotsScenario, AHitReachesTheScriptsOnceAndTheirDeletionDetachesTheProjectile) {
  UseScripts("shots");
  UseConfig();
  GameInit* host = Boot("Battle");
  ASSERT_NE(host, nullptr);

  testsupport::Frames(1);
  ASSERT_TRUE(APP::GameInit);
  // The director, made by the scripts at the game start, found the scene's rig itself.
  FightManager* fm = FightManager::GetInstance();
  ASSERT_NE(fm->cameraCtrl.get(), nullptr);
  ASSERT_EQ(fm->MemberDict.size(), 2u);
  State(host).DoString("fire()", "test");
  std::shared_ptr<FightBullet> bolt = fm->GetFightBullet(9);
  ASSERT_NE(bolt, nullptr);
  EXPECT_TRUE(bolt->IsStepAttached());

  testsupport::Frames(60);
  EXPECT_EQ(Global<std::string>(host, "table.concat(hits, ';')"), "9,2");
  EXPECT_EQ(fm->GetFightBullet(9), nullptr);
  EXPECT_FALSE(bolt->IsStepAttached()) << "the deleted projectile left the per-frame hook";
}

}  // namespace
