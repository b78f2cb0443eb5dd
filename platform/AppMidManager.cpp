/*
 * Carries the game's device, advert, login, payment and sharing requests to the host application,
 * or answers them locally. Instance() holds one bridge made by AppMidPlatform. The base class
 * gives fixed desktop answers, while the two phone variants make static calls on the host's Java
 * class, looked up once in their constructors. Most of these go through HostCall or HostCallVoid,
 * which log a line and fall back when the class is missing. With the test-advert flag set, the
 * phone variants skip the host and raise the script callback directly, as the desktop does.
 */
#include "platform/AppMidManager.h"

#include <memory>

#include "engine/android/device.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/time.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/MiddleApi.h"
#include "platform/AppMidPlatform.h"

namespace {

// A local static is built on first use, so the slot is ready even if asked for while other statics
// are still being initialised.
std::unique_ptr<AppMidManager>& Slot() {
  static std::unique_ptr<AppMidManager> bridge;
  return bridge;
}

void Log(const std::string& line) { engine::Debug::Log(line); }
// For "call_test" the line reads "call_test  mJavaClass error".
void Missing(const char* name) { engine::Debug::Log(std::string(name) + "  mJavaClass error"); }

using engine::android::JavaClass;
using Text = std::optional<std::string>;

}  // namespace

// The slot keeps ownership: callers must not delete the pointer.
AppMidManager* AppMidManager::Instance() {
  if (!Slot()) Slot() = AppMidPlatform::MakeBridge();
  return Slot().get();
}

// Pointers taken from Instance() earlier are dead after this; the next Instance() makes a new
// bridge.
void AppMidManager::ResetForTests() { Slot().reset(); }

// Tells the scripts that a video was played. The desktop answer and the test-advert paths use it
// in place of a real advert.
void AppMidManager::RaisePlayVideo(int positionId) {
  EventManager::GetInstance()->CallLuaFunc("callback_play_video", positionId);
}
void AppMidManager::RaiseSplash(int sdkId, const std::string& adId) {
  EventManager::GetInstance()->CallLuaFunc("callback_splash_video", sdkId, std::string_view(adId));
}
void AppMidManager::RaiseFullVideo(int posId, int inserType) {
  EventManager::GetInstance()->CallLuaFunc("callback_full_video", posId, inserType);
}

// ---- The desktop answers ----

std::string AppMidManager::Device_GetUUID() { return ""; }
int AppMidManager::Device_GetApnType() { return 1; }
std::string AppMidManager::Device_GetDeviceInfo() { return "PC|Mac|1080"; }
std::string AppMidManager::Device_GetDeviceName() { return "pc"; }
// Off the desktop this base answer is a generated id that is saved and reused, not a hardware
// address.
std::string AppMidManager::Device_GetUDID() { return AppMidPlatform::IsDesktop() ? DesktopUDID() : TestDeviceUDID(); }
std::string AppMidManager::Device_GetIDFA() { return ""; }
void AppMidManager::Device_SetChannelId(int value) { channelId = value; }
std::string AppMidManager::Device_GetChannelId() { return ""; }
std::string AppMidManager::App_GetChannelNickname() { return ""; }
int AppMidManager::Device_getOperator() { return 0; }
// Nothing is loaded; the callback goes out during the call, without arguments.
void AppMidManager::Ad_loadVideo(const std::string&) { EventManager::GetInstance()->CallLuaFunc("callback_load_video"); }
// The callback is raised before this returns, so script code waiting for it must be ready before
// it asks for the video.
void AppMidManager::Ad_loadAndShowVideo(int positionId, int, int, const std::string&, const std::string&) {
  Log("进入视频第二层");
  RaisePlayVideo(positionId);
}
void AppMidManager::Ad_loadAndShowSplash(int sdkId, const std::string& adId) { RaiseSplash(sdkId, adId); }
void AppMidManager::Ad_loadAndShowFullVideo(int posId, int inserType) { RaiseFullVideo(posId, inserType); }
std::string AppMidManager::CallTest() { return "this is pc test"; }
bool AppMidManager::OpenFeedBackPage() { return true; }
int AppMidManager::GetAuthWithdraw() { return 0; }
bool AppMidManager::ShareThirSDK(const std::string&, const std::string&, const std::string&, const std::string&, bool) {
  return true;
}
bool AppMidManager::CashVuzBind(int, int) { return true; }
void AppMidManager::ReportInfo(const std::string&, const std::string&, const std::string&) {}
bool AppMidManager::ShareImage2WX(const std::string&, int) { return true; }
bool AppMidManager::DeviceCallService() { return true; }
bool AppMidManager::DeviceCopyString(const std::string& str) {
  engine::android::Clipboard::SetText(str);
  return true;
}
std::string AppMidManager::CashVuzGetDeviceInfo() { return "{}"; }
void AppMidManager::AuthorizeLoginWithType(int) {}
// The desktop form of sharing is to leave the code on the clipboard.
bool AppMidManager::VuzShare(const std::string& code) {
  engine::android::Clipboard::SetText(code);
  return true;
}
// Raises no callback, unlike Ad_loadAndShowSplash, so nothing should wait for one.
void AppMidManager::LoadAndShowSplash(int, const std::string&) {}
void AppMidManager::setPlayAdState(bool) {}
void AppMidManager::ReportGroupInfo(int id, const std::string& type) {
  Log("----ReportGroupInfo------>id:" + std::to_string(id) + ",group_type:" + type);
}
void AppMidManager::WeiXinLogin() {}
int AppMidManager::QMWPay(const std::string&) { return 0; }
int AppMidManager::CheckQMW() { return 0; }
int AppMidManager::WeiXinPay(const std::string&, const std::string&, const std::string&, const std::string&,
                             const std::string&, const std::string&, const std::string&) {
  return 0;
}
// Present but empty, whereas the phone variant gives no value at all when the host class is
// missing; callers have to cope with both.
std::optional<std::string> AppMidManager::WeiXinXMLToJson(const std::string&) { return std::string(); }
void AppMidManager::VibrateDevice(int) {}
void AppMidManager::StopVibrateDevice() {}
void AppMidManager::BindWeixinAccount() {}
void AppMidManager::SetAccountId(int) {}
void AppMidManager::setVersion(const std::string&) {}
void AppMidManager::setLogUrl(const std::string&) {}
void AppMidManager::setRegistertime(int) {}
void AppMidManager::sendAdLog(int, int, int) {}
void AppMidManager::showUpdateAppDialog(const std::string&) {}

// The first interface that has an address wins, even if "en0" comes later in the list. With an
// addressless loopback first and then an interface giving "A1B2", the result is "A1B2".
std::string AppMidManager::DesktopUDID() {
  for (const engine::android::NetworkInterface& i : engine::android::NetworkInterfaces::List()) {
    std::string address = engine::android::NetworkInterfaces::HexAddress(i.hardwareAddress);
    // "en0" ends the search even without an address, and the result is then empty.
    if (i.description == "en0" || !address.empty()) return address;
  }
  return "";
}

// The id must stay the same between runs, so a saved one is returned first and a new one is made
// only when none is stored.
std::string AppMidManager::TestDeviceUDID() {
  std::string udid = PlayerPrefsHelper::GetDeviceTestUDID();
  if (!udid.empty()) return udid;
  static constexpr char kLetters[] = "abcdefg";
  udid = "mac_";
  // Indexes 0 to 6 are the letters a to g and index 7 is the terminating zero, so the draw has to
  // leave 7 out. Seven draws from seven letters give 823,543 combinations, for instance
  // "mac_cagfbde" before the path is added.
  for (int i = 0; i < 7; ++i) udid += kLetters[engine::Random::Range(0, 7)];
  udid += engine::Application::persistentDataPath();
  // Without this save each call would draw different letters and return another id.
  PlayerPrefsHelper::SetDeviceTestUDID(udid);
  return udid;
}

// ---- The phone variant: host calls ----

namespace {

// A host call of a phone variant: with the class missing, the row's line and the fallback.
template <class R, class... A>
R HostCall(const std::optional<JavaClass>& cls, const char* missingLine, R fallback, const char* method, A&&... args) {
  // missingLine is only the name used in the log; method is the name called on the host. They are
  // separate because several callers pass different ones, such as "VibrateDevice" and
  // "start_vibrate".
  if (!cls) {
    Missing(missingLine);
    return fallback;
  }
  // The caller names R explicitly, so a fallback of std::string() becomes a Text holding empty
  // text, while std::nullopt stays without a value.
  return cls->CallStatic<R>(method, std::forward<A>(args)...);
}
// The form for host methods without a result: no fallback is needed, and the caller cannot tell
// from the call that the class was missing.
template <class... A>
void HostCallVoid(const std::optional<JavaClass>& cls, const char* missingLine, const char* method, A&&... args) {
  if (!cls) {
    Missing(missingLine);
    return;
  }
  cls->CallStatic<void>(method, std::forward<A>(args)...);
}
// A text answer that a script receives as given (null stays null where the row says so).
std::string OrEmpty(const Text& t) { return t.value_or(""); }

}  // namespace

// Nothing below repeats this lookup, so if the class is not found here, each host call of this
// object takes its missing-class path.
AppMidManagerKelvoro::AppMidManagerKelvoro() : mJavaClass(JavaClass::Find(engine::android::kHostClass)) {}

// The answer is logged only when the class exists, since HostCall has already written a line
// otherwise. The same pattern repeats in the getters below. This id, the UDID and the IDFA are
// masked in the log, but returned in full.
std::string AppMidManagerKelvoro::Device_GetUUID() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "device_getUUID", std::string(), "device_getUUID", std::string("tamblor")));
  if (mJavaClass) Log("device_getUUID: " + MiddleApi::MaskForLog(v));
  return v;
}
// A missing class gives -1, which differs from the desktop's fixed 1.
int AppMidManagerKelvoro::Device_GetApnType() {
  int v = HostCall<int>(mJavaClass, "device_getApnType", -1, "device_getApnType");
  if (mJavaClass) Log("device_getApnType: " + std::to_string(v));
  return v;
}
std::string AppMidManagerKelvoro::Device_GetDeviceInfo() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "device_getDeviceInfo", std::string(), "device_getDeviceInfo"));
  if (mJavaClass) Log("device_getDeviceInfo: " + v);
  return v;
}
std::string AppMidManagerKelvoro::Device_GetDeviceName() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "device_getDeviceName", std::string(), "device_getDeviceName"));
  if (mJavaClass) Log("device_getDeviceName: " + v);
  return v;
}
std::string AppMidManagerKelvoro::Device_GetUDID() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "device_getUDID", std::string(), "device_getUDID"));
  if (mJavaClass) Log("device_getUDID: " + MiddleApi::MaskForLog(v));
  return v;
}
std::string AppMidManagerKelvoro::Device_GetIDFA() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "device_getIDFA", std::string(), "device_getIDFA"));
  if (mJavaClass) Log("device_getIDFA: " + MiddleApi::MaskForLog(v));
  return v;
}
// The second line confirms that the host call returned; with no class only the missing line
// appears.
void AppMidManagerKelvoro::Device_SetChannelId(int value) {
  HostCallVoid(mJavaClass, "device_setChannelId", "device_setChannelId", value);
  if (mJavaClass) Log("device_setChannelId: " + std::to_string(value));
}
std::string AppMidManagerKelvoro::Device_GetChannelId() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "device_getChannelId", std::string(), "device_getChannelId"));
  if (mJavaClass) Log("device_getChannelId: " + v);
  return v;
}
std::string AppMidManagerKelvoro::App_GetChannelNickname() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "app_getChannelNickname", std::string(), "app_getChannelNickname"));
  if (mJavaClass) Log("app_getChannelNickname: " + v);
  return v;
}
// The fallback 0 equals the desktop's answer, so the value alone does not show whether the host
// was asked.
int AppMidManagerKelvoro::Device_getOperator() {
  int v = HostCall<int>(mJavaClass, "device_getOperator", 0, "device_getOperator");
  if (mJavaClass) Log("device_getOperator: " + std::to_string(v));
  return v;
}

// The fourth parameter, the advert id, is unnamed and unused: the host gets the fixed text "1" in
// that place and index as the fifth argument.
void AppMidManagerKelvoro::Ad_loadAndShowVideo(int positionId, int taskId, int sdkId, const std::string&,
                                              const std::string& index) {
  Log("进入安卓第三层");
  // Tested before the class, so test mode works without a host class. The same order holds in the
  // splash and full video calls.
  if (is_play_test_ad) {
    Log("进入安卓第三层免广告");
    RaisePlayVideo(positionId);
    return;
  }
  if (!mJavaClass) {
    Missing("Ad_loadAndShowVideo");
    return;
  }
  Log("进入安卓第三层调用广告第一个" + std::to_string(positionId) + "第二个" + std::to_string(taskId) + "第三个" +
      std::to_string(sdkId) + "第四个" + "1" + "第五个" + index);
  // Wrapped in std::string so that the template receives a string like the other text arguments,
  // not a character array.
  mJavaClass->CallStatic<void>("ad_loadAndShowVideo", positionId, taskId, sdkId, std::string("1"), index);
  Log("===mJavaClass.CallStatic=Ad_loadAndShowVideo==");
}
// Three outcomes: in test mode the callback is raised here, with no class a line is logged, and
// otherwise the host is asked. In the last case this method raises no callback itself.
void AppMidManagerKelvoro::Ad_loadAndShowSplash(int sdkId, const std::string& adId) {
  if (is_play_test_ad) return RaiseSplash(sdkId, adId);
  if (!mJavaClass) return Missing("Ad_loadAndShowSplash");
  mJavaClass->CallStatic<void>("ad_loadAndShowSplash", sdkId, adId);
  Log("===mJavaClass.CallStatic=Ad_loadAndShowSplash==");
}
void AppMidManagerKelvoro::Ad_loadAndShowFullVideo(int posId, int inserType) {
  if (is_play_test_ad) return RaiseFullVideo(posId, inserType);
  if (!mJavaClass) return Missing("Ad_loadAndShowFullVideo");
  mJavaClass->CallStatic<void>("ad_loadAndShowFullVideo", posId, inserType);
  Log("===mJavaClass.CallStatic=Ad_loadAndShowFullVideo==");
}
std::string AppMidManagerKelvoro::CallTest() {
  std::string v = OrEmpty(HostCall<Text>(mJavaClass, "call_test", std::string(), "call_test"));
  if (mJavaClass) Log("call_test: " + v);
  return v;
}
// Answered here without asking the host, with the same value as the desktop.
bool AppMidManagerKelvoro::OpenFeedBackPage() { return true; }
int AppMidManagerKelvoro::GetAuthWithdraw() { return 0; }
bool AppMidManagerKelvoro::ShareThirSDK(const std::string& title, const std::string& des, const std::string&,
                                        const std::string&, bool) {
  Log("ShareThirSDK title:" + title + " des:" + des);
  return true;
}
// Only logs and answers false, where the desktop answers true, so a caller's success branch can
// differ between the two.
bool AppMidManagerKelvoro::CashVuzBind(int wdType, int amount) {
  Log("CashVuzBind wdType:" + std::to_string(wdType) + " amount:" + std::to_string(amount));
  return false;
}
// Nothing is sent to the host; the open id is masked because the whole record goes to the log.
void AppMidManagerKelvoro::ReportInfo(const std::string& info, const std::string& openId, const std::string& timer) {
  Log("ReportInfo info:" + info + " openId:" + MiddleApi::MaskForLog(openId) + " timer:" + timer);
}
bool AppMidManagerKelvoro::DeviceCallService() {
  Log("DeviceCallService");
  return false;
}
// The answer is the host's own; unlike the desktop, this variant does not touch the clipboard
// itself.
bool AppMidManagerKelvoro::DeviceCopyString(const std::string& str) {
  if (!mJavaClass) return false;  // no line: as the host bridge always did
  return mJavaClass->CallStatic<bool>("device_copyString", str);
}
std::string AppMidManagerKelvoro::CashVuzGetDeviceInfo() { return ""; }
void AppMidManagerKelvoro::AuthorizeLoginWithType(int) {}
// Answers false and copies nothing, unlike the desktop, which puts the code on the clipboard.
bool AppMidManagerKelvoro::VuzShare(const std::string&) { return false; }
// Read at the start of each of the three show calls above, so a change takes effect from the next
// call.
void AppMidManagerKelvoro::setPlayAdState(bool ad_state) { is_play_test_ad = ad_state; }
void AppMidManagerKelvoro::ReportGroupInfo(int id, const std::string& type) {
  Log("ReportGroupInfo id:" + std::to_string(id) + " group_type:" + type);
}
// The host's number is dropped, so the caller learns nothing about the outcome here.
void AppMidManagerKelvoro::WeiXinLogin() {
  Log("==========WeiXinLogin=====");
  HostCall<int>(mJavaClass, "weixin_login", 0, "weixin_login");
}
// The host's number comes back unchanged, and 0 also stands for a missing class, so 0 alone does
// not prove that the host was reached.
int AppMidManagerKelvoro::QMWPay(const std::string& order_info) {
  Log("==========QMWPay=====");
  return HostCall<int>(mJavaClass, "qmw_pay", 0, "qmw_pay", order_info);
}
int AppMidManagerKelvoro::CheckQMW() { return HostCall<int>(mJavaClass, "check_qmw", 0, "check_qmw"); }
// All seven arguments are strings passed by position, so two swapped ones would still compile.
// Keep the order here and in the host method in step.
int AppMidManagerKelvoro::WeiXinPay(const std::string& appid, const std::string& partnerId, const std::string& prepayId,
                                    const std::string& nonceStr, const std::string& timestamp,
                                    const std::string& package, const std::string& sign) {
  Log("==========WeiXinPay=====");
  return HostCall<int>(mJavaClass, "weixin_pay", 0, "weixin_pay", appid, partnerId, prepayId, nonceStr, timestamp,
                       package, sign);
}
// The optional is passed on without OrEmpty, so a caller can tell no value from empty text. A
// missing class gives no value.
std::optional<std::string> AppMidManagerKelvoro::WeiXinXMLToJson(const std::string& xml_data) {
  return HostCall<Text>(mJavaClass, "weixin_xml_to_json", std::nullopt, "weixin_xml_to_json", xml_data);
}
// Start and stop share the log name "VibrateDevice", so a missing-class line does not say which of
// them was called.
void AppMidManagerKelvoro::VibrateDevice(int seconds) { HostCall<int>(mJavaClass, "VibrateDevice", 0, "start_vibrate", seconds); }
void AppMidManagerKelvoro::StopVibrateDevice() { HostCall<int>(mJavaClass, "VibrateDevice", 0, "stop_vibrate"); }
void AppMidManagerKelvoro::BindWeixinAccount() { HostCall<int>(mJavaClass, "BindWeixinAccount", 0, "bind_weixin_account"); }
void AppMidManagerKelvoro::SetAccountId(int account_id) {
  HostCall<int>(mJavaClass, "setAccountId", 0, "setAccountId", account_id);
}
void AppMidManagerKelvoro::setVersion(const std::string& version) {
  HostCall<int>(mJavaClass, "setVersion", 0, "setVersion", version);
}
void AppMidManagerKelvoro::setLogUrl(const std::string& url) { HostCall<int>(mJavaClass, "setLogUrl", 0, "setLogUrl", url); }
void AppMidManagerKelvoro::setRegistertime(int regTime) {
  HostCall<int>(mJavaClass, "setRegistertime", 0, "setRegistertime", regTime);
}
// Searching the log for a missing class needs "SendADLog"; the host method is spelled "sendAdLog".
void AppMidManagerKelvoro::sendAdLog(int eventId, int positionId, int adType) {
  HostCall<int>(mJavaClass, "SendADLog", 0, "sendAdLog", eventId, positionId, adType);
}
void AppMidManagerKelvoro::showUpdateAppDialog(const std::string& url) {
  HostCall<int>(mJavaClass, "showUpdateAppDialog", 0, "showUpdateAppDialog", url);
}

// ---- The older phone variant ----

AppMidManagerAndroid::AppMidManagerAndroid() : mJavaClass(JavaClass::Find(engine::android::kHostClass)) {}

// Makes the same host call as the other phone variant but does not log the answer; a missing class
// is still logged by HostCall. The text getters below follow this form and turn a missing value
// into empty text.
std::string AppMidManagerAndroid::Device_GetUUID() {
  return OrEmpty(HostCall<Text>(mJavaClass, "device_getUUID", std::string(), "device_getUUID", std::string("tamblor")));
}
// The fallback is -1, as in the other phone variant.
int AppMidManagerAndroid::Device_GetApnType() { return HostCall<int>(mJavaClass, "device_getApnType", -1, "device_getApnType"); }
std::string AppMidManagerAndroid::Device_GetDeviceInfo() {
  return OrEmpty(HostCall<Text>(mJavaClass, "device_getDeviceInfo", std::string(), "device_getDeviceInfo"));
}
std::string AppMidManagerAndroid::Device_GetDeviceName() {
  return OrEmpty(HostCall<Text>(mJavaClass, "device_getDeviceName", std::string(), "device_getDeviceName"));
}
std::string AppMidManagerAndroid::Device_GetUDID() {
  return OrEmpty(HostCall<Text>(mJavaClass, "device_getUDID", std::string(), "device_getUDID"));
}
std::string AppMidManagerAndroid::Device_GetIDFA() {
  return OrEmpty(HostCall<Text>(mJavaClass, "device_getIDFA", std::string(), "device_getIDFA"));
}
void AppMidManagerAndroid::Device_SetChannelId(int value) {
  HostCallVoid(mJavaClass, "device_setChannelId", "device_setChannelId", value);
}
std::string AppMidManagerAndroid::Device_GetChannelId() {
  return OrEmpty(HostCall<Text>(mJavaClass, "device_getChannelId", std::string(), "device_getChannelId"));
}
std::string AppMidManagerAndroid::App_GetChannelNickname() {
  return OrEmpty(HostCall<Text>(mJavaClass, "app_getChannelNickname", std::string(), "app_getChannelNickname"));
}
int AppMidManagerAndroid::Device_getOperator() { return HostCall<int>(mJavaClass, "device_getOperator", 0, "device_getOperator"); }
// Here the advert id is passed on and the last parameter is ignored, so the host method gets four
// arguments, where the other variant gives it five. Test mode is checked first and needs no host
// class.
void AppMidManagerAndroid::Ad_loadAndShowVideo(int positionId, int taskId, int sdkId, const std::string& adId,
                                               const std::string&) {
  if (is_play_test_ad) return RaisePlayVideo(positionId);
  HostCallVoid(mJavaClass, "Ad_loadAndShowVideo", "ad_loadAndShowVideo", positionId, taskId, sdkId, adId);
}
std::string AppMidManagerAndroid::CallTest() { return OrEmpty(HostCall<Text>(mJavaClass, "call_test", std::string(), "call_test")); }
// Ad_loadAndShowVideo above reads the flag at each call.
void AppMidManagerAndroid::setPlayAdState(bool ad_state) { is_play_test_ad = ad_state; }
// This variant asks the host for a bool where the other asks for an int. A false answer is only
// logged; the caller is not told.
void AppMidManagerAndroid::WeiXinLogin() {
  if (!mJavaClass) return Missing("weixin_login");
  if (!mJavaClass->CallStatic<bool>("weixin_login")) Log("*********weixin_login fail!");
}
