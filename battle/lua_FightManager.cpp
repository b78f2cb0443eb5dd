#include "battle/lua_FightManager.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "battle/FightManager.h"
#include "engine/assets/animation_curve.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/lua/class_builder.h"
#include "host/APP.h"

#include "combatants/FightMember.h"

void BindFightManager(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

  // The flight curve asset.
  ClassBuilder<engine::AnimationCurve>(state, "AnimationCurve")
      .Base<engine::Object>()
      // curve:Evaluate(t) -> the value at time t (clamped to the first and last key).
      .Method("Evaluate", [](const engine::AnimationCurve& c, float t) { return c.Evaluate(t); })
      // curve.length -> number of keys.
      .Property("length", [](const engine::AnimationCurve& c) { return c.length(); })
      .Commit();

  // An ordered list of callbacks without arguments (FightManager.OnRelease).
  ClassBuilder<engine::ActionList<>>(state, "ActionList")
      .LivesForever()
      // list:Attach(f) appends f (twice means twice); list:Detach(f) removes the last f.
      .Method("Attach", [](engine::ActionList<>& l, engine::Delegate<> f) { l.Attach(std::move(f)); })
      .Method("Detach", [](engine::ActionList<>& l, engine::Delegate<> f) { l.Detach(f); })
      // list:Clear() empties it; list.Count -> number of callbacks.
      .Method("Clear", [](engine::ActionList<>& l) { l.Clear(); })
      .Property("Count", [](const engine::ActionList<>& l) { return static_cast<double>(l.Count()); })
      .Commit();

  // One play-throttle rule (read-only for the scripts).
  ClassBuilder<EffectRule>(state, "EffectConfig")
      .HeldWeakly()
      .Property("path", [](const EffectRule& r) { return r.path; })
      .Property("time_second", [](const EffectRule& r) { return r.time_second; })
      .Property("time_max", [](const EffectRule& r) { return r.time_max; })
      .Property("lasteTime", [](const EffectRule& r) { return r.lasteTime; })
      // rule.ID -> the name hash of its path.
      .Property("ID", [](EffectRule& r) { return r.ID(); })
      // EffectConfig.Count -> {[hash] = starts allowed so far}, never cleared.
      .StaticProperty("Count", [] { return EffectRule::Count; })
      .Commit();

  ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // FightManager.GetInstance() -> the director (the same as APP.FightManager).
      .Static("GetInstance", [] { return FightManager::GetInstance(); })
      // mgr:GetCurve() -> the flight curve AnimationCurve, or nil when "Ragdoll/Custom" was missing.
      .Method("GetCurve", &FightManager::GetCurve)
      // mgr:IsGameStart() -> the scripts' battle flag (0 at start); mgr:SetGameState(1) sets it.
      .Method("IsGameStart", &FightManager::IsGameStart)
      .Method("SetGameState", &FightManager::SetGameState)
      // mgr:EffectConfig('[{"path": "hit.ab", "time_second": 0.5, "time_max": 2}]') replaces the
      // play-throttle rules; bad text or a bad element is a script error (rules filed before
      // the bad element stay).
      .Method("EffectConfig", &FightManager::EffectConfig)
      // mgr:isAllowPlayEffect("hit.ab") -> whether that effect may start now (counts the start).
      .Method("isAllowPlayEffect", &FightManager::isAllowPlayEffect)
      // mgr:GetEffectConfig("hit.ab") -> the rule filed for that key, or nil.
      .Method("GetEffectConfig",
              [](const FightManager& m, const std::string& key) -> std::shared_ptr<EffectRule> {
                const auto it = m.effectConfigs.find(engine::StringToHash(key));
                return it == m.effectConfigs.end() ? nullptr : it->second;
              })
      // mgr.OnRelease -> the ActionList run once at the start of the battle's teardown;
      // mgr.OnRelease = f makes f its only callback, mgr.OnRelease = nil empties it.
      .Property("OnRelease", [](FightManager& m) { return &m.OnRelease; },
                [](FightManager& m, engine::Delegate<> f) {
                  m.OnRelease.Clear();
                  m.OnRelease.Attach(std::move(f));
                })
      // mgr:GetFightMember(id) -> the combatant under id, or nil.
      .Method("GetFightMember", &FightManager::GetFightMember)
      // mgr:GetAllFightMember() -> {[id] = combatant} of every registered combatant.
      .Method("GetAllFightMember", [](FightManager& m) { return m.GetAllFightMember(); })
      // mgr:GetMonsterCount() -> registered combatants that are active, less one, at least 0.
      .Method("GetMonsterCount", &FightManager::GetMonsterCount)
      // mgr:GetMemberHandingNode(id, "FirePoint") -> the scene object under that key of the
      // combatant's model, or nil (also for nil, "" and "none"); an unknown id is a script error.
      .Method("GetMemberHandingNode",
              [](const FightManager& m, int id, std::optional<std::string> node) {
                return m.GetMemberHandingNode(id, node.value_or(std::string()));
              })
      .Commit();

  // APP.FightManager -> the director, made on the first request.
  ClassBuilder<APP>(state, "APP").StaticProperty("FightManager", [] { return FightManager::GetInstance(); }).Commit();
}
