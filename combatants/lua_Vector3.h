#pragma once
// Positions and directions go to the scripts as records {x = ..., y = ..., z = ...}.

#include <tuple>

#include "engine/core/math.h"
#include "engine/lua/stack.h"

template <>
struct engine::lua::RecordFields<engine::Vector3> {
  static constexpr auto fields = std::make_tuple(engine::lua::Field("x", &engine::Vector3::x),
                                                 engine::lua::Field("y", &engine::Vector3::y),
                                                 engine::lua::Field("z", &engine::Vector3::z));
};
