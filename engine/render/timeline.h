#pragma once
// Time-lines: an asset of transform tracks and marker events, played by a PlayableDirector
// component on the time-line's root object.
//
// A track animates the local pose of one node below the director's object (found by name,
// depth-first from the director's object itself, inactive nodes included): keys of local
// position and/or local Euler rotation, linear between keys (rotations by normalised quaternion
// interpolation), held before the first and after the last key. A marker calls a named
// operation, registered for a component type (TimelineOperations), on the first component of
// that type on a node, with one typed argument (none, int, float, text, bool, or a node below the
// director). Markers fire in time order (file order for equal times) once per play, after the
// tracks of that frame are applied. A failing marker writes an error line and playback goes on.
//
// The director advances by the scaled frame time in its Update while enabled on an active
// object; it stops playing once its time reaches the asset's duration (after applying the last
// pose and firing the markers up to the end). With playOnAwake it plays each time it is enabled.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"

namespace engine {

class Component;
class GameObject;
class Transform;

struct TimelineKey {
  float time = 0.0f;
  std::optional<Vector3> position;  // local position
  std::optional<Vector3> rotation;  // local Euler angles, degrees
};

struct TimelineTrack {
  std::string node;
  std::vector<TimelineKey> keys;  // sorted by time
};

struct TimelineArgument {
  enum class Kind { None, Int, Float, Text, Bool, Object };
  Kind kind = Kind::None;
  int intValue = 0;
  float floatValue = 0.0f;
  std::string text;  // Text, or the node name of Object
  bool boolValue = false;
  // Object: the node resolved when the marker fires (null when the director has no such node).
  GameObject* object = nullptr;
};

struct TimelineMarker {
  float time = 0.0f;
  std::string node;  // empty: the director's own object
  std::string component;
  std::string operation;
  TimelineArgument argument;
};

class TimelineAsset : public Object {
public:
  explicit TimelineAsset(std::string name = "Timeline") : Object(std::move(name)) {}
  const char* TypeName() const override { return "TimelineAsset"; }

  float duration = 0.0f;
  std::vector<TimelineTrack> tracks;
  std::vector<TimelineMarker> markers;  // sorted by time, stable
};

// Parses the JSON payload of a time-line asset (docs/formats.md). Null with the reason in *why
// for a payload that breaks the format.
std::shared_ptr<TimelineAsset> ParseTimeline(std::string_view payload, const std::string& name, std::string* why);

// Operations markers may call, by component type name and operation name.
class TimelineOperations {
public:
  using Operation = std::function<void(Component& target, const TimelineArgument& argument)>;
  // Replaces an earlier operation of the same names.
  static void Register(const std::string& component, const std::string& operation, Operation fn);
  static const Operation* Find(std::string_view component, std::string_view operation);
  // Registers on behalf of a type T: the operation receives the T.
  template <class T>
  static void Register(const std::string& component, const std::string& operation,
                       std::function<void(T&, const TimelineArgument&)> fn) {
    Register(component, operation, [fn = std::move(fn)](Component& c, const TimelineArgument& a) {
      if (auto* t = dynamic_cast<T*>(&c)) fn(*t, a);
    });
  }

private:
  static std::map<std::string, Operation, std::less<>>& Table();
};

class PlayableDirector : public ScriptBehaviour {
public:
  const char* TypeName() const override { return "PlayableDirector"; }

  std::shared_ptr<TimelineAsset> playableAsset;
  bool playOnAwake = true;

  // Plays the asset from time 0: the pose at 0 is applied and the markers at 0 fire now. Without
  // an asset nothing plays (a warning line).
  void Play();
  void Stop();
  bool isPlaying() const { return playing_; }
  float time() const { return time_; }
  // Number of plays started (tests).
  int playCount() const { return plays_; }

  // The first node named `name` in the director's subtree, the object itself first, inactive
  // nodes included; the object itself for an empty name.
  Transform* FindNode(std::string_view name) const;

  static void RegisterType();

protected:
  void OnEnable() override;
  void Update() override;

private:
  void Evaluate();
  float time_ = 0.0f;
  bool playing_ = false;
  std::size_t nextMarker_ = 0;
  int plays_ = 0;
};

// The asset type "TimelineAsset" and the component "PlayableDirector" (render module).
void RegisterTimelineTypes();

}  // namespace engine
