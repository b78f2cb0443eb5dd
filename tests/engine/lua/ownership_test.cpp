// Who owns what the scripts hold: plain pointers only for classes registered LivesForever(),
// C++-owned objects (a registry's entities) through references that read as destroyed once the
// owner lets go, and the debug assertions on the stack balance of bindings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/lua/lua.h"
#include "lua_test_support.h"

namespace {

using engine::lua::ClassBuilder;
using engine::lua::LuaState;
using ::testing::AllOf;
using ::testing::HasSubstr;
using luatest::LuaErrorOf;

struct Entity {
  std::string name;
  int hp = 10;
  int Hit() { return --hp; }
};

// Owns its entities; scripts only refer to them.
struct Registry {
  std::map<int, std::shared_ptr<Entity>> entities;
  Entity* Raw(int id) { return entities.at(id).get(); }
  Entity& Ref(int id) { return *entities.at(id); }
  std::shared_ptr<Entity> Shared(int id) { return entities.at(id); }
  std::weak_ptr<Entity> Weak(int id) { return entities.at(id); }
};

struct Manager {
  int calls = 0;
  int Call() { return ++calls; }
};

// Registry-owned and registered HeldWeakly: shared_ptr pushes do not share ownership.
struct Unit {
  int level = 1;
};

// Shares ownership with itself, so plain pointers to it are tracked weakly.
struct Bullet : std::enable_shared_from_this<Bullet> {
  int speed = 3;
};

class OwnershipTest : public ::testing::Test {
protected:
  void SetUp() override {
    state.OpenLibs();
    ClassBuilder<Entity>(state, "Entity").Method("Hit", &Entity::Hit).Property("name", &Entity::name).Commit();
    ClassBuilder<Manager>(state, "Manager").LivesForever().Method("Call", &Manager::Call).Commit();
    ClassBuilder<Unit>(state, "Unit").HeldWeakly().Property("level", &Unit::level).Commit();
    ClassBuilder<Bullet>(state, "Bullet").Property("speed", &Bullet::speed).Commit();
    ClassBuilder<Registry>(state, "Registry")
        .LivesForever()
        .Static("Get", [this] { return &registry; })
        .Static("Manager", [this]() -> Manager& { return manager; })
        .Method("Raw", &Registry::Raw)
        .Method("Ref", &Registry::Ref)
        .Method("Shared", &Registry::Shared)
        .Method("Weak", &Registry::Weak)
        .Static("IsGone", [](std::weak_ptr<Entity> e) { return e.expired(); })
        .Static("IsFirst", [this](std::shared_ptr<Entity> e) {
          auto it = registry.entities.find(1);
          return it != registry.entities.end() && e == it->second;
        })
        .Static("Unit", [this] { return unit; })
        .Static("Bullet", [this] { return bullet.get(); })
        .Commit();
    registry.entities[1] = std::make_shared<Entity>(Entity{"orc", 10});
  }

  LuaState state;
  Registry registry;
  Manager manager;
  std::shared_ptr<Unit> unit = std::make_shared<Unit>();
  std::shared_ptr<Bullet> bullet = std::make_shared<Bullet>();
};

TEST_F(OwnershipTest, PlainPointersOnlyToClassesThatLiveForever) {
  EXPECT_EQ(state.DoString<int>("local m = Registry.Manager(); m:Call(); return Registry.Manager():Call()"), 2);
  for (const char* chunk : {"local e = Registry.Get():Raw(1)", "local e = Registry.Get():Ref(1)"}) {
    SCOPED_TRACE(chunk);
    EXPECT_THAT(LuaErrorOf(state, chunk, "test.lua"),
                AllOf(HasSubstr("test.lua:1:"),
                      HasSubstr("an object of class Entity cannot go to the scripts as a plain pointer")));
  }
  EXPECT_EQ(state.Top(), 0);
}

TEST_F(OwnershipTest, AWeakReferenceReadsAsDestroyedOnceTheOwnerDropsIt) {
  state.DoString("orc = Registry.Get():Weak(1); orc:Hit()");
  EXPECT_TRUE(state.DoString<bool>("return orc == Registry.Get():Weak(1) and not IsNull(orc) and orc.name == 'orc'"));
  EXPECT_EQ(registry.entities[1]->hp, 9);
  // The script holds no ownership; passed back it is the registry's object.
  EXPECT_EQ(registry.entities[1].use_count(), 1);
  EXPECT_TRUE(state.DoString<bool>("return Registry.IsFirst(orc)"));
  EXPECT_FALSE(state.DoString<bool>("return Registry.IsGone(orc)"));

  registry.entities.erase(1);
  EXPECT_TRUE(state.DoString<bool>("return IsNull(orc) and Registry.IsGone(orc) and Registry.IsGone(nil)"));
  EXPECT_EQ(state.DoString<std::string>("return tostring(orc)"), "Entity (destroyed)");
  for (const char* use : {"orc:Hit()", "return orc.name", "orc.name = 'x'", "Registry.IsFirst(orc)"}) {
    SCOPED_TRACE(use);
    EXPECT_THAT(LuaErrorOf(state, use), HasSubstr("the object of type Entity has been destroyed"));
  }
  EXPECT_THAT(LuaErrorOf(state, "orc:Hit()"), HasSubstr("(calling 'Entity.Hit')"));
}

TEST_F(OwnershipTest, SharedPointersShareOwnershipUnlessTheClassIsHeldWeakly) {
  // A plain class: the script keeps the object alive after the registry dropped it.
  state.DoString("kept = Registry.Get():Shared(1)");
  registry.entities.erase(1);
  EXPECT_EQ(state.DoString<int>("return kept:Hit()"), 9);

  // HeldWeakly: the same push refers without owning.
  state.DoString("u = Registry.Unit(); u.level = 4");
  EXPECT_EQ(unit->level, 4);
  EXPECT_EQ(unit.use_count(), 1);
  unit.reset();
  EXPECT_TRUE(state.DoString<bool>("return IsNull(u)"));
  EXPECT_THAT(LuaErrorOf(state, "return u.level"), HasSubstr("the object of type Unit has been destroyed"));

  // enable_shared_from_this: a plain pointer is tracked through the object's owners.
  state.DoString("b = Registry.Bullet()");
  EXPECT_EQ(state.DoString<int>("return b.speed"), 3);
  bullet.reset();
  EXPECT_THAT(LuaErrorOf(state, "return b.speed"), HasSubstr("the object of type Bullet has been destroyed"));
}

#ifndef NDEBUG
TEST_F(OwnershipTest, UnbalancedBindingsAbortInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  lua_State* L = state.L();
  // One value left behind besides the declared result.
  ClassBuilder<Manager>(state, "Manager").Static("Leaky", [L] {
    lua_pushnil(L);
    return 1;
  }).Commit();
  EXPECT_EQ(state.DoString<int>("return Registry.Manager():Call()"), 1);  // balanced calls pass
  EXPECT_DEATH(state.DoString("Manager.Leaky()"),
               "'Manager.Leaky' left the Lua stack unbalanced: 0 arguments \\+ 1 results expected, 2 values");
  EXPECT_DEATH(
      {
        ClassBuilder<Manager> builder(state, "Manager");
        lua_pushnil(L);
        builder.Commit();
      },
      "class registration left the Lua stack unbalanced");
}
#endif

}  // namespace
