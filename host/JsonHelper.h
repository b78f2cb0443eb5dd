#pragma once
// JSON records and dynamic data.
//
// A record lists its fields once, in declaration order:
//
//   struct ResVer {
//     std::string name;
//     int code = 0;
//     JSON_FIELDS(ResVer, name, code)
//   };
//
// Reading maps each member onto the field of exactly the same name (case-sensitive); members
// without a field are skipped, fields without a member keep their constructed value. A member
// whose JSON type does not fit its field fails the whole read (JsonHelper::Error). Writing gives
// one compact object with every listed field in the listed order. A record with an `EndInit()`
// member has it called after a read.
//
// Field types: bool, integers, float/double, std::string (JSON null reads as empty), nested
// records, std::optional<T> (null/absent -> nullopt, written as null), std::vector<T>,
// std::map<std::string, T>, nlohmann::json / nlohmann::ordered_json (any value).

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/script_error.h"

template <class Record, class Member>
struct JsonField {
  const char* name;
  Member Record::*member;
};

#define JSON_FIELDS_ONE_(Type, f) JsonField<Type, decltype(Type::f)>{#f, &Type::f}
#define JSON_FIELDS_EXPAND_(x) x
#define JSON_FIELDS_SEL_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, \
                         _19, _20, _21, _22, _23, _24, N, ...) N
#define JSON_FIELDS_1_(T, a) JSON_FIELDS_ONE_(T, a)
#define JSON_FIELDS_2_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_1_(T, __VA_ARGS__))
#define JSON_FIELDS_3_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_2_(T, __VA_ARGS__))
#define JSON_FIELDS_4_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_3_(T, __VA_ARGS__))
#define JSON_FIELDS_5_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_4_(T, __VA_ARGS__))
#define JSON_FIELDS_6_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_5_(T, __VA_ARGS__))
#define JSON_FIELDS_7_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_6_(T, __VA_ARGS__))
#define JSON_FIELDS_8_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_7_(T, __VA_ARGS__))
#define JSON_FIELDS_9_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_8_(T, __VA_ARGS__))
#define JSON_FIELDS_10_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_9_(T, __VA_ARGS__))
#define JSON_FIELDS_11_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_10_(T, __VA_ARGS__))
#define JSON_FIELDS_12_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_11_(T, __VA_ARGS__))
#define JSON_FIELDS_13_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_12_(T, __VA_ARGS__))
#define JSON_FIELDS_14_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_13_(T, __VA_ARGS__))
#define JSON_FIELDS_15_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_14_(T, __VA_ARGS__))
#define JSON_FIELDS_16_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_15_(T, __VA_ARGS__))
#define JSON_FIELDS_17_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_16_(T, __VA_ARGS__))
#define JSON_FIELDS_18_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_17_(T, __VA_ARGS__))
#define JSON_FIELDS_19_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_18_(T, __VA_ARGS__))
#define JSON_FIELDS_20_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_19_(T, __VA_ARGS__))
#define JSON_FIELDS_21_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_20_(T, __VA_ARGS__))
#define JSON_FIELDS_22_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_21_(T, __VA_ARGS__))
#define JSON_FIELDS_23_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_22_(T, __VA_ARGS__))
#define JSON_FIELDS_24_(T, a, ...) JSON_FIELDS_ONE_(T, a), JSON_FIELDS_EXPAND_(JSON_FIELDS_23_(T, __VA_ARGS__))

// Lists a record's JSON fields (up to 24), in the order they are written.
#define JSON_FIELDS(Type, ...)                                                                          \
  static auto JsonFields() {                                                                           \
    return std::make_tuple(JSON_FIELDS_EXPAND_(JSON_FIELDS_SEL_(                                       \
        __VA_ARGS__, JSON_FIELDS_24_, JSON_FIELDS_23_, JSON_FIELDS_22_, JSON_FIELDS_21_, JSON_FIELDS_20_, \
        JSON_FIELDS_19_, JSON_FIELDS_18_, JSON_FIELDS_17_, JSON_FIELDS_16_, JSON_FIELDS_15_,             \
        JSON_FIELDS_14_, JSON_FIELDS_13_, JSON_FIELDS_12_, JSON_FIELDS_11_, JSON_FIELDS_10_,             \
        JSON_FIELDS_9_, JSON_FIELDS_8_, JSON_FIELDS_7_, JSON_FIELDS_6_, JSON_FIELDS_5_, JSON_FIELDS_4_,  \
        JSON_FIELDS_3_, JSON_FIELDS_2_, JSON_FIELDS_1_)(Type, __VA_ARGS__)));                          \
  }

namespace json_detail {

using Json = nlohmann::ordered_json;

template <class T>
concept Record = requires { T::JsonFields(); };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};

[[noreturn]] inline void Fail(const std::string& path, const std::string& what) {
  throw engine::ScriptError("JSON read failed at " + (path.empty() ? std::string("$") : path) + ": " + what);
}

inline const char* KindName(const Json& j) { return j.type_name(); }

template <class T>
void Read(const Json& j, T& out, const std::string& path);

template <class T>
Json Write(const T& value);

template <class T>
void ReadRecord(const Json& j, T& out, const std::string& path) {
  if (!j.is_object()) Fail(path, std::string("expected an object, found ") + KindName(j));
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              auto it = j.find(field.name);
              if (it != j.end()) Read(*it, out.*(field.member), path + "." + field.name);
            }(),
            ...);
      },
      T::JsonFields());
  if constexpr (requires { out.EndInit(); }) out.EndInit();
}

template <class T>
void Read(const Json& j, T& out, const std::string& path) {
  if constexpr (std::is_same_v<T, Json>) {
    out = j;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = nlohmann::json::parse(j.dump());
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) Fail(path, std::string("expected a boolean, found ") + KindName(j));
    out = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    using Limits = std::numeric_limits<T>;
    if (j.is_number_unsigned()) {
      auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(Limits::max())) Fail(path, "integer out of range");
      out = static_cast<T>(v);
    } else if (j.is_number_integer()) {
      auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0) Fail(path, "integer out of range");
        out = static_cast<T>(v);
      } else {
        if (v < static_cast<std::int64_t>(Limits::min()) || v > static_cast<std::int64_t>(Limits::max()))
          Fail(path, "integer out of range");
        out = static_cast<T>(v);
      }
    } else if (j.is_number_float()) {
      double v = j.get<double>();
      if (std::trunc(v) != v) Fail(path, "expected an integer, found a fraction");
      // max() + 1 is a power of two and exact as a double, while max() itself may round up to it
      // (2^63 for 64 bits): compare against the bound above the range, not against max().
      if (v < static_cast<double>(Limits::min()) || v >= static_cast<double>(Limits::max() / 2 + 1) * 2.0)
        Fail(path, "integer out of range");
      out = static_cast<T>(v);
    } else {
      Fail(path, std::string("expected an integer, found ") + KindName(j));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) Fail(path, std::string("expected a number, found ") + KindName(j));
    out = j.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (j.is_null()) out.clear();
    else if (j.is_string()) out = j.get<std::string>();
    else Fail(path, std::string("expected a string, found ") + KindName(j));
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) {
      out.reset();
    } else {
      typename T::value_type v{};
      Read(j, v, path);
      out = std::move(v);
    }
  } else if constexpr (IsVector<T>::value) {
    if (j.is_null()) {
      out.clear();
      return;
    }
    if (!j.is_array()) Fail(path, std::string("expected an array, found ") + KindName(j));
    T items;
    items.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
      typename T::value_type v{};
      Read(j[i], v, path + "[" + std::to_string(i) + "]");
      items.push_back(std::move(v));
    }
    out = std::move(items);
  } else if constexpr (IsStringMap<T>::value) {
    if (j.is_null()) {
      out.clear();
      return;
    }
    if (!j.is_object()) Fail(path, std::string("expected an object, found ") + KindName(j));
    T items;
    for (auto it = j.begin(); it != j.end(); ++it) {
      typename T::mapped_type v{};
      Read(it.value(), v, path + "." + it.key());
      items[it.key()] = std::move(v);
    }
    out = std::move(items);
  } else if constexpr (Record<T>) {
    ReadRecord(j, out, path);
  } else {
    static_assert(sizeof(T) == 0, "type cannot be read from JSON");
  }
}

template <class T>
Json Write(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return Json::parse(value.dump());
  } else if constexpr (std::is_same_v<T, float>) {
    // Through the shortest float text, so 0.1f writes as 0.1 rather than its double expansion.
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    if (res.ec != std::errc() || !std::isfinite(value)) return Json(static_cast<double>(value));
    return Json(std::strtod(std::string(buf, res.ptr).c_str(), nullptr));
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
    return Json(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Json(std::string(std::string_view(value)));
  } else if constexpr (IsOptional<T>::value) {
    return value ? Write(*value) : Json(nullptr);
  } else if constexpr (IsVector<T>::value) {
    Json arr = Json::array();
    for (const auto& v : value) arr.push_back(Write(v));
    return arr;
  } else if constexpr (IsStringMap<T>::value) {
    Json obj = Json::object();
    for (const auto& [k, v] : value) obj[k] = Write(v);
    return obj;
  } else if constexpr (Record<T>) {
    Json obj = Json::object();
    std::apply([&](const auto&... field) { ((obj[field.name] = Write(value.*(field.member))), ...); },
               T::JsonFields());
    return obj;
  } else {
    static_assert(sizeof(T) == 0, "type cannot be written as JSON");
  }
}

}  // namespace json_detail

class JsonHelper {
public:
  using Error = engine::ScriptError;
  using Dynamic = nlohmann::ordered_json;  // member order kept as read

  // Compact JSON text of a record (or any supported value).
  template <class T>
  static std::string ToJson(const T& obj) {
    return json_detail::Write(obj).dump();
  }

  // The text as a dynamic tree; throws Error for text that is not JSON or nests deeper than
  // engine::kMaxJsonDepth ("JSON parse failed: JSON nested deeper than 1536 levels").
  static Dynamic FromJson(std::string_view str);

  // The text mapped onto a new T; throws Error for text that is not JSON or a member whose
  // type does not fit its field.
  template <class T>
  static T FromJson(std::string_view str) {
    T out{};
    json_detail::Read(FromJson(str), out, "");
    return out;
  }

  template <class T>
  static T Clone(const T& t) {
    return FromJson<T>(ToJson(t));
  }

  // Pretty-prints with four-space units; a level-L line is indented L + 1 units. Works on the
  // characters alone (no parse), so any text goes through.
  static std::string FormatJson(std::string_view json);
};
