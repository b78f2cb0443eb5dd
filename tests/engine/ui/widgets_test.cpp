/*
 * Drives buttons and text fields through real engine frames: input events are queued, frames are
 * stepped, and the tests then check click counts, field text or drawn pixels. Widget rectangles
 * and test points count y from the top left, while the input queue and the frame's pixels count it
 * from the bottom, so the helpers flip y at those borders. The expected values rest on the 400 by
 * 300 screen that the fixture sets before each test.
 */
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/component_registry.h"
#include "engine/core/input.h"
#include "engine/core/instantiate.h"
#include "engine/render/camera.h"
#include "engine/render/raster.h"
#include "tests/support/engine_world.h"

using engine::Button;
using engine::GameObject;
using engine::InputField;
using engine::Vector4;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class WidgetsTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Screen::SetResolution(400, 300);
  }
  void TearDown() override {
    engine::Screen::Reset();
    EngineTest::TearDown();
  }
  // The counter's address is both the listener's key and what the listener writes through, so the
  // int must outlive any click on the button.
  static Button* MakeButton(const char* name, int* clicks) {
    GameObject* go = GameObject::Create(name);
    auto* b = go->AddComponent<Button>();
    b->rect = Vector4(100, 50, 80, 40);  // from the top left: x 100..180, y 50..90
    b->onClick.Attach(engine::Delegate<>::Keyed(clicks, [clicks] { ++*clicks; }));
    return b;
  }
  // A press and a release at screen points given from the top left, a frame each.
  static void Press(float x, float y, float upX, float upY, bool touch = false) {
    // With a height of 300, a point 60 from the top is queued as y = 240.
    const float h = static_cast<float>(engine::Screen::height());
    if (touch) {
      engine::Input::QueueTouch(0, engine::TouchPhase::Began, x, h - y);
      // The press gets a frame of its own, so the button sees it before the release is queued; the
      // last step delivers the release.
      engine::FrameDriver::Step(kFrame);
      engine::Input::QueueTouch(0, engine::TouchPhase::Ended, upX, h - upY);
    } else {
      engine::Input::QueueMouseButton(0, true, x, h - y);
      engine::FrameDriver::Step(kFrame);
      engine::Input::QueueMouseButton(0, false, upX, h - upY);
    }
    engine::FrameDriver::Step(kFrame);
  }
};

TEST_F(WidgetsTest, AButtonClicksOnAPressAndReleaseInsideItWhileItCan) {
  struct Case {
    const char* what;
    float downX, downY, upX, upY;
    bool touch;
    bool interactable;
    bool active;
    int clicks;
  } cases[] = {
      {"mouse inside", 120, 60, 170, 85, false, true, true, 1},
      {"touch inside", 101, 51, 101, 51, true, true, true, 1},
      {"released outside", 120, 60, 190, 60, false, true, true, 0},
      {"pressed outside", 90, 60, 120, 60, false, true, true, 0},
      {"the far edge is outside", 180, 90, 180, 90, false, true, true, 0},
      {"not interactable", 120, 60, 120, 60, false, false, true, 0},
      {"object inactive", 120, 60, 120, 60, false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's button, which has the same rectangle and would otherwise compete
    // for the press. The resolution is set again afterwards so that each case starts from a known
    // screen.
    testsupport::ResetEngine();
    engine::Screen::SetResolution(400, 300);
    int clicks = 0;
    Button* b = MakeButton("b", &clicks);
    b->interactable = c.interactable;
    b->gameObject()->SetActive(c.active);
    Press(c.downX, c.downY, c.upX, c.upY, c.touch);
    EXPECT_EQ(clicks, c.clicks);
    // Code clicks under the same rule.
    EXPECT_EQ(b->Click(), c.interactable && c.active);
  }
}

TEST_F(WidgetsTest, AListenerMayDestroyButtonsAndStopsNothingElse) {
  int first = 0, second = 0;
  Button* a = MakeButton("a", &first);
  Button* b = MakeButton("b", &second);  // on top of a, same rectangle
  // The listener runs again on the second press, when b is already gone. The handle then yields
  // null and the destroy is skipped, where a raw pointer would dangle.
  auto bObject = engine::Handle<GameObject>::From(b->gameObject());
  a->onClick.Attach(engine::Delegate<>::Keyed(a, [bObject] {
    if (GameObject* go = bObject.get()) engine::DestroyImmediate(go);
  }));
  Press(120, 60, 120, 60);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);  // destroyed before its turn came
  Press(120, 60, 120, 60);
  EXPECT_EQ(first, 2);
}

TEST_F(WidgetsTest, TheFieldKeepsWholeCharactersWithinItsLimit) {
  auto* f = GameObject::Create("f")->AddComponent<InputField>();
  f->set_text("héllo wörld");
  EXPECT_EQ(f->text(), "héllo wörld");
  // The limit counts characters, not bytes: "héllo w" is 7 characters but 8 bytes in UTF-8.
  // Lowering the limit also trims text that is already set.
  f->set_characterLimit(7);
  EXPECT_EQ(f->text(), "héllo w");
  f->set_text("ééééééééé");
  EXPECT_EQ(f->text(), "ééééééé");
  f->set_characterLimit(-3);  // none
  f->set_text("no limit now");
  EXPECT_EQ(f->text(), "no limit now");
}

TEST_F(WidgetsTest, SceneFieldsAreReadAndCopied) {
  GameObject* go = GameObject::Create("line");
  auto* f = go->AddComponent<InputField>();
  const engine::ComponentTypeInfo* info = engine::ComponentRegistry::Find("InputField");
  ASSERT_NE(info, nullptr);
  struct NoReferences : engine::ReferenceReader {
    std::shared_ptr<engine::Object> Read(const engine::Json&) override { return nullptr; }
  } refs;
  // The result is "abc" whichever field is listed first, because setting the limit trims the text
  // and setting the text obeys the limit.
  for (const auto& field : info->fields) {
    if (field.name == "characterLimit") {
      EXPECT_TRUE(field.read(*f, engine::Json(3), refs));
    } else if (field.name == "text") {
      EXPECT_TRUE(field.read(*f, engine::Json("abcdef"), refs));
      // A number is refused for a text field and must leave the earlier text in place, which the
      // check after the loop relies on.
      EXPECT_FALSE(field.read(*f, engine::Json(5), refs));
    }
  }
  EXPECT_EQ(f->text(), "abc");
  GameObject* copy = engine::Instantiate(go);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetComponent<InputField>(), nullptr);
  EXPECT_EQ(copy->GetComponent<InputField>()->text(), "abc");
  EXPECT_EQ(copy->GetComponent<InputField>()->characterLimit(), 3);
}

TEST_F(WidgetsTest, WidgetsAreDrawnWhileActive) {
  int clicks = 0;
  Button* b = MakeButton("b", &clicks);
  // Without a label, the sample at (140, 70), the button's centre, cannot land on a glyph.
  b->label.clear();
  auto* f = GameObject::Create("f")->AddComponent<InputField>();
  f->rect = Vector4(10, 200, 50, 20);
  engine::Graphics::DrawFrame();
  const int h = engine::Screen::height();
  // Converts a row counted from the top: y = 0 becomes row 299. The frame is fetched on each call,
  // so later samples see the latest draw.
  auto at = [&](int x, int y) { return engine::Graphics::CurrentFrame().GetPixel(x, h - 1 - y); };
  const engine::Color32 background = at(5, 5);
  EXPECT_NE(at(140, 70), background);
  EXPECT_EQ(at(30, 210), (engine::Color32{255, 255, 255, 255}));
  b->gameObject()->SetActive(false);
  engine::Graphics::DrawFrame();
  EXPECT_EQ(at(140, 70), background);
}

}  // namespace
