// The two hot paths of the binding layer, each beside the same call written by hand on the raw
// Lua C API: a script calling a bound instance method with two numbers (registered with the
// member function pointer as an argument, and as a template argument), and C++ making a
// protected call of a script function with two arguments and one result.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include "bench/ratio_reporter.h"
#include "engine/lua/lua.h"

namespace {

struct Mover {
  double total = 0;
  double Move(double x, double y) {
    total += x + y;
    return total;
  }
};

constexpr const char* kLoop = R"(
  return function(obj, n)
    local r = 0
    for i = 1, n do r = obj:Move(i, 1) end
    return r
  end)";
constexpr int kCallsPerRun = 1000;

// --- script -> C++ -----------------------------------------------------------------------

void BM_ScriptToCpp_Binding(benchmark::State& st) {
  engine::lua::LuaState state;
  state.OpenLibs();
  engine::lua::ClassBuilder<Mover>(state, "Mover").LivesForever().Method("Move", &Mover::Move).Commit();
  Mover mover;
  auto loop = state.DoString<engine::lua::LuaFunction>(kLoop);
  for (auto _ : st) {
    benchmark::DoNotOptimize(loop.Call<double>(&mover, kCallsPerRun));
  }
  st.SetItemsProcessed(st.iterations() * kCallsPerRun);
}
BENCHMARK(BM_ScriptToCpp_Binding);

// The same method registered with the member function as a template argument.
void BM_ScriptToCpp_BindingFixed(benchmark::State& st) {
  engine::lua::LuaState state;
  state.OpenLibs();
  engine::lua::ClassBuilder<Mover>(state, "Mover").LivesForever().Method<&Mover::Move>("Move").Commit();
  Mover mover;
  auto loop = state.DoString<engine::lua::LuaFunction>(kLoop);
  for (auto _ : st) {
    benchmark::DoNotOptimize(loop.Call<double>(&mover, kCallsPerRun));
  }
  st.SetItemsProcessed(st.iterations() * kCallsPerRun);
}
BENCHMARK(BM_ScriptToCpp_BindingFixed);

// By hand: a userdata holding the pointer, a metatable whose __index is the method table, and a
// C function that checks the userdata and both numbers.
int HandMove(lua_State* L) {
  auto* mover = *static_cast<Mover**>(luaL_checkudata(L, 1, "HandMover"));
  const double x = luaL_checknumber(L, 2);
  const double y = luaL_checknumber(L, 3);
  lua_pushnumber(L, mover->Move(x, y));
  return 1;
}

void BM_ScriptToCpp_Hand(benchmark::State& st) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_newmetatable(L, "HandMover");
  lua_newtable(L);
  lua_pushcfunction(L, HandMove);
  lua_setfield(L, -2, "Move");
  lua_setfield(L, -2, "__index");
  lua_pop(L, 1);
  luaL_loadstring(L, kLoop);
  lua_call(L, 0, 1);
  const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
  Mover mover;
  *static_cast<Mover**>(lua_newuserdata(L, sizeof(Mover*))) = &mover;
  luaL_getmetatable(L, "HandMover");
  lua_setmetatable(L, -2);
  const int obj = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : st) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    lua_rawgeti(L, LUA_REGISTRYINDEX, obj);
    lua_pushnumber(L, kCallsPerRun);
    if (lua_pcall(L, 2, 1, 0) != 0) st.SkipWithError(lua_tostring(L, -1));
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  st.SetItemsProcessed(st.iterations() * kCallsPerRun);
  lua_close(L);
}
BENCHMARK(BM_ScriptToCpp_Hand);

// --- C++ -> script -----------------------------------------------------------------------

constexpr const char* kAdd = "function add(a, b) return a + b end";

void BM_CppToScript_Binding(benchmark::State& st) {
  engine::lua::LuaState state;
  state.OpenLibs();
  state.DoString(kAdd);
  engine::lua::LuaFunction add = state.GetFunction("add");
  double x = 0;
  for (auto _ : st) {
    x = add.Call<double>(x, 1.0);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_CppToScript_Binding);

// By hand, with a traceback message handler as the binding has (errors must say where). The
// handler is pushed once and stays on the stack below every call, as the binding keeps it.
void BM_CppToScript_Hand(benchmark::State& st) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kAdd);
  lua_getglobal(L, "add");
  const int add = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_getglobal(L, "debug");
  lua_getfield(L, -1, "traceback");
  lua_remove(L, -2);
  const int handler = lua_gettop(L);
  double x = 0;
  for (auto _ : st) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, add);
    lua_pushnumber(L, x);
    lua_pushnumber(L, 1.0);
    if (lua_pcall(L, 2, 1, handler) != 0) st.SkipWithError(lua_tostring(L, -1));
    if (lua_type(L, -1) != LUA_TNUMBER) st.SkipWithError("not a number");
    x = lua_tonumber(L, -1);
    lua_pop(L, 1);
    benchmark::DoNotOptimize(x);
  }
  lua_close(L);
}
BENCHMARK(BM_CppToScript_Hand);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_ScriptToCpp_Binding", "BM_ScriptToCpp_Hand"},
                               {"BM_ScriptToCpp_BindingFixed", "BM_ScriptToCpp_Hand"},
                               {"BM_CppToScript_Binding", "BM_CppToScript_Hand"}});
}
