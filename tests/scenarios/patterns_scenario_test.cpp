// A boss's beam and chain lightning from the scripts: every monster in the beam's path is
// reported once, one is deleted from inside its own report without disturbing the others, and
// the chain reports the listed monsters at once.

#include <gtest/gtest.h>

#include "battle/FightManager.h"
#include "host/APP.h"
#include "projectiles/FightBullet.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using PatternsScenario = scenario::HostScenarioTest;

TEST_F(PatternsScenario, TheBeamAndTheChainReportEachHitOnce) {
  UseScripts("patterns");
  UseConfig();
  GameInit* host = Boot("Battle");
  ASSERT_NE(host, nullptr);
  testsupport::Frames(1);
  ASSERT_TRUE(APP::GameInit);
  FightManager* fm = FightManager::GetInstance();
  ASSERT_EQ(fm->MemberDict.size(), 4u);

  State(host).DoString("sweep()", "test");
  testsupport::Frames(120);
  EXPECT_EQ(Global<std::string>(host, "table.concat(hits, ';')"), "beam:2;beam:3;beam:4");
  EXPECT_EQ(fm->GetFightMember(3), nullptr);

  // The chain through a deleted monster stops there: no report; one through the living reports
  // both at once.
  State(host).DoString("hits = {}; chain()", "test");
  EXPECT_EQ(Global<std::string>(host, "table.concat(hits, ';')"), "");
  State(host).DoString("skill:Release(); skill:ElectricShockTarget({2, 4})", "test");
  EXPECT_EQ(Global<std::string>(host, "table.concat(hits, ';')"), "chain:2;chain:4");
  testsupport::Frames(200);  // past the sweep's 5 s
  EXPECT_EQ(Global<std::string>(host, "table.concat(hits, ';')"), "chain:2;chain:4") << "once each";
  EXPECT_TRUE(fm->GetFightBullet(20)->mTimer.Timehelp.empty()) << "beam and chain ended";
}

}  // namespace
