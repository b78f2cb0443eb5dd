// The platform's script faces in a state bound like the host's: the APP getters added to the
// host's class, the bridge through them, and MiddleApi's added operations.

#include <gtest/gtest.h>

#include "engine/lua/lua_state.h"
#include "host/GameRoot.h"
#include "platform/GrowingManager.h"
#include "tests/platform/platform_fixture.h"

namespace {

// Adds nothing to PlatformTest and only gives the script tests their own suite name.
class PlatformFaceTest : public platformtest::PlatformTest {};

TEST_F(PlatformFaceTest, ScriptsReachTheBridgeAnalyticsAndUtilities) {
  // A separate state from the fixture's `state`, which is never given the host's bindings. The
  // libraries are opened first because the chunk relies on assert and pcall.
  engine::lua::LuaState lua;
  lua.OpenLibs();
  GameRoot::BindScripts(lua);
  // A failed assert in the chunk raises a script error, so each line is a check. The object made
  // by New answers "pc" while the shared bridge answers with the phone's name, which shows that
  // the two are different instances.
  EXPECT_EQ(lua.DoString<std::string>(R"(
    local bridge = APP.AppMidManager
    assert(bridge == MiddleApi.InitAppMidManager() and bridge == AppMidManager.Instance)
    assert(APP.GrowingManager ~= nil and APP.LogErrorCatch ~= nil and APP.EventManager ~= nil)
    bridge:SetNeedUpdateRes(true)
    assert(bridge:IsNeedUpdateRes())
    assert(bridge:WeiXinXMLToJson("<x/>") == "{}")
    local desktop = AppMidManager.New()
    assert(desktop:Device_GetDeviceName() == "pc")
    MiddleApi.SetLoginType("wx")
    MiddleApi.SendWeChatLogin()
    assert(MiddleApi.GetLoginType() == "wx" and MiddleApi.GetWeiXinOpenId() == "null")
    assert(MiddleApi.GetClientUid() == "0" and MiddleApi.GetActiveCount() == 0)
    assert(MiddleApi.UrlEncodeString("a b") == "a+b")
    assert(GameSaveManager.GetInstance():SaveGame("s", "../OutPut/Save/", "f.json"))
    local ok, err = pcall(MiddleApi.GetUserDebugState, 7)
    assert(not ok)
    return bridge:Device_GetDeviceName()
  )", "face"), "standin-phone");
  // Of all the calls in the chunk, exactly one leaves an analytics record.
  EXPECT_EQ(GrowingManager::GetInstance()->GrowingDataList.size(), 1u);
}

}  // namespace
