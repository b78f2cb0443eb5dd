/*
 * Sends HTTP requests over one channel and turns their outcome into script events. Calls that
 * answer through events pass their task to Route, which picks the event by the Set value once the
 * task ends; GetServerInfoAsync hands its text to the awaiting caller instead. Network errors may
 * also go to a sink, together with the active scene's name.
 */
#include "net/HttpClents.h"

#include <exception>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "host/EventManager.h"
#include "host/EventNames.h"

using engine::net::Http;
using engine::net::HttpResponse;

namespace {

std::string ActiveSceneName() {
  engine::Scene* scene = engine::SceneManager::GetActiveScene();
  return scene != nullptr ? scene->name() : std::string();
}

void ReportNetworkError(const std::string& text) {
  if (auto& sink = HttpClents::NetworkErrorSink()) sink(ActiveSceneName(), text);
}

// An exception_ptr can be read only by rethrowing it. It must not be null, so callers ask
// IsFaulted first.
std::string WhatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

HttpClents::HttpClents(AService* service, const std::optional<HeaderMap>& headers) : Service(service) {
  if (service == nullptr) throw NullReferenceError("HttpClents: there is no network service");
  channel = std::dynamic_pointer_cast<HChannel>(service->ConnectChannel(headers));
  if (!channel) throw std::runtime_error("HttpClents: the service made no HTTP channel");
}

std::function<void(const std::string&, const std::string&)>& HttpClents::NetworkErrorSink() {
  // Never deleted, so the reference stays valid while other statics are destroyed at exit.
  static auto* sink = new std::function<void(const std::string&, const std::string&)>();
  return *sink;
}

bool HttpClents::IsErrorReply(const HttpResponse& reply) { return !reply.Success() || reply.body.empty(); }

void HttpClents::SetHttpTimeOut(int seconds) { channel->SetTimeOut(seconds); }

std::optional<std::string> HttpClents::GetCookie(const std::string& name, const std::string& address) const {
  return channel->GetCookie(name, address);
}

// Tells three outcomes apart: a faulted task, a usable reply, and a reply with a bad status or no
// body. Set::A and Set::B fire an event for each of them, Set::B under the SDK names; Set::C fires
// one only for a bad reply and never calls the sink.
void HttpClents::Route(engine::Task<HttpResponse> task, Set set, const std::string& address, const std::string& data,
                       const std::string& callbackData) {
  // Captures copies and not this object, since the continuation may run after the caller has
  // returned.
  task.ContinueWith([task, set, address, data, callbackData] {
    EventManager* events = EventManager::GetInstance();
    if (task.IsFaulted()) {
      const std::string text = WhatOf(task.Exception());
      engine::Debug::LogError(text);
      if (set == Set::C) return;
      ReportNetworkError(text);
      if (set == Set::A) events->CallLuaFunc(EventNames::CALLBACK_HTTP_NETWORK_ERROR_RESPONSE, address + text);
      else events->CallLuaFunc(EventNames::CALLBACK_SDK_HTTP_NETWORK_ERROR_RESPONSE, address + text, callbackData);
      return;
    }
    const HttpResponse reply = task.Result();
    if (!IsErrorReply(reply)) {
      if (set == Set::A) events->CallLuaFunc(EventNames::CALLBACK_HTTP_NETWORK_MESSAGE_RESPONSE, reply.body);
      else if (set == Set::B) events->CallLuaFunc(EventNames::CALLBACK_SDK_HTTP_MESSAGE_RESPONSE, reply.body, callbackData);
      return;
    }
    // A 200 with an empty body logs no warning but still goes on as an error, with an empty text.
    if (!reply.Success())
      engine::Debug::LogWarning("HTTP " + std::to_string(reply.status) + " reply from " + Http::LogAddress(address));
    if (set == Set::C) {
      events->CallLuaFunc(EventNames::CALLBACK_HTTP_NETWORK_ERROR_RESPONSE, address + reply.body);
      return;
    }
    ReportNetworkError(reply.body);
    if (set == Set::A) events->CallLuaFunc(EventNames::CALLBACK_HTTP_NETWORK_ERROR_RESPONSE, address + reply.body);
    else events->CallLuaFunc(EventNames::CALLBACK_SDK_HTTP_NETWORK_ERROR_RESPONSE, reply.body, address + data);
  });
}

HeaderMap HttpClents::FormOf(const std::string& paramJson) {
  // Cleared first, so no field of an earlier call is sent; the answer is a copy with the one field
  // "data".
  paramList.clear();
  const auto record = JsonHelper::FromJson<PostData>(paramJson);
  paramList["data"] = record.data;
  return paramList;
}

void HttpClents::GetContentAsync(const std::string& address) {
  engine::Debug::Log("====GetContentAsync====" + Http::LogAddress(address));
  Route(channel->GetContentAsync(address), Set::A, address, {}, {});
}

void HttpClents::PostContent(const std::string& address, const std::string& paramJson) {
  HeaderMap form;
  // JSON that does not parse is reported as Route reports a faulted Set::A request, and nothing is
  // sent.
  try {
    form = FormOf(paramJson);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    engine::Debug::LogError(text);
    ReportNetworkError(text);
    EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_HTTP_NETWORK_ERROR_RESPONSE, address + text);
    return;
  }
  Route(channel->PostContent(address, form), Set::A, address, {}, {});
}

void HttpClents::PostImmediateContent(const std::string& address, const std::string& json) {
  Route(channel->PostStringContent(address, json), Set::A, address, {}, {});
}

void HttpClents::SDKPostContent(const std::string& address, const std::string& data, const std::string& callbackData) {
  Route(channel->PostData(address, data), Set::B, address, data, callbackData);
}

void HttpClents::PostCSharpContentAsync(const std::string& address, const std::string& paramJson) {
  HeaderMap form;
  // A parse failure is only logged, as Route does for a faulted Set::C request.
  try {
    form = FormOf(paramJson);
  } catch (const std::exception& e) {
    engine::Debug::LogError(e.what());
    return;
  }
  Route(channel->PostContent(address, form), Set::C, address, {}, {});
}

void HttpClents::GetCSharpContentAsync(const std::string& address) {
  auto task = channel->GetContentAsync(address);
  task.ContinueWith([task] {
    if (task.IsFaulted()) engine::Debug::LogError(WhatOf(task.Exception()));
  });
}

// The address is taken by value because a reference could dangle once the coroutine suspends. A
// failed request is answered with its error text, not thrown, so the caller gets a string either
// way. Unlike in Route, an empty body with a success status is no error here.
engine::Task<std::string> HttpClents::GetServerInfoAsync(std::string address) {
  // Keeps the channel alive across the wait; nothing after it uses a member.
  std::shared_ptr<HChannel> ch = channel;
  std::string failure;
  try {
    HttpResponse reply = co_await ch->GetContentAsync(address);
    if (reply.Success()) co_return std::move(reply.body);
    failure = "HTTP " + std::to_string(reply.status) + " reply from " + Http::LogAddress(address);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  engine::Debug::LogError(failure);
  ReportNetworkError(failure);
  co_return failure;
}

void HttpClents::Dispose() { throw NotImplementedError("HttpClents.Dispose"); }
