#pragma once
// The binding layer in one include: state, conversions, class registration, script functions,
// loader hook and logger. The client behaviour and looper are in lua_client.h / lua_looper.h.

#include "engine/lua/class_builder.h"   // IWYU pragma: export
#include "engine/lua/invoke.h"          // IWYU pragma: export
#include "engine/lua/lua_function.h"    // IWYU pragma: export
#include "engine/lua/lua_log.h"         // IWYU pragma: export
#include "engine/lua/lua_state.h"       // IWYU pragma: export
#include "engine/lua/object_box.h"      // IWYU pragma: export
#include "engine/lua/script_loader.h"   // IWYU pragma: export
#include "engine/lua/stack.h"           // IWYU pragma: export
