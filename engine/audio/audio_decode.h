#pragma once
// Decoding MP3, WAV and Ogg Vorbis bytes into clips with libsndfile. The bytes are read from
// memory, so files of unknown origin (downloads) only ever reach the decoder as a buffer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio.h"

namespace engine {

enum class AudioType { MPEG, WAV, OGGVORBIS };

const char* AudioTypeName(AudioType type);

// Longest clip decoded, in sample frames (one hour at 48 kHz).
inline constexpr std::int64_t kMaxAudioFrames = 48000LL * 3600;

// The clip named `name`, or null with the reason in *error: bytes that are not a file of that
// type, a file of another type, no frames, or more than kMaxAudioFrames frames.
std::shared_ptr<AudioClip> DecodeAudio(const std::uint8_t* bytes, std::size_t size, AudioType type,
                                       const std::string& name, std::string* error);

}  // namespace engine
