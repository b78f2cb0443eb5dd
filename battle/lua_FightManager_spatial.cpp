// Script face of the director's spatial queries and tweened moves, added to the class
// FightManager. List results reach the scripts as fresh tables (copies of the director's lists).

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "battle/FightManager.h"
#include "battle/lua_FightManager.h"
#include "combatants/lua_Vector3.h"
#include "engine/core/game_object.h"
#include "engine/core/script_error.h"
#include "engine/lua/class_builder.h"

namespace {

// A layer mask from a script number, taken modulo 2^32 so that bit 31 can be set.
std::int32_t MaskOf(double v) {
  // Refuses NaN and both infinities before any arithmetic: fmod of an infinity is NaN, and
  // converting NaN to an integer type is undefined behaviour.
  if (!std::isfinite(v)) throw engine::ScriptError("FightManager.SphereCast: the layer mask is not a finite number");
  // The fraction is dropped towards zero first, then fmod brings the value strictly between -2^32
  // and 2^32. fmod keeps the sign of its first argument, so 4294967297 gives 1 but -1 stays -1.
  const double wrapped = std::fmod(std::trunc(v), 4294967296.0);
  // Moves a negative remainder up into 0 to 2^32 - 1: -1 becomes 4294967295. A value such as -0.5
  // was truncated to negative zero, which is not below 0, and passes through as 0.
  const double positive = wrapped < 0 ? wrapped + 4294967296.0 : wrapped;
  // The step through uint32_t is needed because a double above 2^31 - 1 cannot be converted
  // straight to int32_t without undefined behaviour. The bits are then reread as signed:
  // 4294967295 gives -1, and 2147483648 gives the lowest int32_t.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(positive));
}

}  // namespace

// Registers everything in one builder chain that ends in Commit. Queries that need the director's
// state call it through m or are bound as member pointers; static functions are wrapped in lambdas
// that take an unnamed FightManager&, so scripts call both kinds on the same object.
void BindFightManagerSpatial(engine::lua::LuaState& state) {
  using Ids = std::vector<std::int32_t>;
  engine::lua::ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      .Method("GetFanArearMember",
              [](FightManager& m, float sx, float sy, float sz, float ex, float ey, float ez, float radius, float angle) {
                return Ids(m.GetFanArearMember(sx, sy, sz, ex, ey, ez, radius, angle));
              })
      .Method("GetFanArearMember",
              [](FightManager& m, std::int32_t id, float radius, float angle, float offset) {
                // Second form under the same script name: four arguments starting with an integer
                // id, against the eight floats of the form above. Keep the two signatures clearly
                // different when changing either.
                return Ids(m.GetFanArearMember(id, radius, angle, offset));
              })
      .Method("GetFanArearMemberToCircular",
              [](FightManager& m, float x, float y, float z, float radius) {
                return Ids(m.GetFanArearMemberToCircular(x, y, z, radius));
              })
      .Method("OverlapMemberInSphere",
              [](FightManager& m, float x, float y, float z, float radius) {
                return Ids(m.OverlapMemberInSphere(x, y, z, radius));
              })
      .Method("GetClosestFightManager", &FightManager::GetClosestFightManager)
      .Method("GetClosestFightMemberByV3", &FightManager::GetClosestFightMemberByV3)
      .Method("CheckNoObstacleMember", &FightManager::CheckNoObstacleMember)
      .Method("GetDistance", [](FightManager&, float x1, float y1, float z1, float x2, float y2, float z2) {
        // The instance is ignored because GetDistance is static; both points arrive as plain
        // numbers, so the script needs no vector object.
        return FightManager::GetDistance(x1, y1, z1, x2, y2, z2);
      })
      .Method("GetDirectionPosition",
              [](FightManager&, float sx, float sy, float sz, float ex, float ey, float ez, float d, float a) {
                return FightManager::GetDirectionPosition(sx, sy, sz, ex, ey, ez, d, a);
              })
      .Method("GetDirectionPosition4Start",
              [](FightManager&, float sx, float sy, float sz, float ex, float ey, float ez, float d, float a) {
                return FightManager::GetDirectionPosition4Start(sx, sy, sz, ex, ey, ez, d, a);
              })
      .Method("GetTargetPoint",
              [](FightManager&, float sx, float sy, float sz, float ox, float oy, float oz, float d) {
                return FightManager::GetTargetPoint(sx, sy, sz, ox, oy, oz, d);
              })
      .Method("GetTwoPointEulerAngle",
              [](FightManager&, float x1, float y1, float z1, float x2, float y2, float z2) {
                return FightManager::GetTwoPointEulerAngle(x1, y1, z1, x2, y2, z2);
              })
      .Method("GetRoundPosition",
              [](FightManager&, float x, float y, float z, float d, float a) {
                return FightManager::GetRoundPosition(x, y, z, d, a);
              })
      .Method("GetPlayerAround", &FightManager::GetPlayerAround)
      .Method("GetPositionAround",
              [](FightManager&, float x, float y, float z, float r) { return FightManager::GetPositionAround(x, y, z, r); })
      .Method("GetMembersCenter", &FightManager::GetMembersCenter)
      .Method("SetEffectAngle", [](FightManager&, engine::GameObject* o, float x, float y, float z) {
        return FightManager::SetEffectAngle(o, x, y, z);
      })
      .Method("WorldToCameraPosition",
              [](FightManager&, float x, float y, float z) { return FightManager::WorldToCameraPosition(x, y, z); })
      .Method("MouseToWorldPosition",
              [](FightManager&, const std::string& layer) { return FightManager::MouseToWorldPosition(layer); })
      .Method("GetLinePosDict",
              [](FightManager&, engine::GameObject* o, float interval) { return FightManager::GetLinePosDict(o, interval); })
      .Method("SphereCast",
              [](FightManager&, float sx, float sy, float sz, float radius, double mask, float dx, float dy, float dz) {
                // The mask is taken as a double because a double holds each 32-bit integer
                // exactly, while a float has only 24 bits of precision. MaskOf may throw, in which
                // case the cast is not run; -1 and 4294967295 both select all 32 bits.
                return FightManager::SphereCast(sx, sy, sz, radius, MaskOf(mask), dx, dy, dz);
              })
      .Method("DoMoveToSphereCast",
              [](FightManager&, engine::GameObject* o, float x, float y, float z, float duration, float ox, float oy,
                 float oz, float delay, bool outWall, float radius, bool outObstacle) {
                // Here radius stands between the two flags, where DoMoveToPosition has the flag
                // hitBack. C++ converts silently between bool and float, so a swapped argument
                // would still compile; check the order against the declaration.
                return FightManager::DoMoveToSphereCast(o, x, y, z, duration, ox, oy, oz, delay, outWall, radius,
                                                        outObstacle);
              })
      .Method("DoMoveToPosition",
              [](FightManager&, engine::GameObject* o, float x, float y, float z, float duration, float ox, float oy,
                 float oz, float delay, bool outWall, bool hitBack, bool outObstacle) {
                // The last three arguments are all flags, so only their order tells them apart:
                // outWall, hitBack, outObstacle.
                return FightManager::DoMoveToPosition(o, x, y, z, duration, ox, oy, oz, delay, outWall, hitBack,
                                                      outObstacle);
              })
      .Method("SetDoMoveToPosition",
              [](FightManager&, engine::GameObject* o, float x, float y, float z, float ox, float oy, float oz) {
                // Takes the same two coordinate triples as DoMoveToPosition, but with no duration
                // between them and no delay or flags after them.
                return FightManager::SetDoMoveToPosition(o, x, y, z, ox, oy, oz);
              })
      .Method("GameObjcetMove", [](FightManager&, engine::GameObject* o, float x, float y, float z, float speed) {
        // The call's result is not returned, so the script gets no value back, unlike the DoMove
        // functions above.
        FightManager::GameObjcetMove(o, x, y, z, speed);
      })
      .Method("AttackEffect", [](FightManager&, float, float, float, float, float, float) {})
      .Method("GetFightPosition", [](FightManager&) {})
      .Commit();
}
