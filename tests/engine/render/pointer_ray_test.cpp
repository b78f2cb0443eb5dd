// The pointer's screen position and the ray through a screen point.

#include <gtest/gtest.h>

#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "tests/support/engine_world.h"

namespace {

using engine::Vector3;

// Checks screen rays by projecting points on them back to the screen, so no expected directions
// are needed for off-centre points. A second test covers the stored pointer position, which is
// engine-wide state that lasts until the engine is reset. Both tests also pass a non-finite
// coordinate and count exactly one logged error.
class PointerRay : public testsupport::EngineTest {};

TEST_F(PointerRay, RaysStartOnTheNearPlaneAndPassThroughTheScreenPoint) {
  engine::GameObject* go = engine::GameObject::Create("Cam");
  auto* cam = go->AddComponent<engine::Camera>();
  go->transform()->set_position(Vector3(0, 0, -10));
  struct Case {
    bool orthographic;
    Vector3 screen;
  };
  // The third point has z = 5, yet its ray must still start at near-plane depth: the screen
  // point's z does not move the origin.
  for (const Case& c : {Case{false, {960, 540, 0}}, Case{false, {0, 0, 0}}, Case{false, {1900, 100, 5}}, Case{true, {300, 800, 0}}}) {
    cam->orthographic = c.orthographic;
    const engine::Ray ray = cam->ScreenPointToRay(c.screen);
    EXPECT_NEAR(engine::math::Magnitude(ray.direction), 1.0f, 1e-5f);
    const Vector3 near = cam->WorldToScreenPoint(ray.origin);
    EXPECT_NEAR(near.x, c.screen.x, 1e-2);
    EXPECT_NEAR(near.y, c.screen.y, 1e-2);
    EXPECT_NEAR(near.z, cam->nearClipPlane(), 1e-4);
    // A second point on the ray is needed because the origin alone would project correctly even if
    // the direction were wrong.
    const Vector3 far = cam->WorldToScreenPoint(ray.GetPoint(50));
    EXPECT_NEAR(far.x, c.screen.x, 1e-1) << "the whole ray projects onto the point";
    EXPECT_NEAR(far.y, c.screen.y, 1e-1);
  }
  cam->orthographic = false;
  const engine::Ray centre = cam->ScreenPointToRay(Vector3(960, 540, 0));
  EXPECT_NEAR(engine::math::Distance(centre.direction, Vector3(0, 0, 1)), 0, 1e-5);

  engine::LogCapture log;
  const engine::Ray bad = cam->ScreenPointToRay(Vector3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
  EXPECT_EQ(bad.direction, Vector3(0, 0, 1));
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
}

TEST_F(PointerRay, ThePointerKeepsWhatWasSetUntilReset) {
  EXPECT_EQ(engine::Input::mousePosition(), Vector3(0.0f));
  engine::Input::SetMousePosition(Vector3(12, 34, 0));
  engine::LogCapture log;
  // One infinite component rejects the whole vector, so the earlier (12, 34, 0) stays.
  engine::Input::SetMousePosition(Vector3(std::numeric_limits<float>::infinity(), 0, 0));
  EXPECT_EQ(engine::Input::mousePosition(), Vector3(12, 34, 0));
  EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  testsupport::ResetEngine();
  EXPECT_EQ(engine::Input::mousePosition(), Vector3(0.0f));
}

}  // namespace
