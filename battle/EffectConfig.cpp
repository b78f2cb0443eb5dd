/*
 * Decides whether an effect may start from its key's start count and the time since the rule's
 * last allowed start; a refusal changes neither of them.
 */
#include "battle/EffectConfig.h"

#include "engine/core/hash.h"
#include "engine/core/time.h"

std::int32_t EffectConfig::ID() {
  if (_ID == -1) _ID = engine::StringToHash(path);
  return _ID;
}

bool EffectConfig::isAllowPlayEffect() {
  const std::int32_t id = ID();
  const auto it = Count.find(id);
  const std::int32_t n = it == Count.end() ? 0 : it->second;
  if (n >= time_max) return false;
  const double now = engine::Time::realtimeSinceStartupAsDouble();
  if (now - lasteTime <= time_second) return false;
  lasteTime = now;
  Count[id] = n + 1;
  return true;
}
