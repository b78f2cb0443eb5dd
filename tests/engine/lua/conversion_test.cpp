// Value conversions between C++ and scripts: numbers, texts, nil, records, lists and maps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/lua/lua.h"
#include "lua_test_support.h"

namespace {

using engine::lua::ClassBuilder;
using engine::lua::LuaState;
using ::testing::HasSubstr;
using luatest::LuaErrorOf;

// Mixes the kinds of field a record can carry: text, an integer with a default, a list and an
// optional. A script table that leaves out `code` or `note` yields 0 and an empty optional, so the
// defaults written here are part of what the tests check.
struct Version {
  std::string name;
  int code = 0;
  std::vector<float> weights;
  std::optional<std::string> note;
};

// Nests a record inside a record, so an error deep in a table has to name both levels, as in
// "field 'version': field 'code': ...".
struct Bundle {
  Version version;
  std::map<std::string, int> counts;
  bool enabled = false;
};

}  // namespace

// The specialisation has to sit in a namespace that encloses engine::lua, so the unnamed namespace
// closes before it and reopens after. It must also come before the first conversion of the record,
// or the primary template would be chosen.
template <>
struct engine::lua::RecordFields<Version> {
  static constexpr auto fields =
      std::make_tuple(Field("name", &Version::name), Field("code", &Version::code),
                      Field("weights", &Version::weights), Field("note", &Version::note));
};
template <>
struct engine::lua::RecordFields<Bundle> {
  // The strings are the table keys scripts use. A key not listed, like `unknown` in the round-trip
  // test, is ignored on the way in and is absent from the table that comes back.
  static constexpr auto fields = std::make_tuple(Field("version", &Bundle::version), Field("counts", &Bundle::counts),
                                                 Field("enabled", &Bundle::enabled));
};

namespace {

// Parameters and results both pass through the conversions, so one call from a script covers both
// directions. The bodies do little, which leaves any refusal to the argument conversion: `U8(256)`
// fails before the body runs.
struct Api {
  static Bundle Echo(const Bundle& b) { return b; }
  static std::vector<Version> List(std::vector<Version> in) {
    in.push_back({"added", 9, {}, std::nullopt});
    return in;
  }
  static std::unordered_map<int, std::string> Invert(const std::map<std::string, int>& m) {
    std::unordered_map<int, std::string> out;
    // Values turn into keys, so of two names with the same number the later in map order wins: { a
    // = 1, b = 1 } gives only 1 -> "b".
    for (const auto& [k, v] : m) out[v] = k;
    return out;
  }
  static std::int32_t I32(std::int32_t v) { return v; }
  static std::int64_t I64(std::int64_t v) { return v; }
  static std::uint8_t U8(std::uint8_t v) { return v; }
  static float F(float v) { return v; }
  static std::string Text(const std::string& s) { return s + "!"; }
  // A missing argument and an explicit nil both arrive as an empty optional, and `Maybe` sends an
  // empty optional back as nil.
  static std::string OrDefault(std::optional<std::string> s) { return s.value_or("default"); }
  static std::optional<int> Maybe(bool some) { return some ? std::optional<int>(5) : std::nullopt; }
  static std::size_t Bytes(std::string_view s) { return s.size(); }
};

class ConversionTest : public ::testing::Test {
protected:
  void SetUp() override {
    state.OpenLibs();
    ClassBuilder<Api>(state, "Api")
        .Static("Echo", &Api::Echo)
        .Static("List", &Api::List)
        .Static("Invert", &Api::Invert)
        .Static("I32", &Api::I32)
        .Static("I64", &Api::I64)
        .Static("U8", &Api::U8)
        .Static("F", &Api::F)
        .Static("Text", &Api::Text)
        .Static("OrDefault", &Api::OrDefault)
        .Static("Maybe", &Api::Maybe)
        .Static("Bytes", &Api::Bytes)
        .Commit();
  }
  LuaState state;
};

TEST_F(ConversionTest, RecordsListsAndMapsRoundTrip) {
  // The asserts inside raise on a mismatch, and the last expression is the chunk's bool result.
  // The weights 0.5 and 2 are exact as floats, so == holds after the trip through float; 0.1 would
  // come back slightly different.
  EXPECT_TRUE(state.DoString<bool>(R"(
    local b = Api.Echo({ version = { name = "1.2", code = 7, weights = { 0.5, 2 } },
                         counts = { a = 1, b = 2 }, enabled = true, unknown = "ignored" })
    assert(b.version.name == "1.2" and b.version.code == 7 and b.version.note == nil)
    assert(#b.version.weights == 2 and b.version.weights[1] == 0.5 and b.version.weights[2] == 2)
    assert(b.counts.a == 1 and b.counts.b == 2 and b.enabled == true and b.unknown == nil)
    local l = Api.List({ { name = "x" }, { name = "y", note = "n" } })
    assert(#l == 3 and l[1].name == "x" and l[1].code == 0 and l[2].note == "n" and l[3].name == "added")
    local inv = Api.Invert({ one = 1, two = 2 })
    return inv[1] == "one" and inv[2] == "two")"));

  // C++ side: a record read from a script table, missing fields at their defaults.
  Version v = state.DoString<Version>("return { name = 'n', weights = {} }");
  EXPECT_EQ(v.name, "n");
  EXPECT_EQ(v.code, 0);
  EXPECT_TRUE(v.weights.empty());
  EXPECT_FALSE(v.note.has_value());
  EXPECT_EQ(state.Top(), 0);
}

TEST_F(ConversionTest, BadValuesNameTheirPlace) {
  struct Case {
    const char* chunk;
    const char* message;
  };
  // Places are nested from the outside in, and list items count from 1 as in Lua. The numeric rows
  // cover a fraction, one past the int32 maximum (2^31), both sides of 0..255, NaN (0/0) and
  // infinity (1/0).
  const Case cases[] = {
      {"Api.Echo({ version = { code = 'seven' } })", "field 'version': field 'code': number expected, got string"},
      {"Api.Echo({ version = { weights = { 1, 'x' } } })", "list item 2: number expected, got string"},
      {"Api.Echo({ counts = { a = true } })", "field 'counts': number expected, got boolean"},
      {"Api.Echo(5)", "table expected, got number"},
      {"Api.I32(1.5)", "number has no integer representation"},
      {"Api.I32(2^31)", "number has no integer representation"},
      {"Api.U8(-1)", "number has no integer representation"},
      {"Api.U8(256)", "number has no integer representation"},
      {"Api.I32(0/0)", "number has no integer representation"},
      {"Api.I64(1/0)", "number has no integer representation"},
      {"Api.Text(nil)", "string expected, got nil"},
      {"Api.Text({})", "string expected, got table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_THAT(LuaErrorOf(state, c.chunk), HasSubstr(c.message));
  }
  EXPECT_EQ(state.Top(), 0);
}

TEST_F(ConversionTest, NumbersTextsAndNil) {
  // The integer rows sit on the limits of int32 and uint8. Script numbers are doubles, so the
  // 64-bit rows use powers of two, which a double holds exactly even at -2^62. The raw literal
  // hands `\0\255` to Lua undecoded, and Lua turns it into the two bytes.
  EXPECT_TRUE(state.DoString<bool>(R"(
    assert(Api.I32(-2147483648) == -2147483648 and Api.I32(2147483647) == 2147483647)
    assert(Api.I64(2^53) == 2^53 and Api.I64(-2^62) == -2^62)
    assert(Api.U8(255) == 255)
    assert(Api.F(0.25) == 0.25)
    assert(Api.Text(12) == "12!")                      -- numbers read as text, as Lua does
    assert(Api.Text("\0\255中") == "\0\255中!")        -- bytes as they are, embedded zeros kept
    assert(Api.Bytes("中文") == 6)
    assert(Api.OrDefault() == "default" and Api.OrDefault(nil) == "default" and Api.OrDefault("x") == "x")
    return Api.Maybe(true) == 5 and Api.Maybe(false) == nil)"));
}

}  // namespace
