/*
 * Runs the blocking side of the bundle cache against packed files: dependency order, reference
 * counts, name rules, hot-update lookup and the different ways a load can fail. Most tests pack,
 * call Init and then compare the counts in DebugString, which lists bundles in filing order as
 * name:count with the manifest bundle first. Failures fall into three groups: a bundle that cannot
 * be opened is logged and skipped, an error during a load is logged and ends that load, and a few
 * errors reach the caller as exceptions. The last tests cover the name helpers and node lookup in
 * a loaded template.
 */
#include "resources/ABResources.h"

#include "engine/assets/bundle_file.h"
#include "engine/core/script_error.h"
#include "tests/resources/ABResources_fixture.h"

using engine::LogCapture;
using engine::LogType;

namespace {

class ABResourcesTest : public BundleCacheTest {
protected:
  // Manifest lists R -> [x, w, y, z], x -> [y, z], w -> [y, z], y -> [z], z -> [].
  void Example() {
    // Stems keep their case in asset names, while the packed bundle is addressed in lower case:
    // stem R gives r.ab holding asset "R".
    Bundle("R", {"x.ab", "w.ab"});
    Bundle("x", {"y.ab"});
    Bundle("w", {"y.ab"});
    Bundle("y", {"z.ab"});
    Bundle("z");
  }
};

// Names sort by ascending weight and ties keep first-visit order: z at 0, then x, y, w at 3 each,
// then R at 11. Loading files the bundles in that same order.
TEST_F(ABResourcesTest, DependencyOrderFollowsTheWeights) {
  Example();
  Pack();
  R().Init();
  EXPECT_EQ(ABResources::AssetBundleManifestObject->GetAllDependencies("r.ab"),
            (std::vector<std::string>{"x.ab", "w.ab", "y.ab", "z.ab"}));
  // Weights R 11, x 3, y 3, w 3, z 0; first visits R, x, y, z, w: x comes before y, its dependency.
  EXPECT_EQ(DependenciesHelper::GetSortedDependencies("r.ab"),
            (std::vector<std::string>{"z.ab", "x.ab", "y.ab", "w.ab", "r.ab"}));
  EXPECT_EQ(DependenciesHelper::GetSortedDependencies("z.ab"), std::vector<std::string>{"z.ab"});

  R().LoadBundle("R.ab");
  EXPECT_EQ(R().DebugString(), "StreamingAssets:1\nz.ab:1\nx.ab:1\ny.ab:1\nw.ab:1\nr.ab:1\n");
  EXPECT_EQ(Text("r.ab", "R"), "R");
}

TEST_F(ABResourcesTest, DeepChainsAreOrderedWithoutWalkingEveryPath) {
  // Every bundle lists all that follow it: a path-by-path walk would make 2^38 visits.
  const int n = 40;
  // Each source names just its successor, and the last names none; the manifest expands this to
  // the full list of followers.
  for (int i = 0; i < n; ++i) Bundle("b" + std::to_string(i), i + 1 < n ? std::vector<std::string>{"b" + std::to_string(i + 1) + ".ab"} : std::vector<std::string>{});
  Pack();
  R().Init();
  // Held by reference so that the address comparison below can show a second call returns the same
  // stored vector.
  const std::vector<std::string>& order = DependenciesHelper::GetSortedDependencies("b0.ab");
  ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(order[i], "b" + std::to_string(n - 1 - i) + ".ab");
  // Worked out once and kept.
  EXPECT_EQ(&DependenciesHelper::GetSortedDependencies("b0.ab"), &order);
  R().LoadBundle("b0.ab");
  // b39 is a dependency of all 39 others, yet one load of b0 counts it once: counting follows the
  // sorted list, not the paths through the graph.
  EXPECT_EQ(Count("b39.ab"), 1);
  EXPECT_EQ(Count("b0.ab"), 1);
}

// A load or unload changes the count of the named bundle and of its dependencies by one. Two loads
// of a and one of b give a 2, b 1, c 3; unloading a twice leaves a gone, b 1 and c 1.
TEST_F(ABResourcesTest, ReferencesAreCountedThroughLoadsAndUnloads) {
  Bundle("a", {"c.ab"});
  Bundle("b", {"c.ab"});
  Bundle("c");
  Pack();
  R().Init();
  R().LoadBundle("a.ab");
  R().LoadBundle("a.ab");
  R().LoadBundle("b.ab");
  EXPECT_EQ(Count("a.ab"), 2);
  EXPECT_EQ(Count("c.ab"), 3);

  R().UnloadBundle("a.ab");
  EXPECT_EQ(Count("a.ab"), 1);
  EXPECT_EQ(Text("a.ab", "a"), "a");
  {
    // Capturing starts after the first unload, so the log covers just the step that takes a from 1
    // to 0. The shared c drops from 2 to 1 and must not be destroyed.
    LogCapture log;
    R().UnloadBundle("a.ab");
    EXPECT_TRUE(log.Has(LogType::Log, "Destroy(a.ab)"));
    EXPECT_FALSE(log.Has(LogType::Log, "Destroy(c.ab)"));
  }
  EXPECT_EQ(R().FindBundle("a.ab"), nullptr);
  EXPECT_EQ(Count("c.ab"), 1);
  EXPECT_EQ(Count("b.ab"), 1);
  {
    LogCapture log;
    EXPECT_FALSE(R().GetAsset("a.ab", "a"));
    EXPECT_TRUE(log.Has(LogType::Error, "[!!!ERROR:] 找不到资源: bundle名：a.ab 对应的预制体名：a"));
  }
  {
    LogCapture log;
    // Unloading a name that is not filed warns and leaves the other counts alone.
    R().UnloadOneBundle("a.ab");
    EXPECT_TRUE(log.Has(LogType::Warning, "not found assetBundle: a.ab"));
  }
  // The last user of c goes, so both b and c reach 0 and the manifest bundle alone remains.
  R().UnloadBundle("b.ab");
  EXPECT_EQ(R().DebugString(), "StreamingAssets:1\n");
  EXPECT_TRUE(R().resourceCache.count("c.ab") == 0);
}

// Handles do not keep a bundle or its assets alive: both are still held here when the unload makes
// them read as false.
TEST_F(ABResourcesTest, ReleasedAssetsReadAsDestroyed) {
  Bundle("a");
  Pack();
  R().Init();
  R().LoadBundle("a.ab");
  engine::Handle<engine::Object> asset = R().GetAsset("a.ab", "a");
  engine::Handle<engine::AssetBundle> bundle = R().GetAssetBundle("a.ab");
  ASSERT_TRUE(asset && bundle);
  R().UnloadBundle("a.ab");
  EXPECT_FALSE(asset);
  EXPECT_FALSE(bundle);
  LogCapture log;
  EXPECT_FALSE(R().GetAssetBundle("a.ab"));
  EXPECT_TRUE(log.Has(LogType::Error, "!!![ERROR:] 找不到Bundle: a.ab"));
}

// The order is worked out before the first file is opened, so a cycle leaves nothing filed.
// LoadBundle turns the error into a log entry, whereas UnloadBundle lets it through to the caller.
TEST_F(ABResourcesTest, ACycleStopsTheLoadAndFailsTheUnload) {
  Bundle("a", {"b.ab"});
  Bundle("b", {"a.ab"});
  Pack();
  R().Init();
  LogCapture log;
  R().LoadBundle("a.ab");
  EXPECT_TRUE(log.Has(LogType::Error, "!!![ERROR]:加载[a.ab]Bundle错误:包有循环依赖，请重新标记: b.ab a.ab"));
  EXPECT_EQ(R().DebugString(), "StreamingAssets:1\n");
  EXPECT_THROW(R().UnloadBundle("a.ab"), std::runtime_error);
}

TEST_F(ABResourcesTest, BundleNamesIgnoreCaseAssetNamesDoNot) {
  // The bundle ends up with three assets: "ragdoll" from the stem and two named "Ragdoll". Asset
  // lookup must keep the first apart from the others by case.
  Bundle("ragdoll", {}, "", R"({"name": "Ragdoll", "type": "TextAsset", "text": "first"}, {"name": "Ragdoll", "type": "TextAsset", "text": "second"})");
  Pack();
  R().Init();
  R().LoadBundle(AssetBundleHelper::StringToAB("Ragdoll"));
  // Two assets of one name: the one filed later wins.
  EXPECT_EQ(Text("RAGDOLL.AB", "Ragdoll"), "second");
  EXPECT_EQ(Text("Ragdoll.ab", "Ragdoll"), "second");
  LogCapture log;
  EXPECT_EQ(Text("ragdoll.ab", "ragdoll2"), "<none>");
  EXPECT_FALSE(R().GetAsset("ragdoll.ab", "RAGDOLL"));
  // One error for "ragdoll2" and one for "RAGDOLL"; a failed lookup logs as well as returning an
  // empty handle.
  EXPECT_EQ(log.Count(LogType::Error), 2u);
}

TEST_F(ABResourcesTest, MissingDamagedAndWronglyKeyedBundlesOpenAsNoBundle) {
  Bundle("root", {"gone.ab", "damaged.ab", "foreign.ab", "folder.ab"});
  Bundle("gone");
  Bundle("damaged");
  Bundle("foreign");
  Bundle("folder");
  Pack();
  // Files are removed after packing, so the manifest still lists them and root still asks for
  // them.
  fs::remove(Packaged() / "gone.ab");
  fs::remove(Packaged() / "folder.ab");
  // A folder with the bundle's name exists on disk but cannot be read as a file, so a plain
  // existence test would not be enough.
  fs::create_directories(Packaged() / "folder.ab");
  {
    // Flip the bits of one body byte, so the damage never writes the byte already there.
    std::fstream f(Packaged() / "damaged.ab", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(40);
    const char original = static_cast<char>(f.get());
    // The read moved the position to 41, and a file stream needs a seek between reading and
    // writing. Inverting always changes the byte, for example 0x41 becomes 0xBE.
    f.seekp(40);
    f.put(static_cast<char>(~original));
  }
  {
    engine::BundleContents c;
    c.assets.push_back({"p", "foreign", "TextAsset", engine::Bytes{'x'}});
    // A well-formed bundle encoded with a different key, so the key mismatch is the sole reason it
    // does not open.
    engine::Bytes image = engine::EncodeBundle(c, "another-key-9999");
    std::ofstream(Packaged() / "foreign.ab", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  R().Init();
  LogCapture log;
  R().LoadBundle("root.ab");
  for (const char* name : {"gone.ab", "damaged.ab", "foreign.ab", "folder.ab"}) {
    EXPECT_TRUE(log.Has(LogType::Error, std::string("!!!【ERROR】:assets bundle not found: ") + name)) << name;
    EXPECT_EQ(R().FindBundle(name), nullptr) << name;
  }
  // The load goes on with the next name.
  EXPECT_EQ(Count("root.ab"), 1);
}

// Packing with another key makes the manifest unreadable too. Init does not throw but leaves the
// manifest object null, and the failure shows up at each later load.
TEST_F(ABResourcesTest, WithoutAManifestEveryLoadFails) {
  Bundle("a");
  Pack({}, "another-key-9999");
  R().Init();
  EXPECT_EQ(ABResources::AssetBundleManifestObject, nullptr);
  LogCapture log;
  R().LoadBundle("a.ab");
  EXPECT_TRUE(log.HasContaining(LogType::Error, "!!![ERROR]:加载[a.ab]Bundle错误:"));
  EXPECT_EQ(R().FindBundle("a.ab"), nullptr);
}

// Here the manifest bundle opens and holds an asset of the expected name but of type TextAsset.
// That makes Init throw, unlike a manifest that cannot be opened.
TEST_F(ABResourcesTest, AManifestOfAnotherTypeFailsInit) {
  engine::BundleContents c;
  c.assets.push_back({"p", "AssetBundleManifest", "TextAsset", engine::Bytes{'x'}});
  engine::Bytes image = engine::EncodeBundle(c, kKey);
  std::ofstream(Packaged() / "StreamingAssets", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  EXPECT_THROW(R().Init(), engine::ScriptError);
}

TEST_F(ABResourcesTest, AnAssetThatFailsToLoadLeavesNothingFiled) {
  Bundle("root", {"broken.ab"});
  // The packer accepts this curve, and the failure comes when the asset is loaded. The error ends
  // the whole load, so root, which follows broken in the order, is never filed; a bundle that
  // merely cannot be opened would have been skipped.
  Bundle("broken", {}, "", R"({"name": "Curve", "type": "AnimationCurve", "data": {"keys": "none"}})");
  Pack();
  R().Init();
  LogCapture log;
  R().LoadBundle("root.ab");
  EXPECT_TRUE(log.HasContaining(LogType::Error, "!!![ERROR]:加载[root.ab]Bundle错误:"));
  EXPECT_EQ(R().FindBundle("broken.ab"), nullptr);
  EXPECT_EQ(R().resourceCache.count("broken.ab"), 0u);
  EXPECT_EQ(R().FindBundle("root.ab"), nullptr);
}

TEST_F(ABResourcesTest, TheHotUpdateFolderWinsOverThePackagedFiles) {
  Bundle("a", {}, "packaged");
  Bundle("b", {}, "packaged b");
  Pack();
  // Clearing the sources makes the second pack contain a alone.
  fs::remove_all(root_ / "src");
  Bundle("a", {}, "downloaded");
  Pack(root_ / "hot");
  fs::create_directories(HotFolder());
  // Copying a.ab without the second pack's manifest keeps the packaged manifest in use, which
  // still knows b. The folder is chosen per file: a comes from the hot-update folder, b falls back
  // to the packaged one.
  fs::copy_file(root_ / "hot" / "a.ab", HotFolder() / "a.ab");
  R().Init();
  R().LoadBundle("a.ab");
  R().LoadBundle("b.ab");
  EXPECT_EQ(Text("a.ab", "a"), "downloaded");
  EXPECT_EQ(Text("b.ab", "b"), "packaged b");
}

TEST_F(ABResourcesTest, BundleNamesThatArePathsAreRefused) {
  Source("maps/forest.bundle.json", R"({"assets": [{"name": "forest", "type": "TextAsset", "text": "trees"}]})");
  Bundle("a");
  Pack();
  R().Init();
  // The name itself is checked, not where it leads: "maps/../a.ab" would resolve to the packed
  // a.ab and is still refused. Absolute paths, dot segments, empty segments, a trailing slash,
  // backslashes and the empty name are refused too, while a plain subfolder as in "maps/forest.ab"
  // is allowed.
  for (const char* bad : {"../a.ab", "maps/../a.ab", "/tmp/a.ab", "maps//forest.ab", "./a.ab", "maps/", "", "maps\\forest.ab"}) {
    LogCapture log;
    R().LoadOneBundle(bad);
    EXPECT_TRUE(log.Has(LogType::Error, std::string("!!!【ERROR】:invalid bundle name (a name, not a path): ") + bad)) << bad;
    EXPECT_EQ(R().FindBundle(bad), nullptr) << bad;
  }
  R().LoadBundle("maps/forest.ab");
  EXPECT_EQ(Text("maps/forest.ab", "forest"), "trees");
}

// A scene bundle is counted like others but gets no entry in resourceCache, so code reading that
// map must not expect one for each filed bundle.
TEST_F(ABResourcesTest, SceneBundlesAreFiledWithoutAssets) {
  Source("stage.bundle.json", R"({"scene": true, "assets": [{"name": "Stage", "type": "Scene", "data": {}}]})");
  Pack();
  R().Init();
  R().LoadBundle("stage.ab");
  EXPECT_EQ(Count("stage.ab"), 1);
  EXPECT_EQ(R().resourceCache.count("stage.ab"), 0u);
  EXPECT_TRUE(R().GetAssetBundle("stage.ab")->isStreamedSceneAssetBundle());
}

// Both bundles stand at count 2, yet a single Dispose destroys them, the manifest bundle included,
// and the handle into c goes dead.
TEST_F(ABResourcesTest, DisposeReleasesEverythingWhateverTheCounts) {
  Bundle("a", {"c.ab"});
  Bundle("c");
  Pack();
  R().Init();
  R().LoadBundle("a.ab");
  R().LoadBundle("a.ab");
  engine::Handle<engine::Object> asset = R().GetAsset("c.ab", "c");
  LogCapture log;
  R().Dispose();
  EXPECT_TRUE(log.Has(LogType::Log, "Destroy(a.ab)"));
  EXPECT_TRUE(log.Has(LogType::Log, "Destroy(StreamingAssets)"));
  EXPECT_TRUE(R().bundles.empty());
  EXPECT_TRUE(R().resourceCache.empty());
  EXPECT_EQ(R().DebugString(), "");
  EXPECT_FALSE(asset);
}

TEST(AssetBundleHelper, NameConversionsAreMemoised) {
  EXPECT_EQ(AssetBundleHelper::StringToAB("Ragdoll"), "Ragdoll.ab");
  // Equal addresses show that a repeated call returns the stored string rather than building a new
  // one.
  EXPECT_EQ(&AssetBundleHelper::StringToAB("Ragdoll"), &AssetBundleHelper::StringToAB("Ragdoll"));
  EXPECT_EQ(AssetBundleHelper::BundleNameToLower("Maps/Forest.AB"), "maps/forest.ab");
  // The manifest bundle's name is exempt from lowering, because it is filed under this exact
  // spelling.
  EXPECT_EQ(AssetBundleHelper::BundleNameToLower("StreamingAssets"), "StreamingAssets");
  EXPECT_EQ(AssetBundleHelper::IntToString(-12), "-12");
  EXPECT_EQ(AssetBundleHelper::IntToAB(1001), "1001.ab");
}

}  // namespace

#include "engine/assets/named_node_table.h"
#include "engine/core/game_object.h"
#include "host/SceneObjectHelper.h"

namespace {

TEST_F(ABResourcesTest, ModelPathsNameNodesOfTheBundlesTemplate) {
  // The table maps "Custom" to the nested node Hips/Spine and "Hips" to its parent, so the name of
  // the returned node tells which key was used.
  Source("Ragdoll.bundle.json", R"({"assets": [{"name": "Ragdoll", "type": "GameObject", "node": {
    "name": "Ragdoll", "children": [{"name": "Hips", "children": [{"name": "Spine"}]}],
    "components": [{"type": "NamedNodeTable", "fields": {"entries": [
      {"key": "Custom", "value": {"node": "Hips/Spine"}}, {"key": "Hips", "value": {"node": "Hips"}}]}}]}}]})");
  Pack();
  R().Init();
  R().LoadBundle(AssetBundleHelper::StringToAB("Ragdoll"));
  engine::GameObject* custom = SceneObjectHelper::GetObjectInABPaths("Ragdoll", {"Custom"});
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->name(), "Spine");
  // Every key is looked up, only the last counts.
  EXPECT_EQ(SceneObjectHelper::GetObjectInABPaths("Ragdoll", {"Custom", "Hips"})->name(), "Hips");
  EXPECT_EQ(SceneObjectHelper::GetObjectInABPaths("Ragdoll", {}), nullptr);
  LogCapture log;
  // A bundle that was never loaded gives null and a log entry instead of an exception.
  EXPECT_EQ(SceneObjectHelper::GetObjectInABPaths("Unloaded", {"Custom"}), nullptr);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "abName:Unloaded  paths:Custom ex :"));
}

}  // namespace
