// Writes the sound files the audio tests decode: <dir>/hit.wav (0.5 s, 22050 Hz, mono, 16-bit),
// <dir>/bgm.ogg (2 s, 44100 Hz, stereo, Vorbis), <dir>/boom.mp3 (1 s, 22050 Hz, mono, layer III).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& path, int format, int rate, int channels, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  const auto frames = static_cast<sf_count_t>(seconds * rate);
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i * channels + c)] = 0.4f * static_cast<float>(std::sin(6.2831853 * 440.0 * static_cast<double>(i) / rate));
  const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
  sf_close(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: audio_fixtures <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  const bool ok = Write(dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 0.5) &&
                  Write(dir + "/bgm.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 2.0) &&
                  Write(dir + "/boom.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, 1.0);
  return ok ? 0 : 1;
}
