/*
 * Runs a signed message session over a channel obtained from the network service. Connect gets the
 * channel and hooks in the error and read callbacks; Send numbers and signs each text; received
 * text is parsed, checked against the server token and passed to the scripts. An accepted Auth or
 * Reconnect reply supplies the session text that later envelopes carry. The two tokens are static
 * and shared by all sockets, and disposal goes through the manager's registry.
 */
#include "net/Socket.h"

#include <charconv>
#include <exception>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "net/PackProto.h"

namespace {

// "<n> bytes" with the first few characters: enough to follow a log, not the whole text.
std::string Brief(std::string_view text) {
  // A text of 30 bytes shows its first 24 and then dots; one of 24 bytes is shown whole.
  constexpr std::size_t kShown = 24;
  std::string out = std::to_string(text.size()) + " bytes";
  if (!text.empty()) {
    out += " \"";
    out.append(text.substr(0, kShown));
    out += text.size() > kShown ? "...\"" : "\"";
  }
  return out;
}

// A JSON string gives its bare characters and other values their JSON form, so E may arrive as 0
// or "0".
std::string AsText(const nlohmann::json& j) { return j.is_string() ? j.get<std::string>() : j.dump(); }

// The text as an unsigned 8-bit number (surrounding spaces allowed).
std::optional<unsigned> ParseByte(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  std::string_view digits(text.data() + first, last - first + 1);
  // std::from_chars does not accept a plus sign, so one is skipped by hand. "+7" gives 7, while
  // "-1", "256" and "7a" give nothing.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  unsigned value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty() || value > 255) return std::nullopt;
  return value;
}

}  // namespace

Socket::Socket(std::string address, std::string sessionId, AService* service)
    : Id(std::move(sessionId)), address_(std::move(address)), service_(service) {}

void Socket::SetClientSvrToken(const std::string& clientToken, const std::string& svrToken) {
  ClientToken = clientToken;
  SvrToken = svrToken;
}

AChannel& Socket::Channel() {
  if (!channel_) throw NullReferenceError("Socket " + Id + ": not connected (no channel)");
  return *channel_;
}

void Socket::Unhook() {
  if (!channel_) return;
  channel_->RemoveErrorCallback(errorToken_);
  channel_->RemoveReadCallback(readToken_);
}

void Socket::Connect() {
  if (service_ == nullptr) throw NullReferenceError("Socket.Connect: there is no network service");
  if (ClientToken.empty() || SvrToken.empty())
    engine::Debug::LogWarning("Socket " + Id + ": connecting with an empty token; the messages are signed without a key");
  if (channel_) {
    // channel_ is emptied first and the hooks come off before Dispose, so closing the old channel
    // cannot reach the error callback and remove this socket.
    std::shared_ptr<AChannel> old = std::move(channel_);
    old->RemoveErrorCallback(errorToken_);
    old->RemoveReadCallback(readToken_);
    old->Dispose();
  }
  std::shared_ptr<AChannel> channel = service_->ConnectChannel(address_);
  channel_ = channel;
  // Does nothing on a WChannel that is still connecting; its OnConnected calls Start again once
  // the connection is up.
  channel->Start();
  // The socket holds the channel and the channel holds these callbacks, so a shared pointer here
  // would form a cycle and keep both alive. The socket itself must be owned by a shared_ptr, or
  // lock() yields null and the callbacks do nothing.
  std::weak_ptr<Socket> weak = weak_from_this();
  errorToken_ = channel->AddErrorCallback([weak](AChannel&, int) {
    if (auto self = weak.lock()) NetworkManager::GetInstance()->Remove(self->Id);
  });
  readToken_ = channel->AddReadCallback([weak](std::string_view message) {
    if (auto self = weak.lock()) self->OnRead(message);
  });
}

void Socket::Start() { Channel().Start(); }

void Socket::Send(const std::string& text) {
  // Fetched before the number is taken, so a call without a channel throws and leaves proId_ as it
  // was.
  AChannel& channel = Channel();
  engine::Debug::Log("Socket " + Id + " send: " + Brief(text));
  // The number is used up even if sending fails, and a new Connect does not set it back to 1.
  const int n = proId_++;
  std::string envelope = PackProto::Pack(text, n, session_, ClientToken);
  // Measured now because the envelope is moved away on the next line.
  const std::size_t bytes = envelope.size();
  channel.Send(std::move(envelope));
  engine::Debug::Log("Socket " + Id + " sent envelope proId " + std::to_string(n) + ", " + std::to_string(bytes) +
                     " bytes");
}

void Socket::Ping(const std::string& text) {
  AChannel& channel = Channel();
  engine::Debug::Log("======Ping=======");
  channel.Send(text);
}

void Socket::Disconnect() { Channel().Disconnect(); }

bool Socket::isConnected() { return Channel().GetConnected(); }

int Socket::GetError() { return Channel().Error; }
void Socket::SetError(int code) { Channel().Error = code; }
ChannelType Socket::GetChannelType() { return Channel().channelType; }

// Catching here lets reading go on after a bad message: WChannel starts no further read when its
// handler throws.
void Socket::OnRead(std::string_view message) {
  try {
    HandleMessage(message);
  } catch (const std::exception& e) {
    engine::Debug::LogError("Socket " + Id + ": bad message (" + e.what() + ")");
  }
}

void Socket::HandleMessage(std::string_view text) {
  engine::Debug::Log("Socket " + Id + " received: " + Brief(text));
  EventManager* events = EventManager::GetInstance();
  // Tested before parsing, since the bare word is neither JSON nor signed.
  if (text == "pong") {
    events->CallLuaFunc(EventNames::CALLBACK_NETWORK_PONG, "pong");
    return;
  }
  const ResponseProtoStruct record = ResponseProtoStruct::FromJson(text);
  std::optional<std::string> body = PackProto::UnPack(record, SvrToken);
  if (!body) {
    engine::Debug::LogError("message sign inconsistency");
    return;
  }
  // The body is itself JSON text carried inside a JSON string, hence a second parse.
  const nlohmann::json tree = nlohmann::json::parse(*body, nullptr, false);
  if (tree.is_discarded()) throw std::invalid_argument("the body is not JSON");
  if (!tree.is_object() || !tree.contains("F")) throw std::invalid_argument("the body has no member F");
  const std::string f = AsText(tree.at("F"));
  if (f == "Auth" || f == "Reconnect") {
    if (!tree.contains("E")) throw std::invalid_argument("the reply has no member E");
    const std::optional<unsigned> e = ParseByte(AsText(tree.at("E")));
    if (!e) throw std::invalid_argument("member E is not a number from 0 to 255");
    // A non-zero E leaves the session as it was, and the reply still goes to the scripts.
    if (*e == 0) {
      auto d = tree.find("D");
      if (d == tree.end() || !d->is_object() || !d->contains("session"))
        throw std::invalid_argument("the accepted reply has no D.session");
      // Stored before the event below, so a script that sends from its handler already uses the
      // new session.
      session_ = AsText(d->at("session"));
    }
  }
  events->CallLuaFunc(EventNames::CALLBACK_WEBSOCKET_NETWORK_MESSAGE_RESPONSE, *body);
}

void Socket::Dispose() {
  // Remove may drop the last other reference to this socket, so one is held until the function
  // ends.
  auto keep = weak_from_this().lock();
  NetworkManager::GetInstance()->Remove(Id);  // when still registered: unregisters and disposes
  // For a registered socket, Remove has already called Dispose again and that inner call did the
  // work, so the outer one stops here.
  if (disposed_) return;
  disposed_ = true;
  if (!channel_) return;
  if (channel_->Error != 0) engine::Debug::Log("Socket " + Id + " closed with error " + std::to_string(channel_->Error));
  // Unhooked first, so closing the channel cannot call back into Remove. channel_ stays set, and
  // GetError still answers afterwards.
  Unhook();
  channel_->Dispose();
}

void Socket::Install() {
  NetworkManager::SocketFactoryHook() = [](const std::string& address, const std::string& sessionId, AService* service) {
    // make_shared is required: Connect relies on weak_from_this.
    return std::static_pointer_cast<NetSocket>(std::make_shared<Socket>(address, sessionId, service));
  };
}
