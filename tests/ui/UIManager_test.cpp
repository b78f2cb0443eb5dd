/*
 * Runs UIManager against packages and bundles that are really packed, from panel creation down to
 * the calls scripts make. SetUp files the package under "hall"; CreateUIToPanel("Hall") then
 * builds the panel, whose loaders pull sprites and models out of the bundles as it is created.
 * Later calls return the cached panel, so objects fetched by path in one test belong to the same
 * tree until the panel is released. Expected numbers follow from the sources in ui_fixture.h, so a
 * change to a sprite, gap or animation length there has to be matched here.
 */
#include "ui/UIManager.h"

#include <cmath>

#include "engine/assets/named_node_table.h"
#include "engine/core/log.h"
#include "engine/lua/lua_state.h"
#include "engine/render/camera.h"
#include "engine/skeleton2d/armature.h"
#include "engine/ui/toolkit.h"
#include "host/GameRoot.h"
#include "tests/ui/ui_fixture.h"
#include "ui/UIPackageManager.h"

namespace {

namespace ui = engine::ui;
using engine::GameObject;
using engine::LogCapture;
using engine::LogType;
using engine::Vector3;

class UIManagerTest : public uitest::UITest {
protected:
  void SetUp() override {
    // The base packs the bundles and initialises ABResources, so it has to run before AddPackage
    // looks for hall_fui.ab.
    UITest::SetUp();
    // Same size as the panel's design, so pixels and panel units agree unless a test changes the
    // scale factor.
    engine::Screen::SetResolution(1920, 1080);
    UIPackageManager::GetInstance()->AddPackage("hall");
  }
  static UIManager& M() { return *UIManager::GetInstance(); }
  // The hall panel's object down a '.'-path.
  template <class T = ui::GObject>
  std::shared_ptr<T> Hall(const std::string& path) {
    // Builds the panel on the first call and reuses the cached one afterwards, so two lookups can
    // be compared by pointer. The result is null when the object found is not a T, which is why
    // callers assert on it before use.
    return std::dynamic_pointer_cast<T>(M().CreateUIToPanel("Hall")->GetChildByPath(path));
  }
  static engine::Camera* MainCamera() {
    GameObject* go = GameObject::Create("Main Camera");
    go->set_tag("MainCamera");
    go->transform()->set_position({0, 0, -10});
    return go->AddComponent<engine::Camera>();
  }
};

TEST_F(UIManagerTest, PanelsAreCachedHiddenAndRebuilt) {
  auto first = M().CreateUIToPanel("Hall");
  ASSERT_NE(first, nullptr);
  GameObject* panelObject = GameObject::Find("Hall");
  ASSERT_NE(panelObject, nullptr);
  EXPECT_EQ(panelObject->layer(), 5);
  EXPECT_FLOAT_EQ(first->width(), 1920.0f);  // fitted to the screen
  EXPECT_EQ(M().CreateUIToPanel("Hall"), first);

  // With false the panel is deactivated but stays in panelDict, so the next CreateUIToPanel
  // returns the same object and activates it again.
  M().HidePanel("Hall", false);
  EXPECT_FALSE(panelObject->activeSelf());
  EXPECT_EQ(M().CreateUIToPanel("Hall"), first);
  EXPECT_TRUE(panelObject->activeSelf());

  M().HidePanel("Hall", true);
  // The cache entry goes at once, ahead of the scene object, so a request made in the same frame
  // would already build a new panel.
  EXPECT_EQ(M().panelDict.count("Hall"), 0u);
  testsupport::Frames(1);  // the released panel goes at the end of the frame
  // The raw pointer is compared, not dereferenced, because its object may be gone by now; the
  // lookup by name decides.
  EXPECT_TRUE(panelObject == nullptr || GameObject::Find("Hall") == nullptr);
  auto rebuilt = M().CreateUIToPanel("Hall");
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, first);
  M().HidePanel("Unknown", true);  // not cached: nothing
}

TEST_F(UIManagerTest, WorldToUIRootLocalMapsScreenPixelsToRootPoints) {
  engine::Camera* cam = MainCamera();
  struct Case {
    Vector3 screen;  // pixel the world point projects to (origin bottom left)
    int designWidth;
    // Pixels are divided by the screen-to-design ratio after y is flipped. For the last case the
    // ratio is 1920 / 960 = 2, so x is 480 / 2 = 240 and y is (1080 - 270) / 2 = 405. Its depth of
    // 25 instead of 10 shows that distance from the camera does not move the result.
    float wantX, wantY;
  } cases[] = {
      {{0, 0, 10}, 1920, 0, 1080},      // bottom-left pixel: y is the screen height before the root's conversion
      {{960, 540, 10}, 1920, 960, 540},
      {{1920, 1080, 10}, 1920, 1920, 0},
      {{0, 0, 10}, 960, 0, 540},        // two pixels per root unit
      {{480, 270, 25}, 960, 240, 405},
  };
  for (const Case& c : cases) {
    // The height follows the width at 16:9, so 960 gives 540 and both axes get the same ratio.
    ui::GRoot::inst()->SetContentScaleFactor(c.designWidth, c.designWidth * 1080 / 1920);
    // Starting from a pixel and projecting backwards gives a world point whose screen position is
    // known, so the expected values need no camera arithmetic.
    const Vector3 world = cam->ScreenToWorldPoint(c.screen);
    const UIPoint p = M().WorldToUIRootLocal(world.x, world.y, world.z);
    EXPECT_NEAR(p.x, c.wantX, 0.05f) << c.screen.x << "," << c.screen.y << " design " << c.designWidth;
    EXPECT_NEAR(p.y, c.wantY, 0.05f) << c.screen.x << "," << c.screen.y << " design " << c.designWidth;
    // Global points are screen pixels counted from the top: 405 * 2 = 810 in the last case, which
    // is 1080 - 270.
    const UIPoint g = M().LocalToGlobal(p.x, p.y);
    EXPECT_NEAR(g.y, 1080.0f - c.screen.y, 0.1f);
    const UIPoint back = M().GlobalToLocal(g.x, g.y);
    EXPECT_NEAR(back.x, p.x, 0.05f);
    // For a point already relative to the root these two conversions change nothing, even at two
    // pixels per unit.
    const UIPoint same = M().LocalToRoot(p.x, p.y);
    EXPECT_FLOAT_EQ(same.x, p.x);
    EXPECT_FLOAT_EQ(M().RootToLocal(p.x, p.y).y, p.y);
  }
  EXPECT_EQ(M().ScreenWidth(), 1920);
  EXPECT_EQ(M().ScreenHeight(), 1080);
  // The camera has to be gone before the next call, which runs in the same frame.
  engine::DestroyImmediate(cam->gameObject());
  LogCapture log;
  // Without a camera the call logs an error and returns a zero point instead of throwing.
  const UIPoint none = M().WorldToUIRootLocal(1, 2, 3);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "no main camera"));
}

TEST_F(UIManagerTest, FirstVisibleListItem) {
  struct Case {
    // Picks the gap added to the item width: 1 takes columnGap, 0 takes lineGap, 2 takes neither.
    int layout;
    float width, lineGap, columnGap, scroll;
    // The scroll divided by item width plus gap, with halves rounded away from zero: 165 / (100 +
    // 10) = 1.5 gives 2, while 164 / 110 is about 1.49 and gives 1.
    int want;
  } cases[] = {
      {1, 100, 0, 10, 165, 2},    // 1.5 rounds away from zero
      {1, 100, 0, 10, 164, 1},
      {1, 100, 0, 10, -165, -2},
      {0, 100, 10, 0, 165, 2},    // one column adds the line gap
      {0, 100, 0, 10, 165, 2},    // ... and not the column gap: 1.65
      {2, 100, 10, 10, 150, 2},   // other layouts add no gap
      {1, 0.2f, 0, 0, 0.3f, 2},   // decimal: 0.3 / 0.2 is 1.5 exactly
      {1, 0, 0, 0, 50, 0},        // items of no width: no division by zero
      {1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto list = std::make_shared<ui::GList>("list");
    list->layout = c.layout;
    list->lineGap = c.lineGap;
    list->columnGap = c.columnGap;
    list->scrollX = c.scroll;
    auto item = std::make_shared<ui::GObject>("item");
    item->SetSize(c.width, 10);
    // One child is enough, as its width stands for the items' width. The result is not clamped to
    // the child count: a list with this single item still answers 2 or -2.
    list->AddChild(item);
    EXPECT_EQ(M().GetFirstChildInUIList(list.get()), c.want)
        << "layout " << c.layout << " width " << c.width << " scroll " << c.scroll;
  }
  auto empty = std::make_shared<ui::GList>("empty");
  // No children gives -1, which keeps an empty list apart from one resting at index 0.
  EXPECT_EQ(M().GetFirstChildInUIList(empty.get()), -1);
  LogCapture log;
  // Null gives -1 as well, but also logs an error, which the empty list has no need of.
  EXPECT_EQ(M().GetFirstChildInUIList(nullptr), -1);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "not a list"));
  // The list of a real package.
  auto packaged = Hall("hall.content_list");
  ASSERT_NE(packaged, nullptr);
  // The packaged list has layout 1, a column gap of 10 and a first item 100 wide, so 330 / 110 =
  // 3.
  std::dynamic_pointer_cast<ui::GList>(packaged)->scrollX = 330;
  EXPECT_EQ(M().GetFirstChildInUIList(packaged.get()), 3);
}

TEST_F(UIManagerTest, ImageLoadersTakeSpritesFromBundles) {
  struct Case {
    const char* loader;
    const char* texture;
    // The sources count y from the bottom of the atlas, so the expected top is height - y - sprite
    // height: 32 - 4 - 8 = 20 for icons_b/star and 32 - 0 - 8 = 24 for the badge.
    engine::ui::Rect region;  // origin top left
  } cases[] = {
      {"hall.icon", "tex_a", {0, 16, 16, 16}},
      {"hall.moon", "tex_a", {48, 0, 16, 16}},
      {"hall.full", "tex_a", {0, 0, 64, 32}},
      {"hall.icon_b", "tex_b", {8, 20, 8, 8}},
      {"hall.own", "hall_tex", {0, 24, 8, 8}},  // the package's own resource bundle
  };
  for (const Case& c : cases) {
    auto loader = Hall<ui::GLoader>(c.loader);
    ASSERT_NE(loader, nullptr) << c.loader;
    ASSERT_EQ(loader->status(), ui::GLoader::Status::Loaded) << c.loader;
    // Both bundles hold a sprite called "star", so the atlas name is what tells which bundle the
    // loader read.
    EXPECT_EQ(loader->texture()->root()->name(), c.texture) << c.loader;
    EXPECT_EQ(loader->texture()->region(), c.region) << c.loader;
  }
  // One texture per bundle and sprite: the same sprite shares it, a same-named sprite of another
  // bundle does not.
  EXPECT_EQ(Hall<ui::GLoader>("hall.icon")->texture(), Hall<ui::GLoader>("hall.icon_again")->texture());
  EXPECT_NE(Hall<ui::GLoader>("hall.icon")->texture(), Hall<ui::GLoader>("hall.icon_b")->texture());
  // The key carries the bundle as well as the sprite. With "star" alone, the second bundle's
  // loader would be handed the first one's texture.
  EXPECT_EQ(M()._textureDict.count("icons_a/star"), 1u);
  EXPECT_EQ(M()._textureDict.count("icons_b/star"), 1u);
  EXPECT_EQ(M()._textureDict.count("star"), 0u);

  // The bundle icons_a exists but has no sprite "comet", so this failure comes from the sprite
  // lookup, not from the address.
  auto missing = Hall<ui::GLoader>("hall.missing");
  EXPECT_EQ(missing->status(), ui::GLoader::Status::Failed);
  EXPECT_EQ(missing->texture(), nullptr);

  LogCapture log;
  // A step to the parent folder, an absolute path, and an address with no sprite part.
  for (const char* bad : {"../icons_a/star", "/icons_a/star", "icons_a"}) {
    // The loader had failed before this loop too, so it is the log that shows the first two
    // addresses being refused rather than looked up.
    missing->set_url(bad);
    EXPECT_EQ(missing->status(), ui::GLoader::Status::Failed) << bad;
  }
  EXPECT_TRUE(log.HasContaining(LogType::Error, "LoaderFromAB: refused loader address \"../icons_a/star\""));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "LoaderFromAB: refused loader address \"/icons_a/star\""));
  // A refused address must not leave an entry in the bundle cache.
  EXPECT_EQ(ABResources::GetInstance()->FindBundle("../icons_a.ab"), nullptr);
}

TEST_F(UIManagerTest, ThreeDLoadersWrapOneModelInstance) {
  // The loader sits inside the list's item, so this also covers an address resolved deep in the
  // tree. "models/Boat" means the key "Boat" in the node table of the bundle models.
  auto map = Hall<ui::GLoader3D>("hall.content_list.hall_map.map");
  ASSERT_NE(map, nullptr);
  GameObject* boat = map->wrapper()->wrapTarget();
  ASSERT_NE(boat, nullptr);
  EXPECT_EQ(boat->name(), "Boat");
  engine::Transform* t = boat->transform();
  // The source gives the boat no placement of its own; position, half turn and scale are set when
  // the loader wraps it.
  EXPECT_EQ(t->localPosition(), Vector3(0, 0, 1000));
  EXPECT_NEAR(t->localEulerAngles().y, 180.0f, 1e-3f);
  EXPECT_EQ(t->localScale(), Vector3(100, 100, 100));
  EXPECT_TRUE(map->wrapper()->materialsCloned());
  EXPECT_EQ(t->parent(), map->wrapper()->displayObject()->transform());

  // A wrapper that already holds an object takes no new one.
  map->set_url("models/Boat/again");
  EXPECT_EQ(map->wrapper()->wrapTarget(), boat);
  // A count of one shows that no second instance was created and left under the display object
  // beside the first.
  EXPECT_EQ(map->wrapper()->displayObject()->transform()->childCount(), 1);

  // No template: the loader stays empty, without a failure.
  auto empty = ui::UIObjectFactory::NewLoader3D();
  // The bundle is there but its table has no key "Nothing".
  empty->set_url("models/Nothing");
  EXPECT_EQ(empty->wrapper()->wrapTarget(), nullptr);
  LogCapture log;
  // Unlike a missing template, an address that leaves the bundle folder is reported as an error.
  empty->set_url("../models/Boat");
  EXPECT_EQ(empty->wrapper()->wrapTarget(), nullptr);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "LoaderFromAB3D: refused loader address"));
}

TEST_F(UIManagerTest, SkeletalAnimationsOfALayoutsLoader) {
  // Built straight from the package and put under the root, without panelDict, so the Dragon calls
  // are shown to work on a layout that is no cached panel.
  auto hall = ui::UIPackage::CreateObject("Hall", "Hall");
  ui::GRoot::inst()->AddChild(hall);
  // The layout holds two boats, this one and the one nested in the list; the checks below show
  // that the Dragon calls drive this one.
  auto* boat = std::dynamic_pointer_cast<ui::GLoader3D>(hall->GetChild("dragon"))->wrapper()->wrapTarget();
  ASSERT_NE(boat, nullptr);
  engine::ArmatureAnimation& anim = boat->GetComponent<engine::ArmatureComponent>()->animation();

  M().DragonPlay("Hall", "sail", 2.0f, 1);
  EXPECT_EQ(anim.lastAnimationName(), "sail");
  // "sail" is 1 s long, so 0.25 s * 2 = 0.5 s of animation is a progress of 0.5.
  testsupport::Frames(15);  // 0.25 s at twice the speed
  EXPECT_NEAR(anim.progress(), 0.5f, 1e-3f);
  M().DragonPlayToProgress("Hall", "sink", 1.0f, 2, 0.75f);
  EXPECT_EQ(anim.lastAnimationName(), "sink");
  EXPECT_FLOAT_EQ(anim.progress(), 0.75f);
  // Two plays were asked for and the current one is under way, so one is left.
  EXPECT_EQ(anim.loopsLeft(), 1);
  M().DragonStop("Hall", "sink");
  EXPECT_FALSE(anim.isPlaying());

  LogCapture log;
  // An unknown layout is a warning, and the call returns normally.
  M().DragonPlay("NoLayout", "sail", 1.0f, 1);
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "no armature in the layout NoLayout"));
}

TEST_F(UIManagerTest, ModelsInsideUIObjects) {
  GameObject* holder = GameObject::Create("holder");
  GameObject* slot = GameObject::Create("slot");
  slot->transform()->SetParent(holder->transform());
  // A scale other than 1 on the parent makes a kept world scale visible: the model needs a local
  // scale of 1 / 2 = 0.5 to stay at 1.
  slot->transform()->set_localScale({2, 2, 2});
  // The table maps the key passed to CreateModelToUIObject and RemoveModelFromUIObject to the node
  // that holds the model.
  holder->AddComponent<engine::NamedNodeTable>()->Set("slot", engine::Handle<engine::Object>::From(slot));

  GameObject* model = M().CreateModelToUIObject(holder, "models/Boat", "slot");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->transform()->parent(), slot->transform());
  EXPECT_EQ(model->transform()->localPosition(), Vector3(0));
  EXPECT_NEAR(model->transform()->localScale().x, 0.5f, 1e-5f);  // kept the world scale

  LogCapture log;
  EXPECT_EQ(M().CreateModelToUIObject(holder, "models/Nothing", "slot"), nullptr);
  EXPECT_TRUE(log.Has(LogType::Error, "FightMember.CreateModel: game_model:models/Nothing 为空"));
  // An unknown key leaves the hierarchy alone and warns.
  M().RemoveModelFromUIObject(holder, "nokey");
  EXPECT_TRUE(log.Has(LogType::Warning, "FightMember.GetMemberChild nokey 为空"));

  // Everything below the node goes; the node named like its key stays.
  M().RemoveModelFromUIObject(holder, "slot");
  // Removed children go at the end of the frame, so the child count is read after it; the model
  // pointer must not be used from here on.
  testsupport::Frames(1);
  EXPECT_FALSE(slot->IsDestroyed());
  EXPECT_EQ(slot->transform()->childCount(), 0);

  // The 3D setters: rotation and position set, scale multiplies, the tween moves local z.
  GameObject* obj = GameObject::Create("obj");
  obj->transform()->set_localScale({2, 3, 4});
  M().SetFUI3DObjectRotation(obj, 0, 90, 0);
  M().SetFUI3DObjectPosition(obj, 1, 2, 3);
  // Multiplied per axis: 2 * 2, 3 * 2 and 4 * 0.5 give (4, 6, 2).
  M().SetFUI3DObjectScale(obj, 2, 2, 0.5f);
  EXPECT_NEAR(obj->transform()->localEulerAngles().y, 90.0f, 1e-3f);
  EXPECT_EQ(obj->transform()->localScale(), Vector3(4, 6, 2));
  // Runs from the current z of 3 to 9, so the middle is 3 + 6 * 0.5 = 6, reached after 15 of its
  // 30 frames.
  M().TweenToPosition(obj, 9, 0.5f);
  testsupport::Frames(15);  // half way: in-out cubic is at its middle
  EXPECT_NEAR(obj->transform()->localPosition().z, 6.0f, 0.05f);
  // Goes past the end of the tween, which must stop exactly on 9 and leave x and y as they were
  // set.
  testsupport::Frames(20);
  EXPECT_EQ(obj->transform()->localPosition(), Vector3(1, 2, 9));
  M().SetFUI3DObjectPosition(nullptr, 0, 0, 0);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "SetFUI3DObjectPosition: the object is null"));
}

TEST_F(UIManagerTest, ScriptsReachTheManagers) {
  engine::lua::LuaState state;
  // The libraries supply pairs, which the counting loop needs; BindScripts supplies APP and the
  // UIPackageManager table.
  state.OpenLibs();
  GameRoot::BindScripts(state);
  // Results are stored in Lua globals so that the separate DoString calls below can read them;
  // panel is local and ends with this chunk.
  state.DoString(R"(
    APP.UIPackageManager:AddPackage("shop", "")
    local panel = APP.UIManager:CreateUIToPanel("Hall")
    list = panel:GetChildByPath("hall.content_list")
    list.scrollX = 165
    first = APP.UIManager:GetFirstChildInUIList(list)
    p = APP.UIManager:GlobalToLocal(30, 40)
    icon = panel:GetChildByPath("hall.icon")
    textures = 0
    for k, v in pairs(APP.UIManager._textureDict) do textures = textures + 1 end
    dir = UIPackageManager.UI_RES_DIR
    task = APP.UIPackageManager:AddPackageAsync("shop")
  )");
  EXPECT_EQ(state.DoString<int>("return first"), 2);
  EXPECT_FLOAT_EQ(state.DoString<float>("return p.y"), 40.0f);
  EXPECT_EQ(state.DoString<std::string>("return icon.typeName"), "GLoader");
  // icon and icon_again share one key, the failed "comet" adds none, and the badge from the
  // package's own bundle is not kept in this table.
  EXPECT_EQ(state.DoString<int>("return textures"), 4);  // "bundle/sprite" keys of the four bundle sprites
  EXPECT_EQ(state.DoString<std::string>("return dir"), "UI");
  // The script's first line had already added "shop", so the task is complete without a frame
  // having passed.
  EXPECT_TRUE(state.DoString<bool>("return task:IsCompleted() and not task:IsFaulted()"));
  // The script worked on the same singleton that C++ code sees.
  EXPECT_NE(UIPackageManager::GetInstance()->GetPackage("shop"), nullptr);
  state.Dispose();
}

}  // namespace
