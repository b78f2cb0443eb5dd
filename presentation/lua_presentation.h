#pragma once
// Script face of the camera rig: the class CameraCtrl and the director's camera operations,
// added to the class FightManager.

namespace engine::lua {
class LuaState;
}

void BindPresentation(engine::lua::LuaState& state);
