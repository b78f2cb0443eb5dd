/*
 * Limits how often battle effects start. Loading files each rule under the hash of its path; a
 * request hashes its key the same way, finds the rule and lets it check the counts and its own
 * last start time.
 */
#include "battle/FightManager.h"

#include <nlohmann/json.hpp>

#include "engine/core/hash.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"

FightManager::FightManager() = default;

std::int32_t EffectConfig::ID() const { return engine::StringToHash(path); }

bool EffectConfig::isAllowPlayEffect(std::map<std::int32_t, std::int32_t>& counts) {
  const std::int32_t id = ID();
  auto it = counts.find(id);
  const std::int32_t n = it == counts.end() ? 0 : it->second;
  if (n >= time_max) return false;
  const double now = engine::Time::realtimeSinceStartupAsDouble();
  // A gap of exactly time_second is still refused: with 0.5, a start at 10.0 blocks 10.5 but not
  // 10.6. Refused requests leave lasteTime alone, so asking repeatedly does not lengthen the wait.
  if (now - lasteTime <= time_second) return false;
  lasteTime = now;
  counts[id] = n + 1;
  return true;
}

void FightManager::LoadEffectConfig(const std::string& json) {
  // With exceptions off, malformed text yields a discarded value, which fails the array test
  // before the old rules are cleared.
  const nlohmann::json rules = nlohmann::json::parse(json, nullptr, false);
  if (!rules.is_array()) throw engine::ScriptError("FightManager.EffectConfig: not a JSON array");
  effectConfigs.clear();
  for (const auto& r : rules) {
    auto rule = std::make_shared<::EffectConfig>();
    if (!r.is_object()) throw engine::ScriptError("FightManager.EffectConfig: a rule is not an object");
    rule->path = r.value("path", std::string());
    rule->time_second = r.value("time_second", 0.0);
    // A rule without time_max gets 0, which blocks its effect entirely.
    rule->time_max = r.value("time_max", 0);
    if (!effectConfigs.emplace(rule->ID(), rule).second)
      throw engine::ScriptError("FightManager.EffectConfig: a second rule for " + rule->path);
  }
}

bool FightManager::isAllowPlayEffect(const std::string& key) {
  auto it = effectConfigs.find(engine::StringToHash(key));
  if (it == effectConfigs.end() || !it->second) return true;
  return it->second->isAllowPlayEffect(Count);
}
