#pragma once
// The HTTP client of the scripts: requests over one HTTP channel, replies reported through the
// callback registry on the main thread, in completion order.
//
// The reply test: a reply is an error when its status is not 2xx or its body is empty; every
// other reply is good, whatever its text. Failed requests (no reply text: no connection,
// time-out, refused address or certificate, parameter JSON that cannot be read) take the third
// column of the callback sets (see docs/scripting.md, "HTTP").

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/task.h"
#include "engine/net/http.h"
#include "host/JsonHelper.h"
#include "net/AService.h"
#include "net/HService.h"

// The parameter record of the form posts.
struct PostData {
  std::string data;
  JSON_FIELDS(PostData, data)
};

// A signed immediate post; no code path builds or reads it yet.
struct ImmdiatePostData {
  std::string sign;
  std::string body;
  std::int64_t tp = 0;
  JSON_FIELDS(ImmdiatePostData, sign, body, tp)
};

class HttpClents {
public:
  // A channel from the service (ConnectChannel(headers)); throws without a service
  // (NullReferenceError) or with a service that makes no HTTP channel.
  HttpClents(AService* service, const std::optional<HeaderMap>& headers);

  std::shared_ptr<HChannel> channel;
  AService* Service = nullptr;
  HeaderMap paramList;

  void SetHttpTimeOut(int seconds);
  std::optional<std::string> GetCookie(const std::string& name, const std::string& address) const;

  void GetContentAsync(const std::string& address);                                          // GET, set A
  void PostContent(const std::string& address, const std::string& paramJson);                // form, set A
  void PostImmediateContent(const std::string& address, const std::string& json);            // JSON, set A
  void SDKPostContent(const std::string& address, const std::string& data, const std::string& callbackData);  // XML, set B
  void PostCSharpContentAsync(const std::string& address, const std::string& paramJson);     // form, set C
  void GetCSharpContentAsync(const std::string& address);                                    // GET, reply dropped
  // The body of a good reply; on a failed request or a reply whose status is not 2xx the error
  // text, after logging it and handing it to the analytics' network-error entry.
  engine::Task<std::string> GetServerInfoAsync(std::string address);
  // Not implemented: throws.
  void Dispose();

  static bool IsErrorReply(const engine::net::HttpResponse& reply);

  // The analytics' network-error entry (scene name, text); empty until analytics plugs in.
  static std::function<void(const std::string&, const std::string&)>& NetworkErrorSink();

private:
  enum class Set { A, B, C };
  void Route(engine::Task<engine::net::HttpResponse> task, Set set, const std::string& address, const std::string& data,
             const std::string& callbackData);
  HeaderMap FormOf(const std::string& paramJson);
};
