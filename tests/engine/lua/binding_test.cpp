// Class registration seen from scripts: methods, statics, properties, overloads, inheritance,
// engine objects that get destroyed, and C++ exceptions turned into Lua errors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/object.h"
#include "engine/lua/lua.h"
#include "lua_test_support.h"

namespace {

using engine::lua::ClassBuilder;
using engine::lua::LuaException;
using engine::lua::LuaState;
using ::testing::AllOf;
using ::testing::HasSubstr;
using luatest::LuaErrorOf;

// A field declared in a base class, bound as a property of the derived one.
struct Retirable {
  bool retired = false;
};

// Plain bound type whose members cover the binding forms: a method with arguments, const getters,
// a static returning a reference, and data members.
struct Counter : Retirable {
  int value = 0;
  std::string label = "c";
  // Accumulates into value and returns the running total, not just a + b.
  int Add(int a, int b) {
    value += a + b;
    return value;
  }
  int Get() const { return value; }
  double Half() const { return value / 2.0; }
  // One instance for the whole process, so its value outlives the Lua state of a single test.
  static Counter& Shared() {
    static Counter c;
    return c;
  }
  static inline int created = 0;
  static inline bool flag = false;
};

// Overloads told apart by count and by type.
struct Picker {
  std::string Pick() { return "none"; }
  std::string Pick(int) { return "int"; }
  std::string Pick(double) { return "double"; }
  std::string Pick(const std::string&) { return "string"; }
  std::string Pick(int, int) { return "int,int"; }
  std::string Pick(bool) { return "bool"; }
};

// Destructor runs prove that C++ frames unwound before the Lua error was raised.
struct Sentinel {
  // Live instances: the constructor adds one and the destructor takes one away, so 0 after a throw
  // means the guard was destroyed.
  static inline int alive = 0;
  Sentinel() { ++alive; }
  ~Sentinel() { --alive; }
};

// Kinds 1 to 3 each throw a different sort of exception: the engine's own, a standard one, and a
// bare int. Any other kind returns 100, the length of the local string.
int Thrower(int kind) {
  Sentinel guard;
  std::string local(100, 'x');  // heap memory that a skipped destructor would leak (ASan)
  if (kind == 1) throw engine::ScriptError("script-facing failure");
  if (kind == 2) throw std::out_of_range("index 7 out of range");
  if (kind == 3) throw 42;  // not a std::exception
  return static_cast<int>(local.size());
}

class BindingTest : public ::testing::Test {
protected:
  // Registers Counter and Picker in a fresh Lua state for each test. The lambdas stand in for
  // methods and take the object as first parameter, once by reference and once by pointer, so both
  // forms of self are covered.
  void SetUp() override {
    state.OpenLibs();
    ClassBuilder<Counter>(state, "Counter")
        .LivesForever()  // Counter::Shared() is a static
        .Constructor<>()
        .Static("Shared", &Counter::Shared)
        .Method("Add", &Counter::Add)
        .Method("Get", &Counter::Get)
        .Method("Twice", [](Counter& c) { return c.value * 2; })
        .Method("Set", [](Counter* c, int v) { c->value = v; })
        .Property("value", &Counter::value)
        .Property("label", &Counter::label)
        .Property("half", &Counter::Half)
        .Property("retired", &Counter::retired)
        .StaticProperty("flag", &Counter::flag)
        .StaticProperty("created", [] { return Counter::created; })
        .StaticField("MAX", 99)
        .Commit();
    // Registering the same name repeatedly builds one overload set. The casts are needed because
    // &Picker::Pick alone is ambiguous.
    ClassBuilder<Picker>(state, "Picker")
        .Constructor<>()
        .Method("Pick", static_cast<std::string (Picker::*)()>(&Picker::Pick))
        .Method("Pick", static_cast<std::string (Picker::*)(int)>(&Picker::Pick))
        .Method("Pick", static_cast<std::string (Picker::*)(double)>(&Picker::Pick))
        .Method("Pick", static_cast<std::string (Picker::*)(const std::string&)>(&Picker::Pick))
        .Method("Pick", static_cast<std::string (Picker::*)(int, int)>(&Picker::Pick))
        .Method("Pick", static_cast<std::string (Picker::*)(bool)>(&Picker::Pick))
        .Commit();
  }

  // Runs a chunk under the name test.lua, which is the prefix expected in error positions, and
  // converts its result to a string.
  std::string Run(const std::string& chunk) { return state.DoString<std::string>(chunk, "test.lua"); }

  LuaState state;
};

TEST_F(BindingTest, MethodsStaticsAndProperties) {
  // Add brings value to 5 and the property write to 15, so Twice gives 30 and half 7.5. The chunk
  // returns the shared counter's total, 0 + 1 + 1 = 2; it starts from 0 because no other test here
  // adds to that instance.
  EXPECT_EQ(state.DoString<int>(R"(
    local c = Counter.New()
    c:Add(2, 3)
    c.value = c.value + 10
    assert(c:Get() == 15 and c:Twice() == 30 and c.half == 7.5)
    c.label = "renamed"
    assert(c.label == "renamed")
    c:Set(4)
    assert(c:Get() == 4)
    c.retired = true
    assert(c.retired == true and Counter.New().retired == false)
    assert(Counter.MAX == 99)
    Counter.flag = true
    return Counter.Shared():Add(1, 1))"),
            2);
  // Read from the C++ side, to show that the script wrote the real static and not a field of the
  // Lua table.
  EXPECT_TRUE(Counter::flag);
  EXPECT_EQ(Counter::Shared().value, 2);
  // Unknown members read nil, so scripts can probe for them.
  EXPECT_TRUE(state.DoString<bool>("return Counter.New().nothing == nil"));
}

// Methods given as template arguments behave as the ones given as arguments: results, const and
// void members, members of a base class, overloads joined with either form, and the same errors.
TEST_F(BindingTest, MethodsGivenAsTemplateArguments) {
  // Building a class that is already registered extends it: the constructor and methods from SetUp
  // stay usable beside the new names.
  ClassBuilder<Counter>(state, "Counter")
      .Method<&Counter::Add>("FixedAdd")
      .Method<&Counter::Get>("FixedGet")
      .Method<&Counter::Half>("FixedHalf")
      .Commit();
  // Three registrations under one name, alternating the two forms, must end up in a single
  // overload set.
  ClassBuilder<Picker>(state, "Picker")
      .Method<static_cast<std::string (Picker::*)(int)>(&Picker::Pick)>("Choose")
      .Method("Choose", static_cast<std::string (Picker::*)(const std::string&)>(&Picker::Pick))
      .Method<static_cast<std::string (Picker::*)(int, int)>(&Picker::Pick)>("Choose")
      .Commit();
  struct Resetter : Counter {
    void Reset() { value = 0; }
  };
  // AddHere is given as a member of Counter, so the call has to convert the Resetter object to its
  // base. Get is not registered here and is found through Base.
  ClassBuilder<Resetter>(state, "Resetter")
      .Base<Counter>()
      .Constructor<>()
      .Method<&Resetter::Reset>("Reset")
      .Method<&Counter::Add>("AddHere")
      .Commit();
  // c holds 2 + 3 = 5, so FixedHalf returns 2.5. r reaches 4 + 4 = 8 and then 0 after Reset, and
  // the two objects do not affect each other.
  EXPECT_EQ(state.DoString<double>(R"(
    local c = Counter.New()
    assert(c:FixedAdd(2, 3) == 5 and c:FixedGet() == 5)
    local r = Resetter.New()
    r:AddHere(4, 4)
    assert(r:Get() == 8)
    r:Reset()
    assert(r:Get() == 0)
    return c:FixedHalf())"),
            2.5);
  // The three results are joined without separators: "int", "string" and "int,int".
  EXPECT_EQ(Run("local p = Picker.New(); return p:Choose(1) .. p:Choose('s') .. p:Choose(1, 2)"), "intstringint,int");

  struct Case {
    const char* chunk;
    const char* message;
  };
  // A call with a dot passes 1 as self, hence the first message. Argument numbers leave self out,
  // so the missing second value of FixedAdd(1) is #2. Choose(true) shows that a boolean is not
  // turned into a number or a string.
  const Case cases[] = {
      {"local c = Counter.New(); c.FixedAdd(1, 2)", "bad self to 'Counter.FixedAdd'"},
      {"Counter.New():FixedAdd(1)", "bad argument #2 to 'Counter.FixedAdd' (number expected, got no value)"},
      {"Counter.New():FixedAdd({}, 1)", "bad argument #1 to 'Counter.FixedAdd' (number expected, got table)"},
      {"Counter.New():FixedAdd(1.5, 1)", "bad argument #1 to 'Counter.FixedAdd' (number has no integer representation)"},
      {"Picker.New():Choose(true)", "no overload of 'Picker.Choose' takes (Picker, boolean)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    // The chunks are one line long, so the position must read test.lua:1.
    EXPECT_THAT(LuaErrorOf(state, c.chunk, "test.lua"), AllOf(HasSubstr(c.message), HasSubstr("test.lua:1:")));
  }
  // A failed call must leave nothing on the Lua stack, or values would pile up with each caught
  // error.
  EXPECT_EQ(state.Top(), 0);
}

// Numbers read inline still take numeric strings as Lua does, and still refuse anything else.
TEST_F(BindingTest, NumberArgumentsReadInline) {
  ClassBuilder<Counter>(state, "Counter").Static("Scale", [](double x, float y) { return x * y; }).Commit();
  // The terms are 1.5 * 2 = 3, 2 * 0 = 0 and 0 * 0.5 = 0. The string terms add nothing to the sum;
  // they matter because a refused conversion would raise an error.
  EXPECT_EQ(state.DoString<double>("return Counter.Scale(1.5, 2) + Counter.Scale('2', 0) + Counter.Scale(0, '0.5')"), 3.0);
  // An explicit nil is reported as "got nil", while an argument left out is reported as "got no
  // value".
  EXPECT_THAT(LuaErrorOf(state, "Counter.Scale(0, nil)", "test.lua"),
              HasSubstr("bad argument #2 to 'Counter.Scale' (number expected, got nil)"));
  EXPECT_THAT(LuaErrorOf(state, "Counter.Scale('x', 1)", "test.lua"),
              HasSubstr("bad argument #1 to 'Counter.Scale' (number expected, got string)"));
}

TEST_F(BindingTest, WritesThatCannotSucceedAreScriptErrors) {
  struct Case {
    const char* chunk;
    const char* message;
  };
  // Reading an unknown member gives nil, but writing one is an error, so a misspelt assignment
  // does not pass silently. Values of the wrong type are refused too: 1.5 is not rounded to fit an
  // int.
  const Case cases[] = {
      {"Counter.New().half = 1", "property 'half' of Counter is read-only"},
      {"Counter.New().bogus = 1", "Counter has no property 'bogus' to set"},
      {"Counter.created = 3", "static property 'created' of Counter is read-only"},
      {"Counter.New().value = 'text'", "number expected, got string"},
      {"Counter.New().value = 1.5", "number has no integer representation"},
      {"local c = Counter.New(); c.Add(1, 2)", "bad self to 'Counter.Add'"},
      {"Counter.New():Add(1)", "bad argument #2 to 'Counter.Add' (number expected, got no value)"},
      {"Counter.New():Add('a', 1)", "bad argument #1 to 'Counter.Add' (number expected, got string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_THAT(LuaErrorOf(state, c.chunk, "test.lua"), AllOf(HasSubstr(c.message), HasSubstr("test.lua:1:")));
  }
  EXPECT_EQ(state.Top(), 0);
}

TEST_F(BindingTest, OverloadsChosenByCountAndType) {
  struct Case {
    const char* args;
    const char* expected;
  };
  // Overloads match the type of the Lua value without converting it: '1' stays a string although
  // Lua could read it as a number, and 1.5 goes to double. -0 is an integer in Lua, so it picks
  // int.
  const Case cases[] = {
      {"", "none"},         {"1", "int"},         {"1.5", "double"}, {"'1'", "string"},
      {"1, 2", "int,int"},  {"true", "bool"},     {"-0", "int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(std::string("return Picker.New():Pick(") + c.args + ")"), c.expected);
  }
  // Two arguments fit the (int, int) form by count but not by type. The message lists the types
  // received, starting with the object itself.
  EXPECT_THAT(LuaErrorOf([&] { Run("return Picker.New():Pick({}, 1)"); }),
              HasSubstr("no overload of 'Picker.Pick' takes (Picker, table, number)"));
}

// Defaults: a lone function reads missing trailing arguments as nil (std::optional); in an
// overload set the count must match, so the shorter form is its own overload.
TEST_F(BindingTest, DefaultArgumentsThroughOptionalOrAShorterOverload) {
  ClassBuilder<Picker>(state, "Picker")
      .Static("Scale", [](int x, std::optional<int> by) { return x * by.value_or(2); })
      .Static("Sum", [](int a) { return a; })
      .Static("Sum", [](int a, std::optional<int> b) { return a + b.value_or(100); })
      .Commit();
  // Without the second argument the factor is 2, so the sum is 3 * 2 + 3 * 10 = 36.
  EXPECT_EQ(state.DoString<int>("return Picker.Scale(3) + Picker.Scale(3, 10)"), 36);
  // An explicit nil counts as an argument, so Sum(1, nil) goes to the two-argument form and gives
  // 1 + 100 = 101, while Sum(1) goes to the short one and gives 1.
  EXPECT_EQ(state.DoString<int>("return Picker.Sum(1) + Picker.Sum(1, 2) + Picker.Sum(1, nil)"), 1 + 3 + 101);
  EXPECT_THAT(LuaErrorOf(state, "Picker.Sum()"), HasSubstr("no overload of 'Picker.Sum' takes ()"));
}

TEST_F(BindingTest, CppExceptionsBecomeLuaErrorsAfterUnwinding) {
  ClassBuilder<Counter>(state, "Counter").Static("Throw", &Thrower).Commit();
  // pcall in the script catches them, with the C++ message and the script position.
  EXPECT_EQ(Run(R"(
    local out = {}
    for kind = 1, 3 do
      local ok, err = pcall(Counter.Throw, kind)
      assert(not ok)
      out[#out + 1] = err
    end
    return table.concat(out, "|"))"),
            "test.lua:4: script-facing failure|test.lua:4: index 7 out of range|test.lua:4: unknown C++ exception");
  // Raising a Lua error can jump over C++ frames without running destructors. A count of 0 shows
  // that each guard was destroyed before that happened.
  EXPECT_EQ(Sentinel::alive, 0);
  EXPECT_EQ(state.DoString<int>("return Counter.Throw(0)"), 100);

  // Uncaught, it surfaces to C++ as LuaException carrying the message.
  try {
    state.DoString("local function f() Counter.Throw(1) end f()", "caller.lua");
    // Reached only if the script error did not arrive as an exception.
    ADD_FAILURE() << "no error";
  } catch (const LuaException& e) {
    EXPECT_THAT(e.what(), HasSubstr("caller.lua:1: script-facing failure"));
    EXPECT_THAT(e.traceback(), HasSubstr("caller.lua:1"));
  }
  EXPECT_EQ(Sentinel::alive, 0);
}

TEST_F(BindingTest, NamespacedClassNames) {
  struct App {
    static int Version() { return 3; }
  };
  // A dotted name places the class in nested tables, and the missing ZEK table is created on the
  // way.
  ClassBuilder<App>(state, "ZEK.Application").Static("Version", &App::Version).Commit();
  // The second class has to join the existing ZEK table. Version is called only after this, so
  // replacing the table would make that call fail.
  ClassBuilder<Sentinel>(state, "ZEK.Other").Commit();
  EXPECT_EQ(state.DoString<int>("return ZEK.Application.Version()"), 3);
  EXPECT_TRUE(state.DoString<bool>("return type(ZEK.Other) == 'table'"));
  // A prefix already holding something other than a table is refused instead of overwritten, and
  // the stack must be balanced after that throw as well.
  state.DoString("NotATable = 1");
  EXPECT_THROW(ClassBuilder<App>(state, "NotATable.App"), engine::ScriptError);
  EXPECT_EQ(state.Top(), 0);
}

// --- inheritance -------------------------------------------------------------------------

struct Mixin {
  virtual ~Mixin() = default;
  int mixinData = 111;
};

// Area is virtual and Describe is not, so calls through a bound base method cover both dynamic and
// plain dispatch.
struct Shape {
  virtual ~Shape() = default;
  std::string name = "shape";
  int sides = 0;
  virtual int Area() const { return 0; }
  std::string Describe() const { return name + "/" + std::to_string(sides); }
  static std::string Kind() { return "shape"; }
};

// Shape sits at a non-zero offset inside Square, so base calls need the pointer adjusted.
struct Square : Mixin, Shape {
  int side = 3;
  // Writes the inherited fields, giving scripts values that differ from Shape's defaults of
  // "shape" and 0.
  Square() { sides = 4; name = "square"; }
  int Area() const override { return side * side; }
};

// No members of its own: everything comes from the chain above.
struct Cube : Square {};

struct Late {
  int v = 7;
};
struct LateChild : Late {};

TEST_F(BindingTest, BasePropertyAddedAfterTheDerivedClassIsSeenThroughIt) {
  ClassBuilder<Late>(state, "Late").Commit();
  ClassBuilder<LateChild>(state, "LateChild").Base<Late>().Constructor<>().Commit();
  // Late had no properties when LateChild was registered, so the child cannot rely on a copy taken
  // then. The script reads 7, writes 8 through the child and reads it back.
  ClassBuilder<Late>(state, "Late").Property("v", &Late::v).Commit();
  EXPECT_EQ(state.DoString<int>("local c = LateChild.New(); c.v = c.v + 1; return c.v"), 8);
}

TEST_F(BindingTest, DerivedClassesSeeBaseMembers) {
  ClassBuilder<Shape>(state, "Shape")
      .Static("Kind", &Shape::Kind)
      .Method("Describe", &Shape::Describe)
      .Method("Area", &Shape::Area)
      .Property("sides", &Shape::sides)
      .Commit();
  ClassBuilder<Square>(state, "Square").Base<Shape>().Constructor<>().Property("side", &Square::side).Commit();
  ClassBuilder<Cube>(state, "Cube").Base<Square>().Constructor<>().Commit();
  // The sum is side 2 + sides 4 + area 4. Cube finds side one level up and sides two levels up,
  // and Area, bound on Shape, still runs Square's override.
  EXPECT_EQ(state.DoString<int>("local c = Cube.New(); c.side = 2; return c.side + c.sides + c:Area()"), 10);
  // sides goes from 4 to 5 and side becomes 5, so the area is 25. If the pointer to the Shape part
  // were not adjusted, name and sides would be read from the wrong memory. Kind shows that statics
  // are inherited too.
  EXPECT_EQ(Run(R"(
    local s = Square.New()
    s.sides = s.sides + 1         -- base property through the derived object
    s.side = 5
    return s:Describe() .. " " .. s:Area() .. " " .. Square.Kind())"),
            "square/5 25 shape");
  // A base property added after the derived class was registered is seen through it too, and
  // a class without properties of its own still finds its base's.
  ClassBuilder<Shape>(state, "Shape").Property("name", &Shape::name).Commit();
  EXPECT_EQ(Run("local s = Square.New(); s.name = s.name .. '!'; return s.name"), "square!");
  // A derived object is accepted where the base is expected, not the other way round.
  ClassBuilder<Shape>(state, "Shape").Static("Sides", [](const Shape& s) { return s.sides; }).Commit();
  EXPECT_EQ(state.DoString<int>("return Shape.Sides(Square.New())"), 4);
  ClassBuilder<Square>(state, "Square").Static("Side", [](const Square& s) { return s.side; }).Commit();
  // Scripts could not create a plain Shape until now, and the refused conversion below needs one.
  ClassBuilder<Shape>(state, "Shape").Constructor<>().Commit();
  EXPECT_THAT(LuaErrorOf(state, "Square.Side(Shape.New())"), HasSubstr("Square expected, got Shape"));
}

// --- engine objects ------------------------------------------------------------------------

class Thing : public engine::Object {
public:
  Thing() : engine::Object("thing") {}
  const char* TypeName() const override { return "Thing"; }
  int hits = 0;
  int Hit() { return ++hits; }
};

// Registered with Thing as its base; Weight exists only here, so calling it proves that the
// derived class was recognised.
class BigThing : public Thing {
public:
  const char* TypeName() const override { return "BigThing"; }
  int Weight() const { return 9; }
};

// Holds the only lasting shared_ptr to the current object, so resetting or replacing it frees that
// object while scripts may still refer to it. Get hands it out as a raw pointer and GetHandle as a
// handle, to compare both routes into Lua.
struct Holder {
  static inline std::shared_ptr<Thing> thing;
  static Thing* Get() { return thing.get(); }
  static engine::Handle<Thing> GetHandle() { return thing; }
  static bool Same(engine::Handle<Thing> h) { return h.get() == thing.get(); }
};

class ObjectTest : public BindingTest {
protected:
  void SetUp() override {
    // Runs first, since it opens the standard libraries and registers Counter, which the tests
    // below use as well.
    BindingTest::SetUp();
    ClassBuilder<Thing>(state, "Thing").Method("Hit", &Thing::Hit).Property("hits", &Thing::hits).Commit();
    ClassBuilder<BigThing>(state, "BigThing").Base<Thing>().Method("Weight", &BigThing::Weight).Commit();
    ClassBuilder<Holder>(state, "Holder")
        .Static("Get", &Holder::Get)
        .Static("GetHandle", &Holder::GetHandle)
        .Static("Same", &Holder::Same)
        .Commit();
    Holder::thing = std::make_shared<Thing>();
  }
  // The pointer is static and would otherwise survive into the next test. The Lua state is a
  // fixture member and still exists here, so the object goes before the userdata that refer to it.
  void TearDown() override { Holder::thing.reset(); }
};

TEST_F(ObjectTest, SameObjectGivesSameUserdata) {
  // rawequal skips metamethods, so it holds only if both routes yield the very same userdata, not
  // just two that compare equal.
  EXPECT_TRUE(state.DoString<bool>(R"(
    local a, b = Holder.Get(), Holder.GetHandle()
    return a == b and rawequal(a, b) and Holder.Same(a) and not IsNull(a))"));
  // Pushed through a base-class pointer, an engine object shows its registered derived class.
  Holder::thing = std::make_shared<BigThing>();
  // Holder.Get returns a Thing pointer, yet Weight is found, giving 9. Hit comes from the base and
  // returns 1 on the new object, for a total of 10.
  EXPECT_EQ(state.DoString<int>("return Holder.Get():Weight() + Holder.Get():Hit()"), 10);
}

TEST_F(ObjectTest, DestroyedObjectGivesClearErrorNotCrash) {
  // held is a global so that the later chunks can reach the same userdata.
  state.DoString("held = Holder.Get(); held:Hit()");
  // Only marks the object as destroyed; the shared_ptr still keeps its memory. That separates the
  // check of the mark from the check of freed memory further down.
  engine::ObjectLifetime::Mark(Holder::thing.get());

  // nil counts as null, whereas a live object of a class outside the engine's object system does
  // not.
  EXPECT_TRUE(state.DoString<bool>("return IsNull(held) and IsNull(nil) and not IsNull(Counter.New())"));
  EXPECT_EQ(Run("return tostring(held)"), "Thing (destroyed)");
  // A method call, a property read and a property write must each notice the destroyed object.
  const char* uses[] = {"held:Hit()", "return held.hits", "held.hits = 2"};
  for (const char* use : uses) {
    SCOPED_TRACE(use);
    EXPECT_THAT(LuaErrorOf(state, use), HasSubstr("the object of type Thing has been destroyed"));
  }
  // Where a handle is taken, a destroyed object simply reads as a null handle.
  ClassBuilder<Holder>(state, "Holder").Static("IsGone", [](engine::Handle<Thing> h) { return !h; }).Commit();
  EXPECT_TRUE(state.DoString<bool>("return Holder.IsGone(held)"));

  // Freed memory (not only marked) behaves the same.
  state.DoString("held = nil; collectgarbage()");
  Holder::thing = std::make_shared<Thing>();
  state.DoString("held = Holder.Get()");
  Holder::thing.reset();
  // held.Hit is evaluated before pcall starts, so looking up the method on a freed object must not
  // raise an error. Only the call itself has to fail.
  EXPECT_TRUE(state.DoString<bool>("return IsNull(held) and not pcall(held.Hit, held)"));
}

// Counts copies as well as default constructions, because each destructor run takes one away and
// an uncounted copy would push the count below zero.
struct Tracked {
  static inline int alive = 0;
  Tracked() { ++alive; }
  Tracked(const Tracked&) { ++alive; }
  ~Tracked() { --alive; }
};

TEST_F(ObjectTest, ScriptOwnedObjectsAreReleasedByTheCollector) {
  ClassBuilder<Tracked>(state, "Tracked").Constructor<>().Commit();
  // The table is local to the chunk, so all ten objects are unreachable once it ends.
  state.DoString("local t = {} for i = 1, 10 do t[i] = Tracked.New() end");
  // A full collection is forced here, since Lua would otherwise release the objects at a time of
  // its own choosing.
  state.Collect();
  EXPECT_EQ(Tracked::alive, 0);
}

}  // namespace
