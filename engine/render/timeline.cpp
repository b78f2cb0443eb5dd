/*
 * Parses JSON time-lines into assets and plays them on a director's object tree. Parsing sorts
 * keys and markers by time, and playback relies on that order. Each playing update advances the
 * clock, poses the tracked nodes, then fires the markers that have come due through a global table
 * of operations keyed by component and operation name. An operation may stop, restart or destroy
 * the director that is calling it, so playback checks its own state after each call.
 */
#include "engine/render/timeline.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace engine {

namespace {

using Json = nlohmann::json;

bool ReadNumber(const Json& j, float* out) {
  if (!j.is_number()) return false;
  const double v = j.get<double>();
  if (!std::isfinite(v)) return false;
  *out = static_cast<float>(v);
  return true;
}

// A failure can leave out partly written, so callers must discard it when this returns false.
bool ReadVector(const Json& j, Vector3* out) {
  if (!j.is_array() || j.size() != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!ReadNumber(j[static_cast<std::size_t>(i)], &(*out)[i])) return false;
  return true;
}

// The marker's argument: at most one of the typed keys.
bool ReadArgument(const Json& m, TimelineArgument* a, std::string* why) {
  // No key at all is accepted and leaves the argument's kind as it was constructed. Each early
  // return uses the comma operator to set the reason and then yield false.
  int given = 0;
  if (m.contains("int")) {
    if (!m["int"].is_number_integer()) return *why = "\"int\" is not an integer", false;
    a->kind = TimelineArgument::Kind::Int;
    a->intValue = m["int"].get<int>();
    ++given;
  }
  if (m.contains("float")) {
    if (!ReadNumber(m["float"], &a->floatValue)) return *why = "\"float\" is not a number", false;
    a->kind = TimelineArgument::Kind::Float;
    ++given;
  }
  if (m.contains("text")) {
    if (!m["text"].is_string()) return *why = "\"text\" is not a text", false;
    a->kind = TimelineArgument::Kind::Text;
    a->text = m["text"].get<std::string>();
    ++given;
  }
  if (m.contains("bool")) {
    if (!m["bool"].is_boolean()) return *why = "\"bool\" is not true or false", false;
    a->kind = TimelineArgument::Kind::Bool;
    a->boolValue = m["bool"].get<bool>();
    ++given;
  }
  if (m.contains("object")) {
    if (!m["object"].is_string()) return *why = "\"object\" is not a node name", false;
    a->kind = TimelineArgument::Kind::Object;
    a->text = m["object"].get<std::string>();
    ++given;
  }
  if (given > 1) return *why = "more than one argument", false;
  return true;
}

// The node itself is tested before its children, and children in index order, so the first match
// in that order wins when names repeat.
Transform* FindDepthFirst(Transform* t, std::string_view name) {
  if (t->gameObject()->name() == name) return t;
  for (int i = 0; i < t->childCount(); ++i)
    if (Transform* found = FindDepthFirst(t->GetChild(i), name)) return found;
  return nullptr;
}

void ApplyTrack(Transform* node, const TimelineTrack& track, float time) {
  // Keys must be sorted by time. With keys at 1 and 3, time 2 gives a = 1, b = 3 and w = 0.5.
  // Before the first key or from the last one on, a and b are the same key, so the span is 0 and w
  // becomes 1, which holds that key's values.
  const auto& keys = track.keys;
  if (keys.empty()) return;
  // The last key at or before `time`, and the one after it.
  auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                [](float t, const TimelineKey& k) { return t < k.time; });
  const TimelineKey& b = after == keys.end() ? keys.back() : *after;
  const TimelineKey& a = after == keys.begin() ? keys.front() : *(after - 1);
  const float span = b.time - a.time;
  const float w = span > 0.0f ? (time - a.time) / span : 1.0f;
  // Blending needs the value on both keys. If only a has it, it is held across the span; if only b
  // has it, the node is left alone until time reaches b. The same goes for rotation below.
  if (a.position && b.position)
    node->set_localPosition(math::Lerp(*a.position, *b.position, w));
  else if (const auto& p = w < 1.0f ? a.position : b.position)
    node->set_localPosition(*p);
  if (a.rotation && b.rotation)
    node->set_localRotation(math::Lerp(math::Euler(*a.rotation), math::Euler(*b.rotation), w));
  else if (const auto& r = w < 1.0f ? a.rotation : b.rotation)
    node->set_localRotation(math::Euler(*r));
}

}  // namespace

std::shared_ptr<TimelineAsset> ParseTimeline(std::string_view payload, const std::string& name, std::string* why) {
  std::string scratch;
  if (why == nullptr) why = &scratch;
  // With exceptions turned off, malformed text yields a discarded value, which fails the object
  // test like any other non-object. A failure returns null with the reason in why, not a partial
  // asset.
  const Json doc = Json::parse(payload.begin(), payload.end(), nullptr, false);
  if (!doc.is_object()) return *why = "a time-line is not a JSON object", nullptr;
  auto asset = std::make_shared<TimelineAsset>(name);
  if (!doc.contains("duration") || !ReadNumber(doc["duration"], &asset->duration) || asset->duration < 0.0f)
    return *why = "\"duration\" is not a number of seconds", nullptr;
  // A missing list counts as empty, so an asset with only a duration is valid.
  const Json tracks = doc.value("tracks", Json::array());
  const Json markers = doc.value("markers", Json::array());
  if (!tracks.is_array()) return *why = "\"tracks\" is not a list", nullptr;
  if (!markers.is_array()) return *why = "\"markers\" is not a list", nullptr;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Json& t = tracks[i];
    const std::string where = "track " + std::to_string(i) + ": ";
    if (!t.is_object() || !t.contains("node") || !t["node"].is_string() || !t.contains("keys") || !t["keys"].is_array())
      return *why = where + "needs \"node\" and a list \"keys\"", nullptr;
    TimelineTrack track;
    track.node = t["node"].get<std::string>();
    for (const Json& k : t["keys"]) {
      TimelineKey key;
      if (!k.is_object() || !k.contains("time") || !ReadNumber(k["time"], &key.time))
        return *why = where + "a key without a \"time\"", nullptr;
      Vector3 v(0.0f);
      if (k.contains("position")) {
        if (!ReadVector(k["position"], &v)) return *why = where + "\"position\" is not 3 numbers", nullptr;
        key.position = v;
      }
      if (k.contains("rotation")) {
        if (!ReadVector(k["rotation"], &v)) return *why = where + "\"rotation\" is not 3 numbers", nullptr;
        key.rotation = v;
      }
      track.keys.push_back(key);
    }
    // ApplyTrack's binary search needs ascending times. The stable sort keeps keys with equal
    // times in file order, so the last one listed takes over at that time, which allows a sudden
    // jump.
    std::stable_sort(track.keys.begin(), track.keys.end(),
                     [](const TimelineKey& a, const TimelineKey& b) { return a.time < b.time; });
    asset->tracks.push_back(std::move(track));
  }
  for (std::size_t i = 0; i < markers.size(); ++i) {
    const Json& m = markers[i];
    const std::string where = "marker " + std::to_string(i) + ": ";
    TimelineMarker marker;
    if (!m.is_object() || !m.contains("time") || !ReadNumber(m["time"], &marker.time))
      return *why = where + "needs a \"time\"", nullptr;
    if (!m.contains("component") || !m["component"].is_string() || !m.contains("operation") ||
        !m["operation"].is_string())
      return *why = where + "needs \"component\" and \"operation\"", nullptr;
    if (m.contains("node") && !m["node"].is_string()) return *why = where + "\"node\" is not a text", nullptr;
    // A marker without a node gets an empty name, which FindNode resolves to the director's own
    // transform.
    marker.node = m.value("node", std::string());
    marker.component = m["component"].get<std::string>();
    marker.operation = m["operation"].get<std::string>();
    std::string reason;
    if (!ReadArgument(m, &marker.argument, &reason)) return *why = where + reason, nullptr;
    asset->markers.push_back(std::move(marker));
  }
  // Evaluate walks the markers with a single forward index and stops at the first one not yet due,
  // so they must be in time order.
  std::stable_sort(asset->markers.begin(), asset->markers.end(),
                   [](const TimelineMarker& a, const TimelineMarker& b) { return a.time < b.time; });
  return asset;
}

std::map<std::string, TimelineOperations::Operation, std::less<>>& TimelineOperations::Table() {
  static std::map<std::string, Operation, std::less<>> table;
  return table;
}

void TimelineOperations::Register(const std::string& component, const std::string& operation, Operation fn) {
  // Registering the same pair again replaces the earlier operation.
  Table()[component + "." + operation] = std::move(fn);
}

const TimelineOperations::Operation* TimelineOperations::Find(std::string_view component, std::string_view operation) {
  std::string key;
  key.reserve(component.size() + operation.size() + 1);
  key.append(component).append(".").append(operation);
  auto it = Table().find(key);
  // The pointer refers into the map; registering other names does not move it.
  return it != Table().end() ? &it->second : nullptr;
}

Transform* PlayableDirector::FindNode(std::string_view name) const {
  if (gameObject() == nullptr) return nullptr;
  if (name.empty()) return transform();
  return FindDepthFirst(transform(), name);
}

void PlayableDirector::Play() {
  if (!playableAsset) {
    Debug::LogWarning("PlayableDirector on " + (gameObject() ? gameObject()->name() : std::string()) +
                      ": no time-line asset to play");
    return;
  }
  // The state is reset before Evaluate, which poses the nodes at time 0 and fires markers at or
  // before it within this call. Raising plays_ tells an Evaluate already in progress that one of
  // its markers restarted playback.
  time_ = 0.0f;
  nextMarker_ = 0;
  playing_ = true;
  ++plays_;
  Evaluate();
}

// Time, marker position and node poses stay as they are; a later Play starts again from 0.
void PlayableDirector::Stop() { playing_ = false; }

void PlayableDirector::OnEnable() {
  // Runs on each enabling, so disabling and enabling again restarts the time-line.
  if (playOnAwake && playableAsset) Play();
}

void PlayableDirector::Update() {
  if (!playing_) return;
  time_ += Time::deltaTime();
  Evaluate();
}

void PlayableDirector::Evaluate() {
  // Held alive: a marker may replace the asset or destroy this object.
  const std::shared_ptr<TimelineAsset> asset = playableAsset;
  if (!asset) {
    playing_ = false;
    return;
  }
  // Taken before any operation runs, so the check after each call can tell whether this object
  // still exists.
  const Handle<PlayableDirector> self = Handle<PlayableDirector>::From(this);
  // A frame that overshoots still lands on the end pose: time_ 2.1 with duration 2 evaluates at 2.
  // A marker timed after the duration therefore does not fire.
  const float at = std::min(time_, asset->duration);
  // Tracks come before markers, so operations see the nodes already posed. A track whose node is
  // not found is skipped silently.
  for (const TimelineTrack& track : asset->tracks)
    if (Transform* node = FindNode(track.node)) ApplyTrack(node, track, at);
  const int play = plays_;
  while (nextMarker_ < asset->markers.size() && asset->markers[nextMarker_].time <= at) {
    // The index moves on before the call, so a marker that fails is not retried next frame, and a
    // Play inside the operation can reset it to 0 without being overwritten. A long frame fires
    // several due markers in order.
    const TimelineMarker& m = asset->markers[nextMarker_++];
    Transform* node = FindNode(m.node);
    Component* target = node != nullptr ? node->gameObject()->GetComponent(m.component) : nullptr;
    const TimelineOperations::Operation* op = TimelineOperations::Find(m.component, m.operation);
    if (target == nullptr || op == nullptr) {
      Debug::LogError("time-line " + asset->name() + ": no " + m.component + "." + m.operation + " on node \"" +
                      m.node + "\"");
      continue;
    }
    // The object is looked up when the marker fires and stored in a copy, leaving the shared asset
    // unchanged. It is null when no node has that name.
    TimelineArgument argument = m.argument;
    if (argument.kind == TimelineArgument::Kind::Object) {
      Transform* n = FindNode(argument.text);
      argument.object = n != nullptr ? n->gameObject() : nullptr;
    }
    try {
      (*op)(*target, argument);
    } catch (const std::exception& e) {
      Debug::LogError("time-line " + asset->name() + ": " + m.component + "." + m.operation + ": " + e.what());
    }
    // The operation stopped, restarted or destroyed the director: this walk is over.
    if (self.get() == nullptr || IsDestroyed() || plays_ != play || !playing_ || playableAsset != asset) return;
  }
  // Tested after the markers so that one placed exactly at the duration still fires. A duration of
  // 0 starts and finishes within Play.
  if (time_ >= asset->duration) playing_ = false;
}

void PlayableDirector::RegisterType() {
  ComponentRegistry::Register<PlayableDirector>("PlayableDirector")
      .Field("playableAsset", &PlayableDirector::playableAsset)
      .Field("playOnAwake", &PlayableDirector::playOnAwake);
}

void RegisterTimelineTypes() {
  AssetTypeRegistry::Register("TimelineAsset", [](const AssetRecord& r, AssetLoadContext&) -> std::shared_ptr<Object> {
    std::string why;
    const std::string_view payload(reinterpret_cast<const char*>(r.payload.data()), r.payload.size());
    auto asset = ParseTimeline(payload, r.name, &why);
    // Converts the parser's null result into the loader's exception, carrying the asset name and
    // the reason.
    if (!asset) throw AssetLoadError("time-line " + r.name + ": " + why);
    return asset;
  });
  PlayableDirector::RegisterType();
}

}  // namespace engine
