#pragma once

namespace engine::lua {
class LuaState;
}

// The camera step sequencer and the stunt cut-scenes on FightManager, for the scripts.
void BindCameraSteps(engine::lua::LuaState& state);
