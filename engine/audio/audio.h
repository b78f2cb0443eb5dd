#pragma once
// Audio as state: clips with a length (asset type "AudioClip": {"length": 1.5, "frequency":
// 44100, "channels": 2}, or decoded from a file, audio_decode.h) and sources that play them on
// a headless clock.
// Sources advance in the render stage by the unscaled frame time × pitch (audio does not follow
// the game's time scale): a non-looping clip stops at its end (time back to 0), a looping one
// wraps. One-shots play beside the source's own clip and count towards isPlaying.

#include <memory>
#include <vector>

#include "engine/core/behaviour.h"

namespace engine {

class AudioClip : public Object {
public:
  AudioClip() = default;
  AudioClip(std::string name, float length, int frequency = 44100, int channels = 2)
      : Object(std::move(name)), length_(length), frequency_(frequency), channels_(channels) {}
  // A decoded clip: interleaved samples, frequency > 0 and channels > 0.
  AudioClip(std::string name, std::vector<float> samples, int frequency, int channels)
      : Object(std::move(name)),
        length_(static_cast<float>(static_cast<double>(samples.size() / static_cast<std::size_t>(channels)) / frequency)),
        frequency_(frequency),
        channels_(channels),
        data_(std::move(samples)) {}
  const char* TypeName() const override { return "AudioClip"; }
  float length() const { return length_; }
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  int samples() const {
    return data_.empty() ? static_cast<int>(length_ * static_cast<float>(frequency_))
                         : static_cast<int>(data_.size() / static_cast<std::size_t>(channels_));
  }
  // Interleaved decoded samples in [-1, 1]; empty for a clip that only has a length.
  const std::vector<float>& data() const { return data_; }

private:
  float length_ = 0.0f;
  int frequency_ = 44100;
  int channels_ = 2;
  std::vector<float> data_;
};

class AudioSource : public Behaviour {
public:
  AudioSource();
  ~AudioSource() override;
  const char* TypeName() const override { return "AudioSource"; }

  const std::shared_ptr<AudioClip>& clip() const { return clip_; }
  // A new clip stops the source.
  void set_clip(std::shared_ptr<AudioClip> clip);
  bool loop = false;
  bool playOnAwake = true;
  bool mute = false;
  float volume() const { return volume_; }
  void set_volume(float v);  // clamped to [0, 1]; not finite: error line, unchanged
  float pitch() const { return pitch_; }
  void set_pitch(float p);   // not finite: error line, unchanged

  // From the start (or from where Pause left it); without a clip nothing plays.
  void Play();
  void Stop();  // the clip and every one-shot; time back to 0
  void Pause();
  void UnPause();
  void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);

  bool isPlaying() const;
  bool isPaused() const { return paused_; }
  // Seconds into the clip.
  float time() const { return time_; }
  void set_time(float seconds);  // clamped to [0, length]

  // Advances by real seconds (the render stage passes the unscaled frame time).
  void Advance(float seconds);
  static void AdvanceAll();
  static void ResetAll();

  std::shared_ptr<AudioClip> clipField;  // node format "clip"

protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

private:
  friend void RegisterAudioTypes();
  struct Voice {
    std::shared_ptr<AudioClip> clip;
    float time = 0.0f;
  };
  std::shared_ptr<AudioClip> clip_;
  float volume_ = 1.0f;
  float pitch_ = 1.0f;
  bool playing_ = false;
  bool paused_ = false;
  float time_ = 0.0f;
  std::vector<Voice> oneShots_;
};

// The AudioSource component and the "AudioClip" asset type.
void RegisterAudioTypes();

}  // namespace engine
