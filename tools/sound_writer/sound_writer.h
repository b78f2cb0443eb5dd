#pragma once
// Writes a sound file of `seconds` of samples through libsndfile, for the build-time programs that
// make the demo's sounds and the audio tests' files. `sample(t, channel)` gives each sample.
#include <sndfile.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace soundwriter {

inline bool Write(const char* tool, const std::string& path, int format, int rate, int channels, double seconds,
                  const std::function<float(double t, int channel)>& sample) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), sf_strerror(nullptr));
    return false;
  }
  const auto frames = static_cast<sf_count_t>(seconds * rate);
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  for (sf_count_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples[static_cast<std::size_t>(i * channels + c)] = sample(static_cast<double>(i) / rate, c);
  const bool ok = sf_writef_float(f, samples.data(), frames) == frames;
  sf_close(f);
  if (!ok) std::fprintf(stderr, "%s: %s: short write\n", tool, path.c_str());
  return ok;
}

}  // namespace soundwriter
