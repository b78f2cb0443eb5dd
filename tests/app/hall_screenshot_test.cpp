// The player's screenshot of the demo's hall: the PNG read back shows the boat, the three
// sandbox maps and the hall screen's images where the scene puts them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"
#include "engine/render/camera.h"
#include "engine/render/png.h"
#include "engine/render/texture.h"
#include "tests/support/engine_world.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using engine::Color32;
using engine::Vector3;

class HallScreenshotTest : public testsupport::EngineTest {
protected:
  void TearDown() override {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
    EngineTest::TearDown();
  }
  // Runs the player on the demo for `frames` frames with a screenshot at the end of frame `shot`
  // (or the screenshot options `shots`); the PNG files it wrote.
  std::vector<fs::path> Run(int frames, int shot, const std::string& shots = {}) {
    folder_ = testsupport::MakeTestFolder("player_hall");
    const std::string cmd = std::string("\"") + GAME_PLAYER + "\" --data \"" + DEMO_DATA + "\" --persistent \"" +
                            (folder_ / "persistent").string() + "\" --fast --frames " + std::to_string(frames) +
                            (shots.empty() ? " --screenshot " + std::to_string(shot) : shots) + " --screenshots \"" +
                            (folder_ / "shots").string() + "\" > \"" + (folder_ / "log.txt").string() + "\" 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder_ / "shots", ec)) out.push_back(e.path());
    return out;
  }
  std::string Log() const {
    std::ifstream in(folder_ / "log.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
};

// The hall camera's day view (the rig at the hall's day rest pose, field of view 30).
engine::Camera* DayView() {
  engine::GameObject* rig = engine::GameObject::Create("rig");
  rig->transform()->set_localPosition(Vector3(-13.2f, 4.76f, -11.37f));
  rig->transform()->set_localEulerAngles(Vector3(19.99f, 0.0f, 0.0f));
  engine::GameObject* camObject = engine::GameObject::Create("cam");
  camObject->transform()->SetParent(rig->transform(), false);
  auto* cam = camObject->AddComponent<engine::Camera>();
  cam->set_fieldOfView(30.0f);
  cam->SetClipPlanes(0.01f, cam->farClipPlane());
  return cam;
}

TEST_F(HallScreenshotTest, ThePlayersScreenshotShowsTheBoatAndTheMapsWhereTheHallPutsThem) {
  const std::vector<fs::path> shots = Run(31, 30);
  ASSERT_EQ(shots.size(), 1u);
  std::shared_ptr<engine::Texture2D> image = engine::png::ReadFile(shots[0]);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 1920);
  ASSERT_EQ(image->height(), 1080);

  engine::Screen::SetResolution(1920, 1080);
  engine::Camera* cam = DayView();
  auto at = [&](const Vector3& world) {
    const Vector3 s = cam->WorldToScreenPoint(world);
    EXPECT_GT(s.z, 0.0f);
    return image->GetPixel(static_cast<int>(s.x), static_cast<int>(s.y));
  };
  auto dominant = [](Color32 c, int channel) {
    const int v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i)
      if (i != channel && v[channel] < 2 * v[i]) return false;
    return true;
  };
  // The hall template: the boat at its day place (x -22.26 on the water at (9, 0, 5)), the maps
  // at x -24.73, y 7.75 and z -2.05 + 13 n below the map list at (24.73, -13.75, 27.05).
  const Color32 boat = at(Vector3(9.0f - 22.26f, 0.0f, 5.0f));
  EXPECT_TRUE(dominant(boat, 0)) << int(boat.r) << " " << int(boat.g) << " " << int(boat.b);
  const Color32 lake = at(Vector3(0.0f, -6.0f, 25.0f));
  EXPECT_TRUE(dominant(lake, 2)) << int(lake.r) << " " << int(lake.g) << " " << int(lake.b);
  const Color32 hill = at(Vector3(0.0f, -6.0f, 38.0f));
  EXPECT_TRUE(dominant(hill, 1)) << int(hill.r) << " " << int(hill.g) << " " << int(hill.b);
  const Color32 isle = at(Vector3(0.0f, -6.0f, 51.0f));
  EXPECT_TRUE(isle.r > 2 * isle.b && isle.g > 2 * isle.b) << int(isle.r) << " " << int(isle.g) << " " << int(isle.b);

  // The sky between them, and the hall screen's images over the 3D view (rows from the top).
  const Color32 sky{140, 191, 242, 255};
  EXPECT_EQ(image->GetPixel(300, 540), sky);
  EXPECT_EQ(image->GetPixel(350, 1080 - 1 - 30), (Color32{255, 217, 51, 255}));   // the top navigation bar
  EXPECT_EQ(image->GetPixel(1860, 1080 - 1 - 50), (Color32{77, 230, 230, 255}));  // the bag button
  EXPECT_EQ(image->GetPixel(960, 1080 - 1 - 30), (Color32{255, 255, 255, 255}));  // the title
}

// Screenshots at log lines: one each for the two texts that are logged (in the frame after the
// line), none for the one that never is; every one reported by the player as it is written.
TEST_F(HallScreenshotTest, EachScreenshotAtTextIsTakenOnceAfterItsLine) {
  const std::vector<fs::path> shots =
      Run(120, 0, " --screenshot-at \"hall: open with\" --screenshot-at \"hall: boat tapped\" --screenshot-at \"no such line\"");
  ASSERT_EQ(shots.size(), 2u) << Log();
  for (const fs::path& shot : shots) {
    std::shared_ptr<engine::Texture2D> image = engine::png::ReadFile(shot);
    ASSERT_TRUE(image) << shot;
    EXPECT_EQ(image->width(), 1920);
    EXPECT_EQ(image->height(), 1080);
  }
  const std::string log = Log();
  std::size_t reported = 0;
  for (std::size_t at = log.find("game: screenshot "); at != std::string::npos; at = log.find("game: screenshot ", at + 1))
    ++reported;
  EXPECT_EQ(reported, 2u) << log;
  EXPECT_LT(log.find("hall: open with"), log.find("game: screenshot "));
}

}  // namespace
