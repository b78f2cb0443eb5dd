/*
 * Draws the main camera's view in software into one shared frame buffer. DrawFrame clears the
 * buffer, turns each visible renderer into world-space triangles and hands them to Pass, which
 * shades, clips, projects and fills them against a depth buffer; canvas drawers run last. A frame
 * is drawn either by the render stage, when drawing every frame is on, or on demand by
 * CurrentFrame, which reuses the result while the frame number and screen size stay the same.
 */
#include "engine/render/raster.h"
#include "engine/render/render_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/renderer.h"

namespace engine {

void FrameBuffer::Resize(int width, int height) {
  // An unchanged size keeps the old pixels, so callers clear the buffer themselves before drawing.
  if (width == width_ && height == height_) return;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  color_.assign(n, 0);
  depth_.assign(n, 0.0f);
}

void FrameBuffer::Clear(Color32 color) {
  std::fill(color_.begin(), color_.end(), Pack(color));
  // Larger depth keys are nearer, so negative infinity lets the first surface at a pixel win.
  std::fill(depth_.begin(), depth_.end(), -std::numeric_limits<float>::infinity());
}

// Coordinates outside the buffer read as fully transparent black, and so does every pixel of an
// empty buffer.
Color32 FrameBuffer::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color32{0, 0, 0, 0};
  return Unpack(color_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)]);
}

Color32 ToColor32(const Vector4& c) {
  auto ch = [](float v) {
    // Written as a negation so that NaN also becomes 0. Values between round to nearest: 0.5 gives
    // 127.5, stored as 128.
    if (!(v > 0.0f)) return std::uint8_t{0};
    if (v >= 1.0f) return std::uint8_t{255};
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
  };
  return Color32{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

namespace {

// The state shared by the Graphics functions. The drawn frame number and size together tell
// whether the buffer is still current; drawing guards against a drawer starting the frame again
// from inside it.
struct GraphicsState {
  FrameBuffer frame;
  bool drawEveryFrame = false;
  bool drawn = false;
  bool drawing = false;
  int drawnFrame = -1;
  int drawnWidth = 0;  // the screen size of the last drawing
  int drawnHeight = 0;
  int framesDrawn = 0;
};

GraphicsState& G() {
  static GraphicsState state;
  return state;
}

// The world's light for flat shading: from above, a little from the left and the front.
const Vector3 kToLight = math::Normalize(Vector3(-0.3f, 1.0f, -0.5f));
constexpr float kAmbient = 0.45f;
constexpr float kEdgeSlack = 1e-5f;

// One vertex in camera space.
struct CamVertex {
  Vector3 p;
};

// A vertex on screen: pixel coordinates (origin bottom left) and the depth key interpolated
// linearly on screen (1 / z in perspective, z orthographic).
struct ScreenVertex {
  float x, y, q;
};

// One camera's drawing into one buffer. The camera values are read once in the constructor, so a
// Pass is made anew for each frame and must not outlive the camera or the buffer it refers to.
class Pass {
public:
  Pass(const Camera& cam, FrameBuffer& fb) : cam_(cam), fb_(fb) {
    persp_ = !cam.orthographic;
    // Half the vertical field of view: at 60 degrees this is tan(30), about 0.577, the half height
    // of the view at distance 1.
    tanHalf_ = std::tan(cam.fieldOfView() * 0.5f * math::Deg2Rad);
    aspect_ = cam.aspect();
    near_ = cam.nearClipPlane();
    far_ = cam.farClipPlane();
    invRot_ = math::Inverse(cam.transform()->rotation());
    camPos_ = cam.transform()->position();
  }

  Vector3 ToCamera(const Vector3& world) const { return invRot_ * (world - camPos_); }

  // A triangle in world space, flat shaded in colour; cullBack drops it when it faces away.
  void Triangle(const Vector3& a, const Vector3& b, const Vector3& c, const Vector4& colour, bool cullBack) {
    Vector3 n = math::Cross(b - a, c - a);
    const float len = math::Magnitude(n);
    // Drops triangles without area and those with NaN or infinite corners, which have no usable
    // normal.
    if (!(len > 0.0f) || !std::isfinite(len)) return;
    n = n / len;
    // The normal (b - a) x (c - a) points to the triangle's front.
    const Vector3 view = persp_ ? (a - camPos_) : (cam_.transform()->rotation() * vec3::forward);
    float facing = math::Dot(n, view);
    // A normal pointing along the view means the back is seen. If it is to be drawn, the normal is
    // turned round so that the visible side is the one lit.
    if (facing > 0.0f) {
      if (cullBack) return;
      n = -n;
    }
    // Ranges from the ambient 0.45 for faces turned away from the light up to 1. A dot product of
    // 0.5 gives 0.45 + 0.55 * 0.5 = 0.725.
    const float light = kAmbient + (1.0f - kAmbient) * std::max(0.0f, math::Dot(n, kToLight));
    const Color32 shade = ToColor32(Vector4(colour.r * light, colour.g * light, colour.b * light, 1.0f));

    CamVertex in[3] = {{ToCamera(a)}, {ToCamera(b)}, {ToCamera(c)}};
    // Clip against the near plane (Sutherland-Hodgman on one plane: at most four vertices).
    CamVertex poly[4];
    int count = 0;
    // Walks the edges, keeping corners in front of the plane and adding a point wherever an edge
    // crosses it. One corner in front leaves a triangle, two leave a quad. Clipping must precede
    // projection, since points behind the camera have no valid place on screen.
    for (int i = 0; i < 3; ++i) {
      const CamVertex& s = in[i];
      const CamVertex& e = in[(i + 1) % 3];
      const bool sIn = s.p.z >= near_;
      const bool eIn = e.p.z >= near_;
      if (sIn) poly[count++] = s;
      if (sIn != eIn) {
        // With the plane at 0.3, an edge from z 0.1 to 0.5 gives t = 0.2 / 0.4 = 0.5. The ends lie
        // on different sides, so the divisor is not zero.
        const float t = (near_ - s.p.z) / (e.p.z - s.p.z);
        poly[count++] = CamVertex{s.p + (e.p - s.p) * t};
      }
    }
    if (count < 3) return;
    ScreenVertex sv[4];
    for (int i = 0; i < count; ++i) sv[i] = Project(poly[i].p);
    const std::uint32_t packed = FrameBuffer::Pack(shade);
    // The clipped shape is convex, so a fan from its first corner covers it: a quad becomes 0, 1,
    // 2 and 0, 2, 3.
    for (int i = 1; i + 1 < count; ++i) Fill(sv[0], sv[i], sv[i + 1], packed);
  }

private:
  // Maps the view centre to the buffer's centre. For example, orthographic with size 5, aspect 1.6
  // and width 800, x = 4 gives 0.5 + 0.5 * 4 / 8 = 0.75, so pixel 600.
  ScreenVertex Project(const Vector3& v) const {
    const float w = static_cast<float>(fb_.width());
    const float h = static_cast<float>(fb_.height());
    if (persp_) {
      // Keeps the division finite when the near plane is at or extremely close to zero.
      const float z = std::max(v.z, 1e-6f);
      return ScreenVertex{(0.5f + 0.5f * v.x / (z * tanHalf_ * aspect_)) * w, (0.5f + 0.5f * v.y / (z * tanHalf_)) * h, 1.0f / z};
    }
    const float size = cam_.orthographicSize;
    return ScreenVertex{(0.5f + 0.5f * v.x / (size * aspect_)) * w, (0.5f + 0.5f * v.y / size) * h, v.z};
  }

  void Fill(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2, std::uint32_t packed) {
    // Twice the signed area; the sign depends on the winding on screen, and both windings are
    // filled.
    const float area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    if (!(std::fabs(area) > 1e-12f) || !std::isfinite(area)) return;
    const int W = fb_.width();
    const int H = fb_.height();
    const float minX = std::min({v0.x, v1.x, v2.x});
    const float maxX = std::max({v0.x, v1.x, v2.x});
    const float minY = std::min({v0.y, v1.y, v2.y});
    const float maxY = std::max({v0.y, v1.y, v2.y});
    if (maxX < 0.0f || maxY < 0.0f || minX > static_cast<float>(W) || minY > static_cast<float>(H)) return;
    // Clamped before the conversion: a float past int's range does not convert.
    const float fw = static_cast<float>(W);
    const float fh = static_cast<float>(H);
    const int x0 = std::max(0, static_cast<int>(std::floor(std::clamp(minX, 0.0f, fw))));
    const int x1 = std::min(W - 1, static_cast<int>(std::ceil(std::clamp(maxX, 0.0f, fw))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::clamp(minY, 0.0f, fh))));
    const int y1 = std::min(H - 1, static_cast<int>(std::ceil(std::clamp(maxY, 0.0f, fh))));
    // Dividing by the signed area makes the weights positive inside for either winding, and they
    // add up to 1. For (0, 0), (4, 0), (0, 4) the area is 16, and the pixel centre (0.5, 0.5) gets
    // the weights 0.75, 0.125 and 0.125.
    const float inv = 1.0f / area;
    // Edge functions, stepped along x: e_i(x, y) = A_i x + B_i y + C_i, normalised by the area.
    auto edge = [inv](const ScreenVertex& a, const ScreenVertex& b, float& A, float& B, float& C) {
      A = (a.y - b.y) * inv;
      B = (b.x - a.x) * inv;
      C = (a.x * b.y - a.y * b.x) * inv;
    };
    float A0, B0, C0, A1, B1, C1, A2, B2, C2;
    edge(v1, v2, A0, B0, C0);  // weight of v0
    edge(v2, v0, A1, B1, C1);  // weight of v1
    edge(v0, v1, A2, B2, C2);  // weight of v2
    // The far plane as a depth key: with far at 1000 in perspective, keys below 0.001 lie beyond
    // it.
    const float farKey = persp_ ? 1.0f / far_ : -far_;
    std::uint32_t* color = fb_.color();
    float* depth = fb_.depth();
    for (int y = y0; y <= y1; ++y) {
      const float py = static_cast<float>(y) + 0.5f;
      // The row's span inside all three edges (a pixel wider each side; the test below decides).
      float lo = static_cast<float>(x0);
      float hi = static_cast<float>(x1);
      bool empty = false;
      // For a fixed row each weight is A * x + R, which is zero at x = -R / A. A positive A bounds
      // the span on the left, a negative one on the right, and with A zero the whole row has the
      // sign of R. With A = 0.25 and R = -1 the crossing is at 4, so lo becomes 2.5, a pixel
      // before the first centre inside.
      for (const auto& [A, R] : {std::pair{A0, B0 * py + C0}, std::pair{A1, B1 * py + C1}, std::pair{A2, B2 * py + C2}}) {
        if (A > 0.0f)
          lo = std::max(lo, -R / A - 1.5f);
        else if (A < 0.0f)
          hi = std::min(hi, -R / A + 0.5f);
        else if (R < 0.0f)
          empty = true;
      }
      // The negated comparison also skips the row if a bound came out as NaN.
      if (empty || !(lo <= hi)) continue;
      const int xs = std::max(x0, static_cast<int>(std::floor(lo)));
      const int xe = std::min(x1, static_cast<int>(std::ceil(hi)));
      const float px0 = static_cast<float>(xs) + 0.5f;
      float w0 = A0 * px0 + B0 * py + C0;
      float w1 = A1 * px0 + B1 * py + C1;
      float w2 = A2 * px0 + B2 * py + C2;
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
      // The weights are linear in x, so each step to the right just adds A. This sits in the loop
      // header so that skipped pixels advance them too.
      for (int x = xs; x <= xe; ++x, w0 += A0, w1 += A1, w2 += A2) {
        // A little slack: the two triangles along a shared edge round its weight apart, and a
        // pixel on it must not fall through both (a shared pixel keeps the first, at equal depth).
        if (w0 < -kEdgeSlack || w1 < -kEdgeSlack || w2 < -kEdgeSlack) continue;
        const float q = w0 * v0.q + w1 * v1.q + w2 * v2.q;
        const float key = persp_ ? q : -q;  // larger is nearer
        if (key < farKey) continue;
        const std::size_t i = row + static_cast<std::size_t>(x);
        if (key <= depth[i]) continue;
        depth[i] = key;
        color[i] = packed;
      }
    }
  }

  const Camera& cam_;
  FrameBuffer& fb_;
  bool persp_;
  float tanHalf_, aspect_, near_, far_;
  Quaternion invRot_;
  Vector3 camPos_;
};

// "_Color" takes precedence over "_BaseColor"; a renderer with neither, or without a material, is
// light grey. The alpha has no effect, as Triangle writes opaque pixels.
Vector4 MaterialColour(const Renderer& r) {
  if (const Material* m = r.sharedMaterial()) {
    if (m->HasColor("_Color")) return m->GetColor("_Color");
    if (m->HasColor("_BaseColor")) return m->GetColor("_BaseColor");
  }
  return Vector4(0.8f, 0.8f, 0.8f, 1.0f);
}

// The twelve triangles of a box's six faces (corner i: x from bit 2, y from bit 1, z from bit 0).
constexpr int kBoxFaces[12][3] = {
    {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
    {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5},
};

// A renderer with mesh triangles is drawn from them, visible from both sides. Others are drawn as
// the box of their local bounds, with back faces dropped because the box is closed.
void DrawRenderer(Pass& pass, const Renderer& r) {
  const Matrix4x4 m = r.transform()->localToWorldMatrix();
  const Vector4 colour = MaterialColour(r);
  if (const auto* mesh = dynamic_cast<const MeshRenderer*>(&r); mesh != nullptr && !mesh->meshTriangles().empty()) {
    const auto& v = mesh->meshVertices();
    const auto& t = mesh->meshTriangles();
    std::vector<Vector3> world(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) world[i] = math::MultiplyPoint(m, v[i]);
    // A trailing group of fewer than three indices is ignored.
    for (std::size_t i = 0; i + 2 < t.size(); i += 3)
      pass.Triangle(world[static_cast<std::size_t>(t[i])], world[static_cast<std::size_t>(t[i + 1])],
                    world[static_cast<std::size_t>(t[i + 2])], colour, false);
    return;
  }
  const RendererBounds& b = r.localBounds;
  if (b.extents == Vector3(0.0f)) return;
  Vector3 corner[8];
  // The bits of i choose the signs: i = 5 has bits 2 and 0 set, which gives +x, -y, +z. kBoxFaces
  // relies on this numbering.
  for (int i = 0; i < 8; ++i) {
    const Vector3 local = b.center + Vector3((i & 4) ? b.extents.x : -b.extents.x, (i & 2) ? b.extents.y : -b.extents.y,
                                             (i & 1) ? b.extents.z : -b.extents.z);
    corner[i] = math::MultiplyPoint(m, local);
  }
  const Vector3 centre = math::MultiplyPoint(m, b.center);
  for (const auto& f : kBoxFaces) {
    const Vector3& a = corner[f[0]];
    const Vector3& p = corner[f[1]];
    const Vector3& q = corner[f[2]];
    // Wound so that the normal points out of the box, whatever the transform's handedness.
    if (math::Dot(math::Cross(p - a, q - a), (a + p + q) / 3.0f - centre) < 0.0f)
      pass.Triangle(a, q, p, colour, true);
    else
      pass.Triangle(a, p, q, colour, true);
  }
}

}  // namespace

bool Graphics::drawEveryFrame() { return G().drawEveryFrame; }
void Graphics::set_drawEveryFrame(bool on) { G().drawEveryFrame = on; }
int Graphics::framesDrawn() { return G().framesDrawn; }
FrameBuffer& Graphics::Target() { return G().frame; }

void Graphics::DrawFrame() {
  GraphicsState& g = G();
  if (g.drawing) return;  // a drawer asking for the frame gets it as it stands
  g.drawing = true;
  const int w = RenderPipeline::frameWidth();
  const int h = RenderPipeline::frameHeight();
  // Recorded even when the size is refused below, so CurrentFrame sees the attempt as current and
  // does not repeat it, and its error line, on each call within the frame.
  g.drawnWidth = w;
  g.drawnHeight = h;
  if (w > Texture2D::kMaxSide || h > Texture2D::kMaxSide || static_cast<std::int64_t>(w) * h > Texture2D::kMaxPixels) {
    Debug::LogError("Graphics: the screen's " + std::to_string(w) + " x " + std::to_string(h) +
                    " is larger than a frame may be (16384 a side, 64 Mi pixels): nothing drawn");
    // Leaves an empty buffer rather than an outdated picture. framesDrawn is not raised on this
    // path.
    g.frame.Resize(0, 0);
    g.drawing = false;
    g.drawn = true;
    g.drawnFrame = Time::frameCount();
    return;
  }
  g.frame.Resize(w, h);
  Camera* cam = Camera::main();
  // Without a main camera the frame is opaque black, and canvas drawers still run over it.
  g.frame.Clear(cam != nullptr ? ToColor32(Vector4(Vector3(cam->backgroundColor), 1.0f)) : Color32{0, 0, 0, 255});
  if (cam != nullptr && cam->gameObject() != nullptr) {
    Pass pass(*cam, g.frame);
    for (Renderer* r : Renderer::allEnabled()) {
      if (r->IsDestroyed() || r->gameObject() == nullptr || !r->isActiveAndEnabled()) continue;
      if (dynamic_cast<TrailRenderer*>(r) != nullptr) continue;
      const auto* mesh = dynamic_cast<const MeshRenderer*>(r);
      const bool hasMesh = mesh != nullptr && !mesh->meshTriangles().empty();
      // Only box-drawn renderers are tested against the view by their bounds. Meshes go straight
      // to Pass, where clipping and the screen-range test discard what lies outside.
      if (!hasMesh && !cam->IsVisible(r->bounds())) continue;
      DrawRenderer(pass, *r);
    }
  }
  // Runs after the world so that what is drawn here lies on top. The drawing flag is still set, so
  // a drawer calling CurrentFrame gets the unfinished buffer instead of starting a nested drawing.
  detail::RunCanvasDrawers();
  g.drawing = false;
  g.drawn = true;
  g.drawnFrame = Time::frameCount();
  ++g.framesDrawn;
}

const FrameBuffer& Graphics::CurrentFrame() {
  GraphicsState& g = G();
  if (g.drawing) return g.frame;
  // Redraws if nothing was drawn yet, the engine moved to another frame, or the screen size
  // changed; otherwise repeated calls within a frame share one drawing.
  if (!g.drawn || g.drawnFrame != Time::frameCount() || g.drawnWidth != RenderPipeline::frameWidth() ||
      g.drawnHeight != RenderPipeline::frameHeight())
    DrawFrame();
  return g.frame;
}

void Graphics::RenderStage() {
  if (G().drawEveryFrame) DrawFrame();
}

// The buffer keeps its memory and pixels, but with drawn cleared the next CurrentFrame call draws
// afresh, whatever size was recorded before.
void Graphics::Reset() {
  GraphicsState& g = G();
  g.drawEveryFrame = false;
  g.drawn = false;
  g.drawing = false;
  g.drawnFrame = -1;
  g.framesDrawn = 0;
}

}  // namespace engine
