#pragma once
// Renderers as state (nothing is drawn): materials with an instance per renderer, authored local
// bounds, shadow switches, and whether the main camera's view holds the bounds (updated in the
// render stage while the renderer is enabled on an active object).
//
// Materials: `sharedMaterial` is the asset as authored. The first access to `material()` makes
// a copy for this renderer alone and puts it in the place of the shared one; later accesses
// answer the same copy. A renderer without materials gets an empty instance.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/render/material.h"

namespace engine {

// An axis-aligned box by centre and half size.
struct RendererBounds {
  Vector3 center{0.0f};
  Vector3 extents{0.0f};
  Vector3 size() const { return extents * 2.0f; }
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
};

enum class ShadowCastingMode { Off = 0, On = 1, TwoSided = 2, ShadowsOnly = 3 };

class Renderer : public Behaviour {
public:
  ~Renderer() override;
  const char* TypeName() const override { return "Renderer"; }

  // The first material (the instance once `material()` made one); null when none.
  Material* sharedMaterial() const { return materials_.empty() ? nullptr : materials_.front().get(); }
  void set_sharedMaterial(std::shared_ptr<Material> material);
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void set_sharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  // This renderer's own copy of the first material (see above).
  Material* material();
  // Own copies of every material.
  std::vector<Material*> materials();

  // Bounds in the object's space (authored), and in world space (the box around the
  // transformed local box).
  RendererBounds localBounds;
  RendererBounds bounds() const;

  ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
  bool receiveShadows = true;

  // Whether the main camera saw the bounds at the last render stage.
  bool isVisible() const { return visible_; }

  // The render stage: trails record and age their points, visibility is measured.
  static void RenderStage(float deltaTime);
  // Enabled renderers on active objects, in enabling order.
  static const std::vector<Renderer*>& allEnabled();
  static void ResetAll();

protected:
  Renderer() = default;
  void OnEnable() override;
  void OnDisable() override;

private:
  friend void RegisterRendererComponents();
  std::vector<std::shared_ptr<Material>> materials_;
  std::vector<bool> instanced_;
  bool visible_ = false;
};

class MeshRenderer : public Renderer {
public:
  const char* TypeName() const override { return "MeshRenderer"; }
  // Triangles in the object's space (three vertex indices each), drawn instead of the bounds
  // box. A count that is not a multiple of three or an index outside the vertices is refused
  // with an error line (false, the mesh unchanged).
  bool SetMesh(std::vector<Vector3> vertices, std::vector<std::int32_t> triangles);
  const std::vector<Vector3>& meshVertices() const { return vertices_; }
  const std::vector<std::int32_t>& meshTriangles() const { return triangles_; }

private:
  std::vector<Vector3> vertices_;
  std::vector<std::int32_t> triangles_;
};

class SkinnedMeshRenderer : public Renderer {
public:
  const char* TypeName() const override { return "SkinnedMeshRenderer"; }
  bool updateWhenOffscreen = false;
};

// The points a trail left behind (positions, with their age), recorded in the render stage
// while it emits; points older than `time` seconds go. Width and colour run from the start
// values at a new point (age 0) to the end values at a point `time` seconds old, linearly in
// its age (colours as linear RGBA).
class TrailRenderer : public Renderer {
public:
  const char* TypeName() const override { return "TrailRenderer"; }
  float time = 5.0f;
  float minVertexDistance = 0.1f;
  bool emitting = true;
  float startWidth = 1.0f;
  float endWidth = 1.0f;
  Vector4 startColor{1.0f, 1.0f, 1.0f, 1.0f};
  Vector4 endColor{1.0f, 1.0f, 1.0f, 1.0f};
  void Clear() { points_.clear(); }
  int positionCount() const { return static_cast<int>(points_.size()); }
  // Index 0 is the oldest point. Indices outside the points read as zero.
  Vector3 GetPosition(int index) const;
  float GetAge(int index) const;
  float GetWidth(int index) const;
  Vector4 GetColor(int index) const;
  void Advance(float seconds);

private:
  struct Point {
    Vector3 position;
    float age;
  };
  std::vector<Point> points_;
};

void RegisterRendererComponents();

}  // namespace engine
