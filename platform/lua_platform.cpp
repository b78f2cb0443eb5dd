/*
 * Publishes the platform classes to the scripts. For each script class a ClassBuilder is opened
 * under the class's name, gets its functions and properties, and is closed with Commit. The two
 * bridge classes take their common operations from one template, while the analytics functions
 * under MiddleApi pass their arguments on to the GrowingManager singleton. The bindings keep no
 * object of their own: they work on the instance the script passes in or fetch the singleton at
 * the time of the call.
 */
#include "platform/lua_platform.h"

#include <optional>
#include <string>

#include "engine/core/log.h"
#include "engine/lua/class_builder.h"
#include "host/APP.h"
#include "host/MiddleApi.h"
#include "platform/AppMidManager.h"
#include "platform/GrowingManager.h"
#include "platform/LogErrorCatch.h"
#include "platform/LogWriteer.h"

namespace {

using engine::lua::ClassBuilder;
using S = const std::string&;

// Compiled once per bridge class, so T needs every operation named here, and a new operation added
// here reaches both classes. Each lambda's parameter list is the signature the script sees. A
// lambda without a return gives the script nothing back, and one with a return hands over a copy,
// even where the bridge method returns a reference.
template <class T>
void BindBridgeOperations(ClassBuilder<T>& c) {
  // Every operation answers as the bridge's variant does (docs/scripting.md, "Platform bridge").
  c.Method("Device_GetUUID", [](T& b) { return b.Device_GetUUID(); })
      .Method("Device_GetApnType", [](T& b) { return b.Device_GetApnType(); })
      .Method("Device_GetDeviceInfo", [](T& b) { return b.Device_GetDeviceInfo(); })
      .Method("Device_GetDeviceName", [](T& b) { return b.Device_GetDeviceName(); })
      .Method("Device_GetUDID", [](T& b) { return b.Device_GetUDID(); })
      .Method("Device_GetIDFA", [](T& b) { return b.Device_GetIDFA(); })
      .Method("Device_SetChannelId", [](T& b, int v) { b.Device_SetChannelId(v); })
      .Method("Device_GetChannelId", [](T& b) { return b.Device_GetChannelId(); })
      .Method("App_GetChannelNickname", [](T& b) { return b.App_GetChannelNickname(); })
      .Method("Device_getOperator", [](T& b) { return b.Device_getOperator(); })
      .Method("Ad_loadVideo", [](T& b, S adId) { b.Ad_loadVideo(adId); })
      .Method("Ad_loadAndShowVideo",
              [](T& b, int pos, int task, int sdk, S adId, S index) { b.Ad_loadAndShowVideo(pos, task, sdk, adId, index); })
      .Method("Ad_loadAndShowSplash", [](T& b, int sdk, S adId) { b.Ad_loadAndShowSplash(sdk, adId); })
      .Method("Ad_loadAndShowFullVideo", [](T& b, int pos, int type) { b.Ad_loadAndShowFullVideo(pos, type); })
      .Method("CallTest", [](T& b) { return b.CallTest(); })
      .Method("OpenFeedBackPage", [](T& b) { return b.OpenFeedBackPage(); })
      .Method("GetAuthWithdraw", [](T& b) { return b.GetAuthWithdraw(); })
      .Method("ShareThirSDK", [](T& b, S t, S d, S icon, S link, bool sys) { return b.ShareThirSDK(t, d, icon, link, sys); })
      .Method("CashVuzBind", [](T& b, int type, int amount) { return b.CashVuzBind(type, amount); })
      .Method("ReportInfo", [](T& b, S info, S openId, S timer) { b.ReportInfo(info, openId, timer); })
      .Method("ShareImage2WX", [](T& b, S file, int type) { return b.ShareImage2WX(file, type); })
      .Method("DeviceCallService", [](T& b) { return b.DeviceCallService(); })
      .Method("DeviceCopyString", [](T& b, S str) { return b.DeviceCopyString(str); })
      .Method("CashVuzGetDeviceInfo", [](T& b) { return b.CashVuzGetDeviceInfo(); })
      .Method("AuthorizeLoginWithType", [](T& b, int type) { b.AuthorizeLoginWithType(type); })
      .Method("VuzShare", [](T& b, S code) { return b.VuzShare(code); })
      .Method("LoadAndShowSplash", [](T& b, int sdk, S adId) { b.LoadAndShowSplash(sdk, adId); })
      .Method("setPlayAdState", [](T& b, bool state) { b.setPlayAdState(state); })
      .Method("ReportGroupInfo", [](T& b, int id, S type) { b.ReportGroupInfo(id, type); })
      .Method("WeiXinLogin", [](T& b) { b.WeiXinLogin(); })
      .Method("QMWPay", [](T& b, S order) { return b.QMWPay(order); })
      .Method("CheckQMW", [](T& b) { return b.CheckQMW(); })
      .Method("WeiXinPay", [](T& b, S appid, S partnerId, S prepayId, S nonceStr, S timestamp, S package, S sign) {
        // All seven arguments are strings, so two swapped ones would still compile. Keep this
        // order equal to the parameter list above and to the bridge's own.
        return b.WeiXinPay(appid, partnerId, prepayId, nonceStr, timestamp, package, sign);
      })
      .Method("WeiXinXMLToJson", [](T& b, S xml) { return b.WeiXinXMLToJson(xml); })
      .Method("VibrateDevice", [](T& b, int seconds) { b.VibrateDevice(seconds); })
      .Method("StopVibrateDevice", [](T& b) { b.StopVibrateDevice(); })
      .Method("BindWeixinAccount", [](T& b) { b.BindWeixinAccount(); })
      .Method("SetAccountId", [](T& b, int id) { b.SetAccountId(id); })
      .Method("setVersion", [](T& b, S v) { b.setVersion(v); })
      .Method("setLogUrl", [](T& b, S url) { b.setLogUrl(url); })
      .Method("setRegistertime", [](T& b, int t) { b.setRegistertime(t); })
      .Method("sendAdLog", [](T& b, int e, int p, int a) { b.sendAdLog(e, p, a); })
      .Method("showUpdateAppDialog", [](T& b, S url) { b.showUpdateAppDialog(url); })
      .Method("SetNeedUpdateRes", [](T& b, bool update) { b.SetNeedUpdateRes(update); })
      .Method("IsNeedUpdateRes", [](T& b) { return b.IsNeedUpdateRes(); });
}

// Asked for on each call instead of being stored, so no binding holds on to an instance that
// ResetForTests has dropped.
GrowingManager* Growing() { return GrowingManager::GetInstance(); }
// Goes through the engine log, so these lines also reach listeners such as the one LogWriteer
// attaches.
void Say(const char* line) { engine::Debug::Log(line); }

}  // namespace

// Handed to the host as the binding step of PlatformFolder. The bridge builders are named
// variables because BindBridgeOperations needs them by reference before Commit; the other classes
// are built in one chain on a temporary.
void BindPlatformClasses(engine::lua::LuaState& state) {
  {
    ClassBuilder<AppMidManager> c(state, "AppMidManager");
    c.LivesForever()
        // AppMidManager.Instance -> the bridge of this build (made on first use).
        .StaticProperty("Instance", &AppMidManager::Instance)
        // AppMidManager.New() -> a desktop bridge the script owns.
        .Constructor<>();
    // Adds the shared operations while the builder is still open, next to the members that only
    // this class has.
    BindBridgeOperations(c);
    c.Commit();
  }
  {
    ClassBuilder<AppMidManagerAndroid> c(state, "AppMidManagerAndroid");
    // Has no Instance property: the bridge of the running build is reached through
    // AppMidManager.Instance, and New() here gives a separate object with its test-ad switch
    // exposed as a plain field.
    c.LivesForever().Constructor<>().Property("is_play_test_ad", &AppMidManagerAndroid::is_play_test_ad);
    BindBridgeOperations(c);
    c.Commit();
  }

  // Registered as a bare type, without members or constructor. Scripts get the object from
  // APP.GrowingManager, and the analytics calls are offered as MiddleApi functions further down.
  ClassBuilder<GrowingManager>(state, "GrowingManager").LivesForever().Commit();
  ClassBuilder<LogErrorCatch>(state, "LogErrorCatch").LivesForever().Commit();

  // InitWriter can be called again during a run and then moves both logs to a new pair of files in
  // the same folder. The name is used as given, extension included: "a.txt" makes "普通日志a.txt" and
  // "行为日志a.txt".
  ClassBuilder<LogWriteer>(state, "LogWriteer").LivesForever()
      // LogWriteer.GetInstance() -> the desktop log writer; a script error where there is no
      // log folder.
      .Static("GetInstance", &LogWriteer::GetInstance)
      .Method("Init", [](LogWriteer& w) { w.Init(); })
      .Method("Dispose", [](LogWriteer& w) { w.Dispose(); })
      .Property("IsDisposed", &LogWriteer::IsDisposed)
      .Method("InitWriter", [](LogWriteer& w, S name) { w.InitWriter(name); })
      .Method("OnLogBehaviorLog", [](LogWriteer& w, S line) { w.OnLogBehaviorLog(line); })
      .Property("logPath", [](const LogWriteer& w) { return w.logPath(); })
      .Commit();

  // InitAppMidManager is the same function as AppMidManager.Instance, so both give the same
  // bridge. Several script names differ from the method behind them, for example SendLoginGrowing
  // calls LoginAccount and SendAccountLoginError calls AccountLoginOver; search for both when
  // changing one. The Send functions log a line first, the login type, open id and count accessors
  // do not.
  ClassBuilder<MiddleApi>(state, "MiddleApi")
      .Static("InitAppMidManager", &AppMidManager::Instance)
      .Static("SendActiveToLoadingGrowing", [] { Say("进入加载埋点"); Growing()->AppActiveToLoading(); })
      .Static("SendLoginGrowing", [](S time, S net, S loading) { Say("进入加载埋点"); Growing()->LoginAccount(time, net, loading); })
      .Static("SendChangeLogin", [](S time, S type) { Say("进入加载埋点"); Growing()->ChangeAccountLogin(time, type); })
      .Static("SendChangeAccount", [](S name) { Say("进入加载埋点"); Growing()->SendChangeAccount(name); })
      .Static("SendWeChatLogin", [] { Say("进入微信授权开始"); Growing()->WeChatLogin(); })
      .Static("SendWeChatLoginOver", [](int result, int code, S openId) {
        // Logged before the analytics call, so the line is there even if that call throws.
        Say("进入微信授权结束");
        Growing()->WeChatLoginOver(result, code, openId);
      })
      .Static("SendAccountLoginError", [](S time, int errorKey) { Say("账号登录报错"); Growing()->AccountLoginOver(time, errorKey); })
      .Static("SetLoginType", [](S type) { Growing()->SetLoginType(type); })
      .Static("GetLoginType", [] { return Growing()->GetLoginType(); })
      .Static("SetWeiXinOpenId", [](S value) { Growing()->SetWeiXinOpenId(value); })
      .Static("GetWeiXinOpenId", [] { return Growing()->GetWeiXinOpenId(); })
      .Static("GetClientUid", [] { return Growing()->ClientUID(); })
      .Static("GetActiveCount", [] { return Growing()->GetActiveCount(); })
      .Commit();

  // The getters are passed as functions, not called here, so binding makes none of the three
  // objects. Mind the equal names: APP.AppMidManager is the bridge object, while the global
  // AppMidManager is the class.
  ClassBuilder<APP>(state, "APP")
      .StaticProperty("GrowingManager", &GrowingManager::GetInstance)
      .StaticProperty("AppMidManager", &AppMidManager::Instance)
      .StaticProperty("LogErrorCatch", &LogErrorCatch::GetInstance)
      .Commit();
}
