/*
 * Keeps the screen size and the list of enabled cameras, and converts points between world,
 * viewport and screen space. OnEnable and OnDisable maintain the list that main and allCameras
 * read. Screen conversions go through the viewport ones, which share the field of view, the aspect
 * and, for a camera on an object, its position and rotation. Rays and the visibility test build on
 * the same projection. Setters refuse bad values with an error line and keep the old ones.
 * RegisterCameraComponent ties the settings to loading, saving and copying.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

namespace {

int g_width = 1920;
int g_height = 1080;

// Pointers are not owned, and stand in enabling order. A function-local static is built on first
// use, so it does not depend on the initialisation order of other globals.
std::vector<Camera*>& Cameras() {
  static std::vector<Camera*> list;
  return list;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Smallest depth WorldToViewportPoint divides by; a point in the camera's own plane would
// otherwise divide by zero.
constexpr float kMinDepth = 1e-6f;

}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }

void Screen::SetResolution(int width, int height) {
  if (width <= 0 || height <= 0) {
    Debug::LogError("Screen.SetResolution: " + std::to_string(width) + " x " + std::to_string(height) + " is not a size");
    return;
  }
  g_width = width;
  g_height = height;
}

// Must repeat the initial values of g_width and g_height above.
void Screen::Reset() {
  g_width = 1920;
  g_height = 1080;
}

Camera::Camera() { set_name("Camera"); }

// Covers a camera freed while still listed, which would leave a dangling pointer in the list.
// Removing an unlisted camera does nothing.
Camera::~Camera() {
  auto& list = Cameras();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The camera enabled earliest wins when several carry the tag; disabling and enabling one again
// moves it to the back. Null when none qualifies.
Camera* Camera::main() {
  for (Camera* c : Cameras())
    if (!c->IsDestroyed() && c->isActiveAndEnabled() && c->CompareTag("MainCamera")) return c;
  return nullptr;
}

// This is the live list, not a copy: enabling or disabling a camera while iterating over it
// invalidates the iteration.
const std::vector<Camera*>& Camera::allCameras() { return Cameras(); }

void Camera::ResetAll() { Cameras().clear(); }

void Camera::Render() {
  ++renderCount_;
  RenderPipeline::RenderCamera(*this, renderType);
}

void Camera::OnEnable() {
  auto& list = Cameras();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Camera::OnDisable() {
  auto& list = Cameras();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Both ends are excluded because the projection uses the tangent of half the angle: 0 gives a zero
// divisor, and 180 has no finite tangent.
void Camera::set_fieldOfView(float degrees) {
  if (!std::isfinite(degrees) || degrees <= 0 || degrees >= 180) {
    Debug::LogError("Camera.fieldOfView: " + std::to_string(degrees) + " is outside (0, 180): ignored");
    return;
  }
  fov_ = degrees;
}

// Both planes change together or not at all. The negated finite checks matter because NaN would
// pass the comparisons.
void Camera::SetClipPlanes(float nearPlane, float farPlane) {
  if (!std::isfinite(nearPlane) || !std::isfinite(farPlane) || nearPlane <= 0 || farPlane <= nearPlane) {
    Debug::LogError("Camera clip planes " + std::to_string(nearPlane) + ", " + std::to_string(farPlane) +
                    " are not valid (0 < near < far): ignored");
    return;
  }
  near_ = nearPlane;
  far_ = farPlane;
}

// A positive aspect_ is an override; otherwise the ratio follows the current screen size, so 1920
// x 1080 gives about 1.78.
float Camera::aspect() const {
  return aspect_ > 0 ? aspect_ : static_cast<float>(Screen::width()) / static_cast<float>(Screen::height());
}

void Camera::set_aspect(float aspect) {
  if (!std::isfinite(aspect) || aspect <= 0) {
    Debug::LogError("Camera.aspect: " + std::to_string(aspect) + " is not positive: ignored");
    return;
  }
  aspect_ = aspect;
}

// Undoes the position, then the rotation; the object's scale plays no part. Without an object the
// camera counts as unrotated at the origin.
Vector3 Camera::ToCameraSpace(const Vector3& world) const {
  if (gameObject() == nullptr) return world;
  return math::Inverse(transform()->rotation()) * (world - transform()->position());
}

// The view spans 0 to 1 on both axes, and z is the depth in world units. With a 90 degree field of
// view t is 1, so a point 10 deep and 10 up gives y = 0.5 + 0.5 * 10 / 10 = 1, the top edge.
Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
  if (!Finite(world)) {
    Debug::LogError("Camera.WorldToViewportPoint: the point is not finite");
    return Vector3(0.0f);
  }
  const Vector3 v = ToCameraSpace(world);
  const float a = aspect();
  if (orthographic) {
    return Vector3(0.5f + 0.5f * v.x / (orthographicSize * a), 0.5f + 0.5f * v.y / orthographicSize, v.z);
  }
  const float t = std::tan(fov_ * 0.5f * math::Deg2Rad);
  float z = v.z;
  // The sign is kept so that a point just behind the camera stays mirrored like others behind it.
  // The returned z is still the real depth.
  if (std::fabs(z) < kMinDepth) z = std::signbit(z) ? -kMinDepth : kMinDepth;
  return Vector3(0.5f + 0.5f * v.x / (z * t * a), 0.5f + 0.5f * v.y / (z * t), v.z);
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
  const Vector3 v = WorldToViewportPoint(world);
  return Vector3(v.x * static_cast<float>(pixelWidth()), v.y * static_cast<float>(pixelHeight()), v.z);
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& p) const {
  if (!Finite(p)) {
    Debug::LogError("Camera.ViewportToWorldPoint: the point is not finite");
    return Vector3(0.0f);
  }
  const float a = aspect();
  Vector3 local;
  if (orthographic) {
    local = Vector3((p.x - 0.5f) * 2.0f * orthographicSize * a, (p.y - 0.5f) * 2.0f * orthographicSize, p.z);
  } else {
    const float t = std::tan(fov_ * 0.5f * math::Deg2Rad);
    // Inverse of the perspective division: the offset from the centre grows with depth p.z. At
    // depth 0 every x and y lands on the camera's position.
    local = Vector3((p.x - 0.5f) * 2.0f * p.z * t * a, (p.y - 0.5f) * 2.0f * p.z * t, p.z);
  }
  if (gameObject() == nullptr) return local;
  return transform()->position() + transform()->rotation() * local;
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& s) const {
  return ViewportToWorldPoint(
      Vector3(s.x / static_cast<float>(pixelWidth()), s.y / static_cast<float>(pixelHeight()), s.z));
}

Ray Camera::ScreenPointToRay(const Vector3& s) const {
  if (!Finite(s)) {
    Debug::LogError("Camera.ScreenPointToRay: the point is not finite");
    // The camera's own forward ray.
    if (gameObject() == nullptr) return Ray{};
    return Ray{transform()->position(), transform()->forward()};
  }
  // Two points one unit apart in depth give the direction for both projections: they spread out in
  // perspective and stay parallel in orthographic.
  const Vector3 nearPoint = ScreenToWorldPoint(Vector3(s.x, s.y, near_));
  const Vector3 farPoint = ScreenToWorldPoint(Vector3(s.x, s.y, near_ + 1.0f));
  Vector3 dir = math::Normalize(farPoint - nearPoint);
  // When no direction is left after normalising, the ray falls back to forward.
  if (dir == Vector3(0.0f)) dir = gameObject() != nullptr ? transform()->forward() : Vector3(0.0f, 0.0f, 1.0f);
  return Ray{nearPoint, dir};
}

Ray Camera::ViewportPointToRay(const Vector3& p) const {
  Ray ray;
  const bool placed = gameObject() != nullptr;
  const Vector3 eye = placed ? transform()->position() : Vector3(0.0f);
  const Quaternion turn = placed ? transform()->rotation() : QuaternionIdentity();
  if (!Finite(p)) {
    Debug::LogError("Camera.ViewportPointToRay: the point is not finite");
    ray.origin = eye;
    ray.direction = turn * Vector3(0.0f, 0.0f, 1.0f);
    return ray;
  }
  const Vector3 nearPoint = ViewportToWorldPoint(Vector3(p.x, p.y, near_));
  if (orthographic) {
    ray.origin = nearPoint;
    ray.direction = turn * Vector3(0.0f, 0.0f, 1.0f);
  } else {
    // The ray starts on the near plane, not at the eye, though its direction runs from the eye.
    ray.origin = nearPoint;
    ray.direction = math::Normalize(nearPoint - eye);
  }
  return ray;
}


bool Camera::IsVisible(const RendererBounds& b) const {
  // NaN fails every comparison below, so without this check such a box would count as visible.
  if (!Finite(b.center) || !Finite(b.extents)) return false;
  const float t = std::tan(fov_ * 0.5f * math::Deg2Rad);
  const float a = aspect();
  // The camera's pose once for the eight corners (ToCameraSpace's products).
  const bool placed = gameObject() != nullptr;
  const Quaternion toCamera = placed ? math::Inverse(transform()->rotation()) : QuaternionIdentity();
  const Vector3 eye = placed ? transform()->position() : Vector3(0.0f);
  // A box is outside when all its corners lie beyond one plane of the view volume.
  int outside[6] = {0, 0, 0, 0, 0, 0};
  // The low three bits of i pick the signs: i = 5 is +x, -y, +z.
  for (int i = 0; i < 8; ++i) {
    const Vector3 corner = b.center + Vector3((i & 1) ? b.extents.x : -b.extents.x, (i & 2) ? b.extents.y : -b.extents.y,
                                              (i & 4) ? b.extents.z : -b.extents.z);
    const Vector3 v = placed ? toCamera * (corner - eye) : corner;
    // Half the view's width at this corner's depth. In perspective, t = 1, aspect 2 and depth 10
    // give hx = 20 and hy = 10.
    const float hx = orthographic ? orthographicSize * a : v.z * t * a;
    const float hy = orthographic ? orthographicSize : v.z * t;
    outside[0] += v.z < near_;
    outside[1] += v.z > far_;
    outside[2] += v.x < -hx;
    outside[3] += v.x > hx;
    outside[4] += v.y < -hy;
    outside[5] += v.y > hy;
  }
  // Corners beyond different planes do not add up, so a box near an edge of the view can pass
  // without being in it; the test errs towards visible.
  for (int n : outside)
    if (n == 8) return false;
  return true;
}

void RegisterCameraComponent() {
  // Wraps a setter as a JSON reader. Only a value that is not a number reports failure; one the
  // setter refuses still returns true and leaves the old setting.
  auto number = [](auto setter) {
    return [setter](Camera& c, const Json& j, ReferenceReader&) {
      if (!j.is_number()) return false;
      setter(c, j.get<float>());
      return true;
    };
  };
  // Copying writes the fields directly, since SetClipPlanes would compare a copied near plane with
  // the target's old far plane. The aspect is saved as the raw aspect_, so a camera following the
  // screen still does after loading: a value not above 0 calls ResetAspect.
  ComponentRegistry::Register<Camera>("Camera")
      .Custom("fieldOfView", number([](Camera& c, float v) { c.set_fieldOfView(v); }),
              [](const Camera& c, ReferenceWriter&) { return Json(c.fieldOfView()); },
              [](const Camera& f, Camera& t, ReferenceMapper&) { t.fov_ = f.fov_; })
      .Custom("nearClipPlane", number([](Camera& c, float v) { c.SetClipPlanes(v, c.farClipPlane()); }),
              [](const Camera& c, ReferenceWriter&) { return Json(c.nearClipPlane()); },
              [](const Camera& f, Camera& t, ReferenceMapper&) { t.near_ = f.near_; })
      .Custom("farClipPlane", number([](Camera& c, float v) { c.SetClipPlanes(c.nearClipPlane(), v); }),
              [](const Camera& c, ReferenceWriter&) { return Json(c.farClipPlane()); },
              [](const Camera& f, Camera& t, ReferenceMapper&) { t.far_ = f.far_; })
      .Custom("aspect", number([](Camera& c, float v) { if (v > 0) c.set_aspect(v); else c.ResetAspect(); }),
              [](const Camera& c, ReferenceWriter&) { return Json(c.aspect_); },
              [](const Camera& f, Camera& t, ReferenceMapper&) { t.aspect_ = f.aspect_; })
      .Field("orthographic", &Camera::orthographic)
      .Field("orthographicSize", &Camera::orthographicSize)
      .Field("depth", &Camera::depth)
      .Field("backgroundColor", &Camera::backgroundColor);
}

}  // namespace engine
