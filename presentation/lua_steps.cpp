#include "presentation/lua_steps.h"

#include <string>

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/lua/class_builder.h"
#include "engine/lua/lua_function.h"
#include "engine/lua/stack.h"
#include "host/EventManager.h"
#include "presentation/CameraSteps.h"
#include "presentation/CutScenes.h"

namespace {
// Any script value, held by reference (nil: none).
struct AnyValue {
  engine::lua::LuaFunction ref;
};
}  // namespace

template <>
struct engine::lua::Stack<AnyValue> {
  static AnyValue Get(lua_State* L, int idx) { return AnyValue{engine::lua::LuaFunction(L, idx)}; }
  static bool Is(lua_State*, int) { return true; }
  static void Push(lua_State* L, const AnyValue& v) {
    if (v.ref.IsValid())
      v.ref.Push(L);
    else
      lua_pushnil(L);
  }
};

namespace {

// Calls the script function with the arguments; a missing function or a script error is written
// as a warning line and goes no further.
template <class... A>
void CallScript(const std::string& operation, const std::string& name, const A&... args) {
  try {
    EventManager::LuaFunc fn = EventManager::GetInstance()->GetFunction(name);
    if (!fn) {
      engine::Debug::LogWarning(operation + ": no script function " + name);
      return;
    }
    fn.Call<void>(args...);
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(operation + ": " + name + " failed: " + e.what());
  }
}

}  // namespace

void BindCameraSteps(engine::lua::LuaState& state) {
  namespace steps = FightManagerSteps;
  using engine::GameObject;
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // Queuing: each adds one step to the pending steps; nothing runs until fm:CameraSubmit().
      // fm:addCameraMove(target_id, target_node, time) / fm:addCameraMove(go, time)
      .Method("addCameraMove", [](FightManager& fm, int id, const std::string& node, float time) {
        steps::addCameraMove(fm, id, node, time);
      })
      .Method("addCameraMove", [](FightManager& fm, GameObject* go, float time) { steps::addCameraMove(fm, go, time); })
      // fm:addCameraMoveForY(offset, time, angleX)
      .Method("addCameraMoveForY", &steps::addCameraMoveForY)
      // fm:addCameraRotation(angle_x, angle_y, angle_z, time): turns by the Euler angles
      .Method("addCameraRotation", &steps::addCameraRotation)
      // fm:addCameraLookatTarget(go, time) / fm:addCameraLookatTarget(target_id, node, time)
      .Method("addCameraLookatTarget",
              [](FightManager& fm, GameObject* go, float time) { steps::addCameraLookatTarget(fm, go, time); })
      .Method("addCameraLookatTarget", [](FightManager& fm, int id, const std::string& node, float time) {
        steps::addCameraLookatTarget(fm, id, node, time);
      })
      // fm:addCameraBindTarget(memberid, node, index): starts the rig's follow
      .Method("addCameraBindTarget", &steps::addCameraBindTarget)
      // fm:addInitGameCamera(memberid, node): the rig onto the node, the quality probe started
      .Method("addInitGameCamera", &steps::addInitGameCamera)
      // fm:addCameraTimeLineMove(memberId, member_node, time_line_name)
      .Method("addCameraTimeLineMove", &steps::addCameraTimeLineMove)
      // fm:addCameraShock(memberID, node): one camera impulse at the node
      .Method("addCameraShock", &steps::addCameraShock)
      // fm:addWaitForSecond(time), fm:addCameraWaitForSecond(time)
      .Method("addWaitForSecond", &steps::addWaitForSecond)
      .Method("addCameraWaitForSecond", &steps::addCameraWaitForSecond)
      // fm:addStepLock(): waits for fm:delStepLock()
      .Method("addStepLock", &steps::addStepLock)
      // fm:addTimeScale(scale)
      .Method("addTimeScale", &steps::addTimeScale)
      // fm:addAnimationPlay(memberid, name)
      .Method("addAnimationPlay", &steps::addAnimationPlay)
      // fm:addAudioPlay(name): a battle sound
      .Method("addAudioPlay", &steps::addAudioPlay)
      // fm:addCallLuaFunc(EventName, o): calls the global script function EventName(o)
      .Method("addCallLuaFunc",
              [](FightManager& fm, const std::string& name, AnyValue o) {
                steps::addCall(fm, [name, o] { CallScript("addCallLuaFunc", name, o); });
              })
      // Control.
      .Method("addCameraLock", &steps::addCameraLock)
      .Method("CameraSubmit", &steps::CameraSubmit)
      .Method("CameraClear", &steps::CameraClear)
      .Method("delStepLock", &steps::delStepLock)
      // Stunts. fm:PlayStuntSkill(MapID, gameModel, FunctionName, ParamName): events call
      // FunctionName(ParamName, eventId) (1 hurt, 2 disappear).
      .Method("PlayStuntSkill",
              [](FightManager& fm, std::optional<std::string> MapID, const std::string& gameModel,
                 const std::string& FunctionName, const std::string& ParamName) {
                FightManagerStunts::PlayStuntSkill(fm, MapID.value_or(std::string()), gameModel,
                                                   [FunctionName, ParamName](int e) {
                                                     CallScript("PlayStuntSkill", FunctionName, ParamName, e);
                                                   });
              })
      .Method("isPlayStuntSkill", &FightManagerStunts::isPlayStuntSkill)
      .Commit();
}
