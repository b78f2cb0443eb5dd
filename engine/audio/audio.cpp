/*
 * Keeps playback as plain state: each source tracks a clip position, playing and paused flags and
 * a list of one-shots, and no sound is output here. OnEnable and OnDisable put a source into and
 * out of the shared Active() list, and AdvanceAll moves the listed sources on by the unscaled
 * frame time. RegisterAudioTypes connects the component's fields and the clip loader to the
 * registries.
 */
#include "engine/audio/audio.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/asset_types.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

namespace {
std::vector<AudioSource*>& Active() {
  static std::vector<AudioSource*> list;
  return list;
}
}  // namespace

AudioSource::AudioSource() { set_name("AudioSource"); }

// The list holds raw pointers, so a source must leave it before its memory goes.
AudioSource::~AudioSource() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void AudioSource::set_clip(std::shared_ptr<AudioClip> clip) {
  if (clip == clip_) return;
  playing_ = false;
  paused_ = false;
  time_ = 0.0f;
  clip_ = std::move(clip);
}

void AudioSource::set_volume(float v) {
  // std::clamp would let NaN through, because comparisons with NaN are false.
  if (!std::isfinite(v)) {
    Debug::LogError("AudioSource.volume: " + std::to_string(v) + " is not a finite number: ignored");
    return;
  }
  volume_ = std::clamp(v, 0.0f, 1.0f);
}

void AudioSource::set_pitch(float p) {
  if (!std::isfinite(p)) {
    Debug::LogError("AudioSource.pitch: " + std::to_string(p) + " is not a finite number: ignored");
    return;
  }
  pitch_ = p;
}

void AudioSource::Play() {
  if (!clip_) return;
  // Only a paused clip resumes; calling Play on a running one restarts it from 0.
  if (!paused_) time_ = 0.0f;
  playing_ = true;
  paused_ = false;
}

void AudioSource::Stop() {
  playing_ = false;
  paused_ = false;
  time_ = 0.0f;
  oneShots_.clear();
}

void AudioSource::Pause() {
  if (playing_) paused_ = true;
}

void AudioSource::UnPause() { paused_ = false; }

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale) {
  if (!clip) {
    Debug::LogWarning("AudioSource.PlayOneShot: no clip");
    return;
  }
  (void)volumeScale;
  oneShots_.push_back({std::move(clip), 0.0f});
}

// Pausing holds back one-shots as well, but Pause takes effect only while the main clip is
// playing.
bool AudioSource::isPlaying() const { return (playing_ && !paused_) || (!paused_ && !oneShots_.empty()); }

void AudioSource::set_time(float seconds) {
  if (!std::isfinite(seconds)) return;
  time_ = std::clamp(seconds, 0.0f, clip_ ? clip_->length() : 0.0f);
}

void AudioSource::Advance(float seconds) {
  if (paused_ || !std::isfinite(seconds) || seconds <= 0) return;
  // The magnitude is used, so a negative pitch also runs forwards.
  const float step = seconds * std::fabs(pitch_);
  if (playing_ && clip_) {
    time_ += step;
    const float len = clip_->length();
    if (time_ >= len) {
      // Length 2, time 1.75 and step 0.5 give 2.25, which wraps to 0.25. A zero-length clip stops
      // even when looping, since fmod by 0 is NaN.
      if (loop && len > 0) {
        time_ = std::fmod(time_, len);
      } else {
        playing_ = false;
        time_ = 0.0f;
      }
    }
  }
  for (auto& v : oneShots_) v.time += step;
  oneShots_.erase(std::remove_if(oneShots_.begin(), oneShots_.end(),
                                 [](const Voice& v) { return v.time >= v.clip->length(); }),
                  oneShots_.end());
}

void AudioSource::Awake() {
  // clipField is filled from the node data; a clip set before Awake takes precedence.
  if (clipField && !clip_) clip_ = clipField;
}

void AudioSource::OnEnable() {
  auto& list = Active();
  // A second entry would advance the source twice per frame.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
  // OnDisable stops the source, so this starts the clip from 0 on each enabling, unless it was
  // already started by hand.
  if (playOnAwake && clip_ && !playing_) Play();
}

void AudioSource::OnDisable() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  Stop();
}

void AudioSource::AdvanceAll() {
  static std::vector<AudioSource*> scratch;
  // Iterating a copy keeps the loop valid if the list changes meanwhile; being static, it reuses
  // its storage between frames.
  scratch = Active();
  const float dt = Time::unscaledDeltaTime();
  for (AudioSource* s : scratch)
    if (!s->IsDestroyed() && s->isActiveAndEnabled()) s->Advance(dt);
}

void AudioSource::ResetAll() { Active().clear(); }

void RegisterAudioTypes() {
  // Volume and pitch go through their setters on load and on copy, so the range rules apply there
  // too: a stored volume of 1.7 becomes 1.
  ComponentRegistry::Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clipField)
      .Field("loop", &AudioSource::loop)
      .Field("playOnAwake", &AudioSource::playOnAwake)
      .Field("mute", &AudioSource::mute)
      .Custom(
          "volume",
          [](AudioSource& s, const Json& j, ReferenceReader&) {
            if (!j.is_number()) return false;
            s.set_volume(j.get<float>());
            return true;
          },
          [](const AudioSource& s, ReferenceWriter&) { return Json(s.volume()); },
          [](const AudioSource& from, AudioSource& to, ReferenceMapper&) { to.set_volume(from.volume()); })
      .Custom(
          "pitch",
          [](AudioSource& s, const Json& j, ReferenceReader&) {
            if (!j.is_number()) return false;
            s.set_pitch(j.get<float>());
            return true;
          },
          [](const AudioSource& s, ReferenceWriter&) { return Json(s.pitch()); },
          [](const AudioSource& from, AudioSource& to, ReferenceMapper&) { to.set_pitch(from.pitch()); });
  AssetTypeRegistry::Register("AudioClip", [](const AssetRecord& r, AssetLoadContext&) -> std::shared_ptr<Object> {
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (!doc.is_object() || !doc.contains("length") || !doc["length"].is_number())
      throw AssetLoadError("audio clip " + r.name + ": no \"length\"");
    const double len = doc["length"].get<double>();
    if (!std::isfinite(len) || len < 0) throw AssetLoadError("audio clip " + r.name + ": bad length");
    // A missing or non-integer value falls back to the default, so 48000.0 gives 44100, but an
    // integer of 0 or less is rejected below.
    const int freq = doc.contains("frequency") && doc["frequency"].is_number_integer() ? doc["frequency"].get<int>() : 44100;
    const int ch = doc.contains("channels") && doc["channels"].is_number_integer() ? doc["channels"].get<int>() : 2;
    if (freq <= 0 || ch <= 0) throw AssetLoadError("audio clip " + r.name + ": bad frequency or channel count");
    return std::make_shared<AudioClip>(r.name, static_cast<float>(len), freq, ch);
  });
}

}  // namespace engine
