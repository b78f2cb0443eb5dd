/*
 * Checks which source UIPackageManager takes a package from and how many bundle references it
 * holds for it. An add from bundles takes one reference each on the description bundle, its
 * dependencies and, where there is one, the resource bundle of the package's name; RemovePackage
 * and Dispose give back exactly those. The tests compare ABResources counts before and after, so a
 * leaked or doubly released reference shows up as a wrong number. Task-based adds move on when
 * Pump fires the update event.
 */
#include "ui/UIPackageManager.h"

#include "engine/core/log.h"
#include "engine/ui/toolkit.h"
#include "tests/ui/ui_fixture.h"

namespace {

using engine::LogCapture;
using engine::LogType;
using engine::ui::UIPackage;

class PackageManagerTest : public uitest::UITest {
protected:
  static UIPackageManager& M() { return *UIPackageManager::GetInstance(); }
};

TEST_F(PackageManagerTest, AddPackageOverItsKinds) {
  struct Case {
    const char* kind;
    // Changes the source for "ab" alone, from bundles to the loose description file; "res" reads
    // the built-in resources either way.
    bool editor;
    // An unknown kind such as "zip" files nothing and logs no error.
    bool filed;
    UIPackage::Source source;
    // common.ab is counted because hall_fui.ab depends on it; hall.ab is loaded for its name, not
    // as a dependency.
    int bundleCount;  // of hall_fui.ab, hall.ab and common.ab each
  } cases[] = {
      {"", false, true, UIPackage::Source::Bundles, 1},
      {"ab", false, true, UIPackage::Source::Bundles, 1},
      {"res", false, true, UIPackage::Source::Resources, 0},
      {"ab", true, true, UIPackage::Source::Folder, 0},
      {"res", true, true, UIPackage::Source::Resources, 0},
      {"zip", false, false, UIPackage::Source::Bundles, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("kind \"") + c.kind + "\" editor " + (c.editor ? "on" : "off"));
    // The switch is static and outlives the case, so a case with the editor off has to stay last
    // to leave it off for later tests.
    UIPackageManager::editorModeForTests = c.editor;
    LogCapture log;
    M().AddPackage("hall", c.kind);
    M().AddPackage("hall", c.kind);  // a second call does nothing
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    UIPackage* pkg = M().GetPackage("hall");
    ASSERT_EQ(pkg != nullptr, c.filed);
    if (pkg != nullptr) {
      // The manager files the package under the caller's "hall", while the toolkit knows it by its
      // own name "Hall"; the lookup after removal uses the latter.
      EXPECT_EQ(pkg->name(), "Hall");
      EXPECT_EQ(pkg->source(), c.source);
      if (c.source == UIPackage::Source::Resources) {
        EXPECT_EQ(pkg->origin(), "builtin_resources.ab:UI/hall_fui");
      }
      if (c.source == UIPackage::Source::Folder) {
        EXPECT_EQ(pkg->origin(), (root_ / "data" / "Assets" / "UI" / "Packages" / "hall_fui.json").string());
      }
    }
    EXPECT_EQ(Count("hall_fui.ab"), c.bundleCount);
    EXPECT_EQ(Count("hall.ab"), c.bundleCount);
    EXPECT_EQ(Count("common.ab"), c.bundleCount);
    M().RemovePackage("hall");
    EXPECT_EQ(UIPackage::GetByName("Hall"), nullptr);
    // Count gives 0 for a bundle that is not cached, so a sum of 0 covers both released and never
    // loaded.
    EXPECT_EQ(Count("hall_fui.ab") + Count("hall.ab") + Count("common.ab"), 0);
  }
}

TEST_F(PackageManagerTest, DescriptionBundleAloneAndMissingPackages) {
  LogCapture log;
  M().AddPackage("shop");  // no shop.ab: the description alone, without an error
  EXPECT_EQ(log.Count(LogType::Error), 0u);
  ASSERT_NE(M().GetPackage("shop"), nullptr);
  EXPECT_EQ(M().GetPackage("shop")->name(), "ShopPkg");  // filed under the caller's name
  EXPECT_EQ(Count("shop_fui.ab"), 1);

  M().AddPackage("nothing");
  EXPECT_EQ(M().GetPackage("nothing"), nullptr);
  EXPECT_TRUE(log.HasContaining(LogType::Error, "package nothing could not be added"));
  // The failed add leaves no entry behind; StreamingAssets:1 is the state before a package is
  // added.
  EXPECT_EQ(ABResources::GetInstance()->DebugString(), "StreamingAssets:1\nshop_fui.ab:1\n");
}

TEST_F(PackageManagerTest, RemoveReleasesOnlyWhatTheFiledPackageTook) {
  ABResources& r = *ABResources::GetInstance();
  // Takes a reference on common.ab too, through the dependency, so both start at 1 and must never
  // fall below it in this test.
  r.LoadBundle("hall_fui.ab");  // another user of the bundles
  LogCapture log;
  M().RemovePackage("hall");  // never added
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "no package filed under hall"));
  EXPECT_EQ(Count("hall_fui.ab"), 1);
  EXPECT_EQ(Count("common.ab"), 1);

  M().AddPackage("hall");
  EXPECT_EQ(Count("hall_fui.ab"), 2);
  EXPECT_EQ(Count("hall.ab"), 1);
  M().RemovePackage("hall");
  // The entry is already gone, so this call must not take the reference that belongs to the direct
  // load above.
  M().RemovePackage("hall");  // twice
  EXPECT_EQ(Count("hall_fui.ab"), 1);
  EXPECT_EQ(Count("common.ab"), 1);
  EXPECT_EQ(Count("hall.ab"), 0);

  // Disposing the manager gives back what its packages hold, and only that.
  M().AddPackage("hall");
  M().AddPackage("shop");
  M().Dispose();
  EXPECT_TRUE(M().packages.empty());
  EXPECT_EQ(UIPackage::PackageCount(), 0);
  // What remains is the direct load's pair; hall.ab and shop_fui.ab have left the cache entirely.
  EXPECT_EQ(ABResources::GetInstance()->DebugString(), "StreamingAssets:1\ncommon.ab:1\nhall_fui.ab:1\n");
}

TEST_F(PackageManagerTest, AsyncAddCountsItsBundlesOnce) {
  engine::Task<void> task = M().AddPackageAsync("hall");
  // Nothing has fired the update event yet, so the load cannot have finished.
  EXPECT_FALSE(task.IsCompleted());
  Pump();
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_FALSE(task.IsFaulted());
  EXPECT_EQ(M().GetPackage("hall")->source(), UIPackage::Source::Bundles);
  EXPECT_EQ(Count("hall_fui.ab"), 1);

  // Already added: completes at once, loads nothing.
  engine::Task<void> again = M().AddPackageAsync("hall");
  EXPECT_TRUE(again.IsCompleted());
  EXPECT_EQ(Count("hall_fui.ab"), 1);
  M().RemovePackage("hall");
  EXPECT_EQ(Count("hall_fui.ab") + Count("hall.ab") + Count("common.ab"), 0);

  // Two adds under way at once: the second one filed nothing and gives its references back.
  engine::Task<void> a = M().AddPackageAsync("hall");
  // Starts before the first add has filed its package, so the shortcut for an already added
  // package does not apply and both load.
  engine::Task<void> b = M().AddPackageAsync("hall");
  Pump();
  ASSERT_TRUE(a.IsCompleted() && b.IsCompleted());
  // Losing the race is not an error: the second task ends normally.
  EXPECT_FALSE(a.IsFaulted() || b.IsFaulted());
  EXPECT_EQ(Count("hall_fui.ab"), 1);
  EXPECT_EQ(Count("hall.ab"), 1);
  M().RemovePackage("hall");
  EXPECT_EQ(Count("hall_fui.ab") + Count("hall.ab") + Count("common.ab"), 0);

  // A missing package faults the task and keeps nothing.
  engine::Task<void> missing = M().AddPackageAsync("nothing");
  Pump();
  ASSERT_TRUE(missing.IsCompleted());
  EXPECT_TRUE(missing.IsFaulted());
  EXPECT_EQ(M().GetPackage("nothing"), nullptr);
  EXPECT_EQ(ABResources::GetInstance()->DebugString(), "StreamingAssets:1\n");
}

TEST_F(PackageManagerTest, NamesLeavingTheBundleFolderAreRefused) {
  // A parent step at the start, an absolute path, a parent step further in, a drive prefix and an
  // empty path segment.
  for (const char* bad : {"../hall", "/etc/hall", "ui/../../hall", "C:hall", "ui//hall"}) {
    SCOPED_TRACE(bad);
    LogCapture log;
    M().AddPackage(bad);
    engine::Task<void> t = M().AddPackageAsync(bad);
    // Lets the task finish on a later update, so the test does not depend on the refusal being
    // immediate.
    Pump();
    EXPECT_TRUE(t.IsFaulted());
    EXPECT_TRUE(log.HasContaining(LogType::Error, std::string("UIPackageManager.AddPackage: refused package name \"") + bad));
    EXPECT_TRUE(log.HasContaining(LogType::Error, std::string("UIPackageManager.AddPackageAsync: refused package name \"") + bad));
    EXPECT_TRUE(M().packages.empty());
    // The refusal comes before a load, so not even a failed bundle entry appears.
    EXPECT_EQ(ABResources::GetInstance()->DebugString(), "StreamingAssets:1\n");
  }
}

}  // namespace
