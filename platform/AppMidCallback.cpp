/*
 * Takes the host application's replies and passes them on to the scripts or acts on them.
 * OnHostMessage picks a handler by method name; most handlers log a masked copy and raise one
 * script callback with the full text, while Ad_Callback stops at the log. The update and quit
 * replies go to GrowingManager first and then to the application. Init() keeps the one live reply
 * object in a static handle guarded by a lock.
 */
#include "platform/AppMidCallback.h"

#include <algorithm>
#include <cctype>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "host/EventManager.h"
#include "host/MiddleApi.h"
#include "platform/GrowingManager.h"

void AppMidCallback::RegisterComponentType() { engine::ComponentRegistry::Register<AppMidCallback>("AppMidCallback"); }

// Cheap to repeat: a live handle is returned at once, and the search by object name runs only when
// the handle is empty or its object is gone.
AppMidCallback* AppMidCallback::Init() {
  std::lock_guard lock(_lock);
  // Set before the search, so WasInitialised() is true even when a placed object has no behaviour
  // and the result is null.
  initialised_ = true;
  if (AppMidCallback* live = _instance.get()) return live;
  engine::GameObject* found = engine::GameObject::Find("AppMidCallback");
  if (found == nullptr) {
    engine::GameObject* go = engine::GameObject::Create("AppMidCallback");
    _instance = engine::Handle<AppMidCallback>::From(go->AddComponent<AppMidCallback>());
    engine::DontDestroyOnLoad(go);
  } else {
    // Without the behaviour on the found object the handle stays empty, so the next Init()
    // searches again.
    _instance = engine::Handle<AppMidCallback>::From(found->GetComponent<AppMidCallback>());
    // A placed object would go with its scene and the host's replies with it.
    if (_instance && found->transform()->parent() == nullptr) engine::DontDestroyOnLoad(found);
  }
  return _instance.get();
}

// Drops the handle but destroys nothing: an object still in the scene is found by name at the next
// Init().
void AppMidCallback::ResetForTests() {
  std::lock_guard lock(_lock);
  _instance = nullptr;
  initialised_ = false;
}

// Names must match exactly, including case: "Event_callBack" is handled, "Event_callback" gives
// false and no handler runs.
bool AppMidCallback::OnHostMessage(std::string_view method, const std::string& text) {
  if (method == "Ad_Callback") Ad_Callback(text);
  else if (method == "Event_callBack") Event_callBack(text);
  else if (method == "Event_notice") Event_notice(text);
  else if (method == "Video_callback") Video_callback(text);
  else if (method == "Msg_callback") Msg_callback(text);
  else if (method == "OpenUrlCallback") OpenUrlCallback(text);
  else if (method == "ApplicationQuitCallback") ApplicationQuitCallback(text);
  else return false;
  return true;
}

void AppMidCallback::Ad_Callback(const std::string& msg) { engine::Debug::Log("AdUtil Ad_Callback" + MiddleApi::MaskForLog(msg)); }

// The mask applies to the log line only; the script callback gets msg itself.
void AppMidCallback::Event_callBack(const std::string& msg) {
  engine::Debug::Log("====Event_callBack===" + MiddleApi::MaskForLog(msg));
  EventManager::GetInstance()->CallLuaFunc("callback_mobile_platforms_sdk_event_message", std::string_view(msg));
}

void AppMidCallback::Event_notice(const std::string& name) {
  engine::Debug::Log("====Event_notice===" + MiddleApi::MaskForLog(name));
  EventManager::GetInstance()->CallLuaFunc("callback_mobile_platforms_event_notice", std::string_view(name));
}

void AppMidCallback::Video_callback(const std::string& msg) {
  engine::Debug::Log("====Video_callback===" + MiddleApi::MaskForLog(msg));
  EventManager::GetInstance()->CallLuaFunc("callback_video_sdk_event_message", std::string_view(msg));
}

void AppMidCallback::Msg_callback(const std::string& msg) {
  engine::Debug::Log("===========Msg_callback===" + MiddleApi::MaskForLog(msg));
  EventManager::GetInstance()->CallLuaFunc("callback_mobile_platforms_message", std::string_view(msg));
}

bool AppMidCallback::IsWebAddress(std::string_view url) {
  auto starts = [url](std::string_view scheme) {
    // Also keeps the comparison below from reading past the end of a short url.
    if (url.size() <= scheme.size()) return false;
    // Only the url's side is lowered, so the schemes passed in must be lower case.
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  if (!starts("http://") && !starts("https://")) return false;
  // No control characters or blanks: an address, not a command line.
  return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// The record is queued and kept before the address is checked, so a refused address still leaves
// its record.
void AppMidCallback::OpenUrlCallback(const std::string& url) {
  engine::Debug::Log("===========OpenUrlCallback===" + url);
  GrowingManager* growing = GrowingManager::GetInstance();
  growing->UserUpdateApp("true", "确定");
  growing->KeepUnsentForNextStart();
  if (!IsWebAddress(url)) {
    engine::Debug::LogError("OpenUrlCallback: refused to open a non-web address");
    return;
  }
  engine::Application::OpenURL(url);
}

// The host's text is ignored. The records are kept before Quit() is asked for, while the
// application is certainly still running.
void AppMidCallback::ApplicationQuitCallback(const std::string&) {
  engine::Debug::Log("===========ApplicationQuitCallback===");
  GrowingManager* growing = GrowingManager::GetInstance();
  growing->UserUpdateApp("true", "退出");
  growing->KeepUnsentForNextStart();
  engine::Application::Quit();
}
