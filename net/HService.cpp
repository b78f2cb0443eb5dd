/*
 * Sends HTTP requests through a session that each channel owns, so cookies, default headers and
 * the time-out are not shared between channels. The request methods differ only in verb, body and
 * content type, and hand back the session's task. A service keeps its channels registered until
 * Remove.
 */
#include "net/HService.h"

#include "engine/core/log.h"

using engine::net::HttpRequest;

// A refused header throws here, before the channel is registered, so the service keeps no
// half-made one.
HChannel::HChannel(HService* service, const std::optional<HeaderMap>& headers) : AChannel(service, ChannelType::Accept) {
  if (headers)
    for (const auto& [name, value] : *headers) session_.AddDefaultHeader(name, value);
}

void HChannel::SetTimeOut(int seconds) {
  session_.SetTimeout(seconds);
  // Logs the value the session reports, not the argument.
  engine::Debug::Log("===HChannel==Timeout:" + std::to_string(session_.timeoutSeconds()) + "=");
}

std::optional<std::string> HChannel::GetCookie(const std::string& name, const std::string& address) const {
  return session_.GetCookie(name, address);
}

engine::Task<engine::net::HttpResponse> HChannel::GetContentAsync(const std::string& address) {
  return session_.Send(HttpRequest{HttpRequest::Method::Get, address, {}, {}});
}

engine::Task<engine::net::HttpResponse> HChannel::PostContent(const std::string& address, const HeaderMap& fields) {
  return session_.Send(HttpRequest{HttpRequest::Method::Post, address, engine::net::Http::FormEncode(fields),
                                   "application/x-www-form-urlencoded"});
}

engine::Task<engine::net::HttpResponse> HChannel::PostStringContent(const std::string& address, const std::string& text) {
  return session_.Send(HttpRequest{HttpRequest::Method::Post, address, text, "application/json"});
}

engine::Task<engine::net::HttpResponse> HChannel::PostData(const std::string& address, const std::string& text) {
  return session_.Send(HttpRequest{HttpRequest::Method::Post, address, text, "application/xml; charset=utf-8"});
}

// The cast holds because the constructor takes only an HService.
HService* HChannel::GetService() const { return static_cast<HService*>(Service); }

std::shared_ptr<AChannel> HService::ConnectChannel(const std::optional<HeaderMap>& headers) {
  auto channel = std::make_shared<HChannel>(this, headers);
  // The registry shares ownership, so the channel outlives a caller that drops the returned
  // pointer.
  channels_.Add(channel);
  return channel;
}
