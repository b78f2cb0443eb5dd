#pragma once
// One rule of the effect play throttle: at most `time_max` starts of the key for the life of the
// process, at least `time_second` seconds (real time) apart.

#include <cstdint>
#include <map>
#include <string>

class EffectConfig {
public:
  std::string path;
  double time_second = 0.0;
  std::int32_t time_max = 0;
  double lasteTime = 0.0;

  // The rule's key: the name hash of `path`.
  std::int32_t ID() const;
  // Whether the key may start now; counts the start in `counts` when it may.
  bool isAllowPlayEffect(std::map<std::int32_t, std::int32_t>& counts);
};
