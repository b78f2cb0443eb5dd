#include "presentation/lua_presentation.h"

#include <tuple>

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/lua/class_builder.h"
#include "engine/lua/stack.h"
#include "presentation/CameraCtrl.h"
#include "presentation/FightManagerCamera.h"

namespace {
// An argument of an operation that is accepted and does nothing: any value, or none.
struct Ignored {};
}  // namespace

template <>
struct engine::lua::Stack<Ignored> {
  static Ignored Get(lua_State*, int) { return {}; }
  static bool Is(lua_State*, int) { return true; }
  static void Push(lua_State* L, Ignored) { lua_pushnil(L); }
};

// A range goes to the scripts as {x = min, y = max}, a rectangle as {x, y, width, height}.
template <>
struct engine::lua::RecordFields<engine::Vector2> {
  static constexpr auto fields =
      std::make_tuple(engine::lua::Field("x", &engine::Vector2::x), engine::lua::Field("y", &engine::Vector2::y));
};
template <>
struct engine::lua::RecordFields<engine::Rect> {
  static constexpr auto fields =
      std::make_tuple(engine::lua::Field("x", &engine::Rect::x), engine::lua::Field("y", &engine::Rect::y),
                      engine::lua::Field("width", &engine::Rect::width), engine::lua::Field("height", &engine::Rect::height));
};

void BindPresentation(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;
  namespace cam = FightManagerCamera;
  using I = Ignored;

  // The rig itself (fm:GetCameraCtrl()); it has no operations of its own for the scripts.
  ClassBuilder<CameraCtrl>(state, "CameraCtrl").Base<engine::Behaviour>().Commit();

  // Every operation below fails with a script error when the director found no rig.
  ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      // fm:GetScenceCameraRange("1001") -> {x = min, y = max}: the x range of the box collider on
      // "Map"/1001/Ground (else on the "Ground" of the map's first child); no ground: script error.
      .Method("GetScenceCameraRange", &cam::GetScenceCameraRange)
      // fm:SetRange(minx, maxx): the follow keeps the rig's x within [minx, maxx].
      .Method("SetRange", &cam::SetRange)
      // fm:GetShadowObjectList() -> the Transform of "ShadowProjectorObjects", or nil.
      .Method("GetShadowObjectList", &cam::GetShadowObjectList)
      // fm:SceneShadowProjectorFollow() -> true: the projector goes under the rig and returns to
      // its rest pose; a scene without projector: script error.
      .Method("SceneShadowProjectorFollow", &cam::SceneShadowProjectorFollow)
      // fm:StopSceneShadowProjectorFollow() -> true while the return runs (nothing changes);
      // otherwise false, and the projector is detached from the rig.
      .Method("StopSceneShadowProjectorFollow", &cam::StopSceneShadowProjectorFollow)
      // fm:OpenShadow(), fm:CloseShadow(): the rig camera's shadow rendering on and off.
      .Method("OpenShadow", &cam::OpenShadow)
      .Method("CloseShadow", &cam::CloseShadow)
      // fm:PlayBackgroundMusic("battle", true): plays the built-in clip "Audio/battle" on the
      // rig's audio source, looping; an unknown name plays silence.
      .Method("PlayBackgroundMusic", &cam::PlayBackgroundMusic)
      // fm:GetCameraCtrl() -> the CameraCtrl rig.
      .Method("GetCameraCtrl", &cam::GetCameraCtrl)
      // fm:GetMainCamera() -> {x, y, width, height}: the viewport rectangle of the rig's camera.
      .Method("GetMainCamera", &cam::GetMainCamera)
      // fm:GetMainCameraRoot() -> the GameObject the rig's camera hangs under (the rig).
      .Method("GetMainCameraRoot", &cam::GetMainCameraRoot)
      // fm:DoShakePosition(obj, x, y, z, duration, vibrato, random, fadeOut): shakes obj's local
      // position (stopping every tween on it first); it ends where it started. nil obj: nothing.
      .Method("DoShakePosition", &cam::DoShakePosition)
      // fm:CameraShake(x, y, z, duration, vibrato, random, fadeOut): the same on the main camera.
      .Method("CameraShake", &cam::CameraShake)
      // Accepted and do nothing (any arguments): the rig moves only by the follow, the camera
      // steps, the cut-scenes and the shakes.
      .Method("SetCameraSpeed", [](FightManager&, I) {})
      .Method("SetCameraPos", [](FightManager&, I, I, I) {})
      .Method("SetCameraOffset", [](FightManager&, I, I, I) {})
      .Method("SetCameraEulerAngles", [](FightManager&, I, I, I) {})
      .Method("SetCameraFollowVector", [](FightManager&, I, I, I) {})
      .Method("SetCameraMemberPos", [](FightManager&, I, I, I) {})
      .Method("SetCameraInitPos", [](FightManager&) {})
      .Method("SetTarget", [](FightManager&, I) {})
      .Method("CameraLockTarget", [](FightManager&, I, I, I, I, I, I, I) {})
      .Method("SetCameraDistance", [](FightManager&, I) {})
      .Method("OpenShadowProjector", [](FightManager&) {})
      .Method("CloseShadowProjector", [](FightManager&) {})
      .Method("CleanShadowObjectList", [](FightManager&) {})
      .Method("InitSceneShadowProjector", [](FightManager&) {})
      // fm:CameraMoveto(TargetPos, rx, ry, rz, wait, Player, ox, oy, oz, ax, ay, az) and
      // fm:CameraMoveto(Timeline, rx, ry, rz, wait, Player, node): nothing.
      .Method("CameraMoveto", [](FightManager&, I, I, I, I, I, I, I, I, I, I, I, I) {})
      .Method("CameraMoveto", [](FightManager&, I, I, I, I, I, I, I) {})
      // fm:Closeup(memberid, StartTime, StandTime, EndTime, DR, timeScale): nothing, but a
      // script error without a rig.
      .Method("Closeup", [](FightManager& fm, I, I, I, I, I, I) { cam::Rig(fm, "Closeup"); })
      .Commit();
}
