/*
 * Turns a buffer of encoded audio into an AudioClip by giving libsndfile callbacks that work on
 * memory instead of a file. DecodeAudio opens the stream, checks the format found against the type
 * asked for, then gathers interleaved float samples chunk by chunk. The callbacks share one
 * MemoryFile on DecodeAudio's stack, which has to outlive the open handle.
 */
#include "engine/audio/audio_decode.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

struct MemoryFile {
  const std::uint8_t* bytes;
  sf_count_t size;
  sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<MemoryFile*>(user)->size; }

// A target outside 0..size gives -1 and leaves pos alone; size itself is allowed. With size 100,
// SEEK_END and offset -10 land on 90.
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  else if (whence == SEEK_END) base = f->size;
  const sf_count_t to = base + offset;
  if (to < 0 || to > f->size) return -1;
  f->pos = to;
  return f->pos;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  // Clamped to what is left: with size 100 and pos 90, a request for 64 bytes yields 10, and the
  // next one 0.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->size - f->pos));
  if (n > 0) std::memcpy(out, f->bytes + f->pos, static_cast<std::size_t>(n));
  f->pos += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

bool Matches(int format, AudioType type) {
  const int major = format & SF_FORMAT_TYPEMASK;
  switch (type) {
    case AudioType::MPEG: return major == SF_FORMAT_MPEG;
    case AudioType::WAV: return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
    // An Ogg container can also carry other codecs, so the subtype has to match too.
    case AudioType::OGGVORBIS: return major == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS;
  }
  return false;
}

}  // namespace

const char* AudioTypeName(AudioType type) {
  switch (type) {
    case AudioType::MPEG: return "MPEG";
    case AudioType::WAV: return "WAV";
    case AudioType::OGGVORBIS: return "OGGVORBIS";
  }
  return "?";
}

std::shared_ptr<AudioClip> DecodeAudio(const std::uint8_t* bytes, std::size_t size, AudioType type,
                                       const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (bytes == nullptr || size == 0) return fail("no bytes");
  MemoryFile file{bytes, static_cast<sf_count_t>(size)};
  SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  // With no handle to ask, a null argument makes libsndfile describe the last failed open.
  if (sf == nullptr) return fail(std::string("not a sound file (") + sf_strerror(nullptr) + ")");
  // Closes the handle on each return below. Declared after `file`, it is destroyed first, while
  // the callbacks' data still exists.
  struct Closer {
    SNDFILE* f;
    ~Closer() { sf_close(f); }
  } closer{sf};
  if (!Matches(info.format, type)) return fail(std::string("not a file of type ") + AudioTypeName(type));
  if (info.channels <= 0 || info.channels > 16 || info.samplerate <= 0 || info.samplerate > 384000)
    return fail("bad channel count or sample rate");
  std::vector<float> samples;
  std::vector<float> chunk(4096 * static_cast<std::size_t>(info.channels));
  std::int64_t frames = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(sf, chunk.data(), 4096);
    if (got <= 0) break;
    frames += got;
    if (frames > kMaxAudioFrames) return fail("longer than an hour");
    // `got` counts frames, not floats: 100 stereo frames add 200 samples.
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
  }
  if (frames == 0) return fail("no sound frames");
  // A WAV can store floats directly, so NaN or infinity may come through decoding; they become
  // silence.
  for (float& s : samples)
    if (!std::isfinite(s)) s = 0.0f;
  return std::make_shared<AudioClip>(name, std::move(samples), info.samplerate, info.channels);
}

}  // namespace engine
