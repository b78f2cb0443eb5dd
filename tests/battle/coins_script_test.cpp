// The coin and pickup operations as the scripts call them through the director.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "battle/FightManager.h"
#include "combatants/FightCoin.h"
#include "engine/core/game_object.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "tests/battle/battle_fixture.h"
#include "tests/support/temp_folder.h"

namespace battletest {
namespace {

// Runs the coin and pickup operations from script chunks, then checks the director's own fields
// from C++. SetUp points the resource loader at the test bundles and gives the script state its
// expect function, so a chunk can load "Coins/Gold" and check itself. The first test is one long
// chunk whose steps build on each other through the shared id count and coin pool. The second
// feeds arguments that the script faces must refuse.
class CoinScripts : public BattleTest {
protected:
  void SetUp() override {
    BattleTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    // A fatal failure leaves SetUp here and gtest skips the test body, but TearDown still runs.
    ASSERT_NE(data, nullptr);
    folder_ = testsupport::MakeTestFolder("battle_coins");
    PathHelper::SetFolders(folder_.string(), std::string(data) + "/bundles", folder_.string());
    ABResources::GetInstance()->Init();
    testsupport::InstallExpect(Lua());
  }
  // The manifest object and the dependency table are static and outlive a test, so they are
  // cleared by hand after the script state and the world are gone.
  void TearDown() override {
    BattleTest::TearDown();
    ABResources::AssetBundleManifestObject.reset();
    DependenciesHelper::Clear();
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
};

TEST_F(CoinScripts, CoinsArePooledPickupsListedAndBothTornDown) {
  // From 10, the first two coins get 11 and 12. Disposing a frees 11 for the next pooled coin, and
  // the unpooled model takes 13. SetId renames a coin but leaves the pickup's cloned name.
  FightManager::GetInstance()->cointCount = 10;
  Run(R"lua(
    local fm = APP.FightManager
    local a = fm:CreateFightCoin("Coins/Gold", 0, 0, 0, 0, 0, 0)
    local b = fm:CreateFightCoin("Coins/Gold", 1, 0, 0, 0, 0, 0)
    expect(a.id == 11 and b.id == 12, "ids continue the count")
    expect(a:GetGameObject().name == "Gold(11)", "renamed by its id")
    a:DoJump(0, 0, 1, 0.5, 1)
    a:MoveToTarget(b:GetGameObject(), 0, 0, 0, 0.2)
    a:MoveToTarget(nil, 0, 0, 0, 0)
    a:Dispose()
    expect(a:CheckIsFree() and not a:IsAvtive(), "disposed: free and hidden")
    local again = fm:CreateFightCoin("Coins/Gold", 2, 0, 3, 0, 0, 0)
    expect(again.id == 11 and not again:CheckIsFree() and again:IsAvtive(), "the free coin again")
    expect(again:GetPosition().z == 3, "placed")
    local loose = fm:CreateFightCoinModel("Coins/Gold", 0, 0, 0, 0, 0, 0)
    expect(loose.id == 13)
    local prop = fm:CreateFightProp("Coins/Gold", 0, 0, 0)
    prop:SetId(4)
    expect(prop:GetId() == 4 and prop:GetGameObject().name == "Gold(Clone)")
    prop:MoveToTarget(nil, 0, 0, 0, 0)
    prop:Update()
    fm:PreloadHide()
    fm:Release()
    expect(again:CheckIsFree() and b:CheckIsFree(), "pooled coins disposed")
    expect(loose:IsAvtive() and prop:IsAvtive(), "the unpooled coin and the pickup untouched")
    local fresh = FightCoin.New()
    fresh:Initialize("Coins/Gold", 0, 0, 0, 0, 0, 0)
    fresh:SetId(99)
    expect(fresh:GetGameObject().name == "Gold(99)")
  )lua");
  EXPECT_TRUE(FightManager::GetInstance()->coinPool.empty());
  EXPECT_TRUE(FightManager::GetInstance()->propList.empty());
  // Three new ids were handed out, 10 + 3 = 13; reuse, SetId and Release leave the count alone.
  EXPECT_EQ(FightManager::GetInstance()->cointCount, 13);
}

TEST_F(CoinScripts, BadArgumentsAreScriptErrors) {
  // In Lua 0/0 is NaN and 1/0 is infinity: numbers that are not finite are refused just like the
  // text 'x'.
  for (const char* chunk : {"APP.FightManager:CreateFightCoin('Coins/Gold', 0/0, 0, 0, 0, 0, 0)",
                            "FightCoin.New():DoJump(0, 0, 1/0, 1, 1)", "FightProp.New():SetPosition('x', 0, 0)"}) {
    SCOPED_TRACE(chunk);
    EXPECT_ANY_THROW(Run(chunk));
  }
}

}  // namespace
}  // namespace battletest
