// The cameras and their rays as scripts see them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/lua/lua.h"
#include "engine/modules/modules.h"
#include "engine/render/camera.h"
#include "tests/support/engine_world.h"

namespace {

using engine::Vector3;

// Compares the rays scripts receive with those the C++ camera returns, both turned into text of
// the same form.
class CameraFace : public ::testing::Test {
protected:
  // Cameras and objects live in engine-wide state, so the reset comes before each test as well as
  // after it, and the scene starts without a camera.
  void SetUp() override {
    testsupport::ResetEngine();
    state.OpenLibs();
    engine::modules::BindScripts(state);
  }
  void TearDown() override { testsupport::ResetEngine(); }
  // The ray a chunk returns, as "ox oy oz dx dy dz" rounded to 3 decimals.
  std::string RayText(const std::string& call) {
    // The call's text becomes the start of a longer chunk, so it must be an expression that gives
    // a ray.
    return state.DoString<std::string>("local r = " + call +
                                       "\nlocal function f(v) return string.format('%.3f', v) end"
                                       "\nreturn table.concat({f(r.origin.x), f(r.origin.y), f(r.origin.z), "
                                       "f(r.direction.x), f(r.direction.y), f(r.direction.z)}, ' ')");
  }
  engine::lua::LuaState state;
};

TEST_F(CameraFace, ScriptsGetTheMainCamerasRaysAsTheEngineCastsThem) {
  EXPECT_TRUE(state.DoString<bool>("return Camera.main() == nil")) << "no camera yet";

  engine::GameObject* eye = engine::GameObject::Create("Eye");
  eye->set_tag("MainCamera");
  eye->transform()->set_position(Vector3(0, 5, -10));
  auto* cam = eye->AddComponent<engine::Camera>();
  // With an aspect of 1 and a 90 degree field, the view is as wide and high from the centre as it
  // is deep, since tan 45° = 1. The corner (1, 1) therefore looks along (1, 1, 1), about 0.577 per
  // axis once normalised.
  cam->set_aspect(1.0f);
  cam->set_fieldOfView(90.0f);

  // Must keep the same order and rounding as RayText, because the two strings are compared
  // exactly.
  auto text = [](const engine::Ray& r) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.3f %.3f %.3f %.3f %.3f %.3f", r.origin.x, r.origin.y, r.origin.z, r.direction.x,
                  r.direction.y, r.direction.z);
    return std::string(buf);
  };
  // Half the width but a quarter of the height, so the point lies off centre and a mistake in the
  // vertical axis would show.
  const float cx = static_cast<float>(engine::Screen::width()) / 2.0f, cy = static_cast<float>(engine::Screen::height()) / 4.0f;
  struct Case {
    std::string call;
    engine::Ray expected;
  } cases[] = {
      {"Camera.main():ScreenPointToRay(" + std::to_string(cx) + ", " + std::to_string(cy) + ")",
       cam->ScreenPointToRay(Vector3(cx, cy, 0))},
      {"Camera.main():ViewportPointToRay(1, 1)", cam->ViewportPointToRay(Vector3(1, 1, 0))},
      {"Camera.main():ViewportPointToRay(0.5, 0.5)", cam->ViewportPointToRay(Vector3(0.5f, 0.5f, 0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(RayText(c.call), text(c.expected));
  }
  // The centre looks straight ahead from the near plane.
  EXPECT_EQ(RayText("Camera.main():ViewportPointToRay(0.5, 0.5)"),
            text(engine::Ray{Vector3(0, 5, -10 + cam->nearClipPlane()), Vector3(0, 0, 1)}));

  engine::LogCapture log;
  // 0/0 is not a number in Lua. The call still returns a usable ray, starting at the camera's own
  // position and not at the near plane, pointing straight ahead, and the problem is logged as an
  // error.
  EXPECT_EQ(RayText("Camera.main():ScreenPointToRay(0/0, 0)"), "0.000 5.000 -10.000 0.000 0.000 1.000");
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "not finite"));
}

}  // namespace
