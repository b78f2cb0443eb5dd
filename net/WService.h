#pragma once
// The WebSocket service and channel: one client connection per channel that sends queued texts
// one at a time, each as one text message, and hands every complete received message (at most
// 65,535 bytes) to the read handlers. Transport failures are reported once through OnError with
// the codes below; a failed connect is also reported to the scripts. Main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/websocket.h"
#include "net/AService.h"

struct ErrorCode {
  static constexpr int ERR_WebsocketPeerReset = 103001;
  static constexpr int ERR_WebsocketMessageTooBig = 103002;
  static constexpr int ERR_WebsocketError = 103003;  // reported by nothing
  static constexpr int ERR_WebsocketConnectError = 103004;
  static constexpr int ERR_WebsocketSendError = 103005;
  static constexpr int ERR_WebsocketRecvError = 103006;
};

class WService;

class WChannel final : public AChannel, public std::enable_shared_from_this<WChannel> {
public:
  static constexpr std::size_t kMaxMessageBytes = 65535;

  explicit WChannel(WService* service);

  // Starts the connect. An address that is not ws or wss fails here, at once: the failure
  // callback and OnError(103004) run before this returns.
  void BeginConnect(const std::string& address);

  std::optional<std::string> Stream() const override { return std::nullopt; }
  // When connected, the first time: "callback_network_connected"("success"), then the receive
  // and send loops. Later calls do nothing.
  void Start() override;
  // The closing handshake with 1000 "1"; returns at once.
  void Disconnect() override;
  // Queues the text; when connected, runs the send loop. After a send failed nothing more is
  // queued (the text is dropped with an error line). A copied text goes into the storage of a
  // text sent before; a text given up is queued as it is.
  void Send(const std::string& text) override;
  void Send(std::string&& text) override;
  // Set once the connect succeeded; a later transport error leaves it (sends then fail).
  bool GetConnected() override { return isConnected_; }
  void Dispose() override;

  bool IsDisposed() const { return disposed_; }
  std::size_t QueueSize() const { return queue_.size() - head_; }
  bool IsSending() const { return isSending_; }

private:
  void OnConnected(const std::string& error);
  void ConnectFailed(const std::string& message);
  bool Refused(std::size_t bytes);
  void Queue(std::string text);
  void RunSendLoop();
  void SendNext();
  void OnSent(const std::string& error);
  void ReadNext();
  void OnReadPart(const std::string& error, const engine::net::WsReadResult& part);
  void TooBig();

  engine::net::WebSocket webSocket_;
  // The send queue: queue_[head_, size) waiting; spare_ keeps sent texts' storage for reuse.
  std::vector<std::string> queue_;
  std::size_t head_ = 0;
  std::vector<std::string> spare_;
  std::vector<unsigned char> recvBuffer_;
  // This channel, held while its read or write is pending: the handlers given to the socket
  // capture only `this`, which std::function stores without allocating.
  std::shared_ptr<WChannel> readKeep_, writeKeep_;
  std::size_t count_ = 0;
  bool isConnected_ = false;
  bool isSending_ = false;
  bool started_ = false;
  bool sendFailed_ = false;
  bool disposed_ = false;
};

class WService final : public AService {
public:
  std::shared_ptr<AChannel> GetChannel(std::int64_t id) override { return channels_.Get(id); }
  std::shared_ptr<AChannel> ConnectChannel(const EndPoint&) override { throw NotImplementedError("WService.ConnectChannel(end point)"); }
  // A new client channel, registered, connecting; returned before the connect completes.
  std::shared_ptr<AChannel> ConnectChannel(const std::string& address) override;
  std::shared_ptr<AChannel> ConnectChannel(const std::optional<HeaderMap>&) override { throw NotImplementedError("WService.ConnectChannel(headers)"); }
  void Remove(std::int64_t id) override { channels_.Remove(id); }
  void Update() override {}
  std::size_t ChannelCount() const override { return channels_.size(); }

private:
  ChannelRegistry channels_;
};
