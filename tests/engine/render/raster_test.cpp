/*
 * Renders small scenes into an in-memory frame and checks single pixels of it, either in the frame
 * buffer, in regions captured from it or in PNG files read back. The fixture sets up a small
 * screen and a main camera with a black background; tests then add coloured boxes or meshes and
 * step the frame driver or ask for the current frame. Asking again for a frame that is already
 * drawn does not redraw it, so tests that change the scene after a read draw again themselves. The
 * canvas fixture adds 2D drawers on top, whose coordinates start at the top left, while frame
 * pixels and regions start at the bottom left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/node_format.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/material.h"
#include "engine/render/png.h"
#include "engine/render/raster.h"
#include "engine/render/renderer.h"
#include "engine/render/screen_capture.h"
#include "tests/support/engine_world.h"
#include "tests/support/temp_folder.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Several tests carry numbers that follow from this size, such as the 64 x 48 in an expected error
// text, so a change here has to reach them too. At the default 60 degree field of view a point at
// depth z lands about 41.6 * x / z pixels from the centre, since 24 / tan(30°) = 41.6.
constexpr int kW = 64;
constexpr int kH = 48;
const Vector4 kRed(1.0f, 0.0f, 0.0f, 1.0f);
const Vector4 kBlue(0.0f, 0.0f, 1.0f, 1.0f);
// Has to match the backgroundColor that SetUp gives the camera, because pixels nothing was drawn
// on are compared with it exactly.
const Color32 kBackground{0, 0, 0, 255};

class RasterTest : public testsupport::EngineTest {
protected:
  // The MainCamera tag is what lets Camera::main find this camera. One test calls SetUp again
  // after a reset, so camera_ must be assigned here and not carried over from the world before.
  void SetUp() override {
    EngineTest::SetUp();
    folder_ = testsupport::MakeTestFolder("raster");
    Screen::SetResolution(kW, kH);
    GameObject* go = GameObject::Create("Main Camera");
    go->set_tag("MainCamera");
    camera_ = go->AddComponent<Camera>();
    camera_->backgroundColor = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
  }
  // The error_code overload of remove_all keeps a failed removal from throwing out of the
  // tear-down.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    EngineTest::TearDown();
  }

  // Makes a box without any mesh: the renderer's local bounds are what gets drawn. Extents are
  // half sizes, so 0.5 gives a cube one unit wide. The box gets a material of its own, and the
  // returned renderer lets a test move, disable or destroy it.
  static MeshRenderer* Box(const char* name, const Vector3& at, const Vector3& extents, const Vector4& colour) {
    GameObject* go = GameObject::Create(name);
    go->transform()->set_position(at);
    auto* r = go->AddComponent<MeshRenderer>();
    r->localBounds.extents = extents;
    auto m = std::make_shared<Material>(std::string(name) + " material");
    m->SetColor("_Color", colour);
    r->set_sharedMaterial(m);
    return r;
  }

  // The whole frame written as PNG and read back.
  std::shared_ptr<Texture2D> Screenshot() {
    // gtest's ASSERT macros need a function that returns void, so a failed save is reported with
    // EXPECT and comes back as null. Callers have to check the pointer before they read pixels.
    const fs::path path = ScreenCapture::SaveRegion(0, 0, kW, kH, folder_);
    EXPECT_FALSE(path.empty());
    return path.empty() ? nullptr : png::ReadFile(path);
  }

  // The main channel may be anything above 100, so the tests do not depend on how bright a face is
  // drawn. The other two must be exactly zero, which rules out any mixing with another colour.
  static bool Reddish(Color32 c) { return c.r > 100 && c.g == 0 && c.b == 0; }
  static bool Bluish(Color32 c) { return c.b > 100 && c.r == 0 && c.g == 0; }

  Camera* camera_ = nullptr;
  fs::path folder_;
};

TEST_F(RasterTest, BoxInFrontOfTheCameraCoversItsProjectedPixels) {
  Box("Crate", Vector3(1.0f, 0.5f, 6.0f), Vector3(0.5f), kRed);
  auto shot = Screenshot();
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width(), kW);
  ASSERT_EQ(shot->height(), kH);
  EXPECT_EQ(shot->format(), TextureFormat::RGB24);

  // The front face spans the projections of its corners (z = 5.5); pixels a little inside are
  // the box, pixels a little outside the background.
  const Vector3 lo = camera_->WorldToScreenPoint(Vector3(0.5f, 0.0f, 5.5f));
  // The corners land near (35.8, 24) and (43.3, 31.6), and the centre of the box near (38.9,
  // 27.5).
  const Vector3 hi = camera_->WorldToScreenPoint(Vector3(1.5f, 1.0f, 5.5f));
  const Vector3 mid = camera_->WorldToScreenPoint(Vector3(1.0f, 0.5f, 6.0f));
  struct Probe {
    float x, y;
    bool box;
  };
  // Probes sit one pixel inside or two pixels outside the edges, because an edge falls somewhere
  // within a pixel and the pixel it cuts could go either way.
  for (const Probe& p : {Probe{mid.x, mid.y, true}, Probe{lo.x + 1, lo.y + 1, true}, Probe{hi.x - 1, hi.y - 1, true},
                         Probe{lo.x - 2, mid.y, false}, Probe{hi.x + 2, mid.y, false}, Probe{mid.x, hi.y + 2, false},
                         Probe{mid.x, lo.y - 2, false}, Probe{2, 2, false}}) {
    const Color32 c = shot->GetPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    if (p.box)
      EXPECT_TRUE(Reddish(c)) << p.x << ", " << p.y << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
    else
      EXPECT_EQ(c, kBackground) << p.x << ", " << p.y;
  }
  // The box sits right of and above the centre, as the world puts it.
  EXPECT_GT(mid.x, kW / 2.0f);
  EXPECT_GT(mid.y, kH / 2.0f);
}

// Scans the whole inside of the front face, since a gap along the diagonal shared by its two
// triangles could slip between a few single probes.
TEST_F(RasterTest, NoPixelOfAFaceFallsBetweenItsTwoTriangles) {
  struct Case {
    Vector3 at;
    float half;
  };
  for (const Case& c : {Case{Vector3(0, 0, 5), 1.0f}, Case{Vector3(1, 0.5f, 6), 0.5f}, Case{Vector3(-0.3f, 0.2f, 3), 0.7f}}) {
    auto* box = Box("Crate", c.at, Vector3(c.half), kRed);
    // No step separates the cases, so CurrentFrame alone would hand back the picture of the
    // previous box.
    Graphics::DrawFrame();
    const FrameBuffer& frame = Graphics::CurrentFrame();
    const Vector3 lo = camera_->WorldToScreenPoint(c.at - Vector3(c.half));
    // The front face lies at z - half, so both corners use that depth. In the first case it is z =
    // 4 and the corners land near 21.6 and 42.4, so columns 22 to 41 are checked.
    const Vector3 hi = camera_->WorldToScreenPoint(c.at + Vector3(c.half, c.half, -c.half));
    for (int y = static_cast<int>(lo.y) + 1; y < static_cast<int>(hi.y); ++y)
      for (int x = static_cast<int>(lo.x) + 1; x < static_cast<int>(hi.x); ++x)
        ASSERT_TRUE(Reddish(frame.GetPixel(x, y))) << c.at.x << ": " << x << ", " << y;
    // A box left behind would be red as well and could cover up a gap in the next one.
    DestroyImmediate(box->gameObject());
  }
}

TEST_F(RasterTest, NearerBoxHidesTheFartherWhateverTheDrawingOrder) {
  struct Case {
    const char* name;
    float redZ, blueZ;
  };
  for (const Case& c : {Case{"red nearer, drawn first", 4.0f, 8.0f}, Case{"red nearer, drawn last", 4.0f, 8.0f},
                        Case{"blue nearer", 8.0f, 4.0f}}) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so the world is reset and the fixture set up again by hand;
    // camera_ then points to the new camera.
    testsupport::ResetEngine();
    SetUp();
    // The case name chooses the order: with "last" in it blue is created first, otherwise red is.
    if (std::string(c.name).find("last") != std::string::npos) {
      Box("Blue", Vector3(0, 0, c.blueZ), Vector3(2.0f), kBlue);
      Box("Red", Vector3(0, 0, c.redZ), Vector3(0.5f), kRed);
    } else {
      Box("Red", Vector3(0, 0, c.redZ), Vector3(0.5f), kRed);
      Box("Blue", Vector3(0, 0, c.blueZ), Vector3(2.0f), kBlue);
    }
    FrameDriver::Step(0.02f);
    const FrameBuffer& frame = Graphics::CurrentFrame();
    const Color32 centre = frame.GetPixel(kW / 2, kH / 2);
    EXPECT_TRUE(c.redZ < c.blueZ ? Reddish(centre) : Bluish(centre));
    if (c.redZ < c.blueZ) {
      // The larger far box still shows round the small near one.
      const Vector3 edge = camera_->WorldToScreenPoint(Vector3(1.5f, 0.0f, c.blueZ - 2.0f));
      // The blue front face is at z = 6, which puts x = 1.5 near column 42. The red face at z =
      // 3.5 ends near column 38 and the blue one near column 46, so this pixel is blue alone.
      EXPECT_TRUE(Bluish(frame.GetPixel(static_cast<int>(edge.x), kH / 2)));
    }
  }
}

// Five boxes fail to show for five reasons: behind the camera, past the far plane, without size,
// on an inactive object, and with a disabled renderer.
TEST_F(RasterTest, WhatTheCameraDoesNotSeeIsNotDrawn) {
  Box("Behind", Vector3(0, 0, -5), Vector3(1.0f), kRed);
  Box("Beyond far", Vector3(0, 0, 2000), Vector3(10.0f), kRed);
  Box("Flat", Vector3(0, 0, 5), Vector3(0.0f), kRed);
  auto* hidden = Box("Inactive", Vector3(0, 0, 5), Vector3(1.0f), kRed);
  hidden->gameObject()->SetActive(false);
  auto* off = Box("Disabled", Vector3(0, 0, 5), Vector3(1.0f), kRed);
  off->set_enabled(false);
  const FrameBuffer& frame = Graphics::CurrentFrame();
  // The inactive and the disabled box would cover about 20 pixels across, so a step of three
  // cannot miss them.
  for (int y = 0; y < kH; y += 3)
    for (int x = 0; x < kW; x += 3) ASSERT_EQ(frame.GetPixel(x, y), kBackground) << x << ", " << y;
}

TEST_F(RasterTest, BoxCrossingTheNearPlaneIsClippedNotLost) {
  // The camera stands inside the far end of a long box: the part in front still shows.
  Box("Corridor floor", Vector3(0, -1.0f, 5.0f), Vector3(2.0f, 0.2f, 6.0f), kRed);
  const FrameBuffer& frame = Graphics::CurrentFrame();
  // The box reaches from z = -1 to 11, so some of its corners are behind the camera. Row 2 looks
  // down at a slope of about 0.52 and meets the top face, at y = -0.8, near z = 1.5; a renderer
  // that dropped faces with a corner behind the camera would leave it black.
  EXPECT_TRUE(Reddish(frame.GetPixel(kW / 2, 2)));
  EXPECT_EQ(frame.GetPixel(kW / 2, kH - 3), kBackground);
}

TEST_F(RasterTest, MeshTrianglesAreDrawnInTheMaterialColour) {
  GameObject* go = GameObject::Create("Sail");
  go->transform()->set_position(Vector3(0, 0, 5));
  auto* r = go->AddComponent<MeshRenderer>();
  // One triangle, wound away from the camera: meshes draw both sides.
  ASSERT_TRUE(r->SetMesh({Vector3(-1, -1, 0), Vector3(1, -1, 0), Vector3(0, 1, 0)}, {0, 1, 2}));
  auto m = std::make_shared<Material>("Sail material");
  // The colour is set as _BaseColor here, while Box uses _Color; both names have to reach the
  // drawn pixels.
  m->SetColor("_BaseColor", kBlue);
  r->set_sharedMaterial(m);
  const FrameBuffer& frame = Graphics::CurrentFrame();
  EXPECT_TRUE(Bluish(frame.GetPixel(kW / 2, kH / 2)));
  EXPECT_EQ(frame.GetPixel(2, kH - 3), kBackground);

  LogCapture log;
  // Two indices do not make a triangle, and index 1 is past the single vertex. Either call returns
  // false and logs one error, and the three indices set earlier stay in place.
  EXPECT_FALSE(r->SetMesh({Vector3(0)}, {0, 0}));
  EXPECT_FALSE(r->SetMesh({Vector3(0)}, {0, 0, 1}));
  EXPECT_EQ(log.Count(LogType::Error), 2u);
  EXPECT_EQ(r->meshTriangles().size(), 3u);
}

TEST_F(RasterTest, MeshAndBackgroundComeFromTheNodeFormatAndSurviveACopy) {
  const nlohmann::json node = nlohmann::json::parse(R"({"name": "Hall", "children": [
      {"name": "Cam", "tag": "MainCamera", "components": [{"type": "Camera", "fields": {"backgroundColor": [0, 1, 0, 1]}}]},
      {"name": "Sail", "position": [0, 0, 5], "components": [{"type": "MeshRenderer", "fields": {
          "mesh": {"vertices": [-1, -1, 0, 1, -1, 0, 0, 1, 0], "triangles": [0, 1, 2]}}}]},
      {"name": "Bad", "components": [{"type": "MeshRenderer", "fields": {
          "mesh": {"vertices": [0, 0, 0], "triangles": [0, 0, 3]}}}]}]})");
  LogCapture log;
  // The mesh of "Bad" uses index 3 with one vertex. That costs a warning and leaves its renderer
  // without triangles, but the tree is still returned.
  auto tree = ReadNodeTree(node);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "Field 'mesh' of 'MeshRenderer'"));
  // Camera::main takes the first enabled tagged camera, and the fixture's was made earlier, so it
  // would win if it stayed active.
  camera_->gameObject()->SetActive(false);  // the tree's camera is the main one now
  GameObject* hall = Instantiate(tree.get());
  const FrameBuffer& frame = Graphics::CurrentFrame();
  EXPECT_EQ(frame.GetPixel(1, 1), (Color32{0, 255, 0, 255}));
  const Color32 sail = frame.GetPixel(kW / 2, kH / 2);
  EXPECT_TRUE(sail.r > 100 && sail.r == sail.g && sail.g == sail.b) << int(sail.r);  // grey without a material
  EXPECT_EQ(hall->transform()->Find("Bad")->gameObject()->GetComponent<MeshRenderer>()->meshTriangles().size(), 0u);
}

TEST_F(RasterTest, RegionReadsTheFramePixelsFromTheBottomLeft) {
  Box("Crate", Vector3(0, 0, 5), Vector3(1.0f), kRed);
  const FrameBuffer& frame = Graphics::CurrentFrame();
  auto region = ScreenCapture::ReadRegion(10, 5, 40, 30);
  ASSERT_TRUE(region);
  EXPECT_EQ(region->mipmapCount(), 1);
  for (int y = 0; y < 30; y += 4)
    for (int x = 0; x < 40; x += 4) {
      // Region pixel (0, 0) is frame pixel (10, 5), so (4, 8) is compared with (14, 13).
      const Color32 f = frame.GetPixel(10 + x, 5 + y);
      ASSERT_EQ(region->GetPixel(x, y), (Color32{f.r, f.g, f.b, 255})) << x << ", " << y;
    }
}

TEST_F(RasterTest, RegionOutsideTheFrameIsRefused) {
  struct Case {
    int x, y, w, h;
  };
  // In the last two cases x + w is greater than the largest int, as in 1 + 2147483647, so a check
  // that adds them as ints would overflow and could accept them. The case at kW - 5 starts inside
  // but would end at 69 of 64 columns.
  for (const Case& c : {Case{-1, 0, 10, 10}, Case{0, -5, 10, 10}, Case{0, 0, 0, 10}, Case{0, 0, 10, 0}, Case{0, 0, -4, 10},
                        Case{0, 0, kW + 1, 10}, Case{0, 0, 10, kH + 1}, Case{kW - 5, 0, 10, 10}, Case{1, 1, 2147483647, 1},
                        Case{2147483647, 0, 1, 1}}) {
    // A new capture for each case keeps the error of an earlier one from satisfying the check.
    LogCapture log;
    EXPECT_FALSE(ScreenCapture::ReadRegion(c.x, c.y, c.w, c.h)) << c.x << " " << c.y << " " << c.w << " " << c.h;
    EXPECT_TRUE(ScreenCapture::SaveRegion(c.x, c.y, c.w, c.h, folder_).empty());
    EXPECT_TRUE(log.HasContaining(LogType::Error, "is not inside the 64 x 48 frame"));
  }
  // All ten SaveRegion calls were refused, and none may leave a file behind.
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_TRUE(ScreenCapture::ReadRegion(0, 0, kW, kH));  // the whole frame is a region
}

TEST_F(RasterTest, CapturesInTheSameSecondKeepTheirOwnFiles) {
  // The fixed clock puts all three saves in the same second, so their names can differ by the
  // suffix alone.
  ScreenCapture::SetClock([] { return std::time_t{1800000000}; });
  const std::string stamp = ScreenCapture::TimeStamp(1800000000);
  ASSERT_EQ(stamp.size(), 19u);  // yyyy-MM-dd-HH-mm-ss
  // A colon or a slash in the stamp would break the file name on some systems.
  EXPECT_EQ(stamp.find_first_of(": /"), std::string::npos);

  const fs::path shots = folder_ / "DCIM" / "Camera";  // made when missing
  Box("Crate", Vector3(0, 0, 5), Vector3(1.0f), kRed);
  const fs::path first = ScreenCapture::SaveRegion(0, 0, kW, kH, shots);
  Box("Crate 2", Vector3(-2, 0, 5), Vector3(1.0f), kBlue);
  // The first save already drew this frame. Without a new draw the second file would show the
  // scene as it was before "Crate 2".
  Graphics::DrawFrame();
  const fs::path second = ScreenCapture::SaveRegion(0, 0, kW, kH, shots);
  const fs::path third = ScreenCapture::SaveRegion(0, 0, 8, 8, shots);
  EXPECT_EQ(first.filename(), stamp + ".png");
  EXPECT_EQ(second.filename(), stamp + "-2.png");
  EXPECT_EQ(third.filename(), stamp + "-3.png");
  // The first file still holds the first picture.
  auto a = png::ReadFile(first);
  auto b = png::ReadFile(second);
  ASSERT_TRUE(a && b);
  // The front face of "Crate 2" is centred near column 11, while that of "Crate" begins near
  // column 22, so this column is empty in the first picture and blue in the second.
  const Vector3 left = camera_->WorldToScreenPoint(Vector3(-2, 0, 4));
  EXPECT_EQ(a->GetPixel(static_cast<int>(left.x), kH / 2), kBackground);
  EXPECT_TRUE(Bluish(b->GetPixel(static_cast<int>(left.x), kH / 2)));
  EXPECT_EQ(png::ReadFile(third)->width(), 8);
}

TEST_F(RasterTest, EndOfFrameCaptureSeesTheFrameAfterTheMovesOfThatFrame) {
  auto* box = Box("Crate", Vector3(-20, 0, 5), Vector3(1.0f), kRed);  // off screen at first
  fs::path written;
  std::shared_ptr<Texture2D> image;
  // The callback runs within the next Step and writes to locals by reference, so that Step has to
  // come before they go out of scope.
  ScreenCapture::SaveRegionAtEndOfFrame(0, 0, kW, kH, folder_, [&](const fs::path& p, const std::shared_ptr<Texture2D>& t) {
    written = p;
    image = t;
  });
  // Moved during the frame's Update, after the request.
  testsupport::Recorder* mover = GameObject::Create("Mover")->AddComponent<testsupport::Recorder>();
  // A capture taken at the time of the request, or before Update, would show an empty screen.
  mover->onUpdate = [box] { box->transform()->set_position(Vector3(0, 0, 5)); };
  FrameDriver::Step(0.02f);
  ASSERT_FALSE(written.empty());
  ASSERT_TRUE(image);
  EXPECT_TRUE(Reddish(image->GetPixel(kW / 2, kH / 2)));
  EXPECT_TRUE(Reddish(png::ReadFile(written)->GetPixel(kW / 2, kH / 2)));

  // A refused region still answers, with no path and no image.
  bool answered = false;
  ScreenCapture::SaveRegionAtEndOfFrame(0, 0, 0, 0, folder_, [&](const fs::path& p, const std::shared_ptr<Texture2D>& t) {
    answered = p.empty() && !t;
  });
  // The capture starts after the request was made, so the one error counted must be logged during
  // Step and not by the call that queued it.
  LogCapture log;
  FrameDriver::Step(0.02f);
  EXPECT_TRUE(answered);
  EXPECT_EQ(log.Count(LogType::Error), 1u);
}

TEST_F(RasterTest, FrameIsDrawnOncePerFrameAndOnlyWhenLookedAt) {
  FrameDriver::Step(0.02f);
  EXPECT_EQ(Graphics::framesDrawn(), 0);  // headless by default: nothing drawn unless read
  // The first read draws the frame and the second reuses it. The next Step makes it stale, so the
  // read after that draws again.
  Graphics::CurrentFrame();
  Graphics::CurrentFrame();
  EXPECT_EQ(Graphics::framesDrawn(), 1);
  FrameDriver::Step(0.02f);
  Graphics::CurrentFrame();
  EXPECT_EQ(Graphics::framesDrawn(), 2);
  Graphics::set_drawEveryFrame(true);
  FrameDriver::Step(0.02f);
  FrameDriver::Step(0.02f);
  EXPECT_EQ(Graphics::framesDrawn(), 4);
  Graphics::CurrentFrame();  // already drawn in the render stage
  EXPECT_EQ(Graphics::framesDrawn(), 4);
  // The screen size follows Screen; a screen too large for memory draws nothing.
  Screen::SetResolution(20, 10);
  // No step follows the new resolution, so the change of size has to cause the redraw by itself.
  EXPECT_EQ(Graphics::CurrentFrame().width(), 20);
  EXPECT_EQ(Graphics::CurrentFrame().height(), 10);
  LogCapture log;
  Screen::SetResolution(100000, 100000);
  // The frame comes back as 0 x 0, so a caller must be ready for an empty buffer; no region fits
  // in it, and ReadRegion returns null.
  EXPECT_EQ(Graphics::CurrentFrame().width(), 0);
  EXPECT_FALSE(ScreenCapture::ReadRegion(0, 0, 10, 10));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "is larger than a frame may be"));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "is not inside the 0 x 0 frame"));
}

// Keeps the tokens of the drawers a test registers and removes them before the rest is torn down.
// Drawers may capture locals of the test body by reference, and those are gone by then, so no
// frame may be drawn before the removal.
class CanvasTest : public RasterTest {
protected:
  void TearDown() override {
    for (std::uint64_t t : canvas_) Canvas::RemoveDrawer(t);
    for (std::uint64_t t : overlay_) Overlay::RemoveDrawer(t);
    RasterTest::TearDown();
  }
  std::vector<std::uint64_t> canvas_, overlay_;
};

// Pixels are addressed from the top left here, as the canvas gives them.
Color32 TopLeft(const FrameBuffer& f, int x, int y) { return f.GetPixel(x, f.height() - 1 - y); }

TEST_F(CanvasTest, OverlayLabelPaintsInsideItsRectangleOnly) {
  Box("Crate", Vector3(0, 0, 5), Vector3(3.0f), kBlue);  // the label goes over the scene
  // Seven characters of six pixels need 42, so the text is a little too long for the rectangle,
  // which covers columns 10 to 49 and rows 4 to 19.
  overlay_.push_back(Overlay::AddDrawer([] { Overlay::Label(ScreenRect{10, 4, 40, 16}, "FPS: 60", 8, kRed); }));
  const FrameBuffer& frame = Graphics::CurrentFrame();
  int red = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Color32 c = TopLeft(frame, x, y);
      // The blue box fills the screen behind the label, so a pure red pixel can come from the text
      // alone.
      if (c.r == 255 && c.g == 0 && c.b == 0) {
        ++red;
        ASSERT_TRUE(x >= 10 && x < 50 && y >= 4 && y < 20) << x << ", " << y;
      }
    }
  EXPECT_GT(red, 30);
  // "F": a full column at the left of the first cell.
  for (int y = 4; y < 11; ++y) EXPECT_EQ(TopLeft(frame, 10, y), (Color32{255, 0, 0, 255})) << y;
  // Past the rectangle the text is cut: at size 16 "FPS: 60" is 84 pixels wide.
  EXPECT_EQ(Overlay::TextWidth("FPS: 60", 16), 84);
  // The widest line counts: "abc" gives 3 x 6 = 18.
  EXPECT_EQ(Overlay::TextWidth("ab\nabc", 8), 18);
  // The character takes three bytes in UTF-8, so counting bytes would give 18 instead of 6.
  EXPECT_EQ(Overlay::TextWidth("帧", 8), 6);  // one box for one character
}

TEST_F(CanvasTest, LabelScalesWithFontSizeAndRefusesABadOne) {
  overlay_.push_back(Overlay::AddDrawer([] { Overlay::Label(ScreenRect{0, 0, 64, 48}, "I", 40, Vector4(0, 1, 0, 1)); }));
  const FrameBuffer& frame = Graphics::CurrentFrame();
  // "I" at scale 5: its stem is column 2 of the glyph, five pixels wide, 35 high.
  int rows = 0;
  // Column 12 is the middle of the stem, which covers columns 10 to 14. Seven glyph rows of five
  // pixels make the 35.
  for (int y = 0; y < kH; ++y) rows += TopLeft(frame, 12, y).g == 255;
  EXPECT_EQ(rows, 35);
  LogCapture log;
  Overlay::Label(ScreenRect{0, 0, 10, 10}, "x", 0, kRed);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "font size 0"));
}

TEST_F(CanvasTest, ImagesAndQuadsDrawOverTheSceneAndUnderTheOverlay) {
  // Texture rows count from the bottom, so y = 1 is the upper row, while canvas rectangles count
  // from the top.
  auto tex = Texture2D::Create(2, 2, TextureFormat::RGBA32);
  tex->SetPixel(0, 1, Color32{255, 255, 0, 255});  // top left texel: yellow
  tex->SetPixel(1, 1, Color32{0, 255, 0, 255});
  tex->SetPixel(0, 0, Color32{255, 0, 255, 255});
  tex->SetPixel(1, 0, Color32{0, 0, 0, 0});  // bottom right: transparent
  Box("Crate", Vector3(0, 0, 5), Vector3(1.5f), kBlue);
  canvas_.push_back(Canvas::AddDrawer([&] {
    Canvas::FillRect(ScreenRect{0, 0, 8, 8}, Vector4(1, 1, 1, 1));
    // Half white over black is 127.5, and the probe at (10, 5) expects it rounded up to 128.
    Canvas::FillRect(ScreenRect{8, 0, 8, 8}, Vector4(1, 1, 1, 0.5f));  // half over the background
    // A texel covers 10 x 10 pixels here, the left ones columns 20 to 29 and the right ones 30 to
    // 39; the probes at 25 and 35 look at their middles.
    Canvas::DrawTexture(ScreenRect{20, 10, 20, 20}, *tex);
    Canvas::DrawTexture(ScreenRect{44, 10, 10, 10}, *tex, ScreenRect{1, 0, 1, 1});  // the top right texel
  }));
  // The bar lies on the white square, so red at (2, 3) shows that the overlay is drawn after the
  // canvas.
  overlay_.push_back(Overlay::AddDrawer([] { Overlay::Label(ScreenRect{0, 0, 6, 8}, "|", 8, kRed); }));
  const FrameBuffer& frame = Graphics::CurrentFrame();
  struct Probe {
    int x, y;
    Color32 want;
  };
  for (const Probe& p : {Probe{5, 5, {255, 255, 255, 255}}, Probe{2, 3, {255, 0, 0, 255}}, Probe{10, 5, {128, 128, 128, 255}},
                         Probe{25, 15, {255, 255, 0, 255}}, Probe{35, 15, {0, 255, 0, 255}}, Probe{25, 25, {255, 0, 255, 255}},
                         Probe{48, 15, {0, 255, 0, 255}}})
    EXPECT_EQ(TopLeft(frame, p.x, p.y), p.want) << p.x << ", " << p.y;
  EXPECT_TRUE(Bluish(TopLeft(frame, 35, 25)));  // the scene through the transparent texel
}

TEST_F(CanvasTest, RectanglesFarOutsideOrNotFinitePaintNothingAndDoNotFail) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto tex = Texture2D::Create(2, 2);
  tex->Fill(Color32{255, 255, 255, 255});
  // Values such as 1e30, -3e9 and NaN do not fit an int, and converting such a float is undefined
  // in C++, so the drawing calls must deal with them before they work in pixels.
  for (const ScreenRect& r : {ScreenRect{1e30f, 0, 10, 10}, ScreenRect{-1e30f, -1e30f, 10, 10}, ScreenRect{0, 0, -5, 10},
                              ScreenRect{nan, 0, 10, 10}, ScreenRect{0, 0, inf, 10}, ScreenRect{-3e9f, 0, 1e9f, 10}}) {
    // The calls below paint straight into the target without a drawer, so each case needs a fresh
    // frame to be judged by its own pixels.
    Graphics::DrawFrame();
    Canvas::FillRect(r, kRed);
    Canvas::DrawTexture(r, *tex);
    // Here the odd rectangle is the source. The destination is on screen, yet nothing may be
    // painted.
    Canvas::DrawTexture(ScreenRect{0, 0, 8, 8}, *tex, r);
    Overlay::Label(r, "far away", 16, kRed);
    const FrameBuffer& f = Graphics::Target();
    for (int y = 0; y < kH; y += 2)
      for (int x = 0; x < kW; x += 2) ASSERT_EQ(f.GetPixel(x, y), kBackground) << r.x << " " << r.y << " " << r.width;
  }
  // Text that runs on past the screen is cut at the rectangle.
  Graphics::DrawFrame();
  // The rectangle covers the whole screen, and 2000 letters at the largest int as font size are
  // far wider than an int can hold. No pixel is checked; the call just has to return.
  Overlay::Label(ScreenRect{-2e9f, 0, 4e9f, 1e9f}, std::string(2000, 'W') + "\n\n\n", 2147483647, kRed);
  EXPECT_GT(Overlay::TextWidth("W", 2147483647), 0);
}

TEST_F(CanvasTest, DrawerRemovedStopsDrawingAndAThrowingDrawerIsLogged) {
  int runs = 0;
  const std::uint64_t token = Canvas::AddDrawer([&] { ++runs; });
  // This drawer stays registered and throws in both draws, hence the two exceptions logged. A
  // throw must not stop the frame or the other drawers.
  canvas_.push_back(Canvas::AddDrawer([] { throw std::runtime_error("broken widget"); }));
  LogCapture log;
  Graphics::DrawFrame();
  Canvas::RemoveDrawer(token);
  Graphics::DrawFrame();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(log.Count(LogType::Exception), 2u);

  // A drawer that reads the frame gets it as drawn so far, without drawing it again.
  std::shared_ptr<Texture2D> seen;
  canvas_.push_back(Canvas::AddDrawer([&] {
    Canvas::FillRect(ScreenRect{0, 0, 4, 4}, kRed);
    // Regions count from the bottom, so kH - 4 names the top four rows, which FillRect has just
    // painted. If this read started a draw of its own, the drawer would be entered again and the
    // count below would exceed before + 1.
    seen = ScreenCapture::ReadRegion(0, kH - 4, 4, 4);
  }));
  const int before = Graphics::framesDrawn();
  FrameDriver::Step(0.02f);
  Graphics::CurrentFrame();
  EXPECT_EQ(Graphics::framesDrawn(), before + 1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->GetPixel(0, 0), (Color32{255, 0, 0, 255}));
}

TEST(PngTest, DamagedOrOversizedDataIsRefused) {
  auto tex = Texture2D::Create(3, 2, TextureFormat::RGB24);
  tex->SetPixel(0, 0, Color32{1, 2, 3, 255});
  tex->SetPixel(2, 1, Color32{200, 100, 50, 255});
  std::vector<std::uint8_t> bytes = png::Encode(*tex);
  ASSERT_FALSE(bytes.empty());
  auto back = png::Decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetPixel(0, 0), (Color32{1, 2, 3, 255}));
  EXPECT_EQ(back->GetPixel(2, 1), (Color32{200, 100, 50, 255}));

  LogCapture log;
  // The signature takes 8 bytes and the chunk's length and type another 8, so 20 bytes end right
  // after the width.
  EXPECT_FALSE(png::Decode(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20)));
  std::vector<std::uint8_t> wide = bytes;
  // PNG stores the width with its high byte first, so 3 becomes 0x7F000003, more than two billion.
  wide[16] = 0x7F;  // IHDR width's top byte: far past the side limit
  EXPECT_FALSE(png::Decode(wide));
  EXPECT_FALSE(png::Decode({}));
  EXPECT_FALSE(png::ReadFile("/nonexistent/shot.png"));
  EXPECT_EQ(log.Count(LogType::Error), 4u);
  EXPECT_FALSE(Texture2D::Create(0, 4));
  // Either side alone is within the limit, so it is the size of the whole picture that gets this
  // one refused, with a null result.
  EXPECT_FALSE(Texture2D::Create(Texture2D::kMaxSide, Texture2D::kMaxSide));
}

}  // namespace
}  // namespace engine
