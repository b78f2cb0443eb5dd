#pragma once
// Battle music and pooled sound effects. One music source "BgmAudioSource" and a pool of
// "AudioSource1".."AudioSourceN", all under the host object "GameLoader", made by Init. Clips are
// loaded by file name from the "music" folder (hot-update folder first, then the packaged
// files; .mp3, .wav, .ogg each) and cached by the caller's exact text, misses included.
//
// Sounds are anonymous (Play; stopped by clip) or keyed to a combatant (PlayExt2; key
// path + "&" + member id + "&" + sequence). A per-frame step on GameLoop.onUpdate returns the
// sources that no longer play to the free queue.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "host/Singleton.h"

namespace engine {
class AudioClip;
class AudioSource;
}  // namespace engine

class FightMusicManager : public Singleton<FightMusicManager> {
public:
  using Source = engine::Handle<engine::AudioSource>;
  using Clip = std::shared_ptr<engine::AudioClip>;

  FightMusicManager();
  ~FightMusicManager() override;

  std::vector<Source> audioSourcesList;
  std::deque<Source> freeSources;
  std::map<std::string, Source> busySources;
  std::vector<Source> busySourcesOld;
  std::map<std::string, Clip> clipDict;
  Source bgmSource;
  Source tempSource;
  bool bgmSwitch = true;
  bool soundSwitch = true;
  int NextPlaySeq = 1;
  std::string playIngBGMusic = "null";

  // Makes the sources once (nothing while the music source exists). Without "GameLoader": an
  // error line and nothing made, so a later Init can still run.
  void Init(int N);
  using SingletonBase::Init;
  void Play(const std::string& path, bool loop);
  void PlayExt2(const std::string& path, bool loop, int memberId);
  int GetNextPlaySeq();
  void Stop(const std::string& path);
  void StopExt2(const std::string& path, int memberId, bool stopAll);
  int GetIsPlaying(const std::string& clipName) const;
  void PlayBgm(const std::string& path);
  void StopBgm();
  bool IsPlayingBgm(const std::string& path) const;
  // Before Init the flag is kept and the sources start with its volume.
  void SetBgmSwitch(bool on);
  void SetSoundSwitch(bool on);
  // Uncached look-up; null when no address gives a clip.
  Clip LoadClip(const std::string& path);
  // The clips LoadClip handed to the scripts, by path (the scripts hold engine objects weakly;
  // the latest load of a path is kept).
  std::map<std::string, Clip> scriptClips;
  void LoadAudioBundle(const std::string&) {}
  void UnloadAudioBundle(const std::string&) {}

  // The six addresses tried for a path, in order; empty when the path has no file name.
  static std::vector<std::string> ClipAddresses(const std::string& path);
  // The per-frame release of finished sources.
  void ReleaseFinished();

private:
  Clip CachedClip(const std::string& path);
  // Steps 2 to 4 of a play: the source that now plays, or null.
  engine::AudioSource* Start(const Clip& clip, bool loop);
  bool subscribed_ = false;
};
