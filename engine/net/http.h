#pragma once
// HTTP over libcurl's multi interface, driven from the main thread.
//
// An HttpSession is one client: its own cookie store, default request headers and time-out.
// Send starts a request and answers a task that completes on the main thread, inside
// Http::Pump (the frame driver's Network stage runs it once per frame), with the reply: its
// status and its whole body, read for any status. Transport failures (no connection, time-out,
// TLS refused, a refused address, a body above the cap) fault the task with an HttpError; they
// too complete inside a pump, never inside Send.
//
// Safety, always on: only http and https, also after redirects (at most kMaxRedirects, never
// from https down to http); TLS peers are checked against the system's certificate store with
// host-name checks; header names and values with CR, LF or NUL are refused; an address with
// spaces or non-ASCII bytes is sent percent-escaped, one with control characters refused.
//
// Main thread only. Nothing here blocks except Http::Wait.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/task.h"

namespace engine::net {

// A failed request: no reply text exists. The message names the address without its query.
class HttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::string body;         // POST only
  std::string contentType;  // POST only; empty sends none
};

struct HttpResponse {
  long status = 0;
  std::string body;
  bool Success() const { return status >= 200 && status <= 299; }
};

namespace detail {
struct SessionState;
}

class HttpSession {
public:
  static constexpr int kDefaultTimeoutSeconds = 30;

  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sent with every request of the session. Throws std::invalid_argument for a name that is not
  // an HTTP token or a value holding CR, LF or NUL.
  void AddDefaultHeader(const std::string& name, const std::string& value);
  const std::vector<std::pair<std::string, std::string>>& defaultHeaders() const;

  // Whole seconds for each request started from now on (connection included); at least 1.
  void SetTimeout(int seconds);
  int timeoutSeconds() const;

  // The value of the first stored cookie of that name that would be sent to the address
  // (domain, path, secure flag and expiry checked); nothing when there is none.
  std::optional<std::string> GetCookie(std::string_view name, std::string_view url) const;
  // Cookies held, in the store's order (tests, diagnostics).
  std::size_t CookieCount() const;

  Task<HttpResponse> Send(HttpRequest request);

private:
  std::shared_ptr<detail::SessionState> state_;
};

class Http {
public:
  static constexpr int kMaxRedirects = 5;
  static constexpr std::size_t kDefaultMaxBodyBytes = 16u << 20;

  // Advances every transfer and completes the finished ones (their continuations run here).
  // With nothing in flight it returns at once.
  static void Pump();
  // Requests started and not completed yet.
  static std::size_t InFlight();
  // Blocks up to `timeoutMs` until a transfer has something to do (tests, benchmarks).
  static void Wait(int timeoutMs);

  // Replies whose body grows beyond this fail ("reply body too large").
  static void SetMaxBodyBytes(std::size_t bytes);
  static std::size_t maxBodyBytes();

  // Tests only: trust the certificates of this PEM file in place of the system's store.
  // Verification itself is never switched off. Empty goes back to the system's store.
  // The WebSocket client reads the same setting.
  static void SetTestCaFile(std::string path);
  static const std::string& TestCaFile();

  // The address as it is sent: spaces and non-ASCII bytes percent-escaped. Nothing (and a
  // reason) for an address that is not http or https, has no host, or holds control characters.
  static std::optional<std::string> NormaliseAddress(std::string_view url, std::string* error = nullptr);
  // The address for logs: scheme, host, port and path; user name, password, query and fragment
  // are left out (they may carry secrets).
  static std::string LogAddress(std::string_view url);
  // application/x-www-form-urlencoded text of the fields, in map order.
  static std::string FormEncode(const std::map<std::string, std::string>& fields);

  // Fails every request still in flight ("... cancelled") and closes the kept connections
  // (tests, module reset). Settings go back to their defaults.
  static void Reset();
  // The same, at process end.
  static void Shutdown();
};

}  // namespace engine::net
