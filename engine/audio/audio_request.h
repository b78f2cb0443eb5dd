#pragma once
// The audio-clip request: an address and an audio type, sent once; the file is read and decoded
// on a worker thread while the caller polls isDone(). Addresses are "file://" + an absolute path
// with "%XX" escapes; any other scheme ends at once with a protocol error. A request that has not
// finished `timeout` seconds (real time) after it was sent ends with a connection error
// "timed out after <n> s"; its worker's late result is dropped.

#include <memory>
#include <string>

#include "engine/audio/audio_decode.h"

namespace engine {

class AudioClipRequest {
public:
  enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

  AudioClipRequest(std::string url, AudioType type);
  ~AudioClipRequest();
  AudioClipRequest(const AudioClipRequest&) = delete;
  AudioClipRequest& operator=(const AudioClipRequest&) = delete;

  const std::string& url() const { return url_; }
  // Seconds from sending to the time-out; set before sending. Not finite or not positive: the
  // default.
  void set_timeout(double seconds);
  double timeout() const { return timeout_; }

  // Starts the request once; later calls do nothing.
  void SendWebRequest();
  bool isDone();
  Result result();
  // The reason of a failed request; empty otherwise.
  std::string error();
  // The decoded clip after a success, else null. Its name is the file name without folder and
  // extension.
  std::shared_ptr<AudioClip> clip();

  // The time-out of new requests (5 s at start; reset brings it back).
  static void set_defaultTimeout(double seconds);
  static double defaultTimeout();

  // "file:///a/b%20c.wav" → "/a/b c.wav"; empty when the address is not a file address or an
  // escape is malformed.
  static std::string FilePathOf(const std::string& url);
  // The characters outside [A-Za-z0-9/._~-] of `path` as %XX escapes.
  static std::string PercentEncodePath(const std::string& path);

  struct State;

private:
  void Poll();
  std::string url_;
  AudioType type_;
  double timeout_;
  double deadline_ = 0.0;
  bool sent_ = false;
  Result result_ = Result::InProgress;
  std::string error_;
  std::shared_ptr<AudioClip> clip_;
  std::shared_ptr<State> state_;
};

}  // namespace engine
