#include "engine/assets/animation_curve.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"

namespace engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
  std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float AnimationCurve::Evaluate(float time) const {
  if (keys_.empty()) return 0;
  if (std::isnan(time)) return keys_.front().value;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  auto hi = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& k1 = *hi;
  const Keyframe& k0 = *(hi - 1);
  const float dt = k1.time - k0.time;
  if (dt <= 0) return k1.value;
  const float t = (time - k0.time) / dt;
  const float t2 = t * t;
  const float t3 = t2 * t;
  const float h00 = 2 * t3 - 3 * t2 + 1;
  const float h10 = t3 - 2 * t2 + t;
  const float h01 = -2 * t3 + 3 * t2;
  const float h11 = t3 - t2;
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

// Payload: {"keys": [{"time", "value", "inTangent", "outTangent"}, ...]}; tangents default to 0.
void RegisterCurveAssetType() {
  AssetTypeRegistry::Register("AnimationCurve", [](const AssetRecord& r, AssetLoadContext&) {
    auto doc = nlohmann::json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array())
      throw AssetLoadError("curve " + r.name + " is not a key list");
    std::vector<Keyframe> keys;
    for (const auto& k : doc["keys"]) {
      if (!k.is_object() || !k.contains("time") || !k["time"].is_number() || !k.contains("value") || !k["value"].is_number())
        throw AssetLoadError("curve " + r.name + " has a key without time or value");
      Keyframe key;
      key.time = k["time"].get<float>();
      key.value = k["value"].get<float>();
      key.inTangent = k.value("inTangent", 0.0f);
      key.outTangent = k.value("outTangent", 0.0f);
      keys.push_back(key);
    }
    return std::make_shared<AnimationCurve>(std::move(keys));
  });
}

}  // namespace engine
