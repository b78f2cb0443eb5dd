#pragma once
// Cameras as state (nothing is drawn) and the screen size. A camera looks along its transform's
// forward (z), x right and y up (left-handed); its scale is ignored. Viewport coordinates run
// from (0, 0) at the bottom left to (1, 1) at the top right; screen coordinates are viewport
// coordinates times the pixel size; z is the distance in front of the camera along its forward
// (negative behind it, where x and y come out mirrored, as a perspective division gives them).

#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/renderer.h"

namespace engine {

class Screen {
public:
  static int width();
  static int height();
  // Non-positive sizes are refused with an error line.
  static void SetResolution(int width, int height);
  static void Reset();  // 1920 × 1080
};

// A rectangle: position of its bottom left corner and its size.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A half line: origin and a unit direction.
struct Ray {
  Vector3 origin{0.0f};
  Vector3 direction{0.0f, 0.0f, 1.0f};
  Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Behaviour {
public:
  Camera();
  ~Camera() override;
  const char* TypeName() const override { return "Camera"; }

  // The first enabled camera on an active object tagged "MainCamera" (in enabling order); null
  // when there is none.
  static Camera* main();
  static const std::vector<Camera*>& allCameras();

  // Vertical field of view in degrees, in (0, 180); other values are refused with an error line.
  float fieldOfView() const { return fov_; }
  void set_fieldOfView(float degrees);
  float nearClipPlane() const { return near_; }
  float farClipPlane() const { return far_; }
  // near > 0 and far > near, else refused with an error line.
  void SetClipPlanes(float nearPlane, float farPlane);
  // Width over height: the screen's unless set (a value that is not positive is refused).
  float aspect() const;
  void set_aspect(float aspect);
  void ResetAspect() { aspect_ = 0.0f; }
  bool orthographic = false;
  float orthographicSize = 5.0f;
  float depth = 0.0f;
  // The part of the screen the camera draws to, in viewport coordinates.
  Rect rect{0.0f, 0.0f, 1.0f, 1.0f};
  // The render pipeline's per-camera switch for drawing shadows.
  bool renderShadows = true;
  // The colour the rasteriser clears the frame to (linear 0..1).
  Vector4 backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};

  // Render pipeline state. A base camera renders itself and then the overlay cameras of its
  // stack; an overlay camera renders only from a stack.
  enum class ClearFlags { Skybox, SolidColor, Depth, Nothing };
  ClearFlags clearFlags = ClearFlags::Skybox;
  CameraRenderType renderType = CameraRenderType::Base;
  std::vector<Handle<Camera>> cameraStack;
  int cullingMask = -1;
  std::shared_ptr<RenderTexture> targetTexture;
  void SetReplacementShader(std::string shader, std::string tag) {
    replacementShader = std::move(shader);
    replacementTag = std::move(tag);
  }
  std::string replacementShader;
  std::string replacementTag;
  // Renders this camera once now (also when disabled); renderCount() counts them.
  void Render();
  int renderCount() const { return renderCount_; }

  int pixelWidth() const { return Screen::width(); }
  int pixelHeight() const { return Screen::height(); }

  // A point that is not finite gives an error line and (0, 0, 0).
  Vector3 WorldToViewportPoint(const Vector3& world) const;
  Vector3 WorldToScreenPoint(const Vector3& world) const;
  // z is the distance in front of the camera.
  Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  // The ray from the near plane through the point (z ignored), along the view. A point that is
  // not finite gives an error line and the camera's own forward ray.
  Ray ViewportPointToRay(const Vector3& viewport) const;
  // The ray from the near plane through the screen point (its z is not used); a point that is
  // not finite gives an error line and the camera's own forward ray.
  Ray ScreenPointToRay(const Vector3& screen) const;
  // Whether any part of the world box lies inside the view volume.
  bool IsVisible(const RendererBounds& worldBounds) const;

  static void ResetAll();

  // Node format fields (validated when read).
  friend void RegisterCameraComponent();

protected:
  void OnEnable() override;
  void OnDisable() override;

private:
  Vector3 ToCameraSpace(const Vector3& world) const;
  float fov_ = 60.0f;
  float near_ = 0.3f;
  float far_ = 1000.0f;
  float aspect_ = 0.0f;  // 0: the screen's
  int renderCount_ = 0;
};

void RegisterCameraComponent();

}  // namespace engine
