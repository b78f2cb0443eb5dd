// The hall: the boat's day and night switch, the sandbox maps and the taps that reach them, on a
// hall template, map templates and a hall screen packed into real bundles.

#include "ui/HallUICtrl.h"

#include <cmath>

#include "battle/FightManager.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/lua/lua_state.h"
#include "engine/physics/colliders.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/ui/toolkit.h"
#include "host/EventManager.h"
#include "host/GameRoot.h"
#include "tests/ui/ui_fixture.h"
#include "ui/UIPackageManager.h"

namespace {

namespace ui = engine::ui;
using engine::GameObject;
using engine::LogCapture;
using engine::LogType;
using engine::Vector3;

// The hall template: the boat on the water (a box collider, an animator with "Walk" and "Idle",
// a renderer whose material has "boat_color") and the parent of the sandbox maps.
constexpr const char* kHallTemplate = R"({"assets": [
  {"name": "boat_mat", "type": "Material", "data": {"colors": {"_Color": [0.9, 0.2, 0.1, 1]}, "floats": {"boat_color": 0.5}}},
  {"name": "UI_Object", "type": "GameObject", "node": {"name": "UI_Object",
    "components": [
      {"type": "NamedNodeTable", "fields": {"entries": [{"key": "UI_Object", "value": {"node": ""}}]}},
      {"type": "HallUICtrl", "fields": {"boat": {"node": "Water/Boat"}, "mapList": {"node": "MapList"}}}],
    "children": [
      {"name": "Water", "position": [9, 0, 5], "children": [
        {"name": "Boat", "position": [-22.26, 0, 0], "components": [
          {"type": "BoxCollider", "fields": {"size": [2, 2, 2]}},
          {"type": "Animator", "fields": {"controllerData": {"layers": [{"name": "Base Layer", "defaultState": "Idle",
            "states": [{"name": "Idle", "loop": true}, {"name": "Walk", "loop": true}]}]}}},
          {"type": "MeshRenderer", "fields": {"materials": [{"asset": "boat_mat"}],
            "bounds": {"center": [0, 0, 0], "extents": [1, 1, 1]}}}]}]},
      {"name": "MapList", "position": [18.73, -7.75, 12]}]}}]})";

constexpr const char* kMaps = R"({"assets": [{"name": "maps", "type": "GameObject", "node": {"name": "maps",
  "components": [{"type": "NamedNodeTable", "fields": {"entries": [
    {"key": "lake1", "value": {"node": "lake1"}}, {"key": "hill1", "value": {"node": "hill1"}}]}}],
  "children": [
    {"name": "lake1", "tag": "Sandbox", "components": [{"type": "BoxCollider", "fields": {"size": [3, 3, 3]}}]},
    {"name": "hill1", "tag": "Sandbox", "components": [{"type": "BoxCollider", "fields": {"size": [3, 3, 3]}}]}]}}]})";

// The hall screen "hall", shown under the UI root: containers that take no taps, the hall's buttons and its 3D loader.
constexpr const char* kHallScreen = R"({"assets": [{"name": "desc", "type": "UIPackage", "data": {"name": "HallScreen",
  "components": [
    {"name": "hall", "width": 1920, "height": 1080, "touchable": false, "children": [
      {"type": "list", "name": "content_list", "layout": 1, "width": 1920, "height": 1080, "touchable": false, "children": [
        {"type": "component", "name": "hall_map", "width": 1920, "height": 1080, "touchable": false, "children": [
          {"type": "loader3d", "name": "map", "x": 0, "y": 100, "width": 1920, "height": 980},
          {"type": "component", "name": "title", "x": 800, "y": 0, "width": 300, "height": 60},
          {"type": "component", "name": "pass_reward_btn", "x": 0, "y": 0, "width": 10, "height": 10},
          {"type": "component", "name": "skill_suit_btn", "x": 20, "y": 0, "width": 10, "height": 10},
          {"type": "component", "name": "start", "x": 40, "y": 0, "width": 10, "height": 10},
          {"type": "component", "name": "back_btn", "x": 60, "y": 0, "width": 10, "height": 10}]}]},
      {"type": "component", "name": "hall_top_navigation_bar", "x": 0, "y": 0, "width": 700, "height": 60},
      {"type": "component", "name": "bag_btn", "x": 1800, "y": 0, "width": 100, "height": 80},
      {"type": "component", "name": "equip_btn", "x": 1700, "y": 0, "width": 80, "height": 80},
      {"type": "component", "name": "map_btn", "x": 1600, "y": 0, "width": 80, "height": 80},
      {"type": "component", "name": "dower_btn", "x": 1500, "y": 0, "width": 80, "height": 80},
      {"type": "component", "name": "setting_btn", "x": 1400, "y": 0, "width": 80, "height": 80}]}]}}]})";

class HallTest : public uitest::UITest {
protected:
  void SetUp() override {
    UITest::SetUp();
    Source("ui_object", kHallTemplate);
    Source("maps", kMaps);
    Source("hallscreen_fui", kHallScreen);
    packer::PackResult r = packer::PackBundles((root_ / "src").string(), (root_ / "packaged").string(), kKey);
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? std::string() : r.errors.front());

    GameObject* rig = GameObject::Create("CameraRoot");
    GameObject* camObject = GameObject::Create("Main Camera");
    camObject->set_tag("MainCamera");
    camObject->transform()->SetParent(rig->transform(), false);
    camObject->AddComponent<engine::Camera>();

    UIPackageManager::GetInstance()->AddPackage("hallscreen");
    screen_ = ui::UIPackage::CreateObject("HallScreen", "hall");
    ASSERT_NE(screen_, nullptr);
    ui::GRoot::inst()->AddChild(screen_);

    state_.OpenLibs();
    GameRoot::BindScripts(state_);
    state_.DoString(R"(
      switches = {}
      chosen = {}
      function on_switch(side) switches[#switches + 1] = side .. "@" .. APP.FightManager:GetMapDayOrNight() end
      function on_out_in(name) chosen[#chosen + 1] = name end
    )");
    EventManager::GetInstance()->AddLuaFunc("callback_ui_boat_switch", state_.GetFunction("on_switch"));
    EventManager::GetInstance()->AddLuaFunc("callback_ui_out_in", state_.GetFunction("on_out_in"));
    HallUICtrl::deviceInputForTests = false;
  }
  void TearDown() override {
    screen_.reset();
    state_.Dispose();
    UITest::TearDown();
  }

  static FightManager& FM() { return *FightManager::GetInstance(); }
  // A hall with the lake and the hill, the camera at its day view.
  HallUICtrl* OpenHall() {
    FM().InitHallUICtrl("maps/lake");
    FM().InitSandbox({"maps/lake", "maps/hill"});
    FM().InitSandboxCamPos();
    return FM().hallUICtrl.get();
  }
  // The screen point (pixels, origin bottom left) that shows the object's centre.
  static Vector3 ScreenOf(GameObject* obj) {
    Vector3 s = engine::Camera::main()->WorldToScreenPoint(obj->transform()->position());
    return Vector3(s.x, s.y, 0.0f);
  }
  int Calls(const char* table) { return state_.DoString<int>(std::string("return #") + table); }
  std::string Item(const char* table, int i) {
    return state_.DoString<std::string>(std::string("return ") + table + "[" + std::to_string(i) + "]");
  }
  static std::string State(GameObject* boat) {
    auto info = boat->GetComponent<engine::Animator>()->GetCurrentAnimatorStateInfo(0);
    return info.IsName("Walk") ? "Walk" : info.IsName("Idle") ? "Idle" : "?";
  }
  bool ButtonsVisible() {
    for (const char* p : {"hall.bag_btn", "hall.hall_top_navigation_bar", "hall.content_list.hall_map.back_btn"})
      if (!ui::GRoot::inst()->GetChildByPath(p)->visible()) return false;
    return true;
  }
  bool ButtonsHidden() {
    for (const std::string& p : HallUICtrl().hideUIList)
      if (ui::GRoot::inst()->GetChildByPath(p)->visible()) return false;
    return true;
  }

  std::shared_ptr<ui::GComponent> screen_;
  engine::lua::LuaState state_;
};

TEST_F(HallTest, InitSandboxPlacesTheMapsAndSkipsMissingTemplates) {
  FM().InitHallUICtrl("");
  EXPECT_EQ(Count("ui_object.ab") + Count("maps.ab"), 0);  // an empty path loads nothing
  FM().InitHallUICtrl("maps/lake");
  EXPECT_EQ(Count("ui_object.ab"), 1);
  EXPECT_EQ(Count("maps.ab"), 1);

  LogCapture log;
  GameObject* mapList = FM().InitSandbox({"maps/lake", "maps/none", "maps/hill", "maps/lake"});
  ASSERT_NE(mapList, nullptr);
  EXPECT_TRUE(log.Has(LogType::Error, "FightManager InitSandbox-light_path_list:obj maps/none1 为空"));
  HallUICtrl* hall = FM().hallUICtrl.get();
  ASSERT_NE(hall, nullptr);
  EXPECT_EQ(hall->gameObject()->name(), "UI_Object");
  EXPECT_EQ(mapList, hall->mapList.get());
  ASSERT_EQ(hall->lightMapList.size(), 2u);  // the repeated lake is placed once
  struct Expect {
    const char* key;
    const char* name;
    float z;
  } expects[] = {{"maps/lake1", "lake1", -2.05f}, {"maps/hill1", "hill1", 10.95f}};
  for (int i = 0; i < 2; ++i) {
    GameObject* map = FM().GetSandbox(i);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map, hall->lightMapDict.at(expects[i].key).get());
    EXPECT_EQ(map->name(), expects[i].name);
    EXPECT_EQ(map->transform()->parent(), mapList->transform());
    EXPECT_NEAR(map->transform()->localPosition().x, -24.73f, 1e-5f);
    EXPECT_NEAR(map->transform()->localPosition().y, 7.75f, 1e-5f);
    EXPECT_NEAR(map->transform()->localPosition().z, expects[i].z, 1e-5f);
  }
  EXPECT_EQ(FM().GetSandbox(2), nullptr);
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "no map at index 2"));

  // The collider switch of one map; an unknown path only warns.
  FM().SetSandboxCanTouch("maps/hill", false);
  EXPECT_FALSE(FM().GetSandbox(1)->GetComponent<engine::BoxCollider>()->enabled());
  FM().SetSandboxCanTouch("maps/sea", false);
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "no map placed for maps/sea"));

  // The camera's day view.
  FM().InitSandboxCamPos();
  engine::Camera* cam = engine::Camera::main();
  EXPECT_EQ(cam->transform()->parent()->localPosition(), hall->camDayTimePos);
  EXPECT_NEAR(cam->transform()->parent()->localEulerAngles().x, 19.99f, 1e-3f);
  EXPECT_FLOAT_EQ(cam->fieldOfView(), 30.0f);
  EXPECT_FLOAT_EQ(cam->nearClipPlane(), 0.01f);

  // Hung under the hall screen's 3D loader 0.1 s later, keeping its world pose.
  const Vector3 boatWorld = hall->boat.get()->transform()->position();
  FM().SetUIObjToUIRoot();
  testsupport::Frames(3);
  EXPECT_EQ(hall->gameObject()->transform()->parent(), nullptr);
  testsupport::Frames(4);
  auto loader = screen_->GetChildByPath("content_list.hall_map.map");
  EXPECT_EQ(hall->gameObject()->transform()->parent(), loader->displayObject()->transform());
  EXPECT_NEAR(engine::math::Distance(hall->boat.get()->transform()->position(), boatWorld), 0.0f, 1e-3f);
}

TEST_F(HallTest, WithoutAHallTheForwardersAnswerNeutrally) {
  FM();  // made before the capture: its own start-up lines are not the hall's
  LogCapture log;
  EXPECT_EQ(FM().GetSandbox(0), nullptr);
  FM().SetSandboxCanTouch(true);
  FM().SetSandboxCanTouch("maps/lake", true);
  FM().InitSandboxCamPos();
  FM().SetMapMain(false);
  FM().SetUIObjToUIRoot();
  EXPECT_EQ(FM().GetMapDayOrNight(), 0);
  EXPECT_EQ(log.Count(LogType::Error), 0u) << testing::PrintToString(log.Messages(LogType::Error));
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "FightManager.GetSandbox: no hall"));
  // The hall bundle is not loaded: InitSandbox loads nothing itself and answers null.
  EXPECT_EQ(FM().InitSandbox({"maps/lake"}), nullptr);
  EXPECT_EQ(FM().hallUICtrl.get(), nullptr);
}

TEST_F(HallTest, BoatSwitchFromTheDaySideFollowsItsTimeLine) {
  HallUICtrl* hall = OpenHall();
  ASSERT_NE(hall, nullptr);
  testsupport::Frames(1);
  GameObject* boat = hall->boat.get();
  engine::Material* material = boat->GetComponent<engine::Renderer>()->material();
  engine::Transform* rig = engine::Camera::main()->transform()->parent();
  EXPECT_FLOAT_EQ(material->GetFloat("boat_color"), 0.5f);

  ASSERT_TRUE(hall->Tap(ScreenOf(boat)));
  EXPECT_TRUE(hall->switchBoat);
  EXPECT_EQ(hall->hit.collider->gameObject(), boat);
  EXPECT_FLOAT_EQ(material->GetFloat("boat_color"), 0.0f);  // jumps at the tap
  const auto sequence = hall->sequence;

  int frame = 0;
  auto runTo = [&](int f) {
    while (frame < f) {
      testsupport::Frames(1);
      ++frame;
    }
  };
  runTo(1);
  EXPECT_TRUE(ButtonsHidden());
  EXPECT_EQ(State(boat), "Idle");
  runTo(15);  // 0.25 s: the rig half way to the boat frame, linear
  EXPECT_NEAR(rig->localPosition().z, (hall->camDayTimePos.z + hall->camDayTimeBoatPos.z) / 2, 0.02f);
  runTo(31);  // 0.517 s
  EXPECT_EQ(State(boat), "Walk");

  // A boat tap during the switch changes nothing.
  EXPECT_TRUE(hall->Tap(ScreenOf(boat)));
  EXPECT_EQ(hall->sequence, sequence);

  runTo(79);  // 1.317 s: half way through the sail (in-out cubic at its middle)
  EXPECT_NEAR(boat->transform()->localPosition().x, (-22.26f + 3.88f) / 2, 0.1f);
  runTo(128);  // 2.133 s: at 3.88 by 2.13, then 1/300 s into the linear sail out to 6.82
  EXPECT_NEAR(boat->transform()->localPosition().x, 3.88f + (6.82f - 3.88f) * (128.0f / 60.0f - 2.13f), 1e-3f);
  EXPECT_NEAR(material->GetFloat("boat_color"), 0.7f, 1e-4f);
  EXPECT_EQ(State(boat), "Idle");
  EXPECT_NEAR(rig->localPosition().x, hall->camNightBoatPos.x, 0.05f);

  runTo(157);  // 2.617 s: not yet at rest, still the day side
  EXPECT_EQ(Calls("switches"), 0);
  EXPECT_EQ(FM().GetMapDayOrNight(), 0);
  EXPECT_TRUE(ButtonsHidden());
  runTo(158);  // 2.633 s: at rest; the side flips and the scripts are told
  ASSERT_EQ(Calls("switches"), 1);
  EXPECT_EQ(Item("switches", 1), "Night@1");
  EXPECT_EQ(hall->myBoat, BoatType::Night);
  EXPECT_TRUE(ButtonsVisible());
  EXPECT_NEAR(engine::math::Distance(rig->localPosition(), hall->camNightPos), 0.0f, 1e-3f);

  runTo(188);  // 3.133 s: out at 6.82 and turned
  EXPECT_NEAR(boat->transform()->localPosition().x, 6.82f, 0.02f);
  EXPECT_NEAR(boat->transform()->localEulerAngles().y, 180.0f, 1e-3f);
  runTo(247);
  EXPECT_TRUE(hall->switchBoat);
  runTo(248);  // 4.133 s: back at its night place
  EXPECT_FALSE(hall->switchBoat);
  EXPECT_NEAR(boat->transform()->localPosition().x, 3.88f, 1e-3f);
  EXPECT_EQ(Calls("switches"), 1);
}

TEST_F(HallTest, TapFiltering) {
  struct Case {
    const char* what;
    bool mapMain;
    bool deviceInput;
    bool viaTouch;        // the tap comes as touch 0 ending, else as the primary button released
    bool buttonOverBoat;  // bag_btn moved over the boat
    bool loaderHidden;    // the 3D loader hidden: the boat is outside the UI
    bool switches;
  } cases[] = {
      {"a tap on the hall's 3D loader", true, false, false, false, false, true},
      {"a tap outside the UI", true, false, false, false, true, true},
      {"taps off", false, false, false, false, false, false},
      {"a button over the boat", true, false, false, true, false, false},
      {"a touch on a device", true, true, true, false, false, true},
      {"a mouse click on a device", true, true, false, false, false, false},
      {"a touch on a desktop", true, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HallUICtrl* hall = OpenHall();
    ASSERT_NE(hall, nullptr);
    testsupport::Frames(1);  // the previous case's hall goes, mid-switch: its buttons come back
    EXPECT_TRUE(ButtonsVisible());
    FM().InitSandboxCamPos();
    hall->mapMain = c.mapMain;
    HallUICtrl::deviceInputForTests = c.deviceInput;
    auto loader = screen_->GetChildByPath("content_list.hall_map.map");
    loader->set_visible(!c.loaderHidden);
    auto bag = screen_->GetChildByPath("bag_btn");
    const Vector3 p = ScreenOf(hall->boat.get());
    bag->SetXY(c.buttonOverBoat ? p.x - 50 : 1800, c.buttonOverBoat ? 1080 - p.y - 40 : 0);
    if (c.viaTouch) {
      engine::Input::QueueTouch(0, engine::TouchPhase::Began, p.x, p.y);
      engine::Input::QueueTouch(0, engine::TouchPhase::Ended, p.x, p.y);
    } else {
      engine::Input::QueueMouseButton(0, true, p.x, p.y);
      engine::Input::QueueMouseButton(0, false, p.x, p.y);
    }
    testsupport::Frames(3);
    EXPECT_EQ(hall->switchBoat, c.switches);
    if (c.switches) {
      EXPECT_NEAR(hall->touchPos.x, p.x, 1e-3f);
    }
    loader->set_visible(true);
  }
}

TEST_F(HallTest, SandboxTapsChooseAMapUntilTheyAreAcceptedAgain) {
  HallUICtrl* hall = OpenHall();
  ASSERT_NE(hall, nullptr);
  testsupport::Frames(1);
  GameObject* boat = hall->boat.get();
  GameObject* lake = FM().GetSandbox(0);
  GameObject* hill = FM().GetSandbox(1);

  EXPECT_TRUE(hall->Tap(ScreenOf(hill)));
  ASSERT_EQ(Calls("chosen"), 1);
  EXPECT_EQ(Item("chosen", 1), "hill1");
  EXPECT_FALSE(hall->switchSandbox);
  EXPECT_FALSE(hall->switchBoat);
  testsupport::Frames(1);
  EXPECT_EQ(State(boat), "Walk");
  testsupport::Frames(60);  // out of the way on the day side
  EXPECT_NEAR(boat->transform()->localPosition().x, -18.0f, 1e-3f);
  EXPECT_EQ(State(boat), "Idle");

  hall->Tap(ScreenOf(lake));  // not accepted now
  EXPECT_EQ(Calls("chosen"), 1);

  FM().SetSandboxCanTouch(true);  // the boat sails back and maps are accepted again
  testsupport::Frames(61);
  EXPECT_NEAR(boat->transform()->localPosition().x, -22.26f, 1e-3f);
  hall->Tap(ScreenOf(lake));
  ASSERT_EQ(Calls("chosen"), 2);
  EXPECT_EQ(Item("chosen", 2), "lake1");

  // Boat taps still work while maps are not accepted.
  testsupport::Frames(61);
  EXPECT_TRUE(hall->Tap(ScreenOf(boat)));
  EXPECT_TRUE(hall->switchBoat);
}

TEST_F(HallTest, ASecondHallReplacesTheFirstForTaps) {
  HallUICtrl* first = OpenHall();
  HallUICtrl* second = OpenHall();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  testsupport::Frames(1);
  EXPECT_EQ(FM().hallUICtrl.get(), second);
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("Sandbox").size(), 2u);  // the first hall's maps are gone

  const Vector3 p = ScreenOf(FM().GetSandbox(0));
  engine::Input::QueueMouseButton(0, true, p.x, p.y);
  engine::Input::QueueMouseButton(0, false, p.x, p.y);
  testsupport::Frames(3);
  EXPECT_EQ(Calls("chosen"), 1);
}

TEST_F(HallTest, ASandboxTapDuringASwitchLeavesTheSwitchOnItsBoat) {
  HallUICtrl* hall = OpenHall();
  ASSERT_NE(hall, nullptr);
  testsupport::Frames(1);
  GameObject* boat = hall->boat.get();
  ASSERT_TRUE(hall->Tap(ScreenOf(boat)));
  testsupport::Frames(20);
  // A map tapped mid-switch replaces the last hit; the switch still turns its boat, and a tap
  // that hits nothing leaves no collider for its end-of-step actions to trip over.
  hall->Tap(ScreenOf(FM().GetSandbox(0)));
  EXPECT_EQ(Calls("chosen"), 1);
  hall->Tap(Vector3(5, 5, 0));
  LogCapture log;
  testsupport::Frames(240);
  EXPECT_FALSE(hall->switchBoat);
  EXPECT_NEAR(boat->transform()->localEulerAngles().y, 180.0f, 1e-3f);
  EXPECT_EQ(FM().GetSandbox(0)->transform()->localEulerAngles(), Vector3(0));
  EXPECT_EQ(log.Count(LogType::Error) + log.Count(LogType::Exception), 0u);
}

}  // namespace
