/*
 * Loads a clip from a file address on a detached thread while its owner polls for the outcome.
 * SendWebRequest turns the address into a path, and the worker reads, decodes and publishes into a
 * State that both sides hold. The getters isDone, result, error and clip run Poll first, so
 * time-outs are noticed only when someone asks. The mutex covers State alone; the request's own
 * fields have no lock, so one request must not be used from several threads at once.
 */
#include "engine/audio/audio_request.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

double g_defaultTimeout = 5.0;

// The steady clock keeps deadlines unaffected by changes to the system time.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "/a/b.c.wav" gives "b.c". A name whose only dot comes first, such as ".wav", is kept whole.
std::string StemOf(const std::string& path) {
  std::string n = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  const auto dot = n.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

}  // namespace

// Shared between the request and its worker, which may outlive an abandoned request.
struct AudioClipRequest::State {
  std::mutex mutex;
  // Set last, under the lock; Poll takes the other fields only once this is true.
  bool done = false;
  Result result = Result::InProgress;
  std::string error;
  std::shared_ptr<AudioClip> clip;
};

// The default is read here, so changing it later does not touch requests that already exist.
AudioClipRequest::AudioClipRequest(std::string url, AudioType type)
    : url_(std::move(url)), type_(type), timeout_(g_defaultTimeout) {}

AudioClipRequest::~AudioClipRequest() = default;

void AudioClipRequest::set_timeout(double seconds) {
  timeout_ = std::isfinite(seconds) && seconds > 0 ? seconds : g_defaultTimeout;
}

void AudioClipRequest::set_defaultTimeout(double seconds) {
  g_defaultTimeout = std::isfinite(seconds) && seconds > 0 ? seconds : 5.0;
}
double AudioClipRequest::defaultTimeout() { return g_defaultTimeout; }

std::string AudioClipRequest::FilePathOf(const std::string& url) {
  static const std::string scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) return {};
  std::string out;
  for (std::size_t i = scheme.size(); i < url.size(); ++i) {
    if (url[i] != '%') {
      out += url[i];
      continue;
    }
    // Both digits must still lie inside the string, so a trailing "%4" is malformed. "%20" gives 2
    // * 16 + 0 = 32, a space.
    if (i + 2 >= url.size() || Hex(url[i + 1]) < 0 || Hex(url[i + 2]) < 0) return {};
    const char c = static_cast<char>(Hex(url[i + 1]) * 16 + Hex(url[i + 2]));
    // A zero byte would cut the path short where it is passed on as a C string.
    if (c == '\0') return {};
    out += c;
    i += 2;
  }
  return out;
}

std::string AudioClipRequest::PercentEncodePath(const std::string& path) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so bytes from 128 up index `digits` correctly: 0xC3 gives 12 and 3, hence "%C3".
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '~' || c == '-';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

void AudioClipRequest::SendWebRequest() {
  if (sent_) return;
  // Set before the address check, so a refused address also counts as done in isDone().
  sent_ = true;
  deadline_ = Now() + timeout_;
  const std::string path = FilePathOf(url_);
  if (path.empty()) {
    result_ = Result::ProtocolError;
    error_ = "unsupported address " + url_;
    return;
  }
  state_ = std::make_shared<State>();
  // Captures copies and not `this`, because the request may be destroyed while the thread still
  // runs.
  std::thread([state = state_, path, type = type_] {
    Result result = Result::Success;
    std::string error;
    std::shared_ptr<AudioClip> clip;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      result = Result::ConnectionError;
      error = "cannot open " + path;
    } else {
      // An empty file gives size 0, which DecodeAudio refuses, so it ends as a
      // DataProcessingError.
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      clip = DecodeAudio(bytes.data(), bytes.size(), type, StemOf(path), &error);
      if (!clip) result = Result::DataProcessingError;
    }
    // Locked only after the slow work, so Poll does not wait for reading or decoding.
    std::lock_guard<std::mutex> lock(state->mutex);
    state->result = result;
    state->error = std::move(error);
    state->clip = std::move(clip);
    state->done = true;
  }).detach();
}

void AudioClipRequest::Poll() {
  if (!sent_ || result_ != Result::InProgress) return;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->done) {
      result_ = state_->result;
      error_ = std::move(state_->error);
      clip_ = std::move(state_->clip);
      state_.reset();
      return;
    }
  }
  // Checked after `done`, so a finished result wins even when late: with a 5 s limit, a first poll
  // at 8 s still succeeds if the worker has finished.
  if (Now() >= deadline_) {
    char text[64];
    std::snprintf(text, sizeof text, "timed out after %g s", timeout_);
    result_ = Result::ConnectionError;
    error_ = text;
    state_.reset();  // the worker keeps its own share and drops its result
  }
}

bool AudioClipRequest::isDone() {
  Poll();
  return sent_ && result_ != Result::InProgress;
}

AudioClipRequest::Result AudioClipRequest::result() {
  Poll();
  return result_;
}

std::string AudioClipRequest::error() {
  Poll();
  return error_;
}

std::shared_ptr<AudioClip> AudioClipRequest::clip() {
  Poll();
  return result_ == Result::Success ? clip_ : nullptr;
}

}  // namespace engine
