#include "battle/FightManager.h"

#include <nlohmann/json.hpp>

#include "engine/assets/animation_curve.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/script_error.h"
#include "host/SceneObjectHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

FightManager::FightManager() {
  if (engine::GameObject* rig = engine::GameObject::Find("CameraRoot")) {
    MainCamera = engine::Handle<engine::GameObject>::From(rig);
    if (cameraCtrlFinder != nullptr) cameraCtrl = cameraCtrlFinder(rig);
  }
  // The flight curve, model path "Ragdoll/Custom".
  ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB("Ragdoll"));
  if (auto* found = SceneObjectHelper::Get<engine::AnimationCurve>("Ragdoll", {"Custom"}))
    curve = std::static_pointer_cast<engine::AnimationCurve>(found->shared_from_this());
}

std::shared_ptr<FightMember> FightManager::GetFightMember(int id) const {
  const auto it = MemberDict.find(id);
  return it == MemberDict.end() ? nullptr : it->second;
}

std::shared_ptr<FightBullet> FightManager::GetFightBullet(int id) const {
  const auto it = BulletDict.find(id);
  return it == BulletDict.end() ? nullptr : it->second;
}

void FightManager::EffectConfig(const std::string& json) {
  const nlohmann::json rules = nlohmann::json::parse(json, nullptr, false);
  if (!rules.is_array()) throw engine::ScriptError("EffectConfig: the rules are not a JSON array");
  effectConfigs.clear();
  int index = 0;
  for (const nlohmann::json& element : rules) {
    ++index;
    const std::string where = "EffectConfig: rule " + std::to_string(index) + ": ";
    if (!element.is_object()) throw engine::ScriptError(where + "not an object");
    const auto path = element.find("path");
    if (path == element.end() || !path->is_string()) throw engine::ScriptError(where + "\"path\" is not a text");
    // Any number: a script's JSON encoder writes 1.0 as 1.
    const auto seconds = element.find("time_second");
    if (seconds == element.end() || !seconds->is_number())
      throw engine::ScriptError(where + "\"time_second\" is not a number");
    const auto max = element.find("time_max");
    if (max == element.end() || !max->is_number_integer() ||
        (max->is_number_unsigned() ? max->get<std::uint64_t>() > 0x7fffffffu
                                   : (max->get<std::int64_t>() > INT32_MAX || max->get<std::int64_t>() < INT32_MIN)))
      throw engine::ScriptError(where + "\"time_max\" is not a 32-bit integer");
    auto rule = std::make_shared<EffectRule>();
    rule->path = path->get<std::string>();
    rule->time_second = seconds->get<double>();
    rule->time_max = static_cast<std::int32_t>(max->get<std::int64_t>());
    if (!effectConfigs.emplace(rule->ID(), rule).second)
      throw engine::ScriptError(where + "a rule for \"" + rule->path + "\" (or a path of the same hash) is filed already");
  }
}

bool FightManager::isAllowPlayEffect(const std::string& key) {
  const auto it = effectConfigs.find(engine::StringToHash(key));
  if (it == effectConfigs.end()) return true;
  return it->second->isAllowPlayEffect();
}
