/*
 * Checks what the platform bridge asks of the Android host and what it gives back to its caller.
 * The table from Rows() drives two tests: one defines each host method and compares the recorded
 * call and the result, the other removes the host class and compares the log line and the
 * fallback. The remaining tests cover host exceptions, answers given without the host,
 * advertisement callbacks by bridge variant, the reply object and device ids. The fixture supplies
 * the recording host and Got(), which returns the events raised since it was last asked.
 */
#include "platform/AppMidManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "engine/android/device.h"
#include "engine/android/messages.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "platform/AppMidCallback.h"
#include "platform/GrowingManager.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::android::JArg;
using engine::android::JValue;
using engine::LogType;
using platformtest::PlatformTest;

// The JNI descriptor of a Java string. Signatures are put together around it: "(I" + S + ")V" is a
// method taking an int and a string and returning nothing.
const std::string S = "Ljava/lang/String;";

// Writes recorded arguments as one comparable text. Strings are quoted, so the number 1 and the
// text '1' stay apart: 2 and "sp" become 2,'sp'. An empty list gives "".
std::string Describe(const std::vector<JArg>& args) {
  std::string out;
  for (const JArg& a : args) {
    // Testing out for emptiness is enough to place the commas, because even an empty string
    // argument adds its two quotes.
    if (!out.empty()) out += ",";
    if (auto* i = std::get_if<int>(&a)) out += std::to_string(*i);
    else if (auto* b = std::get_if<bool>(&a)) out += *b ? "true" : "false";
    else out += "'" + std::get<std::string>(a) + "'";
  }
  return out;
}

// One phone-bridge operation: the host method it calls, with which signature and arguments,
// what the host answers and what the operation then gives; and with the class missing, the line
// and the fallback.
struct Row {
  // Label for the trace when a row fails; it plays no part in the check.
  const char* op;
  // Takes the base type, so the same row can be run on any variant of the bridge.
  std::function<std::string(AppMidManager&)> call;  // the operation's result as text ("-" for none)
  const char* method;
  std::string signature;
  const char* args;
  // What the defined host method returns: monostate for a void method, and an optional string
  // where Java could return null.
  JValue answer;
  const char* result;
  const char* missingLine;  // null: no line
  // What the operation gives when the host class is absent, in the same text form as result.
  const char* missingResult;
};

// One overload for each return type, so that rows of all types can be compared as text. An
// optional without a value becomes "nil", which keeps it apart from an empty string, shown as "".
std::string T(const std::string& s) { return s; }
std::string T(int v) { return std::to_string(v); }
std::string T(bool v) { return v ? "true" : "false"; }
std::string T(const std::optional<std::string>& v) { return v ? *v : "nil"; }

// Builds the table anew on each call. Some host methods return an int that the operation does not
// pass on; their result is "-", as for void methods. Fallbacks differ by operation: -1 for
// Device_GetApnType, 0 for other numbers, "nil" for WeiXinXMLToJson and "" for other texts.
std::vector<Row> Rows() {
  using M = AppMidManager;
  // Wraps the text in an optional first, since a host string may also be null. The Device_GetIDFA
  // row uses the empty optional and expects "".
  auto text = [](const char* s) { return JValue(std::optional<std::string>(s)); };
  const JValue none = std::monostate{};
  return {
      Row{"Device_GetUUID", [](M& b) { return T(b.Device_GetUUID()); }, "device_getUUID", "(" + S + ")" + S, "'tamblor'", text("U-77"), "U-77", "device_getUUID  mJavaClass error", ""},
      Row{"Device_GetApnType", [](M& b) { return T(b.Device_GetApnType()); }, "device_getApnType", "()I", "", JValue(4), "4", "device_getApnType  mJavaClass error", "-1"},
      Row{"Device_GetDeviceInfo", [](M& b) { return T(b.Device_GetDeviceInfo()); }, "device_getDeviceInfo", "()" + S, "", text("A|B|720"), "A|B|720", "device_getDeviceInfo  mJavaClass error", ""},
      Row{"Device_GetDeviceName", [](M& b) { return T(b.Device_GetDeviceName()); }, "device_getDeviceName", "()" + S, "", text("pixel"), "pixel", "device_getDeviceName  mJavaClass error", ""},
      Row{"Device_GetUDID", [](M& b) { return T(b.Device_GetUDID()); }, "device_getUDID", "()" + S, "", text("D-9"), "D-9", "device_getUDID  mJavaClass error", ""},
      Row{"Device_GetIDFA null", [](M& b) { return T(b.Device_GetIDFA()); }, "device_getIDFA", "()" + S, "", JValue(std::optional<std::string>()), "", "device_getIDFA  mJavaClass error", ""},
      Row{"Device_SetChannelId", [](M& b) { b.Device_SetChannelId(12); return std::string("-"); }, "device_setChannelId", "(I)V", "12", none, "-", "device_setChannelId  mJavaClass error", "-"},
      Row{"Device_GetChannelId", [](M& b) { return T(b.Device_GetChannelId()); }, "device_getChannelId", "()" + S, "", text("ch7"), "ch7", "device_getChannelId  mJavaClass error", ""},
      Row{"App_GetChannelNickname", [](M& b) { return T(b.App_GetChannelNickname()); }, "app_getChannelNickname", "()" + S, "", text("nick"), "nick", "app_getChannelNickname  mJavaClass error", ""},
      Row{"Device_getOperator", [](M& b) { return T(b.Device_getOperator()); }, "device_getOperator", "()I", "", JValue(3), "3", "device_getOperator  mJavaClass error", "0"},
      Row{"Ad_loadAndShowSplash", [](M& b) { b.Ad_loadAndShowSplash(2, "sp"); return std::string("-"); }, "ad_loadAndShowSplash", "(I" + S + ")V", "2,'sp'", none, "-", "Ad_loadAndShowSplash  mJavaClass error", "-"},
      Row{"Ad_loadAndShowFullVideo", [](M& b) { b.Ad_loadAndShowFullVideo(5, 1); return std::string("-"); }, "ad_loadAndShowFullVideo", "(II)V", "5,1", none, "-", "Ad_loadAndShowFullVideo  mJavaClass error", "-"},
      Row{"CallTest", [](M& b) { return T(b.CallTest()); }, "call_test", "()" + S, "", text("hi"), "hi", "call_test  mJavaClass error", ""},
      Row{"DeviceCopyString", [](M& b) { return T(b.DeviceCopyString("txt")); }, "device_copyString", "(" + S + ")Z", "'txt'", JValue(true), "true", nullptr, "false"},
      Row{"WeiXinLogin", [](M& b) { b.WeiXinLogin(); return std::string("-"); }, "weixin_login", "()I", "", JValue(1), "-", "weixin_login  mJavaClass error", "-"},
      Row{"QMWPay", [](M& b) { return T(b.QMWPay("order")); }, "qmw_pay", "(" + S + ")I", "'order'", JValue(8), "8", "qmw_pay  mJavaClass error", "0"},
      Row{"CheckQMW", [](M& b) { return T(b.CheckQMW()); }, "check_qmw", "()I", "", JValue(1), "1", "check_qmw  mJavaClass error", "0"},
      Row{"WeiXinPay", [](M& b) { return T(b.WeiXinPay("a", "p", "pp", "n", "t", "pk", "s")); }, "weixin_pay", "(" + S + S + S + S + S + S + S + ")I", "'a','p','pp','n','t','pk','s'", JValue(6), "6", "weixin_pay  mJavaClass error", "0"},
      Row{"WeiXinXMLToJson", [](M& b) { return T(b.WeiXinXMLToJson("<x/>")); }, "weixin_xml_to_json", "(" + S + ")" + S, "'<x/>'", text("{\"x\":1}"), "{\"x\":1}", "weixin_xml_to_json  mJavaClass error", "nil"},
      Row{"VibrateDevice", [](M& b) { b.VibrateDevice(3); return std::string("-"); }, "start_vibrate", "(I)I", "3", JValue(0), "-", "VibrateDevice  mJavaClass error", "-"},
      Row{"StopVibrateDevice", [](M& b) { b.StopVibrateDevice(); return std::string("-"); }, "stop_vibrate", "()I", "", JValue(0), "-", "VibrateDevice  mJavaClass error", "-"},
      Row{"BindWeixinAccount", [](M& b) { b.BindWeixinAccount(); return std::string("-"); }, "bind_weixin_account", "()I", "", JValue(0), "-", "BindWeixinAccount  mJavaClass error", "-"},
      Row{"SetAccountId", [](M& b) { b.SetAccountId(42); return std::string("-"); }, "setAccountId", "(I)I", "42", JValue(0), "-", "setAccountId  mJavaClass error", "-"},
      Row{"setVersion", [](M& b) { b.setVersion("1.2"); return std::string("-"); }, "setVersion", "(" + S + ")I", "'1.2'", JValue(0), "-", "setVersion  mJavaClass error", "-"},
      Row{"setLogUrl", [](M& b) { b.setLogUrl("http://l"); return std::string("-"); }, "setLogUrl", "(" + S + ")I", "'http://l'", JValue(0), "-", "setLogUrl  mJavaClass error", "-"},
      Row{"setRegistertime", [](M& b) { b.setRegistertime(99); return std::string("-"); }, "setRegistertime", "(I)I", "99", JValue(0), "-", "setRegistertime  mJavaClass error", "-"},
      Row{"sendAdLog", [](M& b) { b.sendAdLog(1, 2, 3); return std::string("-"); }, "sendAdLog", "(III)I", "1,2,3", JValue(0), "-", "SendADLog  mJavaClass error", "-"},
      Row{"showUpdateAppDialog", [](M& b) { b.showUpdateAppDialog("http://u"); return std::string("-"); }, "showUpdateAppDialog", "(" + S + ")I", "'http://u'", JValue(0), "-", "showUpdateAppDialog  mJavaClass error", "-"},
  };
}

class BridgeTest : public PlatformTest {};

TEST_F(BridgeTest, EveryHostOperationCallsItsMethodAndHandlesTheAnswer) {
  // Each row goes through the same steps: define the host method, clear the record, call the
  // operation on a new bridge, then compare the result and the recorded call.
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.op);
    // The lambda takes its own copy of the answer, as the host keeps the function after this pass
    // of the loop. Name and signature together identify the method, so a bridge calling with
    // another signature would not reach it.
    host->Define(engine::android::kHostClass, row.method, row.signature,
                 [answer = row.answer](const std::vector<JArg>&) { return answer; });
    host->ClearCalls();
    AppMidManagerKelvoro bridge;
    EXPECT_EQ(row.call(bridge), row.result);
    // An ASSERT, because the lines below index the first call, which would be undefined on an
    // empty list. It also catches an operation that calls the host twice.
    ASSERT_EQ(host->calls().size(), 1u);
    EXPECT_EQ(host->calls()[0].method, row.method);
    EXPECT_EQ(host->calls()[0].signature, row.signature);
    EXPECT_EQ(Describe(host->calls()[0].args), row.args);
  }
}

TEST_F(BridgeTest, WithTheClassMissingEachOperationLogsItsLineAndFallsBack) {
  // With the whole class gone the bridge must not throw: each operation falls back to its own
  // default value.
  host->RemoveClass(engine::android::kHostClass);
  AppMidManagerKelvoro bridge;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.op);
    // A new capture for each row, so a line logged by an earlier operation cannot satisfy this
    // one.
    engine::LogCapture log;
    EXPECT_EQ(row.call(bridge), row.missingResult);
    // A row without a line demands that nothing at all is logged, not merely that a certain line
    // is absent.
    if (row.missingLine) EXPECT_TRUE(log.Has(LogType::Log, row.missingLine));
    else EXPECT_EQ(log.entries().size(), 0u);
  }
  EXPECT_TRUE(host->calls().empty());
}

// Here the class exists but the method is missing or throws. That is a different case from the
// missing class: the exception passes through the bridge to the caller and there is no fallback
// value.
TEST_F(BridgeTest, HostFailuresReachTheCaller) {
  // The fixture's host knows this method, so it is taken out with its exact signature.
  host->Undefine(engine::android::kHostClass, "check_qmw", "()I");
  host->Define(engine::android::kHostClass, "qmw_pay", "(" + S + ")I",
               [](const std::vector<JArg>&) -> JValue { throw engine::android::HostException("java.lang.IllegalStateException"); });
  AppMidManagerKelvoro bridge;
  EXPECT_THROW(bridge.CheckQMW(), engine::android::HostException);
  EXPECT_THROW(bridge.QMWPay("o"), engine::android::HostException);
}

// These operations give fixed answers on the phone variant, whatever arguments they get.
TEST_F(BridgeTest, LocalAnswersOfThePhoneVariant) {
  AppMidManagerKelvoro bridge;
  EXPECT_TRUE(bridge.OpenFeedBackPage());
  EXPECT_EQ(bridge.GetAuthWithdraw(), 0);
  EXPECT_TRUE(bridge.ShareThirSDK("t", "d", "i", "l", true));
  EXPECT_FALSE(bridge.CashVuzBind(1, 2));
  EXPECT_FALSE(bridge.DeviceCallService());
  EXPECT_EQ(bridge.CashVuzGetDeviceInfo(), "");
  EXPECT_FALSE(bridge.VuzShare("c"));
  EXPECT_TRUE(bridge.ShareImage2WX("f", 1));
  // Clears the record after the answers above, so the final check covers the four operations
  // below, which must not reach the host.
  host->ClearCalls();
  bridge.ReportInfo("i", "openid-123456", "t");
  bridge.ReportGroupInfo(1, "g");
  bridge.AuthorizeLoginWithType(1);
  bridge.LoadAndShowSplash(1, "a");
  EXPECT_TRUE(host->calls().empty());
}

// The base class is the desktop variant. It answers from fixed values, its own fields and the
// clipboard, and must leave the host alone throughout.
TEST_F(BridgeTest, DesktopAnswers) {
  AppMidManager bridge;
  engine::LogCapture log;
  EXPECT_EQ(bridge.Device_GetUUID(), "");
  EXPECT_EQ(bridge.Device_GetApnType(), 1);
  EXPECT_EQ(bridge.Device_GetDeviceInfo(), "PC|Mac|1080");
  EXPECT_EQ(bridge.Device_GetDeviceName(), "pc");
  EXPECT_EQ(bridge.CallTest(), "this is pc test");
  // An empty text that is present, where the phone bridge without its host class gives no value.
  EXPECT_EQ(bridge.WeiXinXMLToJson("x"), std::optional<std::string>(""));
  EXPECT_EQ(bridge.CashVuzGetDeviceInfo(), "{}");
  EXPECT_TRUE(bridge.DeviceCopyString("copied"));
  EXPECT_EQ(engine::android::Clipboard::GetText(), "copied");
  // Sharing a code also goes through the clipboard and replaces the text copied before it.
  EXPECT_TRUE(bridge.VuzShare("code"));
  EXPECT_EQ(engine::android::Clipboard::GetText(), "code");
  bridge.Device_SetChannelId(9);
  // The desktop keeps the id in its own field, while the phone bridge passes it to the host.
  EXPECT_EQ(bridge.channelId, 9);
  bridge.ReportGroupInfo(4, "guild");
  EXPECT_TRUE(log.Has(LogType::Log, "----ReportGroupInfo------>id:4,group_type:guild"));
  EXPECT_TRUE(host->calls().empty());
}

// Advertisements: which callbacks each variant raises at once and what the host gets.
TEST_F(BridgeTest, AdvertisementFlowsByVariantAndTestMode) {
  // One variant in one mode, with the events and host calls it must produce. Events are joined by
  // ", " in the order raised, and each host call is followed by a space, including the last.
  struct Case {
    const char* variant;
    bool testMode;
    const char* raised;
    const char* hostCalls;
  };
  // The desktop raises the finishing events itself in either mode. The phone variant does so in
  // test mode and otherwise leaves them to the host, which gets the three calls.
  // callback_load_video is raised at once in each row.
  const Case cases[] = {
      {"desktop", false, "callback_play_video|7, callback_splash_video|2|sp, callback_full_video|5|1, callback_load_video", ""},
      {"desktop", true, "callback_play_video|7, callback_splash_video|2|sp, callback_full_video|5|1, callback_load_video", ""},
      {"phone", true, "callback_play_video|7, callback_splash_video|2|sp, callback_full_video|5|1, callback_load_video", ""},
      {"phone", false, "callback_load_video", "ad_loadAndShowVideo(7,3,1,'1','ix') ad_loadAndShowSplash(2,'sp') ad_loadAndShowFullVideo(5,1) "},
      {"older phone", true, "callback_play_video|7, callback_load_video", "ad_loadAndShowSplash(2,'sp') ad_loadAndShowFullVideo(5,1) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + (c.testMode ? " test mode" : ""));
    std::unique_ptr<AppMidManager> bridge;
    if (std::string(c.variant) == "desktop") bridge = std::make_unique<AppMidManager>();
    else if (std::string(c.variant) == "phone") bridge = std::make_unique<AppMidManagerKelvoro>();
    else bridge = std::make_unique<AppMidManagerAndroid>();
    // Set before any advertisement is requested, since the mode decides between raising the event
    // at once and calling the host.
    bridge->setPlayAdState(c.testMode);
    host->ClearCalls();
    // Called to throw away events from the previous case, so the comparison below starts from an
    // empty record.
    Got();
    bridge->Ad_loadAndShowVideo(7, 3, 1, "ad-unit", "ix");
    if (std::string(c.variant) != "older phone") {
      bridge->Ad_loadAndShowSplash(2, "sp");
      bridge->Ad_loadAndShowFullVideo(5, 1);
    } else {
      // The older bridge has no splash or full-screen override: the desktop answers would raise.
      AppMidManagerKelvoro().Ad_loadAndShowSplash(2, "sp");
      // These temporary phone bridges do not have test mode set on them, so both calls go to the
      // host. They account for the two host calls in the older phone row.
      AppMidManagerKelvoro().Ad_loadAndShowFullVideo(5, 1);
    }
    bridge->Ad_loadVideo("x");
    EXPECT_EQ(Got(), c.raised);
    std::string calls;
    for (const auto& call : host->calls()) calls += call.method + "(" + Describe(call.args) + ") ";
    EXPECT_EQ(calls, c.hostCalls);
  }
}

TEST_F(BridgeTest, TheDefaultHostAnswersAWatchedVideoThroughTheReplyObject) {
  // Creates the reply object, through which the host's answer comes back as an event.
  AppMidCallback::Init();
  AppMidManagerKelvoro bridge;
  bridge.Ad_loadAndShowVideo(7, 3, 1, "ad", "0");
  // Pins the timing to the frame: after kAdFrames + 1 frames nothing has arrived, and the very
  // next frame brings the reward. Its positionId 7 and taskId 3 are the first two arguments of the
  // request.
  testsupport::Frames(engine::android::kAdFrames + 1);
  EXPECT_EQ(Got(), "");
  testsupport::Frames(1);
  EXPECT_EQ(Got(), "callback_video_sdk_event_message|{\"event\":\"reward\",\"positionId\":7,\"taskId\":3}");
}

TEST_F(BridgeTest, InstanceIsMadeOnceWithOneReplyObject) {
  AppMidManager* first = AppMidManager::Instance();
  EXPECT_EQ(AppMidManager::Instance(), first);
  // Counts matching root objects across all scenes, wherever the reply object was placed.
  int replyObjects = 0;
  for (engine::Scene* scene : engine::SceneManager::AllScenes())
    for (engine::GameObject* root : scene->GetRootGameObjects())
      if (root->name() == "AppMidCallback") ++replyObjects;
  // One object if the reply object was initialised, none otherwise. A count of two would mean that
  // a second Instance() call had built another.
  EXPECT_EQ(replyObjects, AppMidCallback::WasInitialised() ? 1 : 0);
}

// Device ids of the base bridge.
TEST_F(BridgeTest, DesktopDeviceIdOverInterfaceLists) {
  using engine::android::NetworkInterface;
  // An interface list and the id it must lead to; an empty id means that no address was usable.
  struct Case {
    const char* label;
    std::vector<NetworkInterface> list;
    const char* udid;
  };
  // The address is written as upper-case hex, two digits a byte without separators, so 0x0a keeps
  // its leading zero: 0A1B2C3D4E5F.
  const std::vector<std::uint8_t> zero(6, 0), mac{0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}, other{1, 2, 3, 4, 5, 6};
  // The walk goes in list order, passes over addresses that are all zero or missing, and takes the
  // first that remains. en0 is special: it ends the walk even without an address, so the usable
  // eth1 after it is not reached.
  const std::vector<Case> cases = {
      {"loopback all zero, then a card", {{"lo", zero}, {"eth0", mac}}, "0A1B2C3D4E5F"},
      {"the first with an address wins", {{"eth0", mac}, {"eth1", other}}, "0A1B2C3D4E5F"},
      {"en0 without address ends the walk", {{"en0", {}}, {"eth1", other}}, ""},
      {"none qualifies", {{"lo", zero}, {"tun0", {}}}, ""},
      {"no interfaces", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Replaces the interface list of the machine running the test, so the result depends on the
    // case alone.
    engine::android::NetworkInterfaces::SetSource([&c] { return c.list; });
    EXPECT_EQ(AppMidManager::DesktopUDID(), c.udid);
  }
}

TEST_F(BridgeTest, TestDeviceIdIsMadeOnceAndKept) {
  const std::string first = AppMidManager::TestDeviceUDID();
  const std::string persistent = engine::Application::persistentDataPath();
  // "mac_" and seven letters from a to g make 11 characters, which is where the text is split; the
  // rest must be the persistent data path. The letters may vary, so they are matched by pattern.
  EXPECT_TRUE(std::regex_match(first.substr(0, 11), std::regex("mac_[a-g]{7}"))) << first;
  EXPECT_EQ(first.substr(11), persistent);
  // A second call must return the same id and not draw new letters.
  EXPECT_EQ(AppMidManager::TestDeviceUDID(), first);
}

}  // namespace
