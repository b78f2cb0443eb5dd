#include "engine/lua/lua_state.h"

#include <stdexcept>

#include "engine/core/log.h"
#include "engine/lua/registry_keys.h"
#include "engine/lua/script_loader.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace engine::lua {

namespace registry {
void* KeyOf(Key key) {
  static char keys[kKeyCount];
  return &keys[key];
}
}  // namespace registry

namespace {

// (t, k) -> t[k], metamethods included.
int IndexField(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

// Pushes t[key] for the table at idx with its metamethods run under protection (scripts may make
// reading an unknown global an error). False, with nothing pushed and the message in `error`,
// when the look-up raised.
bool PushFieldProtected(lua_State* L, int idx, std::string_view key, std::string& error) {
  if (idx < 0 && idx > LUA_REGISTRYINDEX) idx = lua_gettop(L) + idx + 1;
  lua_pushcfunction(L, IndexField);
  lua_pushvalue(L, idx);
  lua_pushlstring(L, key.data(), key.size());
  if (lua_pcall(L, 2, 1, 0) == 0) return true;
  const char* message = lua_tostring(L, -1);
  error = message != nullptr ? message : "error object is not a string";
  lua_pop(L, 1);
  return false;
}

// print(...): the arguments through tostring, joined by tabs, as one engine log line. The
// pieces are joined on the script stack, so an error raised here leaves no C++ object behind.
int Print(lua_State* L) {
  const int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  const int tostring = lua_gettop(L);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) lua_pushliteral(L, "\t");
    lua_pushvalue(L, tostring);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (lua_type(L, -1) != LUA_TSTRING) return luaL_error(L, "'tostring' must return a string to 'print'");
  }
  const int pieces = lua_gettop(L) - tostring;
  if (pieces == 0) lua_pushliteral(L, "");
  else lua_concat(L, pieces);
  std::size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  engine::Debug::Log(std::string_view(text, len));
  return 0;
}

// IsNull(v): true for nil and for an object that has been destroyed.
int IsNull(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  Box* box = ToBox(L, 1);
  lua_pushboolean(L, box != nullptr && !box->Alive() ? 1 : 0);
  return 1;
}

// Body of the searcher; never throws. 1: loader pushed; 0: "not found" text pushed;
// -1: error message pushed (to raise).
int SearchScript(lua_State* L, const char* moduleName) noexcept {
  try {
    std::string path = moduleName;
    for (char& c : path) {
      if (c == '.') c = '/';
    }
    if (!IsSafeScriptName(path)) {
      lua_pushfstring(L, "\n\tno script named '%s' (not a safe script name)", moduleName);
      return 0;
    }
    ScriptLoader* loader = ScriptLoader::Current();
    if (loader == nullptr) {
      lua_pushliteral(L, "\n\tno script loader is set");
      return 0;
    }
    std::string text;
    if (!loader->ReadFile(path, text)) {
      lua_pushfstring(L, "\n\tno file '%s' in the script loader", path.c_str());
      return 0;
    }
    const std::string chunkName = "@" + path + ".lua";
    if (luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str()) != 0) {
      lua_pushfstring(L, "error loading module '%s' from the script loader:\n\t%s", moduleName, lua_tostring(L, -1));
      return -1;
    }
    return 1;
  } catch (const std::exception& e) {
    lua_pushfstring(L, "error loading module '%s': %s", moduleName, e.what());
    return -1;
  }
}

// package.loaders[2]: modules from the current ScriptLoader.
int ScriptSearcher(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int rc = SearchScript(L, name);
  if (rc < 0) return lua_error(L);
  return 1;
}

void OpenLib(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  // package.loaded[name] = module
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(L, -2);
  lua_setfield(L, -2, name);
  lua_pop(L, 2);
}

}  // namespace

LuaState::LuaState() : core_(std::make_shared<StateCore>()) {
  lua_State* L = luaL_newstate();
  if (L == nullptr) throw std::runtime_error("cannot create the script state");
  core_->L = L;
  lua_pushlightuserdata(L, registry::KeyOf(registry::kCore));
  lua_pushlightuserdata(L, core_.get());
  lua_rawset(L, LUA_REGISTRYINDEX);
  detail::MakeHandler(*core_);
  lua_pushlightuserdata(L, registry::KeyOf(registry::kState));
  lua_pushlightuserdata(L, this);
  lua_rawset(L, LUA_REGISTRYINDEX);

  // One box per object: a weak-valued cache keyed by instance id or address.
  lua_pushlightuserdata(L, registry::KeyOf(registry::kBoxCache));
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);

  lua_pushcfunction(L, IsNull);
  lua_setglobal(L, "IsNull");
}

LuaState::~LuaState() { Dispose(); }

LuaState* LuaState::From(lua_State* L) {
  lua_pushlightuserdata(L, registry::KeyOf(registry::kState));
  lua_rawget(L, LUA_REGISTRYINDEX);
  auto* state = static_cast<LuaState*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return state;
}

void LuaState::OpenLibs() {
  lua_State* L = core_->L;
  StackGuard guard(L);
  // base, package, table, io, os, string, math, debug, bit, jit.
  luaL_openlibs(L);
  detail::HideCallThread(*core_);
  lua_pushcfunction(L, Print);  // print goes to the engine log
  lua_setglobal(L, "print");
  OpenLib(L, luaopen_ffi, "ffi");
  OpenLib(L, luaopen_cjson, "cjson");
  OpenLib(L, luaopen_cjson_safe, "cjson.safe");

  // The script-loader searcher goes second, right after package.preload.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  const int loaders = lua_gettop(L);
  for (int i = static_cast<int>(lua_objlen(L, loaders)); i >= 2; --i) {
    lua_rawgeti(L, loaders, i);
    lua_rawseti(L, loaders, i + 1);
  }
  lua_pushcfunction(L, ScriptSearcher);
  lua_rawseti(L, loaders, 2);
  lua_pop(L, 2);
}

void LuaState::Dispose() {
  lua_State* L = core_->L;
  if (L == nullptr) return;
  // Handles see the state as gone before finalisers run, so none of them touches it.
  core_->L = nullptr;
  lua_close(L);
}

void LuaState::DoFile(const std::string& fileName) {
  lua_State* L = core_->L;
  if (L == nullptr) throw engine::ScriptError("the script state is disposed");
  ScriptLoader* loader = ScriptLoader::Current();
  std::string text;
  if (loader == nullptr) throw LuaException("cannot run " + fileName + ": no script loader is set", "");
  if (!loader->ReadFile(fileName, text)) throw LuaException("cannot open " + fileName, "");
  StackGuard guard(L);
  detail::LoadChunk(*core_, text, fileName);
  detail::ProtectedCall(*core_, 0, 0);
}

void LuaState::Require(const std::string& name) {
  lua_State* L = core_->L;
  if (L == nullptr) throw engine::ScriptError("the script state is disposed");
  StackGuard guard(L);
  lua_getglobal(L, "require");
  lua_pushstring(L, name.c_str());
  detail::ProtectedCall(*core_, 1, 0);
}

LuaFunction LuaState::GetFunction(std::string_view name, bool logMiss) {
  lua_State* L = core_->L;
  if (L == nullptr) {
    if (logMiss) engine::Debug::LogError("[LuaState] function not found: " + std::string(name));
    return {};
  }
  StackGuard guard(L);
  std::string error;
  if (!PushFieldProtected(L, LUA_GLOBALSINDEX, name, error)) {
    // Scripts that make unknown globals an error: the look-up misses, with the reason.
    engine::Debug::LogError("[LuaState] function not found: " + std::string(name) + " (" + error + ")");
    return {};
  }
  LuaFunction fn;
  if (lua_isfunction(L, -1)) {
    fn = LuaFunction(L, -1);
  } else if (logMiss) {
    engine::Debug::LogError("[LuaState] function not found: " + std::string(name));
  }
  lua_pop(L, 1);
  return fn;
}

void LuaState::Collect() {
  if (core_->L != nullptr) lua_gc(core_->L, LUA_GCCOLLECT, 0);
}

void LuaState::PushGlobalPath(std::string_view name) {
  lua_State* L = core_->L;
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string part(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!lua_istable(L, -1)) {  // tables only: a metamethod here would run unprotected
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    std::string error;
    if (!PushFieldProtected(L, -1, part, error)) lua_pushnil(L);  // a raising look-up reads as missing
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

namespace detail {

void LoadChunk(StateCore& core, std::string_view chunk, std::string_view chunkName) {
  std::string name;
  if (chunkName.empty()) {
    name = "=chunk";
  } else if (chunkName.front() == '@' || chunkName.front() == '=') {
    name = std::string(chunkName);
  } else {
    name = "@" + std::string(chunkName);
  }
  if (luaL_loadbuffer(core.L, chunk.data(), chunk.size(), name.c_str()) != 0) {
    std::string message = lua_isstring(core.L, -1) ? lua_tostring(core.L, -1) : "syntax error";
    lua_pop(core.L, 1);
    throw LuaException(std::move(message), "");
  }
}

void ThrowNotFound(std::string_view name) {
  throw LuaException("function not found: " + std::string(name), "");
}

}  // namespace detail
}  // namespace engine::lua
