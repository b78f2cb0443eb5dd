/*
 * Gives each test a private folder tree, points the path and key settings at it, and clears the
 * shared loader state before and after. A test writes JSON sources with Bundle or Source, packs
 * them, calls R().Init() to read the manifest, and then loads. Breaking that order leaves the
 * loader without a manifest to work from. Frame stands in for the game loop and moves awaited
 * loads forward.
 */
#pragma once
// Real bundles for the bundle-cache tests: sources written into a fresh folder, packed with
// the packer, read back through the packaged and hot-update folders.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/asset_types.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/settings.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "tools/bundle_packer/packer.h"

namespace fs = std::filesystem;

class BundleCacheTest : public ::testing::Test {
protected:
  // Shared by the settings override and Pack's default argument, so the loader can open what was
  // packed. Passing Pack another key yields bundles the loader cannot read.
  static constexpr const char* kKey = "cache-test-key16";

  void SetUp() override {
    static int counter = 0;
    // The process id separates test processes running at once, the counter separates tests within
    // one. A reused id could meet an old tree, hence the remove_all.
    root_ = fs::temp_directory_path() / ("abresources_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "packaged");
    fs::create_directories(root_ / "persist");
    PathHelper::SetFolders((root_ / "data").string(), (root_ / "packaged").string(), (root_ / "persist").string());
    engine::Settings::Override("GAME_BUNDLE_KEY", kKey);
    Reset();
  }

  void TearDown() override {
    Reset();
    engine::SceneManager::UnloadEverything();
    engine::ObjectLifetime::EndOfFrame();
    engine::Settings::ClearOverride("GAME_BUNDLE_KEY");
    fs::remove_all(root_);
  }

  // The manifest object and the sorted dependency lists are static and outlive the instance, so
  // they are cleared separately. Tests reuse names such as a.ab with different dependencies, and a
  // kept list would give the wrong order.
  static void Reset() {
    if (ABResources::HasInstance()) ABResources::GetInstance()->Dispose();
    ABResources::ResetForTests();
    ABResources::AssetBundleManifestObject.reset();
    DependenciesHelper::Clear();
    GameLoop::onUpdate.Clear();
  }

  // A bundle source "<stem>.bundle.json" with its direct dependencies and a text asset named
  // like the stem holding `text`.
  void Bundle(const std::string& stem, const std::vector<std::string>& deps = {}, const std::string& text = "",
              const std::string& moreAssets = "") {
    std::string d;
    for (const auto& dep : deps) d += (d.empty() ? "\"" : ", \"") + dep + "\"";
    // Text and names go into the JSON unescaped, so they must not contain quotes or backslashes.
    // With empty text the stem is used: Bundle("R") holds asset "R" with text "R".
    std::string assets = R"({"name": ")" + stem + R"(", "type": "TextAsset", "text": ")" + (text.empty() ? stem : text) + "\"}";
    if (!moreAssets.empty()) assets += ", " + moreAssets;
    Source(stem + ".bundle.json", R"({"dependencies": [)" + d + R"(], "assets": [)" + assets + "]}");
  }
  void Source(const std::string& rel, const std::string& json) {
    fs::path p = root_ / "src" / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the source is complete on disk
    // before Pack reads it.
    std::ofstream(p) << json;
  }
  // Packs the sources into the packaged folder (or another one) with the test key.
  void Pack(const fs::path& out = {}, const std::string& key = kKey) {
    packer::PackResult r = packer::PackBundles((root_ / "src").string(), (out.empty() ? root_ / "packaged" : out).string(), key);
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? std::string() : r.errors.front());
  }
  fs::path HotFolder() const { return root_ / "persist" / "game"; }
  fs::path Packaged() const { return root_ / "packaged"; }

  static ABResources& R() { return *ABResources::GetInstance(); }
  static void Frame() { GameLoop::onUpdate.Fire(); }

  // Returns 0 for a bundle that is not filed.
  static int Count(const std::string& name) {
    ABInfo* info = R().FindBundle(name);
    return info ? info->RefCount : 0;
  }
  static std::string Text(const std::string& bundle, const std::string& asset) {
    auto* t = dynamic_cast<engine::TextAsset*>(R().GetAsset(bundle, asset).get());
    return t ? t->text() : std::string("<none>");
  }

  fs::path root_;
};
