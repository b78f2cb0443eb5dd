#pragma once
// The platform bridge: the one door to the host application that carries the game (device and
// network information, the channel, advertisements, login and payments, the clipboard,
// vibration, the host's ad log and account settings, the application-update dialog).
//
// AppMidManager itself is the desktop variant: it answers locally with fixed values and raises
// the advertisement callbacks at once. AppMidManagerKelvoro makes each operation one static call
// of the host class "com.quillo.util.JNI" (engine/android); AppMidManagerAndroid is an older
// phone variant that nothing creates. Instance() makes the build's variant once
// (AppMidPlatform_<variant>.cpp). Later answers of the host arrive through AppMidCallback.

#include <optional>
#include <string>

#include "engine/android/java_host.h"

class AppMidManager {
public:
  AppMidManager() = default;
  virtual ~AppMidManager() = default;
  AppMidManager(const AppMidManager&) = delete;
  AppMidManager& operator=(const AppMidManager&) = delete;

  // The one bridge of the process, made at the first call (never null on the two builds).
  static AppMidManager* Instance();
  // Tests: forget the bridge so the next Instance() makes a new one.
  static void ResetForTests();

  void SetNeedUpdateRes(bool update) { needUpateRes = update; }
  bool IsNeedUpdateRes() const { return needUpateRes; }

  // Slot order of the 43 operations.
  virtual std::string Device_GetUUID();
  virtual int Device_GetApnType();
  virtual std::string Device_GetDeviceInfo();
  virtual std::string Device_GetDeviceName();
  virtual std::string Device_GetUDID();
  virtual std::string Device_GetIDFA();
  virtual void Device_SetChannelId(int value);
  virtual std::string Device_GetChannelId();
  virtual std::string App_GetChannelNickname();
  virtual int Device_getOperator();
  virtual void Ad_loadVideo(const std::string& adId);
  virtual void Ad_loadAndShowVideo(int positionId, int taskId, int sdkId, const std::string& adId, const std::string& index);
  virtual void Ad_loadAndShowSplash(int sdkId, const std::string& adId);
  virtual void Ad_loadAndShowFullVideo(int posId, int inserType);
  virtual std::string CallTest();
  virtual bool OpenFeedBackPage();
  virtual int GetAuthWithdraw();
  virtual bool ShareThirSDK(const std::string& title, const std::string& des, const std::string& iconUrl,
                            const std::string& link, bool useSysShare);
  virtual bool CashVuzBind(int wdType, int amount);
  virtual void ReportInfo(const std::string& info, const std::string& openId, const std::string& timer);
  virtual bool ShareImage2WX(const std::string& fileName, int type);
  virtual bool DeviceCallService();
  virtual bool DeviceCopyString(const std::string& str);
  virtual std::string CashVuzGetDeviceInfo();
  virtual void AuthorizeLoginWithType(int type);
  virtual bool VuzShare(const std::string& code);
  virtual void LoadAndShowSplash(int sdkId, const std::string& adId);
  virtual void setPlayAdState(bool ad_state);
  virtual void ReportGroupInfo(int id, const std::string& type);
  virtual void WeiXinLogin();
  virtual int QMWPay(const std::string& order_info);
  virtual int CheckQMW();
  virtual int WeiXinPay(const std::string& appid, const std::string& partnerId, const std::string& prepayId,
                        const std::string& nonceStr, const std::string& timestamp, const std::string& package,
                        const std::string& sign);
  // None (nil to the scripts) only where the host class is missing on a phone variant.
  virtual std::optional<std::string> WeiXinXMLToJson(const std::string& xml_data);
  virtual void VibrateDevice(int seconds);
  virtual void StopVibrateDevice();
  virtual void BindWeixinAccount();
  virtual void SetAccountId(int account_id);
  virtual void setVersion(const std::string& version);
  virtual void setLogUrl(const std::string& url);
  virtual void setRegistertime(int regTime);
  virtual void sendAdLog(int eventId, int positionId, int adType);
  virtual void showUpdateAppDialog(const std::string& url);

  // The base bridge's device ids. Desktop: the hardware address of the first network interface
  // named "en0" or with an address, as upper-case hexadecimal ("" when none qualifies). On a
  // device: the test device id in the preference "UDID", made once as "mac_", seven letters of
  // a to g and the persistent data folder.
  static std::string DesktopUDID();
  static std::string TestDeviceUDID();

  int channelId = 0;
  bool needUpateRes = false;

protected:
  // Raises the advertisement callbacks of the desktop (and of the phone's test mode).
  static void RaisePlayVideo(int positionId);
  static void RaiseSplash(int sdkId, const std::string& adId);
  static void RaiseFullVideo(int posId, int inserType);
};

// The phone variant: one static host call per operation.
class AppMidManagerKelvoro : public AppMidManager {
public:
  AppMidManagerKelvoro();

  std::string Device_GetUUID() override;
  int Device_GetApnType() override;
  std::string Device_GetDeviceInfo() override;
  std::string Device_GetDeviceName() override;
  std::string Device_GetUDID() override;
  std::string Device_GetIDFA() override;
  void Device_SetChannelId(int value) override;
  std::string Device_GetChannelId() override;
  std::string App_GetChannelNickname() override;
  int Device_getOperator() override;
  void Ad_loadAndShowVideo(int positionId, int taskId, int sdkId, const std::string& adId, const std::string& index) override;
  void Ad_loadAndShowSplash(int sdkId, const std::string& adId) override;
  void Ad_loadAndShowFullVideo(int posId, int inserType) override;
  std::string CallTest() override;
  bool OpenFeedBackPage() override;
  int GetAuthWithdraw() override;
  bool ShareThirSDK(const std::string& title, const std::string& des, const std::string& iconUrl,
                    const std::string& link, bool useSysShare) override;
  bool CashVuzBind(int wdType, int amount) override;
  void ReportInfo(const std::string& info, const std::string& openId, const std::string& timer) override;
  bool DeviceCallService() override;
  bool DeviceCopyString(const std::string& str) override;
  std::string CashVuzGetDeviceInfo() override;
  void AuthorizeLoginWithType(int type) override;
  bool VuzShare(const std::string& code) override;
  void setPlayAdState(bool ad_state) override;
  void ReportGroupInfo(int id, const std::string& type) override;
  void WeiXinLogin() override;
  int QMWPay(const std::string& order_info) override;
  int CheckQMW() override;
  int WeiXinPay(const std::string& appid, const std::string& partnerId, const std::string& prepayId,
                const std::string& nonceStr, const std::string& timestamp, const std::string& package,
                const std::string& sign) override;
  std::optional<std::string> WeiXinXMLToJson(const std::string& xml_data) override;
  void VibrateDevice(int seconds) override;
  void StopVibrateDevice() override;
  void BindWeixinAccount() override;
  void SetAccountId(int account_id) override;
  void setVersion(const std::string& version) override;
  void setLogUrl(const std::string& url) override;
  void setRegistertime(int regTime) override;
  void sendAdLog(int eventId, int positionId, int adType) override;
  void showUpdateAppDialog(const std::string& url) override;

  std::optional<engine::android::JavaClass> mJavaClass;
  bool is_play_test_ad = false;
};

// The older phone variant (script-facing; nothing in the system makes it).
class AppMidManagerAndroid : public AppMidManager {
public:
  AppMidManagerAndroid();

  std::string Device_GetUUID() override;
  int Device_GetApnType() override;
  std::string Device_GetDeviceInfo() override;
  std::string Device_GetDeviceName() override;
  std::string Device_GetUDID() override;
  std::string Device_GetIDFA() override;
  void Device_SetChannelId(int value) override;
  std::string Device_GetChannelId() override;
  std::string App_GetChannelNickname() override;
  int Device_getOperator() override;
  void Ad_loadAndShowVideo(int positionId, int taskId, int sdkId, const std::string& adId, const std::string& index) override;
  std::string CallTest() override;
  void setPlayAdState(bool ad_state) override;
  void WeiXinLogin() override;

  std::optional<engine::android::JavaClass> mJavaClass;
  bool is_play_test_ad = false;
};
