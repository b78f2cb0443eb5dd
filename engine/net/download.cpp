/*
 * Performs one GET on the multi handle shared with Http and collects the body in memory or in a
 * file. Send sets up the curl handle and hands it over with a callback. From then on the pump
 * drives OnBody for the pieces and State::Finish for the result. Failures found inside Send are
 * queued with DeferToPump, so callers see them at a later pump too. The getters just read the
 * shared State.
 */
#include "engine/net/download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/net/shared_multi.h"

namespace engine::net {

// Lives on the heap behind a shared_ptr, so the pointers given to curl keep their address and a
// queued failure can watch it through a weak_ptr.
struct Download::State {
  CURL* easy = nullptr;
  std::string url;
  std::string body;
  std::string error;
  std::string filePath;  // empty: the body stays in memory
  std::FILE* file = nullptr;
  std::function<void(std::string_view)> observer;
  std::string writeError;  // why a piece of the body could not be kept
  std::uint64_t received = 0;
  std::uint64_t maxBytes = kDefaultMaxBytes;
  // Filled in by Finish when curl reports success, so it stays 0 while running and after a
  // transport error.
  long status = 0;
  bool sent = false;
  bool done = false;
  bool tooLarge = false;
  bool running = false;  // on the multi handle
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~State() {
    // The handle must leave the multi handle before it is cleaned up, and the file closes last
    // because OnBody may write to it until then.
    if (running) detail::RemoveForeignTransfer(easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    CloseFile();
  }

  // False when what was written could not be flushed.
  bool CloseFile() {
    if (file == nullptr) return true;
    // The exchange clears the pointer first, so a second call returns true and never closes twice.
    // Buffered bytes may reach the disk only here, so the close itself can fail.
    const bool ok = std::fclose(std::exchange(file, nullptr)) == 0;
    // An earlier write error is kept, being the first cause.
    if (!ok && writeError.empty()) writeError = "cannot write " + filePath + ": " + std::strerror(errno);
    return ok;
  }

  void Fail(std::string why) {
    done = true;
    error = std::move(why);
  }

  // Chooses one outcome, the most specific cause first: a storage error, then a curl error, then
  // the HTTP status.
  void Finish(CURLcode code) {
    running = false;
    // Comes before writeError is read, because a failed flush must fail a download that curl saw
    // as complete.
    CloseFile();
    if (!writeError.empty()) return Fail(writeError);
    if (code != CURLE_OK) {
      // Curl reports just a write error when OnBody refuses a piece; the flag tells the size limit
      // apart from other causes.
      if (tooLarge) return Fail("body above " + std::to_string(maxBytes) + " bytes");
      // Http::Reset ends the transfers of other clients with this code.
      if (code == CURLE_ABORTED_BY_CALLBACK) return Fail("cancelled");
      std::string what = curl_easy_strerror(code);
      if (errorBuffer[0] != '\0') what += std::string(": ") + errorBuffer;
      return Fail(what);
    }
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return Fail("HTTP error " + std::to_string(status));
    if (status >= 300) return Fail("HTTP error " + std::to_string(status) + " (redirects are not followed)");
    done = true;
  }
};

namespace {

// The body's storage for the announced length, once; nothing when it is unknown or refused.
void Reserve(Download::State& s) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
  // An announced 5000 bytes with maxBytes at 1000 asks for 1000, so a server's claim cannot
  // reserve more than the limit.
  s.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), s.maxBytes)));
}

// Returning less than n aborts the transfer with a write error.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* s = static_cast<Download::State*>(user);
  const std::size_t n = size * count;
  // A body of exactly maxBytes passes. With a limit of 10 and 8 received, a piece of 3 makes 11
  // and is refused whole, before the observer or the storage sees it.
  if (s->received + n > s->maxBytes) {
    s->tooLarge = true;
    return 0;
  }
  // Exceptions from the observer or from memory growth stop here, since they must not unwind
  // through curl's C frames.
  try {
    if (s->observer) s->observer(std::string_view(data, n));
    if (s->file != nullptr) {
      if (std::fwrite(data, 1, n, s->file) != n) {
        s->writeError = "cannot write " + s->filePath + ": " + std::strerror(errno);
        return 0;
      }
    } else {
      if (s->body.capacity() == 0) {
        try {
          Reserve(*s);
        } catch (const std::bad_alloc&) {
          // The body grows as it comes instead.
        }
      }
      s->body.append(data, n);
    }
    s->received += n;
  } catch (const std::exception& e) {
    s->writeError = std::string("cannot keep the body: ") + e.what();
    return 0;
  }
  return n;
}

}  // namespace

Download::Download() : state_(std::make_shared<State>()) {}
Download::~Download() = default;

void Download::SetMaxBytes(std::uint64_t bytes) { state_->maxBytes = bytes; }
void Download::SetFile(std::string path) { state_->filePath = std::move(path); }
void Download::SetBodyObserver(std::function<void(std::string_view)> observer) { state_->observer = std::move(observer); }

void Download::Send(const std::string& url, int timeoutSeconds) {
  State& s = *state_;
  if (s.sent) {
    Debug::LogError("Download: sent twice (" + Http::LogAddress(url) + ")");
    return;
  }
  // Set before the checks below, so a refused address also uses up this object's one Send.
  s.sent = true;
  s.url = url;
  std::weak_ptr<State> weak = state_;
  auto failLater = [weak](std::string why) {
    detail::DeferToPump([weak, why = std::move(why)] {
      // The download may be destroyed or aborted before the pump runs; the lock and the done test
      // leave it alone then.
      if (auto st = weak.lock(); st && !st->done) st->Fail(why);
    });
  };
  std::string refusal;
  std::optional<std::string> normal = Http::NormaliseAddress(url, &refusal);
  if (!normal) return failLater("address refused: " + refusal);
  if (!s.filePath.empty()) {
    // A new file: "x" never writes through a link or file left under the name.
    ::unlink(s.filePath.c_str());
    s.file = std::fopen(s.filePath.c_str(), "wbx");
    if (s.file == nullptr) return failLater("cannot write " + s.filePath + ": " + std::strerror(errno));
  }
  s.easy = curl_easy_init();
  if (s.easy == nullptr) return failLater("cannot create a transfer");
  CURL* e = s.easy;
  // Curl reads a time-out of 0 as no limit, so 0 or a negative value becomes 1 second.
  const long seconds = std::max(1, timeoutSeconds);
  curl_easy_setopt(e, CURLOPT_URL, normal->c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for time-outs, which would affect the whole process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!Http::TestCaFile().empty()) curl_easy_setopt(e, CURLOPT_CAINFO, Http::TestCaFile().c_str());
  curl_easy_setopt(e, CURLOPT_TIMEOUT, seconds);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.errorBuffer);
  State* raw = &s;  // the state takes itself off the multi handle before it goes
  if (!detail::AddForeignTransfer(e, [raw](CURLcode code) { raw->Finish(code); }))
    return failLater("cannot start the transfer");
  // Set only once the handle is on the multi handle, as Abort and the destructor use it to decide
  // whether to remove it.
  s.running = true;
}

void Download::Abort() {
  State& s = *state_;
  if (s.done) return;
  if (s.running) {
    detail::RemoveForeignTransfer(s.easy);
    s.running = false;
  }
  // An abort before Send also counts as sent, so a later Send is refused.
  s.sent = true;
  s.CloseFile();
  s.Fail("aborted");
}

bool Download::isSent() const { return state_->sent; }
bool Download::isDone() const { return state_->done; }
const std::string& Download::error() const { return state_->error; }
long Download::responseCode() const { return state_->status; }

float Download::downloadProgress() const {
  const State& s = *state_;
  if (s.done && s.error.empty()) return 1.0f;
  if (s.easy == nullptr) return 0.0f;
  curl_off_t length = -1;
  if (curl_easy_getinfo(s.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return 0.0f;
  // With 50 of 200 announced bytes received this gives 0.25.
  return std::min(1.0f, static_cast<float>(static_cast<double>(s.received) / static_cast<double>(length)));
}

std::uint64_t Download::downloadedBytes() const { return state_->received; }
const std::string& Download::data() const { return state_->body; }
std::string Download::TakeData() {
  std::string out = std::move(state_->body);
  // A moved-from string has an unspecified value, so it is cleared to make data() empty.
  state_->body.clear();
  return out;
}
const std::string& Download::url() const { return state_->url; }

}  // namespace engine::net
