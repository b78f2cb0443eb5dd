// The frame-rate overlay and the screenshots, through the UIManager operations and the scripts.

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/lua/lua_state.h"
#include "engine/render/camera.h"
#include "engine/render/canvas.h"
#include "engine/render/png.h"
#include "engine/render/raster.h"
#include "engine/render/screen_capture.h"
#include "engine/render/texture.h"
#include "host/GameRoot.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"
#include "ui/DebugGUI.h"
#include "ui/ScreenShot.h"
#include "ui/UIManager.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::GameObject;
using engine::LogCapture;
using engine::LogType;

// The size is also written out as 320 and 180 in the script's second capture and in the refusal
// message, so those must change with it.
constexpr int kW = 320;
constexpr int kH = 180;

// Sets up the objects the UIManager operations look for, a GameLoader with a Stage Camera under
// it, and splits the two clocks: game time moves with the frames, real time only when a test moves
// now_.
class ScreenTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    engine::Screen::SetResolution(kW, kH);
    folder_ = testsupport::MakeTestFolder("screens");
    // Only folder_ exists at this point; DCIM/Camera appears when a screenshot is saved.
    ScreenShot::folderOverride = folder_ / "DCIM" / "Camera";
    loader_ = GameObject::Create("GameLoader");
    GameObject::Create("Stage Camera")->transform()->SetParent(loader_->transform());
    // The clock captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    engine::Time::SetRealtimeClock([this] { return now_; });
  }
  void TearDown() override {
    engine::Time::SetRealtimeClock(nullptr);
    // Only one test sets this clock, but resetting it here also covers that test stopping early at
    // a failed ASSERT.
    engine::ScreenCapture::SetClock(nullptr);
    ScreenShot::folderOverride.reset();
    WorldTest::TearDown();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Frames of 1/60 s of game time, each `real` seconds of real time.
  void Frames(int n, double real) {
    for (int i = 0; i < n; ++i) {
      // Real time moves first, so the frame already sees the new time.
      now_ += real;
      testsupport::Frames(1);
    }
  }
  std::vector<fs::path> Shots() const {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(*ScreenShot::folderOverride, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path folder_;
  GameObject* loader_ = nullptr;
  double now_ = 0.0;
};

TEST_F(ScreenTest, FrameRateIsMeasuredOverHalfSecondWindowsOnlyWhileShown) {
  UIManager& m = *UIManager::GetInstance();
  m.ShowFps();
  auto* gui = loader_->GetComponent<DebugGUI>();
  ASSERT_NE(gui, nullptr);
  EXPECT_TRUE(gui->m_IsOpen);

  Frames(10, 0.04);  // 25 frames a second of real time: 0.4 s, no window closed yet
  EXPECT_EQ(engine::Application::targetFrameRate(), 60);
  EXPECT_FLOAT_EQ(gui->m_FPS, 0.0f);
  Frames(3, 0.04);   // the 13th frame closes the window at 0.52 s
  // The rate is divided by the time that really passed: 13 / 0.52 = 25, where the nominal half
  // second would give 26.
  EXPECT_NEAR(gui->m_FPS, 13.0f / 0.52f, 1e-3f);
  EXPECT_EQ(gui->m_FrameUpdate, 0);

  m.HideFps();
  // These frames move real time on by 0.3 s. Were the old window still open when the overlay
  // returns, it would close after about 20 shown frames at 20 / 0.5 = 40, and the check for 100
  // below would fail.
  Frames(30, 0.01);  // hidden: nothing counted, the rate stays
  EXPECT_EQ(gui->m_FrameUpdate, 0);
  EXPECT_NEAR(gui->m_FPS, 25.0f, 1e-3f);

  // Shown again: a fresh window of 100 frames a second.
  m.ShowFps();
  Frames(50, 0.01);
  EXPECT_NEAR(gui->m_FPS, 100.0f, 0.5f);
  EXPECT_EQ(loader_->GetComponents<DebugGUI>().size(), 1u);  // ShowFps reused the behaviour
}

TEST_F(ScreenTest, OverlayLabelIsRedAtTheTopRightOfTheMiddleOnlyWhileShown) {
  // Seven significant digits, with no trailing zeros or bare decimal point.
  EXPECT_EQ(DebugGUI::FormatRate(59.880241f), "59.88024");
  EXPECT_EQ(DebugGUI::FormatRate(60.0f), "60");
  UIManager& m = *UIManager::GetInstance();
  m.ShowFps();
  auto* gui = loader_->GetComponent<DebugGUI>();
  gui->m_FPS = 60.0f;
  EXPECT_EQ(gui->Label(), "FPS: 60");

  // Counts pure red pixels in the top 40 rows, as frame rows run from the bottom up: y from 140 to
  // 179. Blended glyph edges do not match, so callers compare against a loose minimum or zero.
  auto redIn = [](const engine::FrameBuffer& f, int x0, int x1) {
    int red = 0;
    for (int y = kH - 40; y < kH; ++y)
      for (int x = x0; x < x1; ++x) {
        const Color32 c = f.GetPixel(x, y);
        if (c.r == 255 && c.g == 0 && c.b == 0) ++red;
      }
    return red;
  };
  // This is the support function, not the fixture's Frames, so now_ stands still during the frame.
  testsupport::Frames(1);
  const engine::FrameBuffer& shown = engine::Graphics::CurrentFrame();
  EXPECT_GT(redIn(shown, kW / 2 + 40, kW), 50);   // the label's glyphs, 40 px high, from x = W/2 + 40
  EXPECT_EQ(redIn(shown, 0, kW / 2 + 40), 0);     // nothing left of its rectangle

  m.HideFps();
  testsupport::Frames(1);
  EXPECT_EQ(redIn(engine::Graphics::CurrentFrame(), 0, kW), 0);
}

TEST_F(ScreenTest, ScreenshotsFromTheScriptsLandInTheCameraFolderAtTheEndOfTheFrame) {
  // A green frame with a blue square in the bottom left corner.
  GameObject* camObject = GameObject::Create("Main Camera");
  camObject->set_tag("MainCamera");
  auto* cam = camObject->AddComponent<engine::Camera>();
  cam->backgroundColor = engine::Vector4(0, 1, 0, 1);
  // Canvas y runs down from the top, so y = 170 with height 10 is the bottom edge, which is rows 0
  // to 9 in the captured image.
  const std::uint64_t square = engine::Canvas::AddDrawer([] {
    engine::Canvas::FillRect({0, kH - 10.0f, 10, 10}, engine::Vector4(0, 0, 1, 1));
  });
  // A fixed time makes both captures want the same file name, which forces the "-2" suffix.
  engine::ScreenCapture::SetClock([] { return std::time_t{1798400000}; });

  engine::lua::LuaState state;
  state.OpenLibs();
  GameRoot::BindScripts(state);
  LogCapture log;
  state.DoString(R"(
    ok1 = APP.UIManager:CameraScreenShot(0, 0, 20, 10)
    ok2 = APP.UIManager:CameraScreenShot(0, 0, 320, 180)
  )");
  // True means only that the capture was accepted; the file comes with the end of the frame.
  EXPECT_TRUE(state.DoString<bool>("return ok1 and ok2"));
  EXPECT_TRUE(Shots().empty());  // not before the end of the frame
  testsupport::Frames(1);
  // The drawer must stay until the frame has been drawn, or the captures would lack the square.
  engine::Canvas::RemoveDrawer(square);

  // Two captures in the same second: two files.
  const std::vector<fs::path> shots = Shots();
  ASSERT_EQ(shots.size(), 2u);
  const std::string stamp = engine::ScreenCapture::TimeStamp(1798400000);
  // The stamp becomes a file name, so it must hold no colon, slash or space.
  EXPECT_EQ(stamp.find_first_of(": /"), std::string::npos);
  // Sorting reverses the order of capture: '-' comes before '.', so the second capture is shots[0]
  // and the first, 20 x 10, is shots[1].
  EXPECT_EQ(shots[0].filename(), stamp + "-2.png");
  EXPECT_EQ(shots[1].filename(), stamp + ".png");
  auto small = engine::png::ReadFile(shots[1]);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width(), 20);
  EXPECT_EQ(small->height(), 10);
  EXPECT_EQ(small->GetPixel(2, 2), (Color32{0, 0, 255, 255}));
  // x = 15 lies right of the 10 pixel square, so the camera's green background shows.
  EXPECT_EQ(small->GetPixel(15, 2), (Color32{0, 255, 0, 255}));
  auto* shot = GameObject::Find("GameLoader/Stage Camera")->GetComponent<ScreenShot>();
  ASSERT_NE(shot, nullptr);
  ASSERT_TRUE(shot->sprites);
  EXPECT_EQ(shot->sprites->width(), 320);  // the last capture
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  state.Dispose();
}

TEST_F(ScreenTest, RegionsOutsideTheScreenAreRefusedWithAClearError) {
  // Covers negative origins, empty and negative sizes, and regions past the right edge, such as
  // 315 + 10 = 325 > 320. In the last case x + w does not fit an int, so a check that adds them as
  // ints could let it through.
  struct Case {
    int x, y, w, h;
  } cases[] = {
      {-1, 0, 10, 10}, {0, -5, 10, 10}, {0, 0, 0, 10}, {0, 0, 10, 0}, {0, 0, -10, 10},
      {0, 0, kW + 1, 10}, {kW - 5, 0, 10, 10}, {0, 0, 2147483647, 2147483647}, {2147483647, 0, 1, 1},
  };
  engine::lua::LuaState state;
  state.OpenLibs();
  GameRoot::BindScripts(state);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.w) + ", " + std::to_string(c.h));
    // A new capture per case, so an earlier refusal cannot satisfy this one's check.
    LogCapture log;
    const std::string call = "return APP.UIManager:CameraScreenShot(" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                             ", " + std::to_string(c.w) + ", " + std::to_string(c.h) + ")";
    EXPECT_FALSE(state.DoString<bool>(call));
    EXPECT_TRUE(log.HasContaining(LogType::Error, "UIManager.CameraScreenShot: region (" + std::to_string(c.x) + ", " +
                                                      std::to_string(c.y) + ", " + std::to_string(c.w) + ", " +
                                                      std::to_string(c.h) + ") is not inside the 320 x 180 screen"));
  }
  // Accepted captures are written only at the end of a frame, so the folder being empty proves
  // nothing until one has run.
  testsupport::Frames(1);
  EXPECT_TRUE(Shots().empty());
  // Without the camera object: refused with its own error.
  engine::DestroyImmediate(loader_);
  LogCapture log;
  // The region itself is valid, so only the missing object can cause the refusal. loader_ now
  // points to a destroyed object and must not be used; TearDown leaves it alone.
  EXPECT_FALSE(UIManager::GetInstance()->CameraScreenShot(0, 0, 10, 10));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "no GameLoader/Stage Camera"));
  state.Dispose();
}

}  // namespace
