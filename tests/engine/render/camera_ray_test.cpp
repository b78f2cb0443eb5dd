// Rays from the camera through screen and viewport points.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

// Builds one unrotated camera and compares the rays it returns with directions worked out by hand,
// first in perspective and then in orthographic mode. Every comparison goes through a helper that
// allows 1e-4 per component and names the failing check. The last step feeds in a NaN point and
// expects a logged error plus a fallback ray.
class CameraRayTest : public testsupport::EngineTest {};

void ExpectNear(const Vector3& got, const Vector3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

TEST_F(CameraRayTest, RaysStartOnTheNearPlaneAndPassThroughThePoint) {
  GameObject* eye = GameObject::Create("Camera");
  eye->set_tag("MainCamera");
  eye->transform()->set_position(Vector3(0, 5, -10));
  auto* cam = eye->AddComponent<Camera>();
  cam->set_aspect(1.0f);
  cam->set_fieldOfView(90.0f);
  ASSERT_EQ(Camera::main(), cam);

  Ray centre = cam->ScreenPointToRay(Vector3(Screen::width() / 2.0f, Screen::height() / 2.0f, 0));
  ExpectNear(centre.direction, Vector3(0, 0, 1), "centre looks ahead");
  ExpectNear(centre.origin, Vector3(0, 5, -10 + cam->nearClipPlane()), "on the near plane");

  // Top right corner of a 90° square view: 45° up and 45° right.
  Ray corner = cam->ViewportPointToRay(Vector3(1, 1, 0));
  ExpectNear(corner.direction, math::Normalize(Vector3(1, 1, 1)), "corner");
  // The z of 20 is depth from the camera, where a 90° view reaches 20 each way, giving (20, 25,
  // 10). The ray's origin lies on the same diagonal, so subtracting it leaves the direction
  // unchanged.
  const Vector3 far = cam->ViewportToWorldPoint(Vector3(1, 1, 20));
  ExpectNear(math::Normalize(far - corner.origin), corner.direction, "the ray meets the far point");

  cam->orthographic = true;
  Ray flat = cam->ViewportPointToRay(Vector3(0, 0, 0));
  ExpectNear(flat.direction, Vector3(0, 0, 1), "orthographic rays are parallel");

  LogCapture log;
  Ray bad = cam->ScreenPointToRay(Vector3(std::nanf(""), 0, 0));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "not finite"));
  // The fallback starts at the camera's position, not on the near plane.
  ExpectNear(bad.origin, Vector3(0, 5, -10), "the camera's own ray");
}

}  // namespace
}  // namespace engine
