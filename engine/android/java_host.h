#pragma once
// The host application's side of the bridge to the native code: classes looked up by name and
// static methods called by name and signature, the way a phone's Java host is reached. The host
// in use is a stand-in (StandInHost) that behaves like the phone's host application; tests
// script their own and read back every call.
//
// Signatures follow the standard mapping: int "I", bool "Z", text "Ljava/lang/String;", void "V",
// for example "(IILjava/lang/String;)V". A method is found only under its exact name and
// signature. A host failure (missing class or method, wrong signature, an exception inside the
// host) is thrown as HostException to the caller and never swallowed here.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace engine::android {

class HostException : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One argument of a host call.
using JArg = std::variant<int, bool, std::string>;
// A result: nothing (void), int, bool, or a text that may be null.
using JValue = std::variant<std::monostate, int, bool, std::optional<std::string>>;

struct HostCall {
  std::string className;
  std::string method;
  std::string signature;
  std::vector<JArg> args;
};

class JavaHost {
public:
  virtual ~JavaHost() = default;
  virtual bool HasClass(const std::string& className) const = 0;
  // Runs a static method; throws HostException when it is missing or fails.
  virtual JValue CallStatic(const HostCall& call) = 0;
  // Once per frame, before the replies of the frame are delivered (a host's later answers).
  virtual void OnFrame() {}
};

// The host in use. Never null: the engine starts (and resets) with MakeDefaultHost().
JavaHost& Host();
void SetHost(std::shared_ptr<JavaHost> host);

namespace detail {
template <class T>
constexpr const char* SignatureOf() {
  if constexpr (std::is_same_v<T, void>) return "V";
  else if constexpr (std::is_same_v<T, int>) return "I";
  else if constexpr (std::is_same_v<T, bool>) return "Z";
  else return "Ljava/lang/String;";
}
inline JArg ToArg(int v) { return v; }
inline JArg ToArg(bool v) { return v; }
inline JArg ToArg(std::string v) { return v; }
inline JArg ToArg(const char* v) { return std::string(v); }
template <class T>
using ArgType = std::conditional_t<std::is_same_v<std::decay_t<T>, int> || std::is_same_v<std::decay_t<T>, bool>,
                                   std::decay_t<T>, std::string>;
}  // namespace detail

// "(" + argument codes + ")" + result code, from C++ types (int, bool, text; void or
// std::optional<std::string> as a text result).
template <class R, class... A>
std::string Signature() {
  std::string s = "(";
  ((s += detail::SignatureOf<A>()), ...);
  s += ")";
  if constexpr (std::is_same_v<R, std::optional<std::string>>) s += "Ljava/lang/String;";
  else s += detail::SignatureOf<R>();
  return s;
}

// A handle to a host class, like the phone's class reference. Find answers none when the host
// has no such class.
class JavaClass {
public:
  static std::optional<JavaClass> Find(const std::string& className);
  const std::string& name() const { return name_; }

  // R is void, int, bool or std::optional<std::string> (a null text is none).
  template <class R, class... A>
  R CallStatic(const std::string& method, A&&... args) const {
    HostCall call{name_, method, Signature<R, detail::ArgType<A>...>(), {detail::ToArg(detail::ArgType<A>(args))...}};
    JValue v = Host().CallStatic(call);
    if constexpr (std::is_same_v<R, void>) {
      return;
    } else {
      if (!std::holds_alternative<R>(v))
        throw HostException("host method " + name_ + "." + method + call.signature + " answered the wrong type");
      return std::get<R>(std::move(v));
    }
  }

private:
  explicit JavaClass(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// A scriptable host that records every call: classes and methods are defined with handlers.
// A call of a missing class or method (name and signature) throws HostException, as the phone's
// runtime does. Replies to the native side are sent through SendMessage, now or after frames.
class StandInHost : public JavaHost {
public:
  using Handler = std::function<JValue(const std::vector<JArg>& args)>;

  void AddClass(const std::string& className);
  void RemoveClass(const std::string& className);
  void Define(const std::string& className, const std::string& method, const std::string& signature, Handler handler);
  void Undefine(const std::string& className, const std::string& method, const std::string& signature);

  // Every call made, in order (also the ones that threw).
  const std::vector<HostCall>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  // Sends a reply to the native side after `frames` frames (0: with the next frame's delivery).
  void ReplyLater(int frames, std::string object, std::string method, std::string text);
  std::size_t pendingReplies() const { return later_.size(); }

  bool HasClass(const std::string& className) const override;
  JValue CallStatic(const HostCall& call) override;
  void OnFrame() override;

  // State the default host keeps for what it was asked to do.
  std::string clipboard;
  int vibratingSeconds = 0;

private:
  struct Later {
    int frames;
    std::string object, method, text;
  };
  std::map<std::string, std::map<std::string, Handler>> classes_;  // class -> "name+signature" -> handler
  std::vector<HostCall> calls_;
  std::vector<Later> later_;
};

// The host application of the game as a phone carries it: the class "com.quillo.util.JNI" with
// every method the bridge calls, answering like a real host. Device information is fixed; a
// rewarded video, splash or full-screen video is "watched" and answered after kAdFrames frames;
// login and payments answer with a reply; the clipboard and vibration are kept as state; the
// update dialog answers as if its confirm button was pressed. Replies go to the scene object
// "AppMidCallback".
inline constexpr const char* kHostClass = "com.quillo.util.JNI";
inline constexpr const char* kReplyObject = "AppMidCallback";
inline constexpr int kAdFrames = 3;
std::shared_ptr<StandInHost> MakeDefaultHost();

}  // namespace engine::android
