/*
 * Exposes the scene-look functions, the music manager and audio clips to Lua. Most entries pass
 * straight through to C++; lambdas are used where a call needs the rig, a changed signature or
 * extra bookkeeping. FightManager is opened here by name to add methods to a class that other
 * binders extend too.
 */
#include "presentation/lua_presentation_look.h"

#include "battle/FightManager.h"
#include "engine/audio/audio.h"
#include "engine/lua/class_builder.h"
#include "host/APP.h"
#include "presentation/CameraCtrl.h"
#include "presentation/FightManagerCamera.h"
#include "presentation/FightMusicManager.h"
#include "presentation/SceneLook.h"

void BindPresentationLook(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;
  namespace look = FightManagerLook;

  // Both properties have a getter only, so scripts can read a clip but not change it.
  ClassBuilder<engine::AudioClip>(state, "AudioClip")
      .Property("name", [](const engine::AudioClip& c) { return c.name(); })
      .Property("length", [](const engine::AudioClip& c) { return c.length(); })
      .Commit();

  ClassBuilder<FightManager>(state, "FightManager")
      .LivesForever()
      .Method("SetResolution", &look::SetResolution)
      .Method("EnableShadow", &look::EnableShadow)
      .Method("EnablePost", &look::EnablePost)
      // Runs the probe as a routine on the camera rig.
      .Method("Setting",
              [](FightManager& fm, const std::string& configJson) {
                // Setting returns a routine that does nothing until it is advanced, so the rig has
                // to start it. A missing rig or bad tier text therefore surfaces at different
                // times: the rig at the call, the text when the routine first runs.
                FightManagerCamera::Rig(fm, "Setting").StartCoroutine(look::Setting(fm, configJson));
              })
      .Method("ShowUICamera", &look::ShowUICamera)
      .Method("SetFullSceneWarning", &look::SetFullSceneWarning)
      .Method("SetSenesParameter", &look::SetSenesParameter)
      .Commit();

  ClassBuilder<FightMusicManager>(state, "FightMusicManager")
      .LivesForever()
      .Static("GetInstance", &FightMusicManager::GetInstance)
      .Method("Init", [](FightMusicManager& m, int n) { m.Init(n); })
      .Method("Play", &FightMusicManager::Play)
      .Method("PlayExt2", &FightMusicManager::PlayExt2)
      .Method("GetNextPlaySeq", &FightMusicManager::GetNextPlaySeq)
      .Method("Stop", &FightMusicManager::Stop)
      .Method("StopExt2", &FightMusicManager::StopExt2)
      .Method("GetIsPlaying", &FightMusicManager::GetIsPlaying)
      .Method("PlayBgm", &FightMusicManager::PlayBgm)
      .Method("StopBgm", &FightMusicManager::StopBgm)
      .Method("IsPlayingBgm", &FightMusicManager::IsPlayingBgm)
      .Method("SetBgmSwitch", &FightMusicManager::SetBgmSwitch)
      .Method("SetSoundSwitch", &FightMusicManager::SetSoundSwitch)
      .Method("LoadClip",
              [](FightMusicManager& m, const std::string& path) {
                auto clip = m.LoadClip(path);
                // A clip that loaded is also kept in the manager under its path, so it does not
                // depend on the script's reference alone. Loading the same path again replaces the
                // entry; a failed load is not recorded.
                if (clip) m.scriptClips[path] = clip;
                return clip;
              })
      .Method("LoadAudioBundle", &FightMusicManager::LoadAudioBundle)
      .Method("UnloadAudioBundle", &FightMusicManager::UnloadAudioBundle)
      .Commit();

  // Evaluated on each read, so scripts get the manager's current instance.
  ClassBuilder<APP>(state, "APP")
      .StaticProperty("FightMusicManager", [] { return FightMusicManager::GetInstance(); })
      .Commit();
}
