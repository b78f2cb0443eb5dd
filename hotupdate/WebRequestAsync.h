#pragma once
// One awaitable file download with a time-out, completed from the per-frame hook
// GameLoop.onUpdate: its text is empty on success, else "request error: " and the engine's
// error text (no connection, time-out, an HTTP status of 400 and above, a body above the cap).
// The transfer itself runs in the engine's Network stage; nothing here blocks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/task.h"
#include "engine/net/download.h"

class WebRequestAsync {
public:
  WebRequestAsync() = default;
  ~WebRequestAsync();
  WebRequestAsync(const WebRequestAsync&) = delete;
  WebRequestAsync& operator=(const WebRequestAsync&) = delete;

  // Bodies above this fail the request; set before DownloadAsync (the engine's cap otherwise).
  void SetMaxBytes(std::uint64_t bytes) { maxBytes_ = bytes; }
  // The body into this file instead of memory (engine::net::Download::SetFile); before DownloadAsync.
  void SetFile(std::string path) { file_ = std::move(path); }
  // Sees each piece of the body as it arrives; before DownloadAsync.
  void SetBodyObserver(std::function<void(std::string_view)> observer) { observer_ = std::move(observer); }

  // Starts a GET of the address with every space as "%20"; the per-frame step is attached once.
  // A second call replaces the first request (whose task then completes as disposed).
  engine::Task<std::string> DownloadAsync(const std::string& address, int timeoutSeconds);

  // The per-frame step: completes the task once the request has an error or is done.
  void Update();

  float Progress() const { return Request ? Request->downloadProgress() : 0.0f; }
  std::int64_t ByteDownloaded() const { return Request ? static_cast<std::int64_t>(Request->downloadedBytes()) : 0; }

  // Detaches the step, disposes the engine request and drops it. A task still waiting completes
  // with "request error: disposed".
  void Dispose();

  std::unique_ptr<engine::net::Download> Request;

private:
  engine::TaskCompletionSource<std::string> tcs_;
  std::optional<std::uint64_t> maxBytes_;
  std::string file_;
  std::function<void(std::string_view)> observer_;
  bool attached_ = false;
};
