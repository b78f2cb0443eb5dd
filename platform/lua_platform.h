#pragma once
// Script faces of the platform folder.

namespace engine::lua {
class LuaState;
}

// "AppMidManager", "AppMidManagerAndroid", "LogWriteer", the types "GrowingManager" and
// "LogErrorCatch"; MiddleApi's bridge and analytics operations; the APP getters GrowingManager,
// AppMidManager and LogErrorCatch.
void BindPlatformClasses(engine::lua::LuaState& state);
