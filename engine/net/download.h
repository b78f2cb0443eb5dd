#pragma once
// A file download: one GET whose body is kept in memory, with a whole-request time-out, polled
// from the main thread. It runs on the multi handle that Http::Pump drives in the frame's
// Network stage, never blocks, and its state changes only inside that pump: Send never
// completes it, not even for an address it refuses.
//
// A download fails (isDone() with a non-empty error()) on a refused address, no connection, the
// time-out, a body above maxBytes, a redirect (3xx, not followed) and any status of 400 and
// above; the body read so far stays readable. TLS peers are checked as Http checks them.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace engine::net {

class Download {
public:
  static constexpr std::uint64_t kDefaultMaxBytes = 1ull << 31;

  Download();
  ~Download();  // aborts a transfer still running
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Bodies above this fail the download ("body above N bytes"); set before Send.
  void SetMaxBytes(std::uint64_t bytes);
  // Starts the GET; the whole request (connection included) must end within `timeoutSeconds`
  // (at least 1). A second Send of the same object is refused (logged, no effect).
  void Send(const std::string& url, int timeoutSeconds);
  // Stops the transfer; the download is then done with the error "aborted". No effect once done.
  void Abort();

  bool isSent() const;
  bool isDone() const;
  // Empty while running and after a success.
  const std::string& error() const;
  long responseCode() const;
  // Received / announced length (0 while the length is unknown), 1 once done without error.
  float downloadProgress() const;
  std::uint64_t downloadedBytes() const;
  const std::string& data() const;
  // Moves the body out (the download keeps nothing).
  std::string TakeData();
  const std::string& url() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

}  // namespace engine::net
