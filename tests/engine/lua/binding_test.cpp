#include <gtest/gtest.h>

#include "engine/lua/lua.h"

namespace {
using engine::lua::ClassBuilder;
using engine::lua::LuaState;

struct Counter {
  int value = 0;
  int Add(int a, int b) { value += a + b; return value; }
  double Scale(double f) const { return value * f; }
  static Counter& Shared() { static Counter c; return c; }
};

TEST(Smoke, MethodCall) {
  LuaState state;
  state.OpenLibs();
  ClassBuilder<Counter>(state, "Counter")
      .Static("Shared", &Counter::Shared)
      .Method("Add", &Counter::Add)
      .Method("Scale", &Counter::Scale)
      .Property("value", &Counter::value)
      .Constructor<>()
      .Commit();
  EXPECT_EQ(state.DoString<int>("local c = Counter.New(); c:Add(1, 2); c.value = c.value + 1; return c:Add(0, 0)"), 4);
}
}  // namespace
