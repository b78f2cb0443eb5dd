#pragma once
// One rule of the effect play throttle: an effect key may start at most `time_max` times in the
// life of the process, and never twice within `time_second` real seconds.

#include <cstdint>
#include <map>
#include <string>

class EffectConfig {
public:
  // The effect key the rule applies to (an effect's bundle file name).
  std::string path;
  // Least real time between two starts, seconds.
  double time_second = 0.0;
  // Most starts allowed.
  std::int32_t time_max = 0;
  // Real time of the last allowed start; 0 for a new rule.
  double lasteTime = 0.0;

  // Starts allowed so far, per key hash, shared by every rule. Never cleared in the game: the cap
  // holds for the life of the process, across battles and rule reloads.
  static inline std::map<std::int32_t, std::int32_t> Count;

  // The name hash of `path`, computed on first use and kept.
  std::int32_t ID();

  // Whether the effect may start now (real time, unscaled); counts the start when it may.
  bool isAllowPlayEffect();

  // Tests only: forget the counts.
  static void ClearCountForTests() { Count.clear(); }

private:
  std::int32_t _ID = -1;
};
