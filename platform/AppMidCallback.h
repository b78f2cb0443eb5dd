#pragma once
// The reply object of the platform bridge: the behaviour on the scene object "AppMidCallback"
// that the host application answers through (object name, method name, one text). Each reply
// raises its script callback with the host's text unchanged; the log shows the replies masked.
//
// Init() finds or makes it once: a new object is kept across scene loads; an object placed in a
// scene is used and kept across loads too (when it is a root), and after every scene load the
// platform folder calls Init() again, so a reply object lost with a scene is made anew.

#include <mutex>
#include <string>
#include <string_view>

#include "engine/android/messages.h"
#include "engine/core/behaviour.h"
#include "engine/core/object.h"

class AppMidCallback : public engine::ScriptBehaviour, public engine::android::MessageReceiver {
public:
  const char* TypeName() const override { return "AppMidCallback"; }
  static void RegisterComponentType();

  // The reply behaviour (null only when a pre-placed "AppMidCallback" object has none).
  static AppMidCallback* Init();
  // Whether Init() ever ran in this world (the phone bridge runs it).
  static bool WasInitialised() { return initialised_; }
  static void ResetForTests();

  bool OnHostMessage(std::string_view method, const std::string& text) override;

  void Ad_Callback(const std::string& msg);
  void Event_callBack(const std::string& msg);
  void Event_notice(const std::string& name);
  void Video_callback(const std::string& msg);
  void Msg_callback(const std::string& msg);
  // Queues analytics record 109 ("true", "确定"), keeps the waiting records for the next start
  // in case the application is left, then opens the address: only http and https addresses are
  // opened, any other is refused with an error line.
  void OpenUrlCallback(const std::string& url);
  // Queues record 109 ("true", "退出") and asks the application to quit; the waiting records
  // are kept for the next start when the application shuts down.
  void ApplicationQuitCallback(const std::string& msg);

  // True for "http://..." and "https://..." (scheme in any case) with something after it.
  static bool IsWebAddress(std::string_view url);

private:
  static inline engine::Handle<AppMidCallback> _instance;
  static inline std::mutex _lock;
  static inline bool initialised_ = false;
};
