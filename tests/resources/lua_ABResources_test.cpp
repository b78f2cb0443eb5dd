/*
 * Runs Lua snippets against the bound resource classes and compares what the scripts see with the
 * C++ singletons behind them. Bundles are declared and packed before the cache is initialised, and
 * the classes are bound before a script runs. Count and DebugString expose the cache's reference
 * counts, which most expectations rest on. Globals set in one DoString call carry over to the
 * next, so a test can keep a task or a bundle handle across frames and releases.
 */
#include "resources/lua_ABResources.h"

#include "engine/modules/modules.h"
#include "engine/lua/lua_state.h"
#include "host/ConfigManager.h"
#include "host/MiddleApi.h"
#include "host/lua_ConfigManager.h"
#include "host/lua_ScriptBridge.h"
#include "resources/AssetManager.h"
#include "tests/resources/ABResources_fixture.h"

using engine::LogCapture;
using engine::LogType;

namespace {

class ResourcesScriptTest : public BundleCacheTest {
protected:
  // The singletons outlive a test, so they are reset here to keep their state out of the next one;
  // the base teardown has to be called explicitly.
  void TearDown() override {
    AssetManager::ResetForTests();
    GameLoader::ResetForTests();
    ConfigManager::ResetForTests();
    MiddleApi::ResetForTests();
    BundleCacheTest::TearDown();
  }
};

TEST_F(ResourcesScriptTest, ScriptsLoadReleaseAndAwaitBundles) {
  Bundle("a", {"c.ab"});
  Bundle("c");
  Pack();
  R().Init();
  engine::lua::LuaState state;
  state.OpenLibs();
  BindResourceClasses(state);
  // Only r is local to this chunk. "task" and "missing" are globals because later calls read them.
  state.DoString(R"(
    local r = ABResources.GetInstance()
    r:LoadBundle("A.ab")
    r:LoadBundle("a.ab")
    r:UnloadBundle("a.ab")
    task = r:LoadOneBundleAsync("c.ab")
    missing = r:LoadOneBundleAsync("gone.ab")
  )");
  // "A.ab" and "a.ab" name the same bundle: two loads less one release leave 1. The dependency
  // c.ab keeps one count from them, and the awaited load adds the second.
  EXPECT_EQ(Count("a.ab"), 1);
  EXPECT_EQ(Count("c.ab"), 2);  // the awaited load of a loaded bundle only counts
  EXPECT_TRUE(state.DoString<bool>("return task:IsCompleted()"));
  // The failure is not reported at once; the task only turns faulted when a frame has run.
  EXPECT_FALSE(state.DoString<bool>("return missing:IsCompleted()"));
  Frame();
  EXPECT_TRUE(state.DoString<bool>("return missing:IsFaulted()"));
  EXPECT_EQ(state.DoString<std::string>("return missing:Error()"), "assets bundle not found: gone.ab");
  EXPECT_EQ(state.DoString<std::string>("return ABResources.GetInstance():DebugString()"),
            "StreamingAssets:1\nc.ab:2\na.ab:1\n");
  // The chained load takes the dependency too.
  state.DoString("chain = ABResources.GetInstance():LoadBundleAsync('a.ab')");
  EXPECT_TRUE(state.DoString<bool>("return chain:IsCompleted() and not chain:IsFaulted()"));
  EXPECT_EQ(Count("a.ab"), 2);
  EXPECT_EQ(Count("c.ab"), 3);
  state.Dispose();
}

// Every script-facing singleton offers GetInstance, Init, Dispose and the IsDisposed flag.
TEST_F(ResourcesScriptTest, SingletonsOfferInitDisposeAndIsDisposed) {
  Bundle("a");
  Pack();
  struct Case {
    const char* name;
    SingletonBase* (*instance)();
  };
  // The casts give the lambdas one common return type; as they capture nothing, they convert to
  // the plain function pointer.
  const Case cases[] = {
      {"ABResources", [] { return static_cast<SingletonBase*>(ABResources::GetInstance()); }},
      {"AssetManager", [] { return static_cast<SingletonBase*>(AssetManager::GetInstance()); }},
      {"GameLoader", [] { return static_cast<SingletonBase*>(GameLoader::GetInstance()); }},
      {"MiddleApi", [] { return static_cast<SingletonBase*>(MiddleApi::GetInstance()); }},
  };
  engine::lua::LuaState state;
  state.OpenLibs();
  BindResourceClasses(state);
  BindConfigClasses(state);
  BindScriptBridgeClasses(state);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    // Comparing two GetInstance results checks that scripts get equal objects for one singleton.
    EXPECT_TRUE(state.DoString<bool>("local s = " + name + ".GetInstance() s:Init() return s.IsDisposed == false "
                                     "and s == " + name + ".GetInstance()"));
    // The script sets the flag itself, so the checks below show that it reaches the C++ object and
    // survives Dispose.
    state.DoString(name + ".GetInstance().IsDisposed = true " + name + ".GetInstance():Dispose()");
    EXPECT_TRUE(c.instance()->IsDisposed);
    EXPECT_TRUE(state.DoString<bool>("return " + name + ".GetInstance().IsDisposed"));
  }
  // The cache's own Init and Dispose ran: the manifest bundle was loaded, then released.
  EXPECT_EQ(R().DebugString(), "");
  EXPECT_NE(ABResources::AssetBundleManifestObject, nullptr);
  state.Dispose();
}

// A loaded bundle reaches the scripts with what they read of it; nothing on it bypasses the
// cache's counts, and a released one fails the call instead of touching freed memory.
TEST_F(ResourcesScriptTest, ScriptsReadALoadedBundleThroughItsHandle) {
  Bundle("a", {}, "", R"({"name": "second", "type": "TextAsset", "text": "two"})");
  Pack();
  R().Init();
  engine::lua::LuaState state;
  state.OpenLibs();
  engine::modules::BindScripts(state);
  BindResourceClasses(state);
  state.DoString(R"(
    r = ABResources.GetInstance()
    r:LoadBundle("a.ab")
    b = r:GetAssetBundle("A.ab")
  )");
  ASSERT_TRUE(state.DoString<bool>("return b ~= nil"));
  EXPECT_EQ(state.DoString<std::string>("return table.concat(b:GetAllAssetNames(), ',')"), "a,second");
  // Asset names are case-sensitive, while the bundle name "A.ab" above found "a.ab".
  EXPECT_TRUE(state.DoString<bool>("return b:Contains('second') and not b:Contains('Second')"));
  EXPECT_FALSE(state.DoString<bool>("return b.isStreamedSceneAssetBundle"));
  EXPECT_TRUE(state.DoString<bool>("return b:LoadAsset('second') == r:GetAsset('a.ab', 'second')"))
      << "the handle answers the object the cache filed";
  EXPECT_EQ(state.DoString<std::string>("return b:LoadAsset('second').text"), "two");
  EXPECT_TRUE(state.DoString<bool>("return b:LoadAsset('none') == nil"));
  EXPECT_TRUE(state.DoString<bool>("return b.name:sub(-4) == 'a.ab'"));
  EXPECT_TRUE(state.DoString<bool>("return r:GetAssetBundle('a.ab') == b"));

  LogCapture log;
  EXPECT_TRUE(state.DoString<bool>("return r:GetAssetBundle('gone.ab') == nil"));
  EXPECT_TRUE(log.Has(LogType::Error, "!!![ERROR:] 找不到Bundle: gone.ab"));

  // One LoadBundle is matched by this one release. That the handle is dead afterwards shows that
  // GetAssetBundle added no count.
  R().UnloadBundle("a.ab");
  // pcall returns false and an error message; the outer parentheses keep only the first value for
  // DoString<bool>.
  EXPECT_FALSE(state.DoString<bool>("return (pcall(function() return b:Contains('a') end))"));
  EXPECT_FALSE(state.DoString<bool>("return (pcall(function() return b:LoadAsset('a') end))"));
  state.Dispose();
}

}  // namespace
