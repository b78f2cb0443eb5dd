// The effect play throttle: the rules' JSON, and starts on the real-time clock.

#include <string>
#include <vector>

#include "battle/EffectConfig.h"
#include "battle/FightManager.h"
#include "engine/core/hash.h"
#include "engine/core/script_error.h"
#include "tests/battle/battle_fixture.h"

namespace battletest {
namespace {

class EffectThrottle : public BattleTest {
protected:
  FightManager& M() { return *FightManager::GetInstance(); }
  bool PlayAt(double t, const std::string& key = "hit.ab") {
    now_ = t;
    return M().isAllowPlayEffect(key);
  }
};

// time_max 2, time_second 0.5: 1.0 allowed, 1.3 refused, 1.6 allowed, then refused for good:
// also after the rules are reloaded and after the director is made anew.
TEST_F(EffectThrottle, TimelineCapsStartsForTheProcess) {
  const std::string rules = R"([{"path": "hit.ab", "time_second": 0.5, "time_max": 2}])";
  M().EffectConfig(rules);
  struct Step {
    double t;
    bool allowed;
  };
  const Step steps[] = {{1.0, true}, {1.3, false}, {1.6, true}, {2.5, false}, {100.0, false}};
  for (const Step& s : steps) EXPECT_EQ(PlayAt(s.t), s.allowed) << "at " << s.t;
  EXPECT_EQ(EffectRule::Count[engine::StringToHash("hit.ab")], 2);

  M().EffectConfig(rules);
  EXPECT_FALSE(PlayAt(200.0));
  FightManager::ResetForTests();
  M().EffectConfig(rules);
  EXPECT_FALSE(PlayAt(300.0));
  EXPECT_EQ(EffectRule::Count[engine::StringToHash("hit.ab")], 2);
}

TEST_F(EffectThrottle, FirstSecondAndKeysWithoutRule) {
  M().EffectConfig(R"([{"path": "slow.ab", "time_second": 1.0, "time_max": 10}])");
  // lasteTime starts at 0: nothing in the first second, a start just after it.
  EXPECT_FALSE(PlayAt(0.0, "slow.ab"));
  EXPECT_FALSE(PlayAt(1.0, "slow.ab"));
  EXPECT_TRUE(PlayAt(1.01, "slow.ab"));
  // A key without rule always passes and counts nothing.
  for (double t : {0.0, 0.0, 0.1}) EXPECT_TRUE(PlayAt(t, "free.ab"));
  EXPECT_EQ(EffectRule::Count.count(engine::StringToHash("free.ab")), 0u);
}

// A reload with the same key continues its count, and starts its time again at 0.
TEST_F(EffectThrottle, ReloadKeepsCountsAndRestartsTime) {
  M().EffectConfig(R"([{"path": "hit.ab", "time_second": 0.5, "time_max": 3}])");
  EXPECT_TRUE(PlayAt(10.0));
  M().EffectConfig(R"([{"path": "hit.ab", "time_second": 0.5, "time_max": 3}])");
  EXPECT_EQ(M().effectConfigs.begin()->second->lasteTime, 0.0);
  EXPECT_TRUE(PlayAt(10.1));  // the new rule's lasteTime is 0
  EXPECT_TRUE(PlayAt(10.7));
  EXPECT_FALSE(PlayAt(20.0));  // three starts in all
}

// Bad rule sets fail with a script error naming the fault; what was filed before stays.
TEST_F(EffectThrottle, BadRulesFailAndKeepWhatWasFiled) {
  struct Case {
    const char* name;
    const char* json;
    const char* message;                 // part of the error
    std::vector<std::string> filedAfter;  // paths filed after the failed call
  };
  const Case cases[] = {
      {"not JSON", "{oops", "not a JSON array", {"old.ab"}},
      {"an object", R"({"path": "a.ab"})", "not a JSON array", {"old.ab"}},
      {"missing time_max", R"([{"path": "a.ab", "time_second": 1}, {"path": "b.ab", "time_second": 1}])",
       "rule 1: \"time_max\"", {}},
      {"bad element in the middle",
       R"([{"path": "a.ab", "time_second": 1, "time_max": 1}, {"path": 5, "time_second": 1, "time_max": 1},
           {"path": "c.ab", "time_second": 1, "time_max": 1}])",
       "rule 2: \"path\"", {"a.ab"}},
      {"time_second a text", R"([{"path": "a.ab", "time_second": "1", "time_max": 1}])", "\"time_second\"", {}},
      {"time_max a real", R"([{"path": "a.ab", "time_second": 1, "time_max": 2.5}])", "\"time_max\"", {}},
      {"time_max too big", R"([{"path": "a.ab", "time_second": 1, "time_max": 4294967296}])", "\"time_max\"", {}},
      {"an element not an object", R"([{"path": "a.ab", "time_second": 1, "time_max": 1}, 7])", "rule 2: not an object",
       {"a.ab"}},
      {"duplicate path",
       R"([{"path": "a.ab", "time_second": 1, "time_max": 1}, {"path": "a.ab", "time_second": 2, "time_max": 2}])",
       "filed already", {"a.ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M().EffectConfig(R"([{"path": "old.ab", "time_second": 1, "time_max": 1}])");
    try {
      M().EffectConfig(c.json);
      ADD_FAILURE() << "no error";
    } catch (const engine::ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    std::vector<std::string> filed;
    for (const auto& [id, rule] : M().effectConfigs) filed.push_back(rule->path);
    EXPECT_EQ(filed, c.filedAfter);
  }
}

// Numbers as a script's JSON encoder writes them: a whole time_second comes as an integer.
TEST_F(EffectThrottle, WholeSecondsAndEmptyArray) {
  M().EffectConfig(R"([{"path": "a.ab", "time_second": 2, "time_max": 1}])");
  ASSERT_EQ(M().effectConfigs.size(), 1u);
  EXPECT_EQ(M().effectConfigs.begin()->second->time_second, 2.0);
  EXPECT_EQ(M().effectConfigs.begin()->first, engine::StringToHash("a.ab"));
  M().EffectConfig("[]");
  EXPECT_TRUE(M().effectConfigs.empty());
}

}  // namespace
}  // namespace battletest
