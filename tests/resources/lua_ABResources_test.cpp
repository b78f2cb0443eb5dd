#include "resources/lua_ABResources.h"

#include "engine/lua/lua_state.h"
#include "tests/resources/ABResources_fixture.h"

namespace {

class ResourcesScriptTest : public BundleCacheTest {};

TEST_F(ResourcesScriptTest, ScriptsLoadReleaseAndAwaitBundles) {
  Bundle("a", {"c.ab"});
  Bundle("c");
  Pack();
  R().Init();
  engine::lua::LuaState state;
  state.OpenLibs();
  BindResourceClasses(state);
  state.DoString(R"(
    local r = ABResources.GetInstance()
    r:LoadBundle("A.ab")
    r:LoadBundle("a.ab")
    r:UnloadBundle("a.ab")
    task = r:LoadOneBundleAsync("c.ab")
    missing = r:LoadOneBundleAsync("gone.ab")
  )");
  EXPECT_EQ(Count("a.ab"), 1);
  EXPECT_EQ(Count("c.ab"), 2);  // the awaited load of a loaded bundle only counts
  EXPECT_TRUE(state.DoString<bool>("return task:IsCompleted()"));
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

}  // namespace
