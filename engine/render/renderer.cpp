/*
 * Keeps the materials, bounds, visibility and trail points of renderers current, and registers the
 * renderer components with their serialized fields. Enabling a renderer puts it into one
 * process-wide list of raw pointers; disabling or destroying it takes it out. The render stage
 * walks that list, advancing trails and testing world bounds against the main camera. Material
 * access replaces shared materials with private copies on demand, tracked by a flag vector
 * parallel to the material vector. The codecs near the end check JSON before they change a
 * component.
 */
#include "engine/render/renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"

namespace engine {

namespace {
std::vector<Renderer*>& Active() {
  static std::vector<Renderer*> list;
  return list;
}
}  // namespace

Renderer::~Renderer() {
  // The list holds raw pointers, so a renderer that dies while still listed must leave it here;
  // otherwise RenderStage would dereference a dead object. If OnDisable already removed it, remove
  // finds nothing and erase gets an empty range.
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Renderer::set_sharedMaterial(std::shared_ptr<Material> material) {
  // materials_ and instanced_ keep equal lengths, index for index. Clearing the first flag makes
  // the next material() call copy the new asset; slots after the first are untouched.
  if (materials_.empty()) {
    materials_.push_back(std::move(material));
    instanced_.push_back(false);
  } else {
    materials_.front() = std::move(material);
    instanced_.front() = false;
  }
}

void Renderer::set_sharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  instanced_.assign(materials_.size(), false);
}

Material* Renderer::material() {
  // An empty list gets a default instance with its flag already set, so the block below is
  // skipped. A null first slot also ends up with a default instance. The returned raw pointer
  // stays owned by materials_, so replacing that slot can leave a caller's pointer dangling.
  if (materials_.empty()) {
    materials_.push_back(std::make_shared<Material>("Default-Material (Instance)"));
    instanced_.push_back(true);
  }
  if (!instanced_.front()) {
    materials_.front() = materials_.front() ? Material::CreateInstance(*materials_.front())
                                            : std::make_shared<Material>("Default-Material (Instance)");
    instanced_.front() = true;
  }
  return materials_.front().get();
}

std::vector<Material*> Renderer::materials() {
  std::vector<Material*> out;
  // Creates the default instance first, so the result holds at least one material.
  if (materials_.empty()) material();
  for (std::size_t i = 0; i < materials_.size(); ++i) {
    if (!instanced_[i]) {
      materials_[i] = materials_[i] ? Material::CreateInstance(*materials_[i]) : std::make_shared<Material>("Default-Material (Instance)");
      instanced_[i] = true;
    }
    out.push_back(materials_[i].get());
  }
  return out;
}

RendererBounds Renderer::bounds() const {
  if (gameObject() == nullptr) return localBounds;
  const Matrix4x4 m = transform()->localToWorldMatrix();
  RendererBounds out;
  out.center = math::MultiplyPoint(m, localBounds.center);
  for (int i = 0; i < 3; ++i) {
    float e = 0.0f;
    // m[j][i] is how much local axis j adds to world axis i. Summing absolute values gives the
    // farthest reach of the box's corners: extents (2, 1, 1) turned 90 degrees about z become (1,
    // 2, 1).
    for (int j = 0; j < 3; ++j) e += std::fabs(m[j][i]) * localBounds.extents[j];
    out.extents[i] = e;
  }
  return out;
}

void Renderer::OnEnable() {
  auto& list = Active();
  // The search keeps a repeated enable from listing the renderer twice, which would age a trail
  // twice per stage.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Renderer::OnDisable() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // RenderStage no longer visits a disabled renderer, so an earlier true would otherwise remain.
  visible_ = false;
}

void Renderer::RenderStage(float deltaTime) {
  Camera* cam = Camera::main();
  for (Renderer* r : Active()) {
    if (auto* trail = dynamic_cast<TrailRenderer*>(r)) trail->Advance(deltaTime);
    r->visible_ = cam != nullptr && cam->IsVisible(r->bounds());
  }
}

void Renderer::ResetAll() { Active().clear(); }

// This is the live list: enabling or disabling a renderer while iterating over it invalidates the
// iteration.
const std::vector<Renderer*>& Renderer::allEnabled() { return Active(); }

bool MeshRenderer::SetMesh(std::vector<Vector3> vertices, std::vector<std::int32_t> triangles) {
  if (triangles.size() % 3 != 0) {
    Debug::LogError("MeshRenderer.SetMesh: " + std::to_string(triangles.size()) + " indices are not whole triangles");
    return false;
  }
  for (std::int32_t i : triangles) {
    if (i < 0 || static_cast<std::size_t>(i) >= vertices.size()) {
      Debug::LogError("MeshRenderer.SetMesh: index " + std::to_string(i) + " is outside the " +
                      std::to_string(vertices.size()) + " vertices");
      return false;
    }
  }
  vertices_ = std::move(vertices);
  triangles_ = std::move(triangles);
  return true;
}

Vector3 TrailRenderer::GetPosition(int index) const {
  if (index < 0 || index >= positionCount()) return Vector3(0.0f);
  return points_[static_cast<std::size_t>(index)].position;
}

float TrailRenderer::GetAge(int index) const {
  if (index < 0 || index >= positionCount()) return 0.0f;
  return points_[static_cast<std::size_t>(index)].age;
}

namespace {
// How far along its life a point of the given age is (0 new, 1 at `time`).
float LifeFraction(float age, float time) { return time > 0.0f ? std::clamp(age / time, 0.0f, 1.0f) : 1.0f; }
}  // namespace

float TrailRenderer::GetWidth(int index) const {
  if (index < 0 || index >= positionCount()) return 0.0f;
  // With startWidth 1, endWidth 0, time 5 and an age of 2, u is 0.4 and the width 0.6.
  const float u = LifeFraction(GetAge(index), time);
  return startWidth + (endWidth - startWidth) * u;
}

Vector4 TrailRenderer::GetColor(int index) const {
  if (index < 0 || index >= positionCount()) return Vector4(0.0f);
  const float u = LifeFraction(GetAge(index), time);
  return startColor + (endColor - startColor) * u;
}

void TrailRenderer::Advance(float seconds) {
  // Ageing comes before recording, so a point added by this call starts at age 0. Points also age
  // and expire while emission is off.
  for (auto& p : points_) p.age += seconds;
  points_.erase(std::remove_if(points_.begin(), points_.end(), [this](const Point& p) { return p.age > time; }),
                points_.end());
  if (!emitting || gameObject() == nullptr) return;
  const Vector3 at = transform()->position();
  // Points are appended, so back() is the newest. With a positive minVertexDistance, a resting
  // object adds nothing until its last point expires, then drops a fresh one.
  if (points_.empty() || math::Distance(points_.back().position, at) >= minVertexDistance) points_.push_back({at, 0.0f});
}

namespace {

struct BoundsField {
  static bool Read(Renderer& r, const Json& j, ReferenceReader&) {
    if (!j.is_object()) return false;
    // Values gather in locals, and localBounds is replaced only once they pass. A missing key
    // reads as zeros; it does not keep the earlier value.
    RendererBounds b;
    float c[3] = {0, 0, 0}, e[3] = {0, 0, 0};
    if (j.contains("center") && !ReadFloats(j["center"], c, 3)) return false;
    if (j.contains("extents") && !ReadFloats(j["extents"], e, 3)) return false;
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(c[i]) || !std::isfinite(e[i]) || e[i] < 0) return false;
      b.center[i] = c[i];
      b.extents[i] = e[i];
    }
    r.localBounds = b;
    return true;
  }
  static Json Write(const Renderer& r, ReferenceWriter&) {
    return Json{{"center", WriteFloats(&r.localBounds.center[0], 3)}, {"extents", WriteFloats(&r.localBounds.extents[0], 3)}};
  }
  static void Copy(const Renderer& from, Renderer& to, ReferenceMapper&) { to.localBounds = from.localBounds; }
};

// {"vertices": [x, y, z, x, y, z, ...], "triangles": [i, j, k, ...]} in the object's space.
struct MeshField {
  static constexpr std::size_t kMaxVertices = 1u << 20;
  static bool Read(MeshRenderer& r, const Json& j, ReferenceReader&) {
    if (!j.is_object() || !j.contains("vertices") || !j.contains("triangles")) return false;
    const Json& v = j["vertices"];
    const Json& t = j["triangles"];
    // Vertices come as flat triples: 9 numbers make 3 vertices, 10 are refused. The caps,
    // 1,048,576 vertices and three times as many indices, are tested before anything is allocated
    // for them.
    if (!v.is_array() || !t.is_array() || v.size() % 3 != 0 || v.size() / 3 > kMaxVertices || t.size() > 3 * kMaxVertices)
      return false;
    std::vector<Vector3> vertices(v.size() / 3);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number()) return false;
      const float f = v[i].get<float>();
      if (!std::isfinite(f)) return false;
      vertices[i / 3][static_cast<glm::length_t>(i % 3)] = f;
    }
    std::vector<std::int32_t> triangles(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (!t[i].is_number_integer()) return false;
      // Read in 64 bits so that the range check happens before the narrowing to 32.
      const auto k = t[i].get<std::int64_t>();
      if (k < 0 || static_cast<std::size_t>(k) >= vertices.size()) return false;
      triangles[i] = static_cast<std::int32_t>(k);
    }
    return r.SetMesh(std::move(vertices), std::move(triangles));
  }
  static Json Write(const MeshRenderer& r, ReferenceWriter&) {
    Json v = Json::array();
    for (const Vector3& p : r.meshVertices()) {
      v.push_back(p.x);
      v.push_back(p.y);
      v.push_back(p.z);
    }
    return Json{{"vertices", v}, {"triangles", r.meshTriangles()}};
  }
  static void Copy(const MeshRenderer& from, MeshRenderer& to, ReferenceMapper&) {
    to.SetMesh(from.meshVertices(), from.meshTriangles());
  }
};

// Registers the fields the renderer types share and returns the builder so the caller can chain
// its own. The member pointers are cast because &T::receiveShadows has the type bool Renderer::*,
// not bool T::*.
template <class T>
ComponentRegistry::Builder<T> RegisterRenderer(const char* name) {
  auto b = ComponentRegistry::Register<T>(name);
  // Reading and copying go through set_sharedMaterials, which resizes the flags with the list. A
  // copy shares the source's Material objects with its flags cleared, so material() on it makes a
  // private copy.
  b.Custom(
       "materials",
       [](T& r, const Json& j, ReferenceReader& refs) {
         std::vector<std::shared_ptr<Material>> m;
         if (!FieldCodec<std::vector<std::shared_ptr<Material>>>::Read(j, m, refs)) return false;
         r.set_sharedMaterials(std::move(m));
         return true;
       },
       [](const T& r, ReferenceWriter& refs) { return FieldCodec<std::vector<std::shared_ptr<Material>>>::Write(r.sharedMaterials(), refs); },
       [](const T& from, T& to, ReferenceMapper&) { to.set_sharedMaterials(from.sharedMaterials()); })
      .Custom("bounds", &BoundsField::Read, &BoundsField::Write, &BoundsField::Copy)
      .Field("shadowCastingMode", static_cast<ShadowCastingMode T::*>(&T::shadowCastingMode))
      .Field("receiveShadows", static_cast<bool T::*>(&T::receiveShadows));
  return b;
}

}  // namespace

void RegisterRendererComponents() {
  RegisterRenderer<MeshRenderer>("MeshRenderer").Custom("mesh", &MeshField::Read, &MeshField::Write, &MeshField::Copy);
  RegisterRenderer<SkinnedMeshRenderer>("SkinnedMeshRenderer").Field("updateWhenOffscreen", &SkinnedMeshRenderer::updateWhenOffscreen);
  RegisterRenderer<TrailRenderer>("TrailRenderer")
      .Field("time", &TrailRenderer::time)
      .Field("minVertexDistance", &TrailRenderer::minVertexDistance)
      .Field("emitting", &TrailRenderer::emitting)
      .Field("startWidth", &TrailRenderer::startWidth)
      .Field("endWidth", &TrailRenderer::endWidth)
      .Field("startColor", &TrailRenderer::startColor)
      .Field("endColor", &TrailRenderer::endColor);
}

}  // namespace engine
