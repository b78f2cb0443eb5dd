/*
 * Evaluates keyframe curves and builds them from JSON payloads. The constructor sorts the keys,
 * and Evaluate relies on that order to find the two keys around a time and blend between them. The
 * registered loader reads the main key list and the axis curves through the same ReadKeys, and
 * reports bad data by throwing AssetLoadError with the asset's name.
 */
#include "engine/assets/animation_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
  // Stable, so keys sharing a time keep their given order; the last of them starts the segment
  // after that time.
  std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  // NaN fails both clamp comparisons below and would make upper_bound return end(), which is then
  // dereferenced.
  if (std::isnan(time)) return keys_.front().value;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // First key later than time. The clamps leave time strictly between the first and last key, so
  // hi is neither begin() nor end(), and k0.time <= time < k1.time.
  auto hi = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& k1 = *hi;
  const Keyframe& k0 = *(hi - 1);
  const float dt = k1.time - k0.time;
  if (dt <= 0) return k1.value;
  // Blending an infinite tangent would give infinity or NaN. Either sign holds k0's value until
  // time reaches k1.
  if (!std::isfinite(k0.outTangent) || !std::isfinite(k1.inTangent)) return k0.value;
  const float t = (time - k0.time) / dt;
  const float t2 = t * t;
  const float t3 = t2 * t;
  // Tangents are slopes in value per time unit, hence the factor dt. For keys (0, 0) and (2, 10)
  // with tangents of 5, time 0.5 gives t = 0.25: h01 adds 1.5625 and the tangents 0.9375, so 2.5.
  const float h00 = 2 * t3 - 3 * t2 + 1;
  const float h10 = t3 - 2 * t2 + t;
  const float h01 = -2 * t3 + 3 * t2;
  const float h11 = t3 - t2;
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

namespace {

std::vector<Keyframe> ReadKeys(const nlohmann::json& doc, const std::string& name) {
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array())
    throw AssetLoadError("curve " + name + " is not a key list");
  std::vector<Keyframe> keys;
  for (const auto& k : doc["keys"]) {
    if (!k.is_object() || !k.contains("time") || !k["time"].is_number() || !k.contains("value") || !k["value"].is_number())
      throw AssetLoadError("curve " + name + " has a key without time or value");
    Keyframe key;
    key.time = k["time"].get<float>();
    key.value = k["value"].get<float>();
    // Tangents: numbers, or the texts "inf" / "-inf" for steps.
    auto tangent = [&](const char* member) {
      if (!k.contains(member)) return 0.0f;
      const auto& v = k[member];
      if (v.is_number()) return v.get<float>();
      if (v == "inf") return std::numeric_limits<float>::infinity();
      if (v == "-inf") return -std::numeric_limits<float>::infinity();
      throw AssetLoadError("curve " + name + " has a tangent that is not a number");
    };
    key.inTangent = tangent("inTangent");
    key.outTangent = tangent("outTangent");
    // Only tangents may be infinite; the search and the blend need finite times and values.
    if (!std::isfinite(key.time) || !std::isfinite(key.value))
      throw AssetLoadError("curve " + name + " has a key that is not finite");
    keys.push_back(key);
  }
  return keys;
}

}  // namespace

// Payload: {"keys": [{"time", "value", "inTangent", "outTangent"}, ...]}; tangents default to 0.
// A flight record adds "type", "rate": [x, y, z] and "curveX", "curveY", "curveZ", each a key
// list object; "keys" may then be left out.
void RegisterCurveAssetType() {
  AssetTypeRegistry::Register("AnimationCurve", [](const AssetRecord& r, AssetLoadContext&) {
    auto doc = nlohmann::json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw AssetLoadError("curve " + r.name + " is not a key list");
    // Only an axis curve makes "keys" optional; a document with just "type" or "rate" must still
    // have them.
    const bool record = doc.contains("curveX") || doc.contains("curveY") || doc.contains("curveZ");
    auto curve = std::make_shared<AnimationCurve>(record && !doc.contains("keys") ? std::vector<Keyframe>{}
                                                                                  : ReadKeys(doc, r.name));
    if (doc.contains("type") && doc["type"].is_number_integer()) curve->type = doc["type"].get<int>();
    if (doc.contains("rate")) {
      const auto& rate = doc["rate"];
      if (!rate.is_array() || rate.size() != 3 || !rate[0].is_number() || !rate[1].is_number() || !rate[2].is_number())
        throw AssetLoadError("curve " + r.name + " has a rate that is not three numbers");
      curve->rate = Vector3(rate[0].get<float>(), rate[1].get<float>(), rate[2].get<float>());
      if (!std::isfinite(curve->rate.x) || !std::isfinite(curve->rate.y) || !std::isfinite(curve->rate.z))
        throw AssetLoadError("curve " + r.name + " has a rate that is not finite");
    }
    // An absent axis stays null, which EvaluateAxis reads as 0. Only the key list of an axis
    // object is read.
    auto axis = [&](const char* member) -> std::shared_ptr<const AnimationCurve> {
      if (!doc.contains(member)) return nullptr;
      return std::make_shared<AnimationCurve>(ReadKeys(doc[member], r.name));
    };
    curve->curveX = axis("curveX");
    curve->curveY = axis("curveY");
    curve->curveZ = axis("curveZ");
    return curve;
  });
}

}  // namespace engine
