#include "engine/render/lua_render.h"

#include <tuple>

#include "engine/lua/class_builder.h"
#include "engine/render/camera.h"

namespace engine::lua {

namespace {
struct PointRecord {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};
// A ray as the scripts see it: {origin = {x, y, z}, direction = {x, y, z}} (a unit direction).
struct RayRecord {
  PointRecord origin;
  PointRecord direction;
};
RayRecord ToRecord(const Ray& r) {
  return {{r.origin.x, r.origin.y, r.origin.z}, {r.direction.x, r.direction.y, r.direction.z}};
}
}  // namespace

template <>
struct RecordFields<PointRecord> {
  static constexpr auto fields =
      std::make_tuple(Field("x", &PointRecord::x), Field("y", &PointRecord::y), Field("z", &PointRecord::z));
};
template <>
struct RecordFields<RayRecord> {
  static constexpr auto fields = std::make_tuple(Field("origin", &RayRecord::origin), Field("direction", &RayRecord::direction));
};

void BindRender(LuaState& state) {
  ClassBuilder<Camera>(state, "Camera")
      .Base<Behaviour>()
      // Camera.main() -> the enabled camera tagged "MainCamera", or nil.
      .Static("main", [] { return Camera::main(); })
      // cam:ScreenPointToRay(x, y) -> the ray from the near plane through the screen pixel (origin
      // bottom left), as Input gives touches. A point that is not finite: an error line and the
      // camera's own forward ray.
      .Method("ScreenPointToRay", [](const Camera& c, float x, float y) { return ToRecord(c.ScreenPointToRay(Vector3(x, y, 0.0f))); })
      // cam:ViewportPointToRay(x, y) -> the same through a viewport point ((0, 0) bottom left,
      // (1, 1) top right).
      .Method("ViewportPointToRay", [](const Camera& c, float x, float y) { return ToRecord(c.ViewportPointToRay(Vector3(x, y, 0.0f))); })
      .Commit();
}

}  // namespace engine::lua
