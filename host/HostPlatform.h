#pragma once
// What differs between the phone host and a desktop build. The build compiles one of the sibling
// files HostPlatform_phone.cpp and HostPlatform_desktop.cpp (CMake setting GAME_HOST_PLATFORM,
// "phone" by default, as the game ships); each also defines the platform flags of Define.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine::lua {
class ScriptLoader;
}

namespace HostPlatform {

// "phone" or "desktop".
const char* Name();

// Where downloaded updates live. Phone: "<persistent>/game/" (made when missing); desktop: the
// packaged folder itself.
std::string HotfixResPath();

// The text of a game script and whether the game has it. Phone: from the script archive;
// desktop: the loose files under "<data>/Logic/Luas/".
std::optional<std::string> ReadGameScript(std::string_view luaName);
bool HasGameScript(std::string_view luaName);

// The script-file loader of the host's script state. Phone: the loader over the script archive
// (it makes itself the current loader); desktop: null, the binding layer's own file loader.
std::unique_ptr<engine::lua::ScriptLoader> MakeScriptLoader();

// Whether the host reads the configuration tables from "cfg.zip". The desktop build starts
// without them.
bool ReadsConfigArchive();

}  // namespace HostPlatform
