/*
 * Loads sound files through AudioClipRequest and plays the decoded clips on an AudioSource. A
 * request is built from an address and an expected type, sent, and polled with isDone until it
 * ends; only then are its result, error and clip read. The work happens on another thread, so the
 * tests yield while they poll, and a request can time out while its worker is still blocked.
 * Failures must end with a filled error text and no clip.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "engine/audio/audio.h"
#include "engine/audio/audio_request.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "tests/support/engine_world.h"
#include "tests/support/temp_folder.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Without GAME_TEST_DATA the sounds are looked for in data/audio under the current directory.
fs::path AudioDir() {
  const char* data = std::getenv("GAME_TEST_DATA");
  return fs::path(data != nullptr ? data : "data") / "audio";
}

// The path is made absolute before escaping, since a file address has no current directory to be
// relative to.
std::string FileUrl(const fs::path& p) { return "file://" + AudioClipRequest::PercentEncodePath(fs::absolute(p).string()); }

// Blocks until the request ends and has no limit of its own, so it depends on isDone becoming
// true. The result and error outputs are optional, and the clip is null when loading failed.
std::shared_ptr<AudioClip> Load(const fs::path& p, AudioType type, AudioClipRequest::Result* result = nullptr,
                                std::string* error = nullptr) {
  AudioClipRequest r(FileUrl(p), type);
  r.SendWebRequest();
  while (!r.isDone()) std::this_thread::yield();
  if (result != nullptr) *result = r.result();
  if (error != nullptr) *error = r.error();
  return r.clip();
}

class AudioDecodeTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = testsupport::MakeTestFolder("audio");
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure without throwing, so the base teardown
    // still runs.
    std::error_code ec;
    fs::remove_all(folder, ec);
    EngineTest::TearDown();
  }
  fs::path folder;
};

TEST_F(AudioDecodeTest, RealFilesDecodeWithTheirLengthAndDriveThePlaybackClock) {
  struct Case {
    const char* file;
    AudioType type;
    float length;
    int frequency;
    int channels;
  };
  const Case cases[] = {{"hit.wav", AudioType::WAV, 0.5f, 22050, 1},
                        {"bgm.ogg", AudioType::OGGVORBIS, 2.0f, 44100, 2},
                        {"boom.mp3", AudioType::MPEG, 1.0f, 22050, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto clip = Load(AudioDir() / c.file, c.type);
    ASSERT_NE(clip, nullptr);
    // The clip is named after the file without its extension, so hit.wav gives hit.
    EXPECT_EQ(clip->name(), fs::path(c.file).stem().string());
    // The MP3 decoder may add or drop an encoder frame at either end.
    EXPECT_NEAR(clip->length(), c.length, c.type == AudioType::MPEG ? 0.06f : 1e-4f);
    EXPECT_EQ(clip->frequency(), c.frequency);
    EXPECT_EQ(clip->channels(), c.channels);
    // The sample count is per channel, while the data holds the values of all channels: bgm.ogg
    // has about 88200 samples and twice as many values.
    EXPECT_EQ(clip->data().size(), static_cast<std::size_t>(clip->samples()) * static_cast<std::size_t>(c.channels));

    // A non-looping source plays for the decoded length (real time, in 0.1 s frames).
    auto* source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    source->set_clip(clip);
    source->Play();
    int frames = 0;
    // The limit of 100 frames, 10 seconds of play, ends the loop if the source never stops.
    while (source->isPlaying() && frames < 100) {
      FrameDriver::Step(0.1f);
      ++frames;
    }
    // A partly used last frame counts as a whole one: 0.5 s takes 5 frames and 1.03 s would take
    // 11. The small amount subtracted keeps a quotient just above 5 from rounding up to 6.
    EXPECT_EQ(frames, static_cast<int>(std::ceil(clip->length() / 0.1f - 1e-4f)));
  }
}

TEST_F(AudioDecodeTest, BadFilesEndWithAClearErrorAndNoClip) {
  const fs::path junk = folder / "junk.wav";
  static const char kJunk[] = "RIFF\x10\0\0\0WAVEfmt garbage garbage";
  // The text contains zero bytes, so its length comes from sizeof without the closing terminator;
  // read as a C string it would end after five bytes.
  testsupport::WriteFile(junk, std::string_view(kJunk, sizeof kJunk - 1));
  std::ifstream in(AudioDir() / "hit.wav", std::ios::binary);
  std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path cut = folder / "cut.wav";
  // A plain PCM WAV header usually takes 44 bytes, so 40 bytes end before any sample.
  testsupport::WriteFile(cut, std::string_view(wav).substr(0, 40));

  struct Case {
    std::string url;
    AudioType type;
    AudioClipRequest::Result result;
    const char* error;
  };
  const Case cases[] = {
      {FileUrl(folder / "missing.wav"), AudioType::WAV, AudioClipRequest::Result::ConnectionError, "cannot open"},
      {FileUrl(junk), AudioType::WAV, AudioClipRequest::Result::DataProcessingError, "not a sound file"},
      {FileUrl(cut), AudioType::WAV, AudioClipRequest::Result::DataProcessingError, ""},
      // A real WAV file asked for as Ogg Vorbis.
      {FileUrl(AudioDir() / "hit.wav"), AudioType::OGGVORBIS, AudioClipRequest::Result::DataProcessingError,
       "not a file of type OGGVORBIS"},
      {"http://127.0.0.1:1/hit.wav", AudioType::WAV, AudioClipRequest::Result::ProtocolError, "unsupported address"},
      {"file:///bad%zzescape.wav", AudioType::WAV, AudioClipRequest::Result::ProtocolError, "unsupported address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    AudioClipRequest r(c.url, c.type);
    r.SendWebRequest();
    while (!r.isDone()) std::this_thread::yield();
    EXPECT_EQ(r.result(), c.result);
    // An empty expected text is found in every string, so for the cut file only the check that the
    // error is not empty has weight.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(r.clip(), nullptr);
  }
}

TEST_F(AudioDecodeTest, ARequestThatNeverFinishesTimesOut) {
  // Opening a named pipe without a writer blocks the reader for good.
  const fs::path pipe = folder / "stuck.wav";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  AudioClipRequest r(FileUrl(pipe), AudioType::WAV);
  r.set_timeout(0.2);
  r.SendWebRequest();
  const auto start = std::chrono::steady_clock::now();
  while (!r.isDone()) std::this_thread::yield();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The clock starts after the request was sent, so the measured wait may fall slightly short of
  // 0.2 s.
  EXPECT_GE(waited, 0.19);
  EXPECT_LT(waited, 5.0);
  EXPECT_EQ(r.result(), AudioClipRequest::Result::ConnectionError);
  EXPECT_EQ(r.error(), "timed out after 0.2 s");
  EXPECT_EQ(r.clip(), nullptr);
  // Let the abandoned worker finish: a writer that closes at once gives it an empty file.
  const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  // A non-blocking open for writing fails at once when no reader has the pipe open, so there may
  // be nothing to close.
  if (fd >= 0) close(fd);
}

TEST(AudioAddressTest, PercentEncodingRoundTrips) {
  const std::string path = "/data/music/a b#c?d%e&f.mp3";
  const std::string url = "file://" + AudioClipRequest::PercentEncodePath(path);
  // The percent sign must be escaped too, or %e in the name would be taken for the start of an
  // escape when decoding.
  EXPECT_EQ(url, "file:///data/music/a%20b%23c%3Fd%25e%26f.mp3");
  EXPECT_EQ(AudioClipRequest::FilePathOf(url), path);
  // An escaped zero byte would cut the path short once used as a C string, so the address is
  // refused with an empty path, as is one that is not a file address.
  EXPECT_EQ(AudioClipRequest::FilePathOf("file:///a%00b"), "");
  EXPECT_EQ(AudioClipRequest::FilePathOf("http:///a"), "");
}

}  // namespace
}  // namespace engine
