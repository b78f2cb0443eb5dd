/*
 * Turns JSON into the runtime description of a controller: parameters, clips, and layers of states
 * joined by transitions. Names used as references are resolved during loading, clips to shared
 * pointers and transition targets to state indices, while condition parameters are kept as hashes.
 * Parameters and clips are read before layers because states look up clips, and a layer's
 * transitions wait until its states are all in place. Readers report failure by a false or null
 * result plus a message in a shared error string, and the asset loaders registered at the end turn
 * that message into an AssetLoadError.
 */
#include "engine/animation/animator_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset_types.h"
#include "engine/core/hash.h"

namespace engine {

using Json = nlohmann::json;

// Keeps the events in time order, which a scan over a time span can rely on. The sort is stable,
// so events at equal times stay in the order given: times 0.5, 0.2, 0.5 become 0.2, then the first
// 0.5, then the second.
void AnimationClip::set_events(std::vector<AnimationEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
  events_ = std::move(events);
}

// Compares hashes only, never the names. With duplicates the lowest index wins; -1 means no match,
// and callers here treat that as a load error.
int AnimatorLayer::FindState(std::int32_t nameHash) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].nameHash == nameHash) return static_cast<int>(i);
  return -1;
}

// The controller keeps ownership of the returned clip. When two clips share a name, the one listed
// first is found.
AnimationClip* AnimatorController::FindClip(const std::string& name) const {
  for (const auto& c : clips_)
    if (c->name() == name) return c.get();
  return nullptr;
}

namespace {

// An absent key counts as success and leaves `out` untouched, so whatever the caller put there
// beforehand is the default. A key that is present must be a finite number.
bool ReadNumber(const Json& j, const char* key, float& out, std::string& error, const std::string& where) {
  if (!j.contains(key)) return true;
  if (!j[key].is_number() || !std::isfinite(j[key].get<double>())) {
    error = where + ": \"" + key + "\" is not a finite number";
    return false;
  }
  out = j[key].get<float>();
  return true;
}

// Strict about times and lenient about the rest: a bad "time" or "floatParameter" fails the load,
// while an int, function name or string of the wrong JSON type is skipped and the field keeps its
// default.
bool ReadEvents(const Json& j, std::vector<AnimationEvent>& out, std::string& error, const std::string& where) {
  if (!j.contains("events")) return true;
  if (!j["events"].is_array()) {
    error = where + ": \"events\" is not a list";
    return false;
  }
  for (const Json& e : j["events"]) {
    if (!e.is_object()) {
      error = where + ": an event is not an object";
      return false;
    }
    AnimationEvent ev;
    if (!ReadNumber(e, "time", ev.time, error, where) || !ReadNumber(e, "floatParameter", ev.floatParameter, error, where))
      return false;
    if (ev.time < 0) {
      error = where + ": an event time is negative";
      return false;
    }
    if (e.contains("intParameter") && e["intParameter"].is_number_integer()) ev.intParameter = e["intParameter"].get<int>();
    if (e.contains("functionName") && e["functionName"].is_string()) ev.functionName = e["functionName"].get<std::string>();
    if (e.contains("stringParameter") && e["stringParameter"].is_string())
      ev.stringParameter = e["stringParameter"].get<std::string>();
    out.push_back(std::move(ev));
  }
  return true;
}

// Serves both clips listed inside a controller and standalone clip assets. Without "length" a clip
// lasts 1 second; zero is accepted, a negative length is not. Only a JSON `true` makes it loop, so
// "loop": 1 leaves it non-looping.
std::shared_ptr<AnimationClip> ReadClip(const Json& j, std::string name, std::string& error, const std::string& where) {
  float length = 1.0f;
  if (!ReadNumber(j, "length", length, error, where)) return nullptr;
  if (length < 0) {
    error = where + ": negative length";
    return nullptr;
  }
  const bool loop = j.contains("loop") && j["loop"].is_boolean() && j["loop"].get<bool>();
  auto clip = std::make_shared<AnimationClip>(std::move(name), length, loop);
  std::vector<AnimationEvent> events;
  if (!ReadEvents(j, events, error, where)) return nullptr;
  clip->set_events(std::move(events));
  return clip;
}

// The match is exact and case-sensitive; an empty result makes the caller reject the whole
// controller.
std::optional<AnimatorConditionMode> ModeOf(const std::string& s) {
  if (s == "If") return AnimatorConditionMode::If;
  if (s == "IfNot") return AnimatorConditionMode::IfNot;
  if (s == "Greater") return AnimatorConditionMode::Greater;
  if (s == "Less") return AnimatorConditionMode::Less;
  if (s == "Equals") return AnimatorConditionMode::Equals;
  if (s == "NotEqual") return AnimatorConditionMode::NotEqual;
  return std::nullopt;
}

}  // namespace

// Returns a complete controller or null with `error` set. The object is built locally and handed
// out only at the end, so a failure halfway leaves nothing partly loaded.
std::shared_ptr<AnimatorController> AnimatorController::FromJson(const Json& j, std::string& error) {
  if (!j.is_object()) {
    error = "controller is not an object";
    return nullptr;
  }
  auto c = std::make_shared<AnimatorController>();
  const Json params = j.value("parameters", Json::array());
  const Json clips = j.value("clips", Json::array());
  const Json layers = j.value("layers", Json::array());
  if (!params.is_array() || !clips.is_array() || !layers.is_array()) {
    error = "\"parameters\", \"clips\" and \"layers\" must be lists";
    return nullptr;
  }
  for (const Json& p : params) {
    if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) {
      error = "a parameter without a name";
      return nullptr;
    }
    AnimatorControllerParameter param;
    param.name = p["name"].get<std::string>();
    param.nameHash = StringToHash(param.name);
    // A parameter without a type is a Float. A default of the wrong JSON type is ignored, not
    // refused: 2.0 for an Int parses as a floating-point number, so the parameter keeps its
    // built-in default.
    const std::string type = p.value("type", std::string("Float"));
    const Json def = p.value("default", Json());
    if (type == "Float") {
      param.type = AnimatorControllerParameterType::Float;
      if (def.is_number()) param.defaultFloat = def.get<float>();
    } else if (type == "Int") {
      param.type = AnimatorControllerParameterType::Int;
      if (def.is_number_integer()) param.defaultInt = def.get<int>();
    } else if (type == "Bool") {
      param.type = AnimatorControllerParameterType::Bool;
      if (def.is_boolean()) param.defaultBool = def.get<bool>();
    } else if (type == "Trigger") {
      param.type = AnimatorControllerParameterType::Trigger;
    } else {
      error = "parameter " + param.name + ": unknown type \"" + type + "\"";
      return nullptr;
    }
    c->parameters_.push_back(std::move(param));
  }
  for (const Json& cj : clips) {
    if (!cj.is_object() || !cj.contains("name") || !cj["name"].is_string()) {
      error = "a clip without a name";
      return nullptr;
    }
    const std::string name = cj["name"].get<std::string>();
    auto clip = ReadClip(cj, name, error, "clip " + name);
    if (!clip) return nullptr;
    c->clips_.push_back(std::move(clip));
  }
  for (const Json& lj : layers) {
    if (!lj.is_object()) {
      error = "a layer is not an object";
      return nullptr;
    }
    AnimatorLayer layer;
    layer.name = lj.value("name", std::string("Base Layer"));
    const Json states = lj.value("states", Json::array());
    if (!states.is_array()) {
      error = "layer " + layer.name + ": \"states\" is not a list";
      return nullptr;
    }
    for (const Json& sj : states) {
      if (!sj.is_object() || !sj.contains("name") || !sj["name"].is_string()) {
        error = "layer " + layer.name + ": a state without a name";
        return nullptr;
      }
      AnimatorState st;
      st.name = sj["name"].get<std::string>();
      const std::string where = "state " + st.name;
      st.nameHash = StringToHash(st.name);
      // The layer name is part of this hash, so a state "Run" in "Base Layer" is hashed as "Base
      // Layer.Run" and same-named states on different layers can be told apart.
      st.fullPathHash = StringToHash(layer.name + "." + st.name);
      if (!ReadNumber(sj, "speed", st.speed, error, where)) return nullptr;
      if (sj.contains("rootMotion")) {
        const Json& rm = sj["rootMotion"];
        if (!rm.is_array() || rm.size() != 3) {
          error = where + ": rootMotion is not three numbers";
          return nullptr;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          if (!rm[k].is_number() || !std::isfinite(rm[k].get<double>())) {
            error = where + ": rootMotion is not three numbers";
            return nullptr;
          }
          st.rootMotion[k] = rm[k].get<float>();
        }
      }
      // A named clip decides both length and looping; the state's own "length" and "loop" are read
      // only when it has no clip.
      if (sj.contains("clip")) {
        if (!sj["clip"].is_string() || !c->FindClip(sj["clip"].get<std::string>())) {
          error = where + ": unknown clip";
          return nullptr;
        }
        // FindClip gives a bare pointer, but the state needs shared ownership, so the list is
        // walked again for the owning pointer. Both searches take the first match and therefore
        // agree on the clip.
        for (const auto& clip : c->clips_)
          if (clip->name() == sj["clip"].get<std::string>()) {
            st.clip = clip;
            break;
          }
        st.length = st.clip->length();
        st.loop = st.clip->isLooping();
      } else {
        if (!ReadNumber(sj, "length", st.length, error, where)) return nullptr;
        if (st.length < 0) {
          error = where + ": negative length";
          return nullptr;
        }
        st.loop = sj.contains("loop") && sj["loop"].is_boolean() && sj["loop"].get<bool>();
      }
      for (const Json& bj : sj.value("behaviours", Json::array())) {
        if (!bj.is_object() || !bj.contains("type") || !bj["type"].is_string()) {
          error = where + ": a behaviour without a type";
          return nullptr;
        }
        // The fields stay as raw JSON and the type as text; no behaviour is created while loading.
        st.behaviours.push_back({bj["type"].get<std::string>(), bj.value("fields", Json::object())});
      }
      layer.states.push_back(std::move(st));
    }
    // Transitions name their destination; resolve once every state of the layer is known.
    for (std::size_t i = 0; i < states.size(); ++i) {
      // Index i means the same state in the JSON list and in `layer.states`, because each record
      // above either appended exactly one state or ended the load. Skipping a record there would
      // attach transitions to the wrong states.
      const Json ts = states[i].value("transitions", Json::array());
      if (!ts.is_array()) {
        error = "state " + layer.states[i].name + ": \"transitions\" is not a list";
        return nullptr;
      }
      for (const Json& tj : ts) {
        AnimatorTransition t;
        const std::string to = tj.is_object() ? tj.value("to", std::string()) : std::string();
        // The destination is an index within this same layer, so a transition cannot lead to
        // another layer. With states Idle and Run, a transition to "Run" stores 1, even though Run
        // is listed after Idle.
        t.destination = layer.FindState(StringToHash(to));
        if (t.destination < 0) {
          error = "state " + layer.states[i].name + ": transition to unknown state \"" + to + "\"";
          return nullptr;
        }
        if (tj.contains("exitTime")) {
          // Set by the key's presence, so an exit time of 0 remains distinct from having none.
          t.hasExitTime = true;
          if (!ReadNumber(tj, "exitTime", t.exitTime, error, "transition of " + layer.states[i].name)) return nullptr;
        }
        for (const Json& cj : tj.value("conditions", Json::array())) {
          AnimatorCondition cond;
          // A missing mode means If. A condition that is not an object also gives an empty mode,
          // and testing that first keeps the key lookups below from running on a non-object.
          const auto mode = cj.is_object() ? ModeOf(cj.value("mode", std::string("If"))) : std::nullopt;
          if (!mode || !cj.contains("parameter") || !cj["parameter"].is_string()) {
            error = "state " + layer.states[i].name + ": a bad transition condition";
            return nullptr;
          }
          cond.mode = *mode;
          cond.parameterHash = StringToHash(cj["parameter"].get<std::string>());
          if (!ReadNumber(cj, "threshold", cond.threshold, error, "condition")) return nullptr;
          t.conditions.push_back(cond);
        }
        layer.states[i].transitions.push_back(std::move(t));
      }
    }
    const std::string def = lj.value("defaultState", std::string());
    // With no default named, the layer starts in its first listed state.
    layer.defaultState = def.empty() ? 0 : layer.FindState(StringToHash(def));
    if (layer.defaultState < 0) {
      error = "layer " + layer.name + ": unknown default state \"" + def + "\"";
      return nullptr;
    }
    c->layers_.push_back(std::move(layer));
  }
  return c;
}

void RegisterAnimationAssetTypes() {
  AssetTypeRegistry::Register("AnimatorController", [](const AssetRecord& r, AssetLoadContext&) -> std::shared_ptr<Object> {
    // The last argument turns parse exceptions off; malformed text comes back as a discarded value
    // instead, tested below.
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    std::string error;
    auto c = doc.is_discarded() ? nullptr : AnimatorController::FromJson(doc, error);
    // FromJson sets a message whenever it returns null, so an empty one here means the payload did
    // not parse.
    if (!c) throw AssetLoadError("animator controller " + r.name + ": " + (error.empty() ? "not JSON" : error));
    return c;
  });
  AssetTypeRegistry::Register("AnimationClip", [](const AssetRecord& r, AssetLoadContext&) -> std::shared_ptr<Object> {
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    // This text stands for both unparsable payloads and non-object documents, since a discarded
    // value is not an object either. ReadClip overwrites it when it fails for a reason of its own.
    std::string error = "not a JSON object";
    auto clip = doc.is_object() ? ReadClip(doc, r.name, error, "clip " + r.name) : nullptr;
    if (!clip) throw AssetLoadError("animation clip " + r.name + ": " + error);
    return clip;
  });
}

}  // namespace engine
