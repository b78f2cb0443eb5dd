/*
 * Checks the UI toolkit from package description to painted pixels. A JSON description is added as
 * a package, from a folder or from a bundle, and named components are built from it as trees of UI
 * objects mirrored by scene objects. Loaders in the tree fetch sprites from the package's atlas
 * or, through a factory extension, from elsewhere. The tests then follow paths, clicks, coordinate
 * conversions, touch targets, drawn frames and timers. Packages have to be added before objects
 * are created from them, and bundles stay loaded while their packages are in use.
 */
#include "engine/ui/toolkit.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/raster.h"
#include "engine/render/renderer.h"
#include "tests/support/engine_world.h"
#include "tests/support/temp_folder.h"
#include "tools/bundle_packer/packer.h"

namespace ui = engine::ui;
using engine::LogCapture;
using engine::LogType;
using engine::Vector2;

namespace {

// Shared by the tests for the tree, the conversions and the sprites. The package is called HallPkg
// whatever the file is called, and its component Hall holds an instance named hall. The placement
// matters to the conversion test: hall sits at (100, 50) and its icon at (10, 10) inside it. The
// sprite "star" exists only in the atlas of the sprite test, and "gone" in none.
constexpr const char* kHall = R"({"name": "HallPkg", "components": [
  {"name": "Hall", "width": 1920, "height": 1080, "children": [
    {"type": "component", "name": "hall", "x": 100, "y": 50, "width": 800, "height": 600, "children": [
      {"type": "list", "name": "content_list", "layout": 1, "columnGap": 10, "scrollX": 165, "width": 800, "height": 200,
       "children": [{"type": "component", "name": "hall_map", "width": 100, "height": 100, "children": [
         {"type": "loader3d", "name": "map", "url": "ui://HallPkg/none", "width": 100, "height": 100},
         {"name": "title", "width": 50, "height": 20}]}]},
      {"type": "loader", "name": "icon", "url": "ui://HallPkg/star", "x": 10, "y": 10, "width": 64, "height": 64},
      {"type": "loader", "name": "broken", "url": "ui://HallPkg/gone"},
      {"name": "hidden", "visible": false, "width": 10, "height": 10}]}]}]})";

// Gives each test a folder of its own and makes it the place that relative package paths are read
// from.
class ToolkitTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    root_ = testsupport::MakeTestFolder("ui");
    ui::UIConfig::Fixed(ui::UIConfig::assetsFolder, root_.string());
  }
  void TearDown() override {
    // The engine is taken down first, while the folder it was given still exists.
    EngineTest::TearDown();
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // fail a test.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // Adds the ending that AddPackage looks for: AddPackage("pk/Hall") reads pk/Hall_fui.json.
  void Description(const std::string& rel, const std::string& json) { testsupport::WriteFile(root_ / (rel + "_fui.json"), json); }
  std::filesystem::path root_;
};

// Needs no engine, since the parser works on text alone. Each payload breaks one rule and must be
// refused for that very reason. Names holding '.' are refused because the dot separates the names
// in GetChildByPath.
TEST(PackageDescription, RefusesBadInputWithAReason) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"not json", "not JSON"},
      {"[]", "not a JSON object"},
      {R"({"components": []})", "no \"name\""},
      {R"({"name": "P"})", "no \"components\""},
      {R"({"name": "P", "components": [{"name": "A", "children": [{"type": "slider", "name": "s"}]}]})", "unknown type"},
      {R"({"name": "P", "components": [{"name": "A.B"}]})", "holds '.'"},
      {R"({"name": "P", "components": [{"name": "A", "children": [{"type": "loader", "name": "l", "children": [{"name": "x"}]}]}]})",
       "only components and lists"},
      {R"({"name": "P", "components": [{"name": "A", "width": -1}]})", "negative size"},
      {R"({"name": "P", "components": [{"name": "A", "x": "1"}]})", "not a number"},
      {R"({"name": "P", "components": [{"name": "A"}, {"name": "A"}]})", "two components"},
      {R"({"name": "P", "components": [{"type": "loader", "name": "A"}]})", "not a component"},
      {R"({"name": "P", "components": [{"name": "A", "children": [{"type": "text", "name": "t", "text": 3}]}]})", "not a text"},
      {R"({"name": "P", "components": [{"name": "A", "children": [{"type": "progress", "name": "p", "max": -1}]}]})",
       "\"max\""},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ui::ParsePackageDescription(c.text, "t", &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.text << " -> " << why;
  }
  // Nesting beyond the limit is refused before it is walked.
  std::string deep = R"({"name": "P", "components": [{"name": "A", "children": [)";
  // Opens one level more than the limit inside component A, and the second loop closes as many.
  // The two counts have to agree: an unbalanced text would be refused as bad JSON and the depth
  // check would not be reached.
  for (int i = 0; i < ui::kMaxPackageDepth + 1; ++i) deep += R"({"type": "component", "name": "n", "children": [)";
  for (int i = 0; i < ui::kMaxPackageDepth + 1; ++i) deep += "]}";
  deep += "]}]}";
  std::string why;
  EXPECT_FALSE(ui::ParsePackageDescription(deep, "t", &why));
  EXPECT_NE(why.find("nested deeper"), std::string::npos) << why;
}

TEST_F(ToolkitTest, PackageBuildsNamedTreeMirroredAsSceneObjects) {
  Description("pk/Hall", kHall);
  // The argument is a file path, while the lookups below use the name written inside the
  // description.
  ui::UIPackage* pkg = ui::UIPackage::AddPackage("pk/Hall");
  ASSERT_NE(pkg, nullptr);
  EXPECT_EQ(pkg->name(), "HallPkg");
  EXPECT_EQ(ui::UIPackage::GetByName("HallPkg"), pkg);
  EXPECT_EQ(ui::UIPackage::AddPackage("pk/Hall"), pkg);  // same name: the one already added
  // The second AddPackage handed back the same package and registered nothing new.
  EXPECT_EQ(ui::UIPackage::PackageCount(), 1);

  auto hall = ui::UIPackage::CreateObject("HallPkg", "Hall");
  ASSERT_NE(hall, nullptr);
  // Hangs the tree below GRoot, which the scene path "GRoot/Hall/..." further down depends on.
  ui::GRoot::inst()->AddChild(hall);
  auto title = hall->GetChildByPath("hall.content_list.hall_map.title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->name(), "title");
  // A path that breaks off gives null, whether the last name is missing or an object on the way
  // cannot have children.
  EXPECT_EQ(hall->GetChildByPath("hall.content_list.nothing"), nullptr);
  EXPECT_EQ(hall->GetChildByPath("hall.icon.deeper"), nullptr);  // a loader has no children

  auto map = std::dynamic_pointer_cast<ui::GLoader3D>(hall->GetChildByPath("hall.content_list.hall_map.map"));
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->wrapper(), nullptr);
  // Every UI object on the way has a scene object of the same name, nested alike, so the dotted UI
  // path and this slashed scene path lead to the same place. The wrapper of the 3D loader adds one
  // more level, "GoWrapper".
  EXPECT_EQ(engine::ui::Stage::gameObject()->transform()->Find("GRoot/Hall/hall/content_list/hall_map/map/GoWrapper"),
            map->wrapper()->displayObject()->transform());
  EXPECT_EQ(map->displayObject()->layer(), 5);

  auto hidden = hall->GetChildByPath("hall.hidden");
  ASSERT_NE(hidden, nullptr);
  // An invisible object is still built and can be found by path; its scene object is just switched
  // off, and set_visible switches it on again.
  EXPECT_FALSE(hidden->displayObject()->activeSelf());
  hidden->set_visible(true);
  EXPECT_TRUE(hidden->displayObject()->activeInHierarchy());

  ui::UIPackage::RemovePackage("HallPkg");
  EXPECT_EQ(ui::UIPackage::GetByName("HallPkg"), nullptr);
  LogCapture log;
  // Once the package is removed, creating from it gives null and an error line instead of a stale
  // object.
  EXPECT_EQ(ui::UIPackage::CreateObject("HallPkg", "Hall"), nullptr);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "no package HallPkg"));
}

TEST_F(ToolkitTest, TextButtonAndProgressWidgets) {
  Description("Screen", R"({"name": "Screen", "components": [{"name": "Main", "children": [
    {"type": "text", "name": "title", "text": "hello"},
    {"type": "text", "name": "own", "font": "Mono"},
    {"type": "button", "name": "btn", "text": "OK", "children": [{"name": "icon"}]},
    {"type": "progress", "name": "bar", "max": 50}]}]})");
  // Set before anything is created, so the text without a "font" picks it up, while the one that
  // names "Mono" keeps its own.
  ui::UIConfig::defaultFont = "Round";
  ASSERT_NE(ui::UIPackage::AddPackage("Screen"), nullptr);
  auto main = ui::UIPackage::CreateObject("Screen", "Main");
  ASSERT_NE(main, nullptr);
  // The plain pointers stay valid because main holds the tree and the tree holds its children.
  auto* title = dynamic_cast<ui::GTextField*>(main->GetChild("title").get());
  auto* own = dynamic_cast<ui::GTextField*>(main->GetChild("own").get());
  auto* btn = dynamic_cast<ui::GButton*>(main->GetChild("btn").get());
  auto* bar = dynamic_cast<ui::GProgressBar*>(main->GetChild("bar").get());
  ASSERT_TRUE(title && own && btn && bar);
  EXPECT_EQ(title->text, "hello");
  EXPECT_EQ(title->font, "Round");
  EXPECT_EQ(own->font, "Mono");
  EXPECT_EQ(btn->title, "OK");
  // A button can have children like a component, beside its own title.
  EXPECT_NE(btn->GetChild("icon"), nullptr);
  EXPECT_EQ(bar->max, 50);
  // The description gives no value, so the bar starts at 0.
  EXPECT_EQ(bar->value, 0);

  // A handler that replaces the handlers: this click runs the list as it was, the next one the new.
  std::string calls;
  const auto first = btn->AddClick([&] {
    calls += "a";
    btn->ClearClick();
    btn->AddClick([&] { calls += "c"; });
  });
  btn->AddClick([&] { calls += "b"; });
  // The first click adds "a" and then "b", although the first handler has already cleared the
  // list. The second click finds only the new handler and adds "c".
  btn->FireClick();
  btn->FireClick();
  EXPECT_EQ(calls, "abc");
  EXPECT_EQ(btn->clickCount(), 1);
  btn->RemoveClick(first);  // gone already: no effect
  EXPECT_EQ(btn->clickCount(), 1);
}

TEST_F(ToolkitTest, FolderAndResourcePathsMustStayInside) {
  LogCapture log;
  // Climbing out, an absolute path, climbing out after going down one level, and no path at all.
  for (const char* bad : {"../Hall", "/abs/Hall", "a/../../Hall", ""}) {
    EXPECT_EQ(ui::UIPackage::AddPackage(bad), nullptr) << bad;
    EXPECT_EQ(ui::UIPackage::AddPackageFromResources(bad), nullptr) << bad;
  }
  // Four paths, each refused by both ways of adding a package.
  EXPECT_EQ(log.Count(LogType::Error), 8u);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "refused package path \"../Hall\""));
  // A well-formed path with nothing behind it is a different error from a refused one.
  EXPECT_EQ(ui::UIPackage::AddPackage("missing"), nullptr);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "no package description"));
}

TEST_F(ToolkitTest, ConversionsFollowPositionsAndContentScale) {
  engine::Screen::SetResolution(1920, 1080);
  ui::GRoot* root = ui::GRoot::inst();
  // 1920 / 960 and 1080 / 540 both give 2, the factor between global pixels and root units in the
  // table below.
  root->SetContentScaleFactor(960, 540);  // two pixels per root unit
  Description("Hall", kHall);
  ASSERT_NE(ui::UIPackage::AddPackage("Hall"), nullptr);
  auto hall = ui::UIPackage::CreateObject("HallPkg", "Hall");
  root->AddChild(hall);
  auto inner = std::dynamic_pointer_cast<ui::GComponent>(hall->GetChild("hall"));  // at (100, 50) in root units
  // Global points are in pixels, root points in root units. For the child, the global point (220,
  // 120) is (110, 60) in root units, and less its position (100, 50) that is (10, 10). Passing
  // null instead of a root gives results in the same root units.
  struct Case {
    const char* what;
    Vector2 got;
    Vector2 want;
  } cases[] = {
      {"root global to local", root->GlobalToLocal({200, 100}), {100, 50}},
      {"root local to global", root->LocalToGlobal({100, 50}), {200, 100}},
      {"root local to root", root->LocalToRoot({7, 9}, root), {7, 9}},
      {"root root to local", root->RootToLocal({7, 9}, root), {7, 9}},
      {"child local to global", inner->LocalToGlobal({0, 0}), {200, 100}},
      {"child global to local", inner->GlobalToLocal({220, 120}), {10, 10}},
      {"child local to root", inner->LocalToRoot({10, 10}, nullptr), {110, 60}},
      {"child root to local", inner->RootToLocal({110, 60}, nullptr), {10, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.got.x, c.want.x) << c.what;
    EXPECT_FLOAT_EQ(c.got.y, c.want.y) << c.what;
  }
  EXPECT_FLOAT_EQ(root->width(), 960.0f);
  // Display objects mirror the layout: y grows downwards in the UI, upwards in the scene.
  EXPECT_EQ(inner->displayObject()->transform()->localPosition(), engine::Vector3(100, -50, 0));

  // The stage's touch target is the deepest visible, touchable object under the point.
  auto icon = inner->GetChild("icon");
  // The point is written as 2 * (hall + icon + 5), so it is given in pixels: (230, 130). The list
  // covers this spot too, but the icon comes later among the children and is expected as the
  // target.
  EXPECT_EQ(ui::Stage::HitTest({2 * (100 + 10 + 5), 2 * (50 + 10 + 5)}), icon);
  // (700, 500) within hall lies below the 200 high list and away from the icon, so hall itself is
  // hit. The next point, at x 1000, is past its right edge at 900 and falls to the outer
  // component.
  EXPECT_EQ(ui::Stage::HitTest({2 * (100 + 700), 2 * (50 + 500)}), std::static_pointer_cast<ui::GObject>(inner));
  EXPECT_EQ(ui::Stage::HitTest({2 * 1000, 2 * 700}), std::static_pointer_cast<ui::GObject>(hall));
  hall->set_visible(false);
  // Hiding the outer component takes everything inside it out of reach, so the point that hit the
  // icon now hits nothing.
  EXPECT_EQ(ui::Stage::HitTest({2 * (100 + 10 + 5), 2 * (50 + 10 + 5)}), nullptr);
  ASSERT_NE(ui::Stage::camera(), nullptr);
  EXPECT_EQ(ui::Stage::camera()->gameObject()->name(), "Stage Camera");
}

TEST_F(ToolkitTest, PackageSpritesComeFromTheResourceBundleWithTheirRegionFlipped) {
  const std::string key = "toolkit-test-k16";
  // The description and the sprites are packed as two bundles, as AddPackage takes them: one to
  // read the tree from and one to look up resources in.
  testsupport::WriteFile(root_ / "src" / "hall_fui.bundle.json",
                         std::string(R"({"assets": [{"name": "desc", "type": "UIPackage", "data": )") + kHall + "}]}");
  testsupport::WriteFile(root_ / "src" / "hall.bundle.json", R"({"assets": [{"name": "atlas", "type": "SpriteAtlas", "data":
      {"texture": {"name": "hall_tex", "width": 256, "height": 128},
       "sprites": [{"name": "star", "x": 16, "y": 8, "width": 32, "height": 24}]}}]})");
  packer::PackResult r = packer::PackBundles((root_ / "src").string(), (root_ / "out").string(), key);
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
  // The key has to be the one used for packing, and it is needed only around the two loads: it is
  // cleared before the package is added and the sprites are still found.
  engine::AssetBundle::SetDecryptKey(key);
  auto desc = engine::AssetBundle::LoadFromFile((root_ / "out" / "hall_fui.ab").string());
  auto res = engine::AssetBundle::LoadFromFile((root_ / "out" / "hall.ab").string());
  engine::AssetBundle::ClearDecryptKey();
  ASSERT_TRUE(desc && res);
  ASSERT_NE(ui::UIPackage::AddPackage(desc.get(), res.get()), nullptr);
  auto hall = ui::UIPackage::CreateObject("HallPkg", "Hall");
  auto icon = std::dynamic_pointer_cast<ui::GLoader>(hall->GetChildByPath("hall.icon"));
  ASSERT_TRUE(icon && icon->texture());
  EXPECT_EQ(icon->status(), ui::GLoader::Status::Loaded);
  EXPECT_EQ(icon->texture()->root()->name(), "hall_tex");
  // The atlas counts y from the bottom of the texture and the region counts from the top. The
  // sprite starts 8 up and is 24 high in a texture of 128, so its top lies at 128 - 8 - 24 = 96.
  EXPECT_EQ(icon->texture()->region(), (ui::Rect{16, 128 - 8 - 24, 32, 24}));
  auto broken = std::dynamic_pointer_cast<ui::GLoader>(hall->GetChildByPath("hall.broken"));
  // The atlas has no sprite "gone", so the loader ends as failed without a texture and the rest of
  // the tree is still built.
  EXPECT_EQ(broken->status(), ui::GLoader::Status::Failed);
  EXPECT_EQ(broken->texture(), nullptr);
  // Unloaded last: the package was given plain pointers, while the bundles belong to this test.
  desc->Unload(true);
  res->Unload(true);
}

TEST_F(ToolkitTest, ShownImagesArePaintedOverTheFrameWithTheirSpritesColours) {
  // An atlas whose sprite "flag" spans a green lower and a yellow upper half.
  const std::string key = "toolkit-test-k16";
  // Places each loader at its own x, so every pixel checked below belongs to one case: stretched,
  // natural size, hidden, and inside a hidden component.
  testsupport::WriteFile(root_ / "src" / "paint_fui.bundle.json", R"({"assets": [{"name": "desc", "type": "UIPackage", "data":
      {"name": "Paint", "components": [{"name": "Screen", "width": 1920, "height": 1080, "children": [
        {"type": "loader", "name": "flag", "url": "ui://Paint/flag", "x": 100, "y": 100, "width": 20, "height": 40},
        {"type": "loader", "name": "red", "url": "ui://Paint/red", "x": 200, "y": 100},
        {"type": "loader", "name": "hidden", "url": "ui://Paint/red", "x": 300, "y": 100, "visible": false},
        {"type": "component", "name": "box", "x": 400, "y": 100, "visible": false, "children": [
          {"type": "loader", "name": "inner", "url": "ui://Paint/red", "width": 10, "height": 10}]}]}]}}]})");
  // "flag" has no colour of its own and covers the area of "lower" (rows 0 to 7) and "upper" (rows
  // 8 to 15), so it shows what those two painted into the shared texture.
  testsupport::WriteFile(root_ / "src" / "paint.bundle.json", R"({"assets": [{"name": "atlas", "type": "SpriteAtlas", "data":
      {"texture": {"name": "paint_tex", "width": 32, "height": 16, "color": [0, 0, 0, 0]},
       "sprites": [{"name": "lower", "x": 0, "y": 0, "width": 8, "height": 8, "color": [0, 1, 0]},
                   {"name": "upper", "x": 0, "y": 8, "width": 8, "height": 8, "color": [1, 1, 0, 1]},
                   {"name": "flag", "x": 0, "y": 0, "width": 8, "height": 16},
                   {"name": "red", "x": 16, "y": 0, "width": 16, "height": 16, "color": [1, 0, 0]}]}}]})");
  packer::PackResult r = packer::PackBundles((root_ / "src").string(), (root_ / "out").string(), key);
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
  engine::AssetBundle::SetDecryptKey(key);
  auto desc = engine::AssetBundle::LoadFromFile((root_ / "out" / "paint_fui.ab").string());
  auto res = engine::AssetBundle::LoadFromFile((root_ / "out" / "paint.ab").string());
  engine::AssetBundle::ClearDecryptKey();
  ASSERT_TRUE(desc && res);
  ASSERT_NE(ui::UIPackage::AddPackage(desc.get(), res.get()), nullptr);
  auto screen = ui::UIPackage::CreateObject("Paint", "Screen");
  ui::GRoot::inst()->AddChild(screen);

  const int h = engine::Screen::height();
  // The frame counts rows from the bottom. Turning y over here lets the checks use the same
  // top-left positions as the description.
  auto at = [&](int x, int y) { return engine::Graphics::CurrentFrame().GetPixel(x, h - 1 - y); };  // top-left pixels
  // Taken from a corner that no loader covers, so the checks do not depend on the clear colour.
  const engine::Color32 background = at(5, 5);
  const engine::Color32 green{0, 255, 0, 255}, yellow{255, 255, 0, 255}, red{255, 0, 0, 255};
  // The 8 by 16 sprite is stretched to 20 by 40 at (100, 100). Rows 100 to 119 show its upper,
  // yellow half and rows 120 to 139 the green one, so y 105 is yellow and y 135 green.
  EXPECT_EQ(at(110, 105), yellow);  // the texture's upper half shows at the top of the loader
  EXPECT_EQ(at(110, 135), green);
  EXPECT_EQ(at(121, 120), background);  // stretched over the loader's own rectangle only
  EXPECT_EQ(at(200, 100), red);         // a loader without a size shows the sprite at its size
  // The sprite is 16 by 16, so from (200, 100) the last painted pixel is (215, 115) and (216, 116)
  // is already outside.
  EXPECT_EQ(at(215, 115), red);
  EXPECT_EQ(at(216, 116), background);
  EXPECT_EQ(at(305, 105), background);  // hidden, and inside a hidden component
  EXPECT_EQ(at(405, 105), background);

  screen->GetChild("box")->set_visible(true);
  // Draws again after the change, so that the pixels read next include the box just shown. The
  // same goes for the draw after Dispose, which removes the whole screen from the picture.
  engine::Graphics::DrawFrame();
  EXPECT_EQ(at(405, 105), red);
  screen->Dispose();
  engine::Graphics::DrawFrame();
  EXPECT_EQ(at(110, 105), background);
  desc->Unload(true);
  res->Unload(true);
}

TEST_F(ToolkitTest, PackerRefusesBadUIAssets) {
  // Three broken assets in one source: a name with a dot, a sprite that reaches 4 + 8 = 12 in a
  // texture of 8, and a colour channel of 2.
  testsupport::WriteFile(root_ / "src" / "bad.bundle.json",
                         R"({"assets": [{"name": "desc", "type": "UIPackage", "data": {"name": "P", "components": [{"name": "a.b"}]}},
                                        {"name": "atlas", "type": "SpriteAtlas", "data": {"texture": {"width": 8, "height": 8},
                                         "sprites": [{"name": "s", "x": 4, "y": 4, "width": 8, "height": 8}]}},
                                        {"name": "tint", "type": "SpriteAtlas", "data": {"texture": {"width": 8, "height": 8},
                                         "sprites": [{"name": "s", "width": 8, "height": 8, "color": [2, 0, 0]}]}}]})");
  packer::PackResult r = packer::PackBundles((root_ / "src").string(), (root_ / "out").string(), "toolkit-test-k16");
  EXPECT_FALSE(r.ok);
  // One error for each asset, in the order of the file: the packer goes on after the first refusal
  // and reports them all at once.
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_NE(r.errors[0].find("holds '.'"), std::string::npos) << r.errors[0];
  EXPECT_NE(r.errors[1].find("outside its texture"), std::string::npos) << r.errors[1];
  EXPECT_NE(r.errors[2].find("\"color\" of sprite s"), std::string::npos) << r.errors[2];
}

// A loader whose outside loads the test decides.
class ScriptedLoader : public ui::GLoader {
public:
  // Static, because the factory creates the loaders and they load while the tree is being built,
  // before the test has an object it could set up. The values outlive a test, so a test sets them
  // before use.
  static inline int loads = 0;
  static inline bool succeed = true;

protected:
  // Called for an address that is not a package one. It answers through one of the two callbacks,
  // which set the loader's status; here that happens at once, so the status can be read right
  // after creation.
  void LoadExternal() override {
    ++loads;
    if (succeed) OnExternalLoadSuccess(std::make_shared<ui::UITexture>(std::make_shared<ui::AtlasTexture>("t", 4, 4), ui::Rect{0, 0, 4, 4}));
    else OnExternalLoadFailed();
  }
};

TEST_F(ToolkitTest, FactoryExtensionLoadsOutsideAddresses) {
  ScriptedLoader::loads = 0;
  // Set before the object is created, since the factory picks the class of a loader when it makes
  // it.
  ui::UIObjectFactory::SetLoaderExtension([] { return std::make_shared<ScriptedLoader>(); });
  Description("Pkg", R"({"name": "P", "components": [{"name": "C", "children": [
      {"type": "loader", "name": "a", "url": "bundle/sprite"}, {"type": "loader", "name": "b"}]}]})");
  ASSERT_NE(ui::UIPackage::AddPackage("Pkg"), nullptr);
  ScriptedLoader::succeed = true;
  auto c = ui::UIPackage::CreateObject("P", "C");
  auto a = std::dynamic_pointer_cast<ScriptedLoader>(c->GetChild("a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->status(), ui::GLoader::Status::Loaded);
  EXPECT_EQ(ScriptedLoader::loads, 1);  // an empty address loads nothing
  ScriptedLoader::succeed = false;
  // Setting a new address loads at once. The failure also drops the texture of the earlier
  // success, so an old image does not stay on show.
  a->set_url("other/sprite");
  EXPECT_EQ(a->status(), ui::GLoader::Status::Failed);
  EXPECT_EQ(a->texture(), nullptr);
  ui::UIObjectFactory::ResetForEngine();
  // After the reset the extension is gone and the factory makes plain loaders again.
  EXPECT_EQ(std::string(ui::UIObjectFactory::NewLoader()->typeName()), "GLoader");
}

TEST_F(ToolkitTest, WrapperHangsTheObjectAndClonesItsMaterials) {
  auto loader = std::make_shared<ui::GLoader3D>("map");
  loader->set_url("x");
  engine::GameObject* model = engine::GameObject::Create("model");
  auto* renderer = model->AddComponent<engine::MeshRenderer>();
  auto shared = std::make_shared<engine::Material>();
  renderer->set_sharedMaterial(shared);
  // Set before wrapping, to show that the model keeps its local position when it gets a new
  // parent.
  model->transform()->set_localPosition({1, 2, 3});
  // With true the wrapper gives the renderers copies of their materials, so changes made for the
  // UI do not reach other users of the shared one.
  loader->wrapper()->SetWrapTarget(model, true);
  EXPECT_EQ(loader->wrapper()->wrapTarget(), model);
  EXPECT_EQ(model->transform()->parent(), loader->wrapper()->displayObject()->transform());
  EXPECT_EQ(model->transform()->localPosition(), engine::Vector3(1, 2, 3));
  EXPECT_NE(renderer->sharedMaterial(), shared.get());
  EXPECT_TRUE(loader->wrapper()->materialsCloned());
}

TEST_F(ToolkitTest, TimersCallOnceAfterTheirDelay) {
  int calls = 0;
  ui::Timers::CallLater(0.1f, [&] { ++calls; });
  // Would fall due within the first five frames. If the removal failed, the 100 it adds would show
  // in the first check.
  const auto removed = ui::Timers::CallLater(0.05f, [&] { calls += 100; });
  ui::Timers::Remove(removed);
  // Five frames are 5 / 60, about 0.083 s, short of the 0.1 s delay; two more make about 0.117 s.
  // Six frames would land right on 0.1, where rounding decides, so no check is made there.
  for (int i = 0; i < 5; ++i) engine::FrameDriver::Step(1.0f / 60.0f);
  EXPECT_EQ(calls, 0);
  for (int i = 0; i < 2; ++i) engine::FrameDriver::Step(1.0f / 60.0f);
  EXPECT_EQ(calls, 1);
  // Long enough for a repeating timer to fire again; the count stays at 1 and the timer has left
  // the list.
  for (int i = 0; i < 10; ++i) engine::FrameDriver::Step(1.0f / 60.0f);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ui::Timers::Count(), 0);
}

}  // namespace
