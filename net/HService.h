#pragma once
// The HTTP service and channel. Each channel is one HTTP client of its own: cookie store,
// default headers and time-out (engine::net::HttpSession). Replies arrive on the main thread.

#include <memory>
#include <string>

#include "engine/core/task.h"
#include "engine/net/http.h"
#include "net/AService.h"

class HService;

class HChannel final : public AChannel {
public:
  // Adds every header of the map to the default request headers; a name or value that HTTP
  // refuses (not a token, CR or LF) throws std::invalid_argument.
  HChannel(HService* service, const std::optional<HeaderMap>& headers);

  // Whole seconds; logs "===HChannel==Timeout:<seconds>=".
  void SetTimeOut(int seconds);
  int timeOutSeconds() const { return session_.timeoutSeconds(); }
  std::optional<std::string> GetCookie(const std::string& name, const std::string& address) const;

  // Each resolves to the reply (status and body, the body read whatever the status); a failed
  // request faults the task with engine::net::HttpError.
  engine::Task<engine::net::HttpResponse> GetContentAsync(const std::string& address);
  // Form POST (application/x-www-form-urlencoded); the form is built before this returns.
  engine::Task<engine::net::HttpResponse> PostContent(const std::string& address, const HeaderMap& fields);
  // POST of the text's bytes typed "application/json".
  engine::Task<engine::net::HttpResponse> PostStringContent(const std::string& address, const std::string& text);
  // POST of the text typed "application/xml; charset=utf-8".
  engine::Task<engine::net::HttpResponse> PostData(const std::string& address, const std::string& text);

  HService* GetService() const;
  const engine::net::HttpSession& session() const { return session_; }

  std::optional<std::string> Stream() const override { return std::nullopt; }
  void Start() override { throw NotImplementedError("HChannel.Start"); }
  void Disconnect() override { throw NotImplementedError("HChannel.Disconnect"); }
  using AChannel::Send;
  void Send(const std::string&) override { throw NotImplementedError("HChannel.Send"); }
  bool GetConnected() override { throw NotImplementedError("HChannel.GetConnected"); }

private:
  engine::net::HttpSession session_;
};

class HService final : public AService {
public:
  std::shared_ptr<AChannel> GetChannel(std::int64_t id) override { return channels_.Get(id); }
  std::shared_ptr<AChannel> ConnectChannel(const EndPoint&) override { throw NotImplementedError("HService.ConnectChannel(end point)"); }
  std::shared_ptr<AChannel> ConnectChannel(const std::string&) override { throw NotImplementedError("HService.ConnectChannel(address)"); }
  // A new channel with its own cookie store and default headers, registered.
  std::shared_ptr<AChannel> ConnectChannel(const std::optional<HeaderMap>& headers) override;
  void Remove(std::int64_t id) override { channels_.Remove(id); }
  void Update() override {}
  std::size_t ChannelCount() const override { return channels_.size(); }

private:
  ChannelRegistry channels_;
};
