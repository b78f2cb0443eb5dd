/*
 * Drives a WebSocket by callbacks: after connecting, a read loop gathers message parts in a fixed
 * buffer and a send loop writes one queued text at a time. Texts sent before the connection is up
 * wait in the queue until Start. Pending connects, reads and writes hold a shared pointer to the
 * channel, so it outlives them. Connection, read and write failures are reported through OnError
 * with a code, and once the channel is disposed the callbacks stop early.
 */
#include "net/WService.h"

#include <exception>
#include <string_view>
#include <utility>

#include "engine/core/log.h"
#include "host/EventManager.h"
#include "host/EventNames.h"

namespace {

// One byte more than the largest message, so an oversize message shows as such on its own.
constexpr std::size_t kBufferBytes = WChannel::kMaxMessageBytes + 1;
// Limits how many written strings are kept for reuse by the copying Send.
constexpr std::size_t kSpareTexts = 8;

}  // namespace

WChannel::WChannel(WService* service) : AChannel(service, ChannelType::Connect), recvBuffer_(kBufferBytes) {}

void WChannel::BeginConnect(const std::string& address) {
  try {
    // Needs an owning shared_ptr, which does not exist yet in the constructor; connecting is
    // therefore a separate step.
    auto self = shared_from_this();
    webSocket_.Connect(address, [self](const std::string& error) { self->OnConnected(error); });
  } catch (const std::exception& e) {
    ConnectFailed(e.what());
  }
}

void WChannel::OnConnected(const std::string& error) {
  if (disposed_) return;
  if (!error.empty()) return ConnectFailed(error);
  isConnected_ = true;
  Start();
}

void WChannel::ConnectFailed(const std::string& message) {
  engine::Debug::LogError(message);
  EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_NETWORK_CONNECTED_FAILURE, message);
  // The script handler may have disposed the channel, in which case no error is raised.
  if (disposed_) return;
  OnError(ErrorCode::ERR_WebsocketConnectError);
}

void WChannel::Start() {
  // Both Socket::Connect and OnConnected call Start, so started_ lets only one of them begin the
  // loops.
  if (!isConnected_ || started_ || disposed_) return;
  started_ = true;
  // Keeps the channel alive if the script handler disposes it; disposed_ is tested again after the
  // event for the same reason.
  auto self = shared_from_this();
  EventManager::GetInstance()->CallLuaFunc(EventNames::CALLBACK_NETWORK_CONNECTED, "success");
  if (disposed_) return;
  count_ = 0;
  ReadNext();
  RunSendLoop();
}

bool WChannel::Refused(std::size_t bytes) {
  if (disposed_) return true;
  // After a failed send isSending_ stays set, so a text accepted now would sit in the queue
  // unsent.
  if (!sendFailed_) return false;
  engine::Debug::LogError("WChannel: a send failed before; " + std::to_string(bytes) + " bytes dropped");
  return true;
}

void WChannel::Send(const std::string& text) {
  if (Refused(text.size())) return;
  std::string slot;
  if (!spare_.empty()) {
    // Reuses the memory of a string already written; the other overload needs no copy and queues
    // the caller's string itself.
    slot = std::move(spare_.back());
    spare_.pop_back();
  }
  engine::net::CopyText(slot, text);
  Queue(std::move(slot));
}

void WChannel::Send(std::string&& text) {
  if (Refused(text.size())) return;
  Queue(std::move(text));
}

void WChannel::Queue(std::string text) {
  queue_.push_back(std::move(text));
  // Before Start the text just waits, and Start runs the loop that sends it.
  if (isConnected_ && started_) RunSendLoop();
}

void WChannel::RunSendLoop() {
  // Keeps a single write in flight; texts added meanwhile are picked up by SendNext.
  if (isSending_) return;
  isSending_ = true;
  SendNext();
}

void WChannel::SendNext() {
  if (disposed_) return;
  // head_ walks the queue without erasing from the front. After three texts it is 3, equal to the
  // size, and both go back to zero.
  if (head_ == queue_.size()) {
    queue_.clear();
    head_ = 0;
    isSending_ = false;
    return;
  }
  std::string text = std::move(queue_[head_++]);
  writeKeep_ = shared_from_this();
  webSocket_.WriteText(std::move(text), [this](const std::string& error) {
    // Moved to a local first, because OnSent may begin the next write, which sets writeKeep_
    // again. The local also keeps the channel alive until the callback ends.
    const auto self = std::move(writeKeep_);
    OnSent(error);
  });
}

void WChannel::OnSent(const std::string& error) {
  if (spare_.size() < kSpareTexts) spare_.push_back(webSocket_.TakeWritten());
  if (disposed_) return;
  if (!error.empty()) {
    engine::Debug::LogError(error);
    sendFailed_ = true;
    queue_.clear();
    head_ = 0;
    OnError(ErrorCode::ERR_WebsocketSendError);
    return;  // isSending_ stays set: this channel sends nothing more
  }
  SendNext();
}

void WChannel::ReadNext() {
  readKeep_ = shared_from_this();
  // Each part lands behind those already received: after a first part of 100 bytes the next one
  // starts at offset 100.
  webSocket_.ReadSome(recvBuffer_.data() + count_, recvBuffer_.size() - count_,
                      [this](const std::string& error, const engine::net::WsReadResult& part) {
                        const auto self = std::move(readKeep_);
                        OnReadPart(error, part);
                      });
}

void WChannel::OnReadPart(const std::string& error, const engine::net::WsReadResult& part) {
  if (disposed_) return;
  if (!error.empty()) {
    engine::Debug::LogError(error);
    OnError(ErrorCode::ERR_WebsocketRecvError);
    return;
  }
  count_ += part.bytes;
  if (part.kind == engine::net::WsKind::Close) {
    OnError(ErrorCode::ERR_WebsocketPeerReset);
    return;
  }
  // Past this check count_ is at most kMaxMessageBytes, so a further read has at least one free
  // byte in the buffer.
  if (count_ > kMaxMessageBytes) return TooBig();
  if (!part.messageDone) return ReadNext();
  // A view into the receive buffer, which the next read overwrites; a handler that needs the text
  // later must copy it.
  const std::string_view message(reinterpret_cast<const char*>(recvBuffer_.data()), count_);
  count_ = 0;
  auto self = shared_from_this();  // a handler may dispose this channel
  try {
    OnRead(message);
  } catch (const std::exception& e) {
    engine::Debug::LogError(std::string("WChannel: ") + e.what());
    return;
  }
  if (disposed_) return;
  ReadNext();
}

void WChannel::TooBig() {
  const std::size_t count = count_;
  count_ = 0;
  auto self = shared_from_this();
  // The error is raised only when the close has finished, and no read is started in the meantime.
  webSocket_.Close(1009, "message too big: " + std::to_string(count), [self](const std::string& error) {
    if (self->disposed_) return;
    if (!error.empty()) {
      engine::Debug::LogError(error);
      self->OnError(ErrorCode::ERR_WebsocketRecvError);
      return;
    }
    self->OnError(ErrorCode::ERR_WebsocketMessageTooBig);
  });
}

void WChannel::Disconnect() {
  if (disposed_) return;
  if (!webSocket_.IsOpen()) {
    engine::Debug::LogError("WChannel: Disconnect without an open connection");
    return;
  }
  // The callback captures nothing, so it does not depend on the channel still existing.
  webSocket_.Close(1000, "1", [](const std::string& error) {
    if (!error.empty()) engine::Debug::LogError(error);
  });
}

void WChannel::Dispose() {
  // Unregistering may drop the last other reference. The nested Dispose then does the work, and
  // this outer call returns at the disposed_ check.
  auto self = shared_from_this();
  AChannel::Dispose();  // the service unregisters and disposes once more
  if (disposed_) return;
  disposed_ = true;
  isConnected_ = false;
  queue_.clear();
  head_ = 0;
  // disposed_ is already set, so callbacks that run because of the abort return early.
  webSocket_.Abort();
}

std::shared_ptr<AChannel> WService::ConnectChannel(const std::string& address) {
  auto channel = std::make_shared<WChannel>(this);
  channels_.Add(channel);
  // The channel is registered by now, so an immediate failure concerns one the service knows.
  // Connection errors arrive through the event and OnError, and the channel is returned all the
  // same.
  channel->BeginConnect(address);
  return channel;
}
