// Writes the demo's battle sounds into <folder>: "battle.ogg" (the music: 8 s of a slow
// two-voice figure, 44100 Hz stereo, Vorbis) and "hit.wav" (0.25 s of a falling, fading tone,
// 22050 Hz mono, 16-bit PCM).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/sound_writer/sound_writer.h"

namespace {

constexpr double kTau = 6.283185307179586;

// The music: a bass note per second and a voice a fifth above, panned apart.
float Music(double t, int channel) {
  static const double kRoots[] = {110.0, 130.81, 98.0, 146.83};
  const double root = kRoots[static_cast<int>(t) % 4];
  const double within = t - std::floor(t);
  const double envelope = 0.6 + 0.4 * std::exp(-4.0 * within);
  const double bass = std::sin(kTau * root * t);
  const double voice = std::sin(kTau * root * 1.5 * 2.0 * t);
  const double mix = channel == 0 ? 0.7 * bass + 0.3 * voice : 0.3 * bass + 0.7 * voice;
  return static_cast<float>(0.3 * envelope * mix);
}

// The hit: 600 Hz falling to 200 Hz, fading out.
float Hit(double t, int) {
  const double f = 600.0 - 1600.0 * t;
  return static_cast<float>(0.6 * std::exp(-12.0 * t) * std::sin(kTau * f * t));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sounds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_sounds: %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  const char* tool = "make_sounds";
  const bool ok = soundwriter::Write(tool, dir + "/battle.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 8.0, Music) &&
                  soundwriter::Write(tool, dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 0.25, Hit);
  return ok ? 0 : 1;
}
