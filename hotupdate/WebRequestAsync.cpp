/*
 * Turns a polled engine download into a task: DownloadAsync configures and sends the request,
 * Update checks it from the game loop and Dispose ends it early. Options must be set before
 * DownloadAsync, as they are handed over only there. Update stays attached after completion, until
 * Dispose.
 */
#include "hotupdate/WebRequestAsync.h"

#include "host/GameLoop.h"

WebRequestAsync::~WebRequestAsync() { Dispose(); }

engine::Task<std::string> WebRequestAsync::DownloadAsync(const std::string& address, int timeoutSeconds) {
  // Completes the old task before its source is replaced; its waiters would otherwise hang.
  if (Request) tcs_.TrySetResult(std::string("request error: disposed"));
  tcs_ = engine::TaskCompletionSource<std::string>();
  std::string url;
  url.reserve(address.size());
  for (char c : address) {
    if (c == ' ') url += "%20";
    else url += c;
  }
  Request = std::make_unique<engine::net::Download>();
  if (maxBytes_) Request->SetMaxBytes(*maxBytes_);
  if (!file_.empty()) Request->SetFile(file_);
  if (observer_) Request->SetBodyObserver(observer_);
  Request->Send(url, timeoutSeconds);
  // Detaching first keeps a second call from attaching the step twice.
  GameLoop::onUpdate.Detach(this, &WebRequestAsync::Update);
  GameLoop::onUpdate.Attach(this, &WebRequestAsync::Update);
  attached_ = true;
  return tcs_.GetTask();
}

void WebRequestAsync::Update() {
  if (!Request) return;
  // A copy: completing runs the waiter, which may dispose of this object.
  engine::TaskCompletionSource<std::string> tcs = tcs_;
  if (!Request->error().empty()) tcs.TrySetResult("request error: " + Request->error());
  else if (Request->isDone()) tcs.TrySetResult(std::string());
}

void WebRequestAsync::Dispose() {
  if (attached_) {
    GameLoop::onUpdate.Detach(this, &WebRequestAsync::Update);
    attached_ = false;
  }
  if (Request) {
    // Dropped before completing, so a waiter that looks at this object finds no request.
    Request.reset();
    engine::TaskCompletionSource<std::string> tcs = tcs_;
    tcs.TrySetResult(std::string("request error: disposed"));
  }
}
