#pragma once
// A file download: one GET whose body is kept in memory or written to a file as it arrives
// (SetFile), with a whole-request time-out, polled
// from the main thread. It runs on the multi handle that Http::Pump drives in the frame's
// Network stage, never blocks, and its state changes only inside that pump: Send never
// completes it, not even for an address it refuses.
//
// A download fails (isDone() with a non-empty error()) on a refused address, no connection, the
// time-out, a body above maxBytes, a redirect (3xx, not followed) and any status of 400 and
// above, and when the file cannot be written; the body read so far stays readable (in memory,
// or in the file). TLS peers are checked as Http checks them. In memory, the body's storage is
// reserved from the announced length (up to maxBytes), so a large body is not copied as it grows.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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
  // The body goes to a new file at path instead of memory (data() stays empty): whatever lies
  // there, a link too, is removed when the transfer starts, and a file that cannot be created or
  // written fails the download ("cannot write <path>: <reason>"). Set before Send.
  void SetFile(std::string path);
  // Sees each piece of the body as it arrives, in order (to hash it, say). Set before Send.
  void SetBodyObserver(std::function<void(std::string_view)> observer);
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
