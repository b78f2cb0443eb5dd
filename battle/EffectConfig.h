#pragma once
// One rule of the effect play throttle.

#include <cstdint>
#include <string>

class EffectConfig {
public:
  std::string path;
};
