#pragma once
// The signed socket session over a WebSocket channel: every Send goes out as a signed envelope
// (PackProto) numbered 1, 2, 3...; every reply is checked with the server token and its body
// handed to the scripts ("callback_websocket_network_message_response"); a plain "pong" raises
// "callback_network_pong". Any channel error removes the socket from the network manager.
// Log lines name sizes and message numbers, never session texts or bodies in full.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/AService.h"
#include "net/NetworkManager.h"

class Socket final : public NetSocket, public std::enable_shared_from_this<Socket> {
public:
  Socket(std::string address, std::string sessionId, AService* service);

  // The registry key; changing it does not move the socket in the manager's registry.
  std::string Id;
  static inline std::string ClientToken;
  static inline std::string SvrToken;

  static void SetClientSvrToken(const std::string& clientToken, const std::string& svrToken);
  // A channel to the address from the service (the HTTP service throws NotImplementedError and
  // nothing changes), started, with the error hook and the reader added. A second Connect first
  // unhooks and disposes the channel of the first.
  void Connect();
  void Start();
  void Send(const std::string& text);
  // The text as it is: no envelope, no message number.
  void Ping(const std::string& text);
  void Disconnect();
  bool isConnected();
  // One received message; errors are logged, never thrown.
  void OnRead(std::string_view message);
  void Dispose() override;

  int GetError();
  void SetError(int code);
  ChannelType GetChannelType();

  const std::string& session() const { return session_; }
  int proId() const { return proId_; }
  const std::shared_ptr<AChannel>& channel() const { return channel_; }
  const std::string& address() const { return address_; }

  // The factory the network manager makes sessions with.
  static void Install();

private:
  AChannel& Channel();
  void Unhook();
  void HandleMessage(std::string_view text);

  std::string address_;
  AService* service_;
  std::string session_;
  int proId_ = 1;
  std::shared_ptr<AChannel> channel_;
  std::uint64_t errorToken_ = 0;
  std::uint64_t readToken_ = 0;
  bool disposed_ = false;
};
