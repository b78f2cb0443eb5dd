// Writes the sound files the audio tests decode: <dir>/hit.wav (0.5 s, 22050 Hz, mono, 16-bit),
// <dir>/bgm.ogg (2 s, 44100 Hz, stereo, Vorbis), <dir>/boom.mp3 (1 s, 22050 Hz, mono, layer III).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/sound_writer/sound_writer.h"

namespace {

float Tone(double t, int) { return 0.4f * static_cast<float>(std::sin(6.2831853 * 440.0 * t)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: audio_fixtures <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  const char* tool = "audio_fixtures";
  const bool ok =
      soundwriter::Write(tool, dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 0.5, Tone) &&
      soundwriter::Write(tool, dir + "/bgm.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 2.0, Tone) &&
      soundwriter::Write(tool, dir + "/boom.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1, 1.0, Tone);
  return ok ? 0 : 1;
}
