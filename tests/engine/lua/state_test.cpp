// The script state: libraries, the loader hook, function look-up with its miss line,
// protected calls with tracebacks, and script functions held by C++.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/delegate.h"
#include "engine/core/log.h"
#include "engine/lua/lua.h"
#include "lua_test_support.h"

namespace {

using engine::LogCapture;
using engine::LogType;
using engine::lua::ClassBuilder;
using engine::lua::LuaException;
using engine::lua::LuaFunction;
using engine::lua::LuaState;
using engine::lua::ScriptLoader;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using luatest::LuaErrorOf;

// Serves scripts from memory and makes itself the current loader on construction. `asked` records
// each requested name, misses included, so a test can tell a refusal made before the loader from a
// file the loader did not have.
class MapLoader : public ScriptLoader {
public:
  MapLoader() { SetCurrent(this); }
  bool ReadFile(const std::string& name, std::string& text) override {
    asked.push_back(name);
    auto it = files.find(name);
    if (it == files.end()) return false;
    text = it->second;
    return true;
  }
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
};

class StateTest : public ::testing::Test {
protected:
  void SetUp() override { state.OpenLibs(); }
  LuaState state;
};

TEST_F(StateTest, StandardSetLuaJitLibrariesAndJson) {
  EXPECT_TRUE(state.DoString<bool>(R"(
    for _, name in ipairs({ "string", "table", "math", "os", "io", "debug", "package", "coroutine", "bit", "jit" }) do
      assert(type(_G[name]) == "table", name)
    end
    assert(bit.band(0xff, 0x0f) == 15 and bit.lshift(1, 4) == 16)
    local ffi = require("ffi")
    assert(ffi.sizeof("int32_t") == 4 and type(jit.version) == "string")
    local cjson = require("cjson")
    local safe = require("cjson.safe")
    assert(cjson ~= safe)
    local t = cjson.decode('{"a":[1,2,3],"s":"中"}')
    assert(t.a[3] == 3 and t.s == "中")
    assert(cjson.encode({ 1, 2 }) == "[1,2]")
    assert(not pcall(cjson.decode, "{bad"))         -- the plain module raises
    local v, err = safe.decode("{bad")             -- the tolerant one answers nil and a reason
    return v == nil and type(err) == "string")"));
}

TEST_F(StateTest, RequireGoesThroughTheCurrentLoader) {
  // The fixture opened the libraries before this loader existed, so the look-up has to find the
  // current loader when `require` runs, not when the libraries are opened.
  MapLoader loader;
  loader.files["game/util"] = "return { answer = 42 }";
  loader.files["broken"] = "return {";
  // Dots in a module name become slashes before the loader is asked: `game.util` is requested as
  // "game/util", without an extension.
  EXPECT_EQ(state.DoString<int>("return require('game.util').answer"), 42);
  EXPECT_EQ(loader.asked.back(), "game/util");
  // Position 2, right after package.preload.
  EXPECT_TRUE(state.DoString<bool>("local l = package.loaders; return #l == 5"));

  // The two failures differ: a name the loader does not have adds a line to the usual "not found"
  // message, while text that is found but does not compile raises an error with its position in
  // the chunk "broken.lua".
  EXPECT_THAT(LuaErrorOf(state, "require('missing.mod')"), HasSubstr("no file 'missing/mod' in the script loader"));
  EXPECT_THAT(LuaErrorOf(state, "require('broken')"),
              AllOf(HasSubstr("error loading module 'broken' from the script loader"), HasSubstr("broken.lua:1:")));
  // A module name cannot reach outside the loader's tree.
  loader.asked.clear();
  // With dots turned into slashes this name would be the absolute path "/etc/passwd". It is
  // refused before the loader is asked, which is why `asked` is cleared first and must stay empty.
  // The extra parentheses cut the results of pcall down to the one bool.
  EXPECT_FALSE(state.DoString<bool>("return (pcall(require, '.etc.passwd'))"));
  EXPECT_TRUE(loader.asked.empty());

  // DoFile runs a script by file name through the same loader.
  loader.files["boot.lua"] = "booted = true";
  // Unlike `require`, DoFile passes the name on as given, extension included, so the key in the
  // map is "boot.lua". A miss throws.
  state.DoFile("boot.lua");
  EXPECT_TRUE(state.GetGlobal<bool>("booted"));
  EXPECT_THROW(state.DoFile("nothing.lua"), LuaException);
}

TEST(ScriptLoaderTest, FileLoaderRefusesNamesOutsideItsFolder) {
  struct Case {
    const char* name;
    bool safe;
  };
  // The check goes by whole path segments: ".." is refused at the start, in the middle or at the
  // end, but "..a" is an ordinary name. Empty segments, a leading slash, backslashes and a drive
  // prefix are refused too.
  const Case cases[] = {{"main.lua", true},     {"a/b/c", true},  {"../x", false},      {"a/../../x", false},
                        {"/etc/passwd", false}, {"a\\b", false},  {"a//b", false},      {"", false},
                        {"C:/x", false},        {"a/..", false},  {"..a/b", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(engine::lua::IsSafeScriptName(c.name), c.safe) << c.name;
  }
  engine::lua::FileScriptLoader loader(GAME_LUA_CORE_SCRIPTS_DIR);
  std::string text;
  EXPECT_TRUE(loader.ReadFile("event", text));
  EXPECT_THAT(text, HasSubstr("Event"));
  EXPECT_FALSE(loader.ReadFile("../scripts/event", text));
}

TEST_F(StateTest, MissingFunctionWritesTheMissLine) {
  LogCapture log;
  // A miss gives an empty handle that tests false, and a global holding something other than a
  // function counts as a miss as well. Passing false as the second argument keeps the log quiet,
  // for callers to whom the function is optional.
  EXPECT_FALSE(state.GetFunction("nowhere"));
  EXPECT_TRUE(log.Has(LogType::Error, "[LuaState] function not found: nowhere"));
  state.DoString("notAFunction = 3");
  EXPECT_FALSE(state.GetFunction("notAFunction"));
  EXPECT_TRUE(log.Has(LogType::Error, "[LuaState] function not found: notAFunction"));
  log.Clear();
  EXPECT_FALSE(state.GetFunction("nowhere", false));
  EXPECT_EQ(log.entries().size(), 0u);

  // Calling by name has no handle through which to report the miss, so it raises instead.
  EXPECT_THAT(LuaErrorOf([&] { state.Call("nowhere", 1); }), HasSubstr("function not found: nowhere"));
}

TEST_F(StateTest, ScriptErrorsSurfaceWithTraceback) {
  state.DoString(R"(
    local function inner(x) error("bad value " .. x) end
    function outer(x) inner(x) end
    function add(a, b) return a + b end
    function throwsTable() error({ code = 1 }) end)",
                 "game.lua");
  EXPECT_EQ(state.Call<int>("add", 2, 3), 5);
  try {
    state.Call("outer", 7);
    ADD_FAILURE() << "no error";
  } catch (const LuaException& e) {
    // what() carries only the message with its position; the stack is kept apart in traceback().
    EXPECT_STREQ(e.what(), "game.lua:2: bad value 7");
    EXPECT_THAT(e.traceback(), HasSubstr("stack traceback:"));
    EXPECT_THAT(e.traceback(), HasSubstr("in function 'inner'"));
    EXPECT_THAT(e.traceback(), HasSubstr("game.lua:3"));
  }
  // The error value here is a table with no text of its own, and it still has to arrive as a
  // LuaException.
  EXPECT_THROW(state.Call("throwsTable"), LuaException);
  // A result of the wrong type is an error of its own, and the stack stays balanced.
  EXPECT_EQ(state.Call<std::string>("add", 1, 2), "3");  // numbers read as text, as Lua does
  // Reading a bool is strict: the number 3 is not taken as true, although Lua would treat it so in
  // a condition.
  EXPECT_THROW(state.Call<bool>("add", 1, 2), engine::ScriptError);
  EXPECT_THROW(state.DoString("syntax error here", "bad.lua"), LuaException);
  EXPECT_EQ(state.Top(), 0);
}

TEST_F(StateTest, FunctionsCompareByTheFunctionTheyHold) {
  state.DoString("function f() end function g() end alias = f");
  // `f` and `alias` are looked up separately, so the two handles are equal only because they hold
  // the same function. Empty handles equal each other and differ from a handle that holds a
  // function.
  LuaFunction f1 = state.GetFunction("f");
  LuaFunction f2 = state.GetFunction("alias");
  LuaFunction g = state.GetFunction("g");
  LuaFunction copy = f1;
  EXPECT_TRUE(f1 == f2);
  EXPECT_TRUE(copy == f1);
  EXPECT_FALSE(f1 == g);
  EXPECT_FALSE(f1 == LuaFunction());
  EXPECT_TRUE(LuaFunction() == LuaFunction());

  // Delegates made from them attach and detach by the same function.
  int calls = 0;
  // The fixture type serves only as a tag for the registration; the script reaches `calls` through
  // the lambda's reference.
  ClassBuilder<StateTest>(state, "Probe").Static("Hit", [&calls] { ++calls; }).Commit();
  state.DoString("function h() Probe.Hit() end");
  engine::ActionList<> hook;
  // Each look-up makes a new handle, so detaching works only if delegates compare by the function
  // inside. Detaching removes one of the two entries, not both: the first Fire adds 2 calls, the
  // second adds 1, which makes 3.
  hook.Attach(state.GetFunction("h").ToDelegate<>());
  hook.Attach(state.GetFunction("h").ToDelegate<>());
  hook.Fire();
  EXPECT_EQ(calls, 2);
  hook.Detach(state.GetFunction("h").ToDelegate<>());
  hook.Fire();
  EXPECT_EQ(calls, 3);
  hook.Detach(f1.ToDelegate<>());  // a function never attached: nothing changes
  EXPECT_EQ(hook.Count(), 1u);
}

// Keeps script functions in static C++ storage, so they are called later from outside any script.
// Being static, the storage outlives a single test and its state and has to be emptied at the end.
struct Callbacks {
  static inline std::function<int(int, int)> stored;
  static inline engine::ActionList<int> onValue;
  static void Store(std::function<int(int, int)> f) { stored = std::move(f); }
  static void Attach(engine::Delegate<int> d) { onValue.Attach(std::move(d)); }
  static void Detach(engine::Delegate<int> d) { onValue.Detach(d); }
  static std::function<std::string(std::string)> Suffixer() {
    return [](std::string s) { return s + "-suffixed"; };
  }
};

TEST_F(StateTest, ScriptFunctionsAsSystemCallbacks) {
  ClassBuilder<Callbacks>(state, "Callbacks")
      .Static("Store", &Callbacks::Store)
      .Static("Attach", &Callbacks::Attach)
      .Static("Detach", &Callbacks::Detach)
      .Static("Suffixer", &Callbacks::Suffixer)
      .Commit();
  // Each pass of `onValue` to C++ makes its own delegate, yet Detach finds a match. Two attached
  // less one detached leaves one, so firing 5 appends a single item to `seen`. The last line goes
  // the other way: a C++ std::function reaches the script as something it can call.
  state.DoString(R"(
    Callbacks.Store(function(a, b) return a * b end)
    seen = {}
    local function onValue(v) seen[#seen + 1] = v end
    Callbacks.Attach(onValue)
    Callbacks.Attach(onValue)
    Callbacks.Detach(onValue)
    suffixed = Callbacks.Suffixer()("x"))");
  EXPECT_EQ(Callbacks::stored(6, 7), 42);
  Callbacks::onValue.Fire(5);
  EXPECT_EQ(state.DoString<std::vector<int>>("return seen"), std::vector<int>{5});
  EXPECT_EQ(state.GetGlobal<std::string>("suffixed"), "x-suffixed");

  // A script error inside a callback reaches the C++ caller as LuaException.
  state.DoString("Callbacks.Store(function() error('inside callback') end)");
  // The callback does not swallow the failure: the exception passes through the std::function to
  // whoever called it.
  EXPECT_THROW(Callbacks::stored(1, 1), LuaException);

  // Both holders are emptied while the state is still alive, so no function of this test stays
  // behind for later tests.
  Callbacks::stored = nullptr;
  Callbacks::onValue.Clear();
}

// Through(fn, x): a C function that calls fn(x) back from inside the script call and returns
// what it got, the error message (and whether its traceback shows leaf, line 2), and
// a note when its own stack frame was disturbed.
int Through(lua_State* L) {
  // The catches turn a failure into returned text, so that no C++ exception leaves this C function
  // through Lua's own frames.
  std::string out;
  try {
    LuaFunction fn(L, 1);
    // Taken after the handle is built, so the comparison below covers only the effect of the
    // nested call.
    const int top = lua_gettop(L);
    try {
      out = fn.Call<std::string>(static_cast<int>(lua_tointeger(L, 2)));
    } catch (const LuaException& e) {
      out = std::string("error: ") + e.what() +
            (e.traceback().find("<nested.lua:2>") != std::string::npos ? " (traced)" : " (untraced)");
    }
    // Checks that the stack height and both arguments are as before the call. Zero counts as a
    // lost second argument, so callers must pass a nonzero `x`.
    if (lua_gettop(L) != top || !lua_isfunction(L, 1) || lua_tointeger(L, 2) == 0) out += " (frame moved)";
  } catch (const std::exception& e) {
    out = std::string("C++: ") + e.what();
  }
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

TEST_F(StateTest, CallsFromInsideScriptFacingCallsKeepTheirFrame) {
  lua_register(state.L(), "Through", Through);
  state.DoString(R"(
    function leaf(x) if x < 0 then error("negative " .. x) end return "leaf" .. x end
    function middle(x) return Through(leaf, x) end
    function outer(x) return Through(middle, x) end
    function after(x) local inner = Through(leaf, x) error("after " .. inner) end)",
                 "nested.lua");
  struct Case {
    const char* fn;
    int x;
    const char* expected;
  };
  // In the `outer` rows two C++ calls are nested. With -2 the inner Through catches the error and
  // returns it as text, which the outer one passes on as an ordinary result; that is why the
  // string has one "error:" prefix and one "(traced)".
  const Case cases[] = {
      {"middle", 2, "leaf2"},
      {"outer", 3, "leaf3"},
      {"middle", -1, "error: nested.lua:2: negative -1 (traced)"},
      {"outer", -2, "error: nested.lua:2: negative -2 (traced)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + " " + std::to_string(c.x));
    EXPECT_EQ(state.Call<std::string>(c.fn, c.x), c.expected);
    EXPECT_EQ(state.Top(), 0);
  }
  // An error caught inside leaves nothing behind: the outer error has its own traceback.
  try {
    state.Call("after", -3);
    ADD_FAILURE() << "no error";
  } catch (const LuaException& e) {
    EXPECT_THAT(e.what(), HasSubstr("nested.lua:5: after error: nested.lua:2: negative -3"));
    EXPECT_THAT(e.traceback(), HasSubstr("<nested.lua:5>"));
    EXPECT_THAT(e.traceback(), Not(HasSubstr("nested.lua:2")));
  }
  EXPECT_EQ(state.Top(), 0);
}

// Scripts called from C++ see the main thread, however they were reached.
TEST_F(StateTest, ScriptsCalledFromCppRunAsTheMainThread) {
  lua_register(state.L(), "Through", Through);
  // `who` accepts both forms of coroutine.running on the main thread: nil, or a thread with true
  // beside it. The wrapped coroutine is the counter-check, showing that the same test tells a real
  // coroutine apart.
  state.DoString(R"(
    function who()
      local co, isMain = coroutine.running()
      local inner = coroutine.wrap(function() local c, m = coroutine.running() return c ~= nil and not m end)()
      return tostring(co == nil or isMain == true) .. " " .. tostring(inner)
    end
    function viaThrough() return Through(function() return who() end, 1) end)");
  // Four ways in: from a chunk, by a direct call, through a callback made inside a C function, and
  // through that callback from a chunk.
  EXPECT_EQ(state.DoString<std::string>("return who()"), "true true");
  EXPECT_EQ(state.Call<std::string>("who"), "true true");
  EXPECT_EQ(state.Call<std::string>("viaThrough"), "true true");
  EXPECT_EQ(state.DoString<std::string>("return viaThrough()"), "true true");
  EXPECT_EQ(state.Top(), 0);
}

TEST(StateLifetimeTest, HandlesAreSafeAfterTheStateIsGone) {
  LogCapture log;
  // The handles are declared outside the block so that they outlive the state they refer to.
  LuaFunction fn;
  std::function<int(int, int)> callback;
  engine::Delegate<> delegate;
  {
    LuaState state;
    state.OpenLibs();
    state.DoString("function f(a, b) return a + b end");
    fn = state.GetFunction("f");
    callback = state.DoString<std::function<int(int, int)>>("return f");
    delegate = fn.ToDelegate<>();
    EXPECT_EQ(fn.Call<int>(1, 2), 3);
    state.Dispose();
    state.Dispose();  // twice is harmless
    EXPECT_FALSE(state.IsAlive());
    EXPECT_FALSE(fn);
  }
  // Calling does nothing but write an error line; comparing and destroying touch nothing.
  EXPECT_EQ(fn.Call<int>(1, 2), 0);
  EXPECT_EQ(callback(1, 2), 0);
  delegate();
  // One error line for each of the three calls: the handle, the std::function and the delegate.
  // The two with a result give 0.
  EXPECT_EQ(log.Count(LogType::Error), 3u);
  EXPECT_TRUE(log.Has(LogType::Error, "[LuaFunction] call of a script function after its script state was disposed"));
  LuaFunction copy = fn;
  EXPECT_TRUE(copy == fn);
  // A handle that never held a function is a different case from one whose state is gone: calling
  // it throws instead of logging.
  EXPECT_THROW(LuaFunction().Call(), engine::ScriptError);
}

TEST(CoreScriptsTest, RoutinesWaitForFramesAndSeconds) {
  engine::lua::FileScriptLoader loader(GAME_LUA_CORE_SCRIPTS_DIR);
  // The loader has to be current before DoFile, which looks up the script by name through it.
  ScriptLoader::SetCurrent(&loader);
  LuaState state;
  state.OpenLibs();
  state.DoFile("scriptcore.lua");
  // `start` runs a routine at once up to its first wait and hands it the extra argument, so
  // "start0" is marked before any frame. The second routine is stopped while it waits for its
  // first frame and so never marks anything, and the third breaks on the first frame.
  state.DoString(R"(
    log = {}
    local function mark(s) log[#log + 1] = s end
    beats = 0
    UpdateBeat:Add(function(dt) beats = beats + 1 end)
    coroutine.start(function(tag)
      mark(tag .. "0")
      coroutine.step()
      mark("step1")
      coroutine.wait(0.25)
      mark("wait")
      coroutine.step(2)
      mark("step2")
    end, "start")
    stopped = coroutine.start(function() coroutine.step() mark("never") end)
    coroutine.stop(stopped)
    failing = coroutine.start(function() coroutine.step() error("routine broke") end))");
  // Runs one frame and returns the error text, or "" when it went well, so that a failing frame
  // can be checked without ending the test.
  auto frame = [&](double dt) {
    try {
      state.Call("Update", dt, dt);
      return std::string();
    } catch (const LuaException& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(state.DoString<std::string>("return table.concat(log, ',')"), "start0");
  EXPECT_THAT(frame(0.1), HasSubstr("routine broke"));  // others still advanced
  EXPECT_EQ(state.DoString<std::string>("return table.concat(log, ',')"), "start0,step1");
  EXPECT_EQ(frame(0.1), "");  // the wait made last frame counts from this one: 0.1 of 0.25
  EXPECT_EQ(frame(0.1), "");
  EXPECT_EQ(state.DoString<std::string>("return table.concat(log, ',')"), "start0,step1");
  // The third frame since the wait began: 0.1 and 0.2 were short of 0.25, and 0.3 passes it.
  frame(0.1);
  EXPECT_EQ(state.DoString<std::string>("return table.concat(log, ',')"), "start0,step1,wait");
  frame(0.1);
  frame(0.1);
  EXPECT_EQ(state.DoString<std::string>("return table.concat(log, ',')"), "start0,step1,wait,step2");
  // Six frames ran, and the one in which a routine broke still fired the beat.
  EXPECT_EQ(state.GetGlobal<int>("beats"), 6);
  EXPECT_FALSE(state.DoString<bool>("return (pcall(coroutine.wait, 1))"));  // outside a routine
  // The loader is a local of this test, so the current pointer is cleared before it goes out of
  // scope.
  ScriptLoader::SetCurrent(nullptr);
}

// Scripts may make reading an unknown global an error; look-ups from C++ then miss with the
// reason instead of raising through C++ frames.
TEST(LuaStateLookups, ARaisingGlobalLookupIsAMissWithItsReason) {
  LuaState state;
  state.OpenLibs();
  // `known` is defined before the metatable is set. __index is consulted only for absent keys, so
  // `known` still resolves while `missing` raises.
  state.DoString(R"(
    function known() return 7 end
    setmetatable(_G, {__index = function(_, k) error("undefined global " .. k, 2) end})
  )");
  LogCapture log;
  const int top = state.Top();
  EXPECT_FALSE(state.GetFunction("missing"));
  EXPECT_EQ(state.Top(), top);
  // The open parenthesis after the name starts the reason, which a plain miss does not have.
  EXPECT_TRUE(log.HasContaining(LogType::Error, "[LuaState] function not found: missing ("));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "undefined global missing"));
  EXPECT_EQ(state.Call<int>("known"), 7);
  // The look-up already raises at `nested`, the first part of the path. Asking for an optional
  // lets the caller tell a missing value from a real one.
  EXPECT_EQ(state.GetGlobal<std::optional<int>>("nested.value"), std::nullopt) << "a raising path reads as missing";
  // A raise in the middle of a look-up must not leave half-read values on the stack.
  EXPECT_EQ(state.Top(), top);
}

}  // namespace
