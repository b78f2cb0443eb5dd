// Raising a script callback by name through the registry, beside calling the same script
// function through a registry reference kept by hand on the raw Lua C API.

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <lua.hpp>

#include "engine/lua/lua_state.h"
#include "host/EventManager.h"
#include "host/EventNames.h"

namespace {

constexpr const char* kScript = R"(
  hits = 0
  function callback_bullet_member_collision(bulletId, memberId) hits = hits + 1 end
  function update_game() hits = hits + 1 end
)";

struct Fixture {
  Fixture() {
    state.OpenLibs();
    state.DoString(kScript, "bench");
    EventManager::ResetForTests();
    for (const auto& entry : EventNames::All) {
      EventManager::GetInstance()->AddLuaFunc(entry.value, state.GetFunction(entry.value, false));
    }
  }
  ~Fixture() { EventManager::ResetForTests(); }
  engine::lua::LuaState state;
};

void BM_EventManagerTwoInts(benchmark::State& st) {
  Fixture f;
  EventManager* events = EventManager::GetInstance();
  int id = 0;
  for (auto _ : st) events->CallLuaFunc(EventNames::CALLBACK_BULLET_MEMBER_COLLISION, ++id, 7);
}
BENCHMARK(BM_EventManagerTwoInts);

// The hand-written call: a registry reference kept by hand, its arguments pushed by `push`.
template <class PushArgs>
void RawRegistryRefCall(benchmark::State& st, const char* function, int nargs, PushArgs push) {
  Fixture f;
  lua_State* L = f.state.L();
  lua_getglobal(L, function);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : st) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    push(L);
    if (lua_pcall(L, nargs, 0, 0) != 0) {
      st.SkipWithError(lua_tostring(L, -1));
      lua_pop(L, 1);
      break;
    }
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void BM_RawRegistryRefTwoInts(benchmark::State& st) {
  int id = 0;
  RawRegistryRefCall(st, "callback_bullet_member_collision", 2, [&id](lua_State* L) {
    lua_pushinteger(L, ++id);
    lua_pushinteger(L, 7);
  });
}
BENCHMARK(BM_RawRegistryRefTwoInts);

// The binding layer's own protected call of a kept handle: what the registry adds on top of it is
// the difference to BM_EventManagerTwoInts.
void BM_LuaFunctionTwoInts(benchmark::State& st) {
  Fixture f;
  engine::lua::LuaFunction fn = f.state.GetFunction("callback_bullet_member_collision");
  int id = 0;
  for (auto _ : st) fn.Call<void>(++id, 7);
}
BENCHMARK(BM_LuaFunctionTwoInts);

void BM_EventManagerNoArgs(benchmark::State& st) {
  Fixture f;
  EventManager* events = EventManager::GetInstance();
  for (auto _ : st) events->CallLuaFunc(EventNames::CALLBACK_UPDATE_GAME);
}
BENCHMARK(BM_EventManagerNoArgs);

void BM_RawRegistryRefNoArgs(benchmark::State& st) {
  RawRegistryRefCall(st, "update_game", 0, [](lua_State*) {});
}
BENCHMARK(BM_RawRegistryRefNoArgs);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_EventManagerTwoInts", "BM_RawRegistryRefTwoInts"},
                               {"BM_LuaFunctionTwoInts", "BM_RawRegistryRefTwoInts"},
                               {"BM_EventManagerNoArgs", "BM_RawRegistryRefNoArgs"}});
}
