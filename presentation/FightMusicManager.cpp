/*
 * Plays battle music and sound effects through audio sources that Init creates and that are then
 * reused. A play call looks the clip up in clipDict, loading it on first use; Start takes a source
 * from the front of freeSources, and the caller files it in busySourcesOld or busySources.
 * Stopping a sound leaves these lists alone: ReleaseFinished later finds the source silent and
 * queues it again. Init must therefore run before anything can be heard, and the update event must
 * keep firing or the pool runs dry. The music source stays outside this cycle.
 */
#include "presentation/FightMusicManager.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <thread>

#include "engine/audio/audio.h"
#include "engine/audio/audio_request.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "host/GameLoop.h"
#include "host/PathHelper.h"

namespace {

// A source can be destroyed while its handle is still stored here, so the methods read handles
// through this check and treat a destroyed source as null.
engine::AudioSource* Live(const FightMusicManager::Source& s) {
  engine::AudioSource* a = s.get();
  return a != nullptr && !a->IsDestroyed() ? a : nullptr;
}

bool Playing(const FightMusicManager::Source& s) {
  engine::AudioSource* a = Live(s);
  return a != nullptr && a->isPlaying();
}

engine::AudioSource* MakeSource(engine::GameObject* parent, const std::string& name) {
  engine::GameObject* go = engine::GameObject::Create(name);
  go->transform()->SetParent(parent->transform(), false);
  auto* source = go->AddComponent<engine::AudioSource>();
  source->playOnAwake = false;
  return source;
}

// The file name of a path without folder ("/" or "\") and extension.
std::string FileStem(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
  // Cuts at the last dot only: "fx\hit.v2.mp3" gives "hit.v2", while "fx/" and ".mp3" give an
  // empty name and ".." shrinks to ".".
  const auto dot = n.find_last_of('.');
  if (dot != std::string::npos) n.resize(dot);
  return n;
}

std::string JoinFolder(std::string folder, const std::string& child) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + child;
}

}  // namespace

FightMusicManager::FightMusicManager() = default;

FightMusicManager::~FightMusicManager() {
  // The event was given a pointer to this object, so it must be detached before the object goes.
  if (subscribed_) GameLoop::onUpdate.Detach(this, &FightMusicManager::ReleaseFinished);
}

std::vector<std::string> FightMusicManager::ClipAddresses(const std::string& path) {
  const std::string n = FileStem(path);
  if (n.empty() || n == "." || n == "..") return {};
  const std::string hot = "file://" + engine::AudioClipRequest::PercentEncodePath(JoinFolder(PathHelper::AppHotfixResPath(), "music"));
  std::string packaged = PathHelper::AppResPath4Web();
  if (!packaged.empty() && packaged.back() == '/') packaged.pop_back();
  packaged += "/music";
  const std::string file = engine::AudioClipRequest::PercentEncodePath(n);
  std::vector<std::string> out;
  // The extension varies fastest: indexes 0 to 2 are the hot-update folder, 3 to 5 the packaged
  // one. LoadClip relies on this order to pick the audio type.
  for (const std::string& base : {hot, packaged})
    for (const char* ext : {".mp3", ".wav", ".ogg"}) out.push_back(base + "/" + file + ext);
  return out;
}

// Returns the first clip that loads, so a hot-update file wins over a packaged one. The wait keeps
// the calling thread until the request is done, so the first play of a path blocks its caller. An
// error or exception at one address just moves on to the next.
FightMusicManager::Clip FightMusicManager::LoadClip(const std::string& path) {
  const std::vector<std::string> urls = ClipAddresses(path);
  if (urls.empty()) {
    engine::Debug::LogError("FightMusicManager: no file name in the clip path \"" + path + "\"");
    return nullptr;
  }
  // Must follow the extension order of ClipAddresses: address 4, the packaged .wav, gives 4 % 3 =
  // 1, which is WAV.
  static const engine::AudioType types[] = {engine::AudioType::MPEG, engine::AudioType::WAV,
                                            engine::AudioType::OGGVORBIS};
  for (std::size_t i = 0; i < urls.size(); ++i) {
    try {
      engine::AudioClipRequest request(urls[i], types[i % 3]);
      request.SendWebRequest();
      while (!request.isDone()) std::this_thread::yield();
      if (Clip clip = request.clip()) return clip;
      // A file that is not there is the usual miss; a stuck or broken file is worth a line.
      if (request.error().rfind("cannot open", 0) != 0)
        engine::Debug::LogError("FightMusicManager: " + urls[i] + ": " + request.error());
    } catch (const std::exception& e) {
      engine::Debug::LogError(std::string("FightMusicManager: ") + urls[i] + ": " + e.what());
    }
  }
  return nullptr;
}

FightMusicManager::Clip FightMusicManager::CachedClip(const std::string& path) {
  auto it = clipDict.find(path);
  // A stored null counts as a hit, so a file that appears after a miss is not picked up under the
  // same path while that entry remains.
  if (it != clipDict.end()) return it->second;
  Clip clip = LoadClip(path);
  clipDict.emplace(path, clip);
  return clip;
}

void FightMusicManager::Init(int N) {
  // While the music source lives, a second call changes nothing, even with another N.
  if (Live(bgmSource) != nullptr) return;
  engine::GameObject* loader = engine::GameObject::Find("GameLoader");
  if (loader == nullptr) {
    engine::Debug::LogError("FightMusicManager.Init: no \"GameLoader\" object: no sources made");
    return;
  }
  engine::AudioSource* bgm = MakeSource(loader, "BgmAudioSource");
  bgm->set_volume(bgmSwitch ? 1.0f : 0.0f);
  bgmSource = Source::From(bgm);
  audioSourcesList.clear();
  freeSources.clear();
  busySources.clear();
  busySourcesOld.clear();
  // With N of zero or less the pool stays empty: sounds are dropped, but music still works.
  for (int i = 1; i <= N; ++i) {
    engine::AudioSource* s = MakeSource(loader, "AudioSource" + std::to_string(i));
    s->set_volume(soundSwitch ? 1.0f : 0.0f);
    audioSourcesList.push_back(Source::From(s));
    freeSources.push_back(audioSourcesList.back());
  }
  // The flag keeps a later rebuild of the sources from attaching the step twice.
  if (!subscribed_) {
    GameLoop::onUpdate.Attach(this, &FightMusicManager::ReleaseFinished);
    subscribed_ = true;
  }
}

// Skips destroyed sources at the front, then takes the one queued longest and leaves its handle in
// tempSource for the caller to file. Null means that the pool is used up; the new sound is dropped
// and no running one is cut off.
engine::AudioSource* FightMusicManager::Start(const Clip& clip, bool loop) {
  while (!freeSources.empty() && Live(freeSources.front()) == nullptr) freeSources.pop_front();
  if (freeSources.empty()) return nullptr;
  tempSource = freeSources.front();
  freeSources.pop_front();
  engine::AudioSource* s = Live(tempSource);
  // Set even for PlayOneShot, which gets the clip as an argument, because Stop and GetIsPlaying
  // recognise a source by its clip's name.
  s->set_clip(clip);
  s->loop = loop;
  if (loop) s->Play();
  else s->PlayOneShot(clip);
  return s;
}

void FightMusicManager::Play(const std::string& path, bool loop) {
  if (!soundSwitch) return;
  Clip clip = CachedClip(path);
  if (!clip) {
    engine::Debug::Log("**********PlayOld bundlePath not found! " + path);
    return;
  }
  // Start has already taken the source out of the free queue; ReleaseFinished can return it only
  // if it is filed in a busy list.
  if (Start(clip, loop) != nullptr) busySourcesOld.push_back(tempSource);
}

void FightMusicManager::PlayExt2(const std::string& path, bool loop, int memberId) {
  if (!soundSwitch) return;
  Clip clip = CachedClip(path);
  if (!clip || Start(clip, loop) == nullptr) return;
  const int seq = GetNextPlaySeq();
  // With a fresh counter, path "hit" and member 7 give "hit&7&2", then "hit&7&3", so overlapping
  // plays of one sound keep separate entries.
  busySources[path + "&" + std::to_string(memberId) + "&" + std::to_string(seq)] = tempSource;
}

int FightMusicManager::GetNextPlaySeq() {
  if (NextPlaySeq == INT_MAX) NextPlaySeq = 1;  // wraps instead of overflowing
  return ++NextPlaySeq;
}

void FightMusicManager::Stop(const std::string& path) {
  if (!soundSwitch) return;
  auto it = clipDict.find(path);
  // An uncached path is not loaded just to be stopped.
  if (it == clipDict.end() || !it->second) return;
  const std::string& name = it->second->name();
  for (const Source& s : busySourcesOld) {
    engine::AudioSource* a = Live(s);
    if (a != nullptr && a->clip() && a->clip()->name() == name) a->Stop();
  }
}

void FightMusicManager::StopExt2(const std::string& path, int memberId, bool stopAll) {
  if (!soundSwitch) return;
  const std::string prefix = path + "&" + std::to_string(memberId) + "&";
  if (stopAll) {
    for (auto& [key, s] : busySources)
      if (key.find(prefix) != std::string::npos)
        if (engine::AudioSource* a = Live(s)) a->Stop();
    return;
  }
  // The sequence is the key's last part (a clip path may itself hold "&").
  engine::AudioSource* oldest = nullptr;
  long best = 10000000;
  for (auto& [key, s] : busySources) {
    if (key.find(prefix) == std::string::npos) continue;
    const std::string seqText = key.substr(key.rfind('&') + 1);
    long seq = 0;
    // Sequences are compared as numbers because the map sorts keys as text, where "hit&7&10" comes
    // before "hit&7&9".
    const auto [end, ec] = std::from_chars(seqText.data(), seqText.data() + seqText.size(), seq);
    if (ec != std::errc() || end != seqText.data() + seqText.size()) continue;
    if (seq < best) {
      best = seq;
      oldest = Live(s);
    }
  }
  if (oldest != nullptr) oldest->Stop();
}

// Matches part of the clip name, so "hit" also counts "hit_big". It does not ask whether the
// source still plays: a finished one counts until ReleaseFinished removes it.
int FightMusicManager::GetIsPlaying(const std::string& clipName) const {
  int n = 0;
  for (const auto& [key, s] : busySources) {
    engine::AudioSource* a = Live(s);
    if (a != nullptr && a->clip() && a->clip()->name().find(clipName) != std::string::npos) ++n;
  }
  return n;
}

// bgmSwitch is not tested: with it off the music runs at volume 0, and switching it on makes the
// track audible from where it is.
void FightMusicManager::PlayBgm(const std::string& path) {
  Clip clip = CachedClip(path);
  engine::AudioSource* bgm = Live(bgmSource);
  if (!clip || bgm == nullptr) return;
  playIngBGMusic = path;
  bgm->set_clip(clip);
  bgm->loop = true;
  bgm->Play();
}

void FightMusicManager::StopBgm() {
  if (engine::AudioSource* bgm = Live(bgmSource)) bgm->Stop();
}

bool FightMusicManager::IsPlayingBgm(const std::string& path) const {
  engine::AudioSource* bgm = Live(bgmSource);
  // StopBgm leaves playIngBGMusic as it was, so the path alone does not prove that the track is
  // running.
  return bgm != nullptr && bgm->clip() && playIngBGMusic == path && bgm->isPlaying();
}

void FightMusicManager::SetBgmSwitch(bool on) {
  bgmSwitch = on;
  if (engine::AudioSource* bgm = Live(bgmSource)) bgm->set_volume(on ? 1.0f : 0.0f);
}

// Sounds already playing run on at volume 0, while Play and PlayExt2 refuse new ones.
void FightMusicManager::SetSoundSwitch(bool on) {
  soundSwitch = on;
  for (const Source& s : audioSourcesList)
    if (engine::AudioSource* a = Live(s)) a->set_volume(on ? 1.0f : 0.0f);
}

void FightMusicManager::ReleaseFinished() {
  // A destroyed source is dropped here, which shrinks the pool for good; a live one loses its clip
  // and joins the back of the queue.
  auto release = [this](const Source& s) {
    if (engine::AudioSource* a = Live(s)) {
      a->set_clip(nullptr);
      freeSources.push_back(s);
    }
  };
  // Moves the sources still playing to the front in their old order, so the finished ones form one
  // tail to release and then erase.
  auto done = std::stable_partition(busySourcesOld.begin(), busySourcesOld.end(), [](const Source& s) { return Playing(s); });
  std::for_each(done, busySourcesOld.end(), release);
  busySourcesOld.erase(done, busySourcesOld.end());
  for (auto it = busySources.begin(); it != busySources.end();) {
    if (Playing(it->second)) {
      ++it;
    } else {
      // Release must come before erase, as it reads the handle stored in the entry.
      release(it->second);
      it = busySources.erase(it);
    }
  }
}
