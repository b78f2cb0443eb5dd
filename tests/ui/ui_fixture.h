/*
 * Gives each ui test its own packed content and takes it away again. SetUp fixes the folders and
 * the bundle key, writes the JSON sources, packs them and then starts ABResources on the result;
 * that order matters because each step uses what the one before it left. TearDown ends the world
 * first, while key and folder still exist. Derived tests add packages through the managers and use
 * Count to read bundle references and Pump to move pending loads along.
 */
#pragma once
// Real UI packages and bundles for the ui folder's tests: sources written into a fresh folder,
// packed with the bundle packer into the packaged folder, read through the bundle cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/settings.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"
#include "tools/bundle_packer/packer.h"

namespace uitest {

namespace fs = std::filesystem;

// Package "Hall": the panel component "Hall" with a list, image loaders over two bundles' atlases,
// a 3D loader nested in the list and one at the top.
inline constexpr const char* kHallPackage = R"({"name": "Hall", "components": [
  {"name": "Hall", "width": 1920, "height": 1080, "children": [
    {"type": "component", "name": "hall", "width": 1920, "height": 1080, "children": [
      {"type": "list", "name": "content_list", "layout": 1, "columnGap": 10, "width": 600, "height": 100, "children": [
        {"type": "component", "name": "hall_map", "width": 100, "height": 100, "children": [
          {"type": "loader3d", "name": "map", "url": "models/Boat", "width": 100, "height": 100}]}]},
      {"type": "loader", "name": "icon", "url": "icons_a/star"},
      {"type": "loader", "name": "icon_again", "url": "icons_a/star"},
      {"type": "loader", "name": "icon_b", "url": "icons_b/star"},
      {"type": "loader", "name": "moon", "url": "icons_a/moon"},
      {"type": "loader", "name": "full", "url": "icons_a/full"},
      {"type": "loader", "name": "missing", "url": "icons_a/comet"},
      {"type": "loader", "name": "own", "url": "ui://Hall/badge"}]},
    {"type": "loader3d", "name": "dragon", "url": "models/Boat"}]}]})";

class UITest : public testsupport::WorldTest {
protected:
  // Passed to the packer and set as GAME_BUNDLE_KEY, so that packing and reading use the same key.
  static constexpr const char* kKey = "ui-tests-key-016";

  void SetUp() override {
    WorldTest::SetUp();
    root_ = testsupport::MakeTestFolder("ui");
    // The second folder is also the packer's output below; if the two differed, the cache would
    // find no bundles.
    PathHelper::SetFolders((root_ / "data").string(), (root_ / "packaged").string(), (root_ / "persist").string());
    engine::Settings::Override("GAME_BUNDLE_KEY", kKey);
    WriteSources();
    packer::PackResult r = packer::PackBundles((root_ / "src").string(), (root_ / "packaged").string(), kKey);
    // On failure this returns from this SetUp alone: a derived SetUp still runs its remaining
    // lines, and gtest then skips the test body.
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? std::string() : r.errors.front());
    ABResources::GetInstance()->Init();
  }
  void TearDown() override {
    WorldTest::TearDown();
    engine::Settings::ClearOverride("GAME_BUNDLE_KEY");
    std::error_code ec;
    // The error_code form does not throw, so a file that cannot be deleted does not fail the test.
    fs::remove_all(root_, ec);
  }

  // The stem becomes the bundle's name: "hall" is written to src/hall.bundle.json and packed as
  // hall.ab.
  void Source(const std::string& stem, const std::string& json) {
    testsupport::WriteFile(root_ / "src" / (stem + ".bundle.json"), json);
  }
  // An atlas bundle: the template named like the bundle keeps the atlas under the bundle's name.
  void AtlasBundle(const std::string& name, const std::string& texture, const std::string& sprites) {
    // sprites is a comma-separated run of JSON objects without the brackets. The atlas is fixed at
    // 64 by 32, so the rectangles must fit in that; their y counts from the bottom.
    Source(name, R"({"assets": [{"name": "atlas", "type": "SpriteAtlas", "data": {"texture": {"name": ")" + texture +
                     R"(", "width": 64, "height": 32}, "sprites": [)" + sprites + R"(]}},
        {"name": ")" + name + R"(", "type": "GameObject", "node": {"name": ")" + name + R"(", "components": [
          {"type": "NamedNodeTable", "fields": {"entries": [{"key": ")" + name + R"(", "value": {"asset": "atlas"}}]}}]}}]})");
  }
  void WriteSources() {
    Source("common", R"({"assets": [{"name": "common", "type": "TextAsset", "text": "shared"}]})");
    // The dependency on common.ab lets the tests see references taken indirectly. hall.ab is not
    // listed, as the package manager loads it by name.
    Source("hall_fui", std::string(R"({"dependencies": ["common.ab"], "assets": [{"name": "desc", "type": "UIPackage", "data": )") +
                           kHallPackage + "}]}");
    Source("hall", R"({"assets": [{"name": "hall_atlas", "type": "SpriteAtlas", "data": {"texture": {"name": "hall_tex",
        "width": 32, "height": 32}, "sprites": [{"name": "badge", "x": 0, "y": 0, "width": 8, "height": 8}]}}]})");
    // Has no matching shop.ab, and a name of its own that differs from "shop", so tests can cover
    // both.
    Source("shop_fui", R"({"assets": [{"name": "desc", "type": "UIPackage", "data": {"name": "ShopPkg", "components": [
        {"name": "Shop", "width": 100, "height": 100}]}}]})");
    AtlasBundle("icons_a", "tex_a",
                R"({"name": "star", "x": 0, "y": 0, "width": 16, "height": 16},
                   {"name": "moon", "x": 48, "y": 16, "width": 16, "height": 16},
                   {"name": "full", "x": 0, "y": 0, "width": 64, "height": 32})");
    AtlasBundle("icons_b", "tex_b", R"({"name": "star", "x": 8, "y": 4, "width": 8, "height": 8})");
    // The template named like the bundle holds the table that turns "Boat" into the node. The
    // lengths of 1 s and 2 s are what the playback tests calculate progress from.
    Source("models", R"({"assets": [{"name": "models", "type": "GameObject", "node": {"name": "models",
        "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "Boat", "value": {"node": "Boat"}}]}}],
        "children": [{"name": "Boat", "components": [{"type": "ArmatureComponent", "fields": {"animations": [
          {"name": "sail", "length": 1.0}, {"name": "sink", "length": 2.0}]}}],
          "children": [{"name": "Mast"}]}]}}]})");
    // The same package as a loose description file in the editor folder, and as an asset of the
    // built-in resources bundle.
    const std::string desc = kHallPackage;
    // One description in three places, so a test that switches the source can expect the same
    // package and tell them apart by source and origin.
    testsupport::WriteFile(root_ / "data" / "Assets" / "UI" / "Packages" / "hall_fui.json", desc);
    Source("builtin_resources", std::string(R"({"assets": [{"name": "UI/hall_fui", "type": "UIPackage", "data": )") + desc + "}]}");
  }

  // An uncached bundle counts as 0, so tests can check a release without asking whether the entry
  // still exists.
  static int Count(const std::string& bundle) {
    ABInfo* info = ABResources::GetInstance()->FindBundle(bundle);
    return info ? info->RefCount : 0;
  }
  // Fires the update event directly, without running whole frames. A test that waits for a task
  // needs n to cover the updates its load takes.
  static void Pump(int n = 8) {
    for (int i = 0; i < n; ++i) GameLoop::onUpdate.Fire();
  }

  fs::path root_;
};

}  // namespace uitest
