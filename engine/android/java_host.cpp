#include "engine/android/java_host.h"

#include "engine/android/messages.h"

namespace engine::android {

namespace {
// The default host is built at the first use, not at program start.
std::shared_ptr<JavaHost>& Current() {
  static std::shared_ptr<JavaHost> host = MakeDefaultHost();
  return host;
}
// The signature is part of the key, so overloads live side by side: "weixin_login()I" and
// "weixin_login()Z" are two entries.
std::string Key(const std::string& method, const std::string& signature) { return method + signature; }
}  // namespace

// The reference holds until the next SetHost, which may destroy the host behind it.
JavaHost& Host() { return *Current(); }

void SetHost(std::shared_ptr<JavaHost> host) { Current() = host ? std::move(host) : MakeDefaultHost(); }

// The class is checked at this moment only. If it is removed from a StandInHost later, the handle
// remains but its calls throw.
std::optional<JavaClass> JavaClass::Find(const std::string& className) {
  if (!Host().HasClass(className)) return std::nullopt;
  return JavaClass(className);
}

// operator[] adds an empty method table for a new class and leaves the methods of a known one
// alone.
void StandInHost::AddClass(const std::string& className) { classes_[className]; }
void StandInHost::RemoveClass(const std::string& className) { classes_.erase(className); }

void StandInHost::Define(const std::string& className, const std::string& method, const std::string& signature,
                         Handler handler) {
  // Creates the class when it is new and replaces a handler already defined under the same name
  // and signature.
  classes_[className][Key(method, signature)] = std::move(handler);
}

void StandInHost::Undefine(const std::string& className, const std::string& method, const std::string& signature) {
  auto it = classes_.find(className);
  if (it != classes_.end()) it->second.erase(Key(method, signature));
}

bool StandInHost::HasClass(const std::string& className) const { return classes_.count(className) != 0; }

JValue StandInHost::CallStatic(const HostCall& call) {
  // Recorded before the lookups, so that calls which throw below are in the list too.
  calls_.push_back(call);
  auto cls = classes_.find(call.className);
  if (cls == classes_.end()) throw HostException("java.lang.NoClassDefFoundError: " + call.className);
  auto m = cls->second.find(Key(call.method, call.signature));
  // An empty handler counts as a missing method; calling it would throw std::bad_function_call
  // instead of HostException.
  if (m == cls->second.end() || !m->second)
    throw HostException("java.lang.NoSuchMethodError: no static method \"" + call.method + call.signature +
                        "\" in class " + call.className);
  // Copy: a handler may redefine itself while it runs.
  Handler handler = m->second;
  return handler(call.args);
}

void StandInHost::ReplyLater(int frames, std::string object, std::string method, std::string text) {
  later_.push_back({frames < 0 ? 0 : frames, std::move(object), std::move(method), std::move(text)});
}

// A reply queued with 3 frames is counted down to 2, 1 and 0 by three calls and sent by the
// fourth; one queued with 0 is sent by the next call. Replies due together go out in the order
// they were queued.
void StandInHost::OnFrame() {
  std::vector<Later> due;
  for (auto it = later_.begin(); it != later_.end();) {
    if (it->frames <= 0) {
      due.push_back(std::move(*it));
      it = later_.erase(it);
    } else {
      --it->frames;
      ++it;
    }
  }
  for (Later& l : due) SendMessage(std::move(l.object), std::move(l.method), std::move(l.text));
}

namespace {

const std::string kString = "Ljava/lang/String;";

// A missing argument or one of another type reads as empty text, so handlers need no checks of
// their own; Int does the same with 0.
std::string Text(const std::vector<JArg>& args, std::size_t i) {
  return i < args.size() && std::holds_alternative<std::string>(args[i]) ? std::get<std::string>(args[i]) : "";
}
int Int(const std::vector<JArg>& args, std::size_t i) {
  return i < args.size() && std::holds_alternative<int>(args[i]) ? std::get<int>(args[i]) : 0;
}

}  // namespace

std::shared_ptr<StandInHost> MakeDefaultHost() {
  auto host = std::make_shared<StandInHost>();
  StandInHost* h = host.get();  // the handlers live inside the host: no owning capture
  const std::string c = kHostClass;
  // Text results are wrapped in std::optional because that is the text type JValue holds, and
  // JavaClass::CallStatic accepts no other for a text result.
  auto text = [](std::string v) { return [v](const std::vector<JArg>&) -> JValue { return std::optional<std::string>(v); }; };
  auto number = [](int v) { return [v](const std::vector<JArg>&) -> JValue { return v; }; };
  auto nothing = [](const std::vector<JArg>&) -> JValue { return std::monostate{}; };

  h->AddClass(c);
  h->Define(c, "device_getUUID", "(" + kString + ")" + kString, text("standin-uuid-4f2a"));
  h->Define(c, "device_getApnType", "()I", number(1));
  h->Define(c, "device_getDeviceInfo", "()" + kString, text("Android|StandIn|1080"));
  h->Define(c, "device_getDeviceName", "()" + kString, text("standin-phone"));
  h->Define(c, "device_getUDID", "()" + kString, text("standin-udid-9c31"));
  // A null text, which is not the same as an empty one: the caller gets an empty optional.
  h->Define(c, "device_getIDFA", "()" + kString, [](const std::vector<JArg>&) -> JValue { return std::optional<std::string>(); });
  h->Define(c, "device_setChannelId", "(I)V", nothing);
  h->Define(c, "device_getChannelId", "()" + kString, text("standin"));
  h->Define(c, "app_getChannelNickname", "()" + kString, text("StandIn"));
  h->Define(c, "device_getOperator", "()I", number(0));
  h->Define(c, "call_test", "()" + kString, text("this is host test"));

  // Serves both signatures below, since it reads just the first two numbers. Arguments 7 and 12
  // give {"event":"reward","positionId":7,"taskId":12}.
  auto watched = [h](const std::vector<JArg>& a) -> JValue {
    h->ReplyLater(kAdFrames, kReplyObject, "Video_callback",
                  "{\"event\":\"reward\",\"positionId\":" + std::to_string(Int(a, 0)) + ",\"taskId\":" +
                      std::to_string(Int(a, 1)) + "}");
    return std::monostate{};
  };
  h->Define(c, "ad_loadAndShowVideo", "(III" + kString + kString + ")V", watched);
  h->Define(c, "ad_loadAndShowVideo", "(III" + kString + ")V", watched);  // the older bridge's form
  h->Define(c, "ad_loadAndShowSplash", "(I" + kString + ")V", [h](const std::vector<JArg>& a) -> JValue {
    h->ReplyLater(kAdFrames, kReplyObject, "Ad_Callback", "{\"event\":\"splash_closed\",\"sdkId\":" + std::to_string(Int(a, 0)) + "}");
    return std::monostate{};
  });
  h->Define(c, "ad_loadAndShowFullVideo", "(II)V", [h](const std::vector<JArg>& a) -> JValue {
    h->ReplyLater(kAdFrames, kReplyObject, "Ad_Callback", "{\"event\":\"full_video_closed\",\"posId\":" + std::to_string(Int(a, 0)) + "}");
    return std::monostate{};
  });
  h->Define(c, "device_copyString", "(" + kString + ")Z", [h](const std::vector<JArg>& a) -> JValue {
    h->clipboard = Text(a, 0);
    return true;
  });
  // The two login forms share the reply but need their own results: the value's type must match
  // the signature, 0 for "I" and true for "Z".
  auto login = [h](const std::vector<JArg>&) {
    h->ReplyLater(kAdFrames, kReplyObject, "Msg_callback", "{\"type\":\"weixin_login\",\"code\":\"standin-auth-code-71d0\"}");
  };
  h->Define(c, "weixin_login", "()I", [login](const std::vector<JArg>& a) -> JValue { login(a); return 0; });
  h->Define(c, "weixin_login", "()Z", [login](const std::vector<JArg>& a) -> JValue { login(a); return true; });
  h->Define(c, "qmw_pay", "(" + kString + ")I", [h](const std::vector<JArg>&) -> JValue {
    h->ReplyLater(kAdFrames, kReplyObject, "Msg_callback", "{\"type\":\"qmw_pay\",\"result\":\"success\"}");
    return 0;
  });
  h->Define(c, "check_qmw", "()I", number(1));
  // Builds the parameter list of seven texts; ")I" closes it at the definition.
  std::string seven = "(";
  for (int i = 0; i < 7; ++i) seven += kString;
  // Sends the third text back as prepayId, so the caller can match the reply to its order.
  h->Define(c, "weixin_pay", seven + ")I", [h](const std::vector<JArg>& a) -> JValue {
    h->ReplyLater(kAdFrames, kReplyObject, "Msg_callback",
                  "{\"type\":\"weixin_pay\",\"prepayId\":\"" + Text(a, 2) + "\",\"result\":\"success\"}");
    return 0;
  });
  h->Define(c, "weixin_xml_to_json", "(" + kString + ")" + kString, text("{}"));
  h->Define(c, "start_vibrate", "(I)I", [h](const std::vector<JArg>& a) -> JValue {
    h->vibratingSeconds = Int(a, 0);
    return 0;
  });
  h->Define(c, "stop_vibrate", "()I", [h](const std::vector<JArg>&) -> JValue {
    h->vibratingSeconds = 0;
    return 0;
  });
  h->Define(c, "bind_weixin_account", "()I", number(0));
  h->Define(c, "setAccountId", "(I)I", number(0));
  h->Define(c, "setVersion", "(" + kString + ")I", number(0));
  h->Define(c, "setLogUrl", "(" + kString + ")I", number(0));
  h->Define(c, "setRegistertime", "(I)I", number(0));
  h->Define(c, "sendAdLog", "(III)I", number(0));
  h->Define(c, "showUpdateAppDialog", "(" + kString + ")I", [h](const std::vector<JArg>& a) -> JValue {
    // The reply is the first argument as it stands, not wrapped in JSON like the other replies
    // here.
    h->ReplyLater(kAdFrames, kReplyObject, "OpenUrlCallback", Text(a, 0));
    return 0;
  });
  return host;
}

}  // namespace engine::android
