/*
 * Packs small source folders into bundles and checks both what is written and what is refused.
 * Tests put *.bundle.json files under src in a scratch folder and run the packer into out beside
 * it. The manifest is read back through the engine's own AssetBundle, so packer and loader must
 * agree on format and key. A bad source must give errors and leave no output folder, which is why
 * tests that try several sources clear both folders between them.
 */
#include "tools/bundle_packer/packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"

namespace {

namespace fs = std::filesystem;
const std::string kKey = "packer-test-key!";

// Each test starts from an empty root whose name carries the process id, so test processes running
// side by side do not share files.
class PackerTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("bundle_packer_test_" + std::to_string(::getpid()));
    // A run that was killed may have left a folder under the same process id, so it is removed
    // before use.
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    // Pack encodes with kKey, so the loader needs the same key before Manifest can open the
    // result.
    engine::AssetBundle::SetDecryptKey(kKey);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The path may include subfolders, which are created first. The stream is a temporary, so the
  // file is written out and closed when the statement ends, before Pack reads it.
  void Source(const std::string& rel, const std::string& json) {
    fs::path p = root_ / "src" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << json;
  }
  // The text goes between the brackets as it is, so it must bring its own quotes and commas; an
  // empty string gives an empty list.
  static std::string Bundle(const std::string& deps) {
    return R"({"dependencies": [)" + deps + R"(], "assets": [{"name": "t", "type": "TextAsset", "text": "x"}]})";
  }
  packer::PackResult Pack() { return packer::PackBundles((root_ / "src").string(), (root_ / "out").string(), kKey); }

  // If the manifest bundle does not open, the map comes back empty and a lookup with [] reads as
  // an empty list, so it is the expected non-empty lists that show the manifest was read.
  std::map<std::string, std::vector<std::string>> Manifest() {
    std::map<std::string, std::vector<std::string>> lists;
    auto bundle = engine::AssetBundle::LoadFromFile((root_ / "out" / "StreamingAssets").string());
    if (!bundle) return lists;
    auto m = bundle->LoadAsset<engine::AssetBundleManifest>("AssetBundleManifest");
    for (const auto& name : m->GetAllAssetBundles()) lists[name] = m->GetAllDependencies(name);
    return lists;
  }

  fs::path root_;
};

TEST_F(PackerTest, ManifestListsDirectDependenciesFirstThenIndirectOnes) {
  Source("R.bundle.json", Bundle(R"("x.ab", "w.ab")"));
  Source("x.bundle.json", Bundle(R"("y.ab")"));
  Source("w.bundle.json", Bundle(R"("y.ab", "z.ab")"));
  Source("y.bundle.json", Bundle(R"("z.ab")"));
  Source("z.bundle.json", Bundle(""));
  Source("maps/Forest.bundle.json", Bundle(R"("z.ab")"));
  packer::PackResult r = Pack();
  ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors[0]);
  // The manifest bundle is reported after the bundles it describes.
  EXPECT_EQ(r.bundles.back(), "StreamingAssets");
  auto lists = Manifest();
  // The direct dependencies x and w keep their written order. Then y, reached through both,
  // appears once, followed by z. The source name R becomes r.ab in lower case.
  EXPECT_EQ(lists["r.ab"], (std::vector<std::string>{"x.ab", "w.ab", "y.ab", "z.ab"}));
  EXPECT_EQ(lists["x.ab"], (std::vector<std::string>{"y.ab", "z.ab"}));
  EXPECT_EQ(lists["w.ab"], (std::vector<std::string>{"y.ab", "z.ab"}));
  EXPECT_EQ(lists["y.ab"], (std::vector<std::string>{"z.ab"}));
  EXPECT_TRUE(lists["z.ab"].empty());
  // The folder of the source becomes part of the bundle name, in lower case like the rest.
  EXPECT_EQ(lists["maps/forest.ab"], (std::vector<std::string>{"z.ab"}));
  EXPECT_TRUE(fs::exists(root_ / "out" / "maps" / "forest.ab"));
}

TEST_F(PackerTest, ALoopInTheSourcesListsEachOtherBundleOfTheLoop) {
  Source("a.bundle.json", Bundle(R"("b.ab")"));
  Source("b.bundle.json", Bundle(R"("a.ab")"));
  ASSERT_TRUE(Pack().ok);
  // From a.ab the walk goes to b.ab and back to a.ab. It must stop there, and a bundle is not
  // listed as its own dependency.
  auto lists = Manifest();
  EXPECT_EQ(lists["a.ab"], std::vector<std::string>{"b.ab"});
  EXPECT_EQ(lists["b.ab"], std::vector<std::string>{"a.ab"});
}

TEST_F(PackerTest, BadSourcesAreReportedAndNothingIsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"unknown dependency", R"({"dependencies": ["ghost.ab"]})"},
      {"name leaving the folder", R"({"name": "../escape.ab"})"},
      {"absolute name", R"({"name": "/tmp/x.ab"})"},
      {"name with capitals", R"({"name": "Maps/Forest.ab"})"},
      {"name of the manifest", R"({"name": "StreamingAssets"})"},
      {"asset without type", R"({"assets": [{"name": "a"}]})"},
      {"file outside the sources", R"({"assets": [{"name": "a", "type": "TextAsset", "file": "../../etc/passwd"}]})"},
      {"file that is a folder", R"({"assets": [{"name": "a", "type": "TextAsset", "file": "folder"}]})"},
      {"not JSON", "{"},
  };
  for (const auto& [what, json] : cases) {
    // Both folders are cleared for each case, so an earlier bad source cannot cause the refusal
    // and an earlier output cannot spoil the check that nothing was written.
    fs::remove_all(root_ / "src");
    fs::remove_all(root_ / "out");
    Source("bad.bundle.json", json);
    // This folder has to exist so that the case naming it meets a real directory and not a missing
    // file.
    fs::create_directories(root_ / "src" / "folder");
    packer::PackResult r = Pack();
    EXPECT_FALSE(r.ok) << what;
    EXPECT_FALSE(r.errors.empty()) << what;
    EXPECT_FALSE(fs::exists(root_ / "out")) << what;
  }
  EXPECT_FALSE(packer::PackBundles((root_ / "src").string(), (root_ / "out").string(), "short").ok);
}

TEST_F(PackerTest, TemplatesThatReachThemselvesThroughAssetKeysAreRefused) {
  // Builds one GameObject asset whose table holds a single reference R to ref. The name is used
  // for both the asset and its node, and the caller adds the enclosing assets list.
  auto withRef = [](const std::string& name, const std::string& ref) {
    return R"({"name": ")" + name + R"(", "type": "GameObject", "node": {"name": ")" + name +
           R"(", "components": [{"type": "NamedNodeTable", "fields": {"entries": [{"key": "R", "value": {"asset": ")" +
           ref + R"("}}]}}]}})";
  };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> sources;  // file, JSON
    std::string error;  // the tail of the one error line
  };
  // A key without a bundle part is resolved in its own bundle, so plain A is reported as a.ab:A,
  // just like the qualified spelling.
  const std::vector<Case> cases = {
      {"qualified self", {{"a.bundle.json", R"({"assets": [)" + withRef("A", "a.ab:A") + "]}"}},
       "template a.ab:A refers to itself through asset references: a.ab:A -> a.ab:A"},
      {"plain self", {{"a.bundle.json", R"({"assets": [)" + withRef("A", "A") + "]}"}},
       "template a.ab:A refers to itself through asset references: a.ab:A -> a.ab:A"},
      {"loop across bundles",
       {{"a.bundle.json", R"({"assets": [)" + withRef("A", "b.ab:B") + "]}"},
        {"b.bundle.json", R"({"assets": [)" + withRef("B", "a.ab:A") + "]}"}},
       "template a.ab:A refers to itself through asset references: a.ab:A -> b.ab:B -> a.ab:A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_ / "src");
    fs::remove_all(root_ / "out");
    for (const auto& [file, json] : c.sources) Source(file, json);
    packer::PackResult r = Pack();
    EXPECT_FALSE(r.ok);
    // The loop across bundles passes through both A and B but must be reported once, starting from
    // a.ab:A.
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(r.errors[0].ends_with(c.error)) << r.errors[0];
    EXPECT_FALSE(fs::exists(root_ / "out"));
  }
  // A chain that does not come back packs.
  fs::remove_all(root_ / "src");
  // B points back into bundle a.ab but at another asset than A, so the bundles form a loop while
  // the templates do not. Only a template that reaches itself is refused.
  Source("a.bundle.json", R"({"assets": [)" + withRef("A", "b.ab:B") + "]}");
  Source("b.bundle.json", R"({"assets": [)" + withRef("B", "a.ab:Other") + "]}");
  EXPECT_TRUE(Pack().ok);
}

}  // namespace
