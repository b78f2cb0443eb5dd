/*
 * Drives awaited bundle loads frame by frame and checks their timing, faults, counts and use of
 * the GameLoop hook. A load attaches loaders to onUpdate, and firing the hook opens a file in one
 * frame and loads its assets in another, so nothing advances unless Frame is called. Errors fault
 * the task instead of escaping through the frame. Tests compare the hook's subscriber count with 0
 * to show that finished loaders have detached.
 */
#include "resources/AssetsBundleLoaderAsync.h"

#include "resources/AssetsLoaderAsync.h"
#include "tests/resources/ABResources_fixture.h"

using engine::LogCapture;
using engine::LogType;

namespace {

class AsyncLoadTest : public BundleCacheTest {
protected:
  // Frames until the task completes, at most `limit`.
  static int FramesUntil(const engine::Task<void>& task, int limit = 50) {
    // The limit turns a task that never finishes into a failed expectation rather than an endless
    // loop.
    int frames = 0;
    while (!task.IsCompleted() && frames < limit) {
      Frame();
      ++frames;
    }
    return frames;
  }
  // Result rethrows the stored exception, whose text is returned; an empty string means the task
  // did not fault.
  static std::string Error(const engine::Task<void>& task) {
    try {
      task.Result();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(AsyncLoadTest, ABundleWithTwoDependenciesTakesTwoFramesPerBundleAndLeavesTheHookEmpty) {
  Bundle("root", {"d1.ab", "d2.ab"});
  Bundle("d1");
  Bundle("d2");
  Pack();
  R().Init();
  engine::Task<void> task = R().LoadBundleAsync("Root.ab");
  // Three bundles at two frames each need six frames, so after five the task must still be
  // pending.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_FALSE(task.IsCompleted());
  EXPECT_EQ(R().FindBundle("root.ab"), nullptr);  // filed only at the very end
  Frame();
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_FALSE(task.IsFaulted());
  EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);
  EXPECT_EQ(Text("root.ab", "root"), "root");
  const std::string awaited = R().DebugString();

  // The blocking load files the same bundles in the same order.
  R().Dispose();
  // Dispose dropped the manifest bundle as well. Filing it first restores the leading
  // "StreamingAssets:1" line, without which the two strings could not match.
  R().LoadOneBundle("StreamingAssets");
  R().LoadBundle("root.ab");
  EXPECT_EQ(R().DebugString(), awaited);
  EXPECT_EQ(awaited, "StreamingAssets:1\nd1.ab:1\nd2.ab:1\nroot.ab:1\n");
}

TEST_F(AsyncLoadTest, ALoadedBundleCompletesWithoutWaitingAFrame) {
  Bundle("a");
  Pack();
  R().Init();
  R().LoadBundle("a.ab");
  engine::Task<void> task = R().LoadBundleAsync("a.ab");
  EXPECT_TRUE(task.IsCompleted());
  EXPECT_EQ(Count("a.ab"), 2);
  EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);
}

// Unlike the blocking load, which skips a missing bundle, the awaited one stops there: d1 keeps
// its count of 1 and root is not filed.
TEST_F(AsyncLoadTest, AMissingDependencyFaultsTheTaskAndKeepsWhatLoadedBefore) {
  Bundle("root", {"d1.ab", "gone.ab"});
  Bundle("d1");
  Bundle("gone");
  Pack();
  fs::remove(Packaged() / "gone.ab");
  R().Init();
  engine::Task<void> task = R().LoadBundleAsync("root.ab");
  FramesUntil(task);
  ASSERT_TRUE(task.IsFaulted());
  EXPECT_EQ(Error(task), "assets bundle not found: gone.ab");
  EXPECT_EQ(Count("d1.ab"), 1);
  EXPECT_EQ(R().FindBundle("root.ab"), nullptr);
  EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);
}

TEST_F(AsyncLoadTest, AFolderInPlaceOfABundleFaultsTheTaskAndNotTheFrame) {
  Bundle("a");
  Pack();
  fs::remove(Packaged() / "a.ab");
  fs::create_directories(Packaged() / "a.ab");
  R().Init();
  engine::Task<void> task = R().LoadBundleAsync("a.ab");
  int laterSteps = 0;
  // Attached after the loader, so it runs later in the same firing. An exception escaping from the
  // loader's step would cut the firing short and leave laterSteps below frames.
  GameLoop::onUpdate.Attach(GameLoop::Hook::Callback::Keyed(&laterSteps, [&] { ++laterSteps; }));
  const int frames = FramesUntil(task);
  ASSERT_TRUE(task.IsFaulted());
  EXPECT_EQ(Error(task), "assets bundle not found: a.ab");
  EXPECT_EQ(laterSteps, frames);  // every firing reached the subscriber after the loader
  EXPECT_EQ(R().FindBundle("a.ab"), nullptr);
}

TEST_F(AsyncLoadTest, ACycleAndAnInvalidNameFaultTheTask) {
  Bundle("a", {"b.ab"});
  Bundle("b", {"a.ab"});
  Pack();
  R().Init();
  engine::Task<void> cycle = R().LoadBundleAsync("a.ab");
  // No frame has run yet: the cycle is found while working out the order, before a file is opened.
  ASSERT_TRUE(cycle.IsFaulted());
  EXPECT_EQ(Error(cycle), "包有循环依赖，请重新标记: b.ab a.ab");
  LogCapture log;
  engine::Task<void> path = R().LoadOneBundleAsync("../a.ab");
  ASSERT_TRUE(path.IsFaulted());
  EXPECT_TRUE(log.HasContaining(LogType::Error, "invalid bundle name"));
}

TEST_F(AsyncLoadTest, OverlappingAwaitedLoadsOfOneBundleCountEveryLoad) {
  Bundle("a", {"c.ab"});
  Bundle("c");
  Pack();
  R().Init();
  engine::Task<void> first = R().LoadBundleAsync("a.ab");
  // Both loads start before anything is filed, so neither sees the other's result. Each must still
  // add its own reference, giving a 2 and c 2, so that two unloads are needed to release them.
  engine::Task<void> second = R().LoadBundleAsync("a.ab");
  FramesUntil(first);
  FramesUntil(second);
  ASSERT_TRUE(first.IsCompleted() && second.IsCompleted());
  EXPECT_FALSE(first.IsFaulted() || second.IsFaulted());
  EXPECT_EQ(Count("a.ab"), 2);
  EXPECT_EQ(Count("c.ab"), 2);
  R().UnloadBundle("a.ab");
  EXPECT_EQ(Text("a.ab", "a"), "a");
  R().UnloadBundle("a.ab");
  EXPECT_EQ(R().DebugString(), "StreamingAssets:1\n");
  EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);
}

TEST_F(AsyncLoadTest, ABlockingLoadDuringAnAwaitedOneIsCountedOnce) {
  Bundle("a");
  Pack();
  R().Init();
  engine::Task<void> task = R().LoadOneBundleAsync("a.ab");
  // Files the bundle while the awaited load is still pending. When that one finishes it must add a
  // reference, making 2, and not replace the assets, or the handle taken next would go dead.
  R().LoadOneBundle("a.ab");
  engine::Handle<engine::Object> asset = R().GetAsset("a.ab", "a");
  FramesUntil(task);
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_EQ(Count("a.ab"), 2);
  // The copy filed first stays the one in use.
  EXPECT_TRUE(asset);
  EXPECT_EQ(R().GetAsset("a.ab", "a"), asset);
}

TEST_F(AsyncLoadTest, LoadersLeaveTheHookWhenDoneOrDisposed) {
  Bundle("a");
  // No Init is needed, since these loaders take a file path or an opened bundle and do not consult
  // the manifest.
  Pack();
  {
    AssetsBundleLoaderAsync loader;
    // The constructor attaches the loader, before any request is made; Dispose detaches one that
    // was never used.
    EXPECT_EQ(GameLoop::onUpdate.Count(), 1u);
    Frame();  // no request yet: nothing happens
    EXPECT_TRUE(loader.attached());
    loader.Dispose();
    EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);
  }
  AssetsBundleLoaderAsync loader;
  auto opened = loader.LoadAsync((Packaged() / "a.ab").string());
  EXPECT_FALSE(opened.IsCompleted());
  Frame();
  ASSERT_TRUE(opened.IsCompleted());
  ASSERT_TRUE(opened.Result());
  EXPECT_FALSE(loader.attached());

  AssetsLoaderAsync assets(opened.Result());
  auto all = assets.LoadAllAssetsAsync();
  EXPECT_EQ(GameLoop::onUpdate.Count(), 1u);
  Frame();
  ASSERT_TRUE(all.IsCompleted());
  EXPECT_EQ(all.Result().size(), 1u);
  EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);

  // A null bundle faults at once, without a frame, and leaves no subscriber behind.
  AssetsLoaderAsync empty(nullptr);
  EXPECT_TRUE(empty.LoadAllAssetsAsync().IsFaulted());
  EXPECT_EQ(GameLoop::onUpdate.Count(), 0u);
}

}  // namespace
