#pragma once
// The contract of the network transports: a service makes and registers channels; a channel
// reports reads and errors to its handlers. The HTTP service and channel (HService, HChannel)
// and the WebSocket ones fill it in. Operations a transport does not offer throw
// NotImplementedError (a script error at a script-facing call).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class NetworkProtocol { KCP = 0, TCP = 1, WebSocket = 2, Http = 3 };
enum class ChannelType { Connect = 0, Accept = 1 };

class NotImplementedError : public std::logic_error {
public:
  explicit NotImplementedError(const std::string& what) : std::logic_error("not implemented: " + what) {}
};

// A null reference of the contract (a callback list with no handler).
class NullReferenceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct EndPoint {
  std::string host;
  int port = 0;
};

using HeaderMap = std::map<std::string, std::string>;

class AService;

class AChannel {
public:
  using ErrorHandler = std::function<void(AChannel&, int)>;
  // The message is a view valid only during the call.
  using ReadHandler = std::function<void(std::string_view)>;

  AChannel(AService* service, ChannelType type);
  virtual ~AChannel() = default;
  AChannel(const AChannel&) = delete;
  AChannel& operator=(const AChannel&) = delete;

  const std::int64_t Id;
  const ChannelType channelType;
  AService* const Service;
  // The last code reported through OnError; 0 while none was.
  int Error = 0;
  // No channel sets it.
  std::optional<EndPoint> RemoteAddress() const { return std::nullopt; }

  // Handler lists; the token removes the handler.
  std::uint64_t AddErrorCallback(ErrorHandler handler);
  void RemoveErrorCallback(std::uint64_t token);
  std::uint64_t AddReadCallback(ReadHandler handler);
  void RemoveReadCallback(std::uint64_t token);

  virtual std::optional<std::string> Stream() const = 0;
  virtual void Start() = 0;
  virtual void Disconnect() = 0;
  virtual void Send(const std::string& text) = 0;
  // The same for a text the caller gives up: a channel that queues texts keeps it without a copy.
  virtual void Send(std::string&& text) { Send(static_cast<const std::string&>(text)); }
  virtual bool GetConnected() = 0;
  // Asks the service to remove this channel; the service disposes it only while it still holds
  // it, so the nested call ends there.
  virtual void Dispose();

  // Runs the read handlers; throws NullReferenceError with none registered.
  void OnRead(std::string_view stream);
  // Sets Error, then runs the error handlers (if any) with (this channel, code).
  void OnError(int code);

private:
  std::uint64_t nextToken_ = 1;
  std::vector<std::pair<std::uint64_t, ErrorHandler>> errorHandlers_;
  std::vector<std::pair<std::uint64_t, ReadHandler>> readHandlers_;
};

class AService {
public:
  using AcceptHandler = std::function<void(AChannel&)>;

  AService() = default;
  virtual ~AService() = default;
  AService(const AService&) = delete;
  AService& operator=(const AService&) = delete;

  std::uint64_t AddAcceptCallback(AcceptHandler handler);
  void RemoveAcceptCallback(std::uint64_t token);
  // Runs the accept handlers; throws NullReferenceError with none registered.
  void OnAccept(AChannel& channel);

  virtual std::shared_ptr<AChannel> GetChannel(std::int64_t id) = 0;
  virtual std::shared_ptr<AChannel> ConnectChannel(const EndPoint& endPoint) = 0;
  virtual std::shared_ptr<AChannel> ConnectChannel(const std::string& address) = 0;
  virtual std::shared_ptr<AChannel> ConnectChannel(const std::optional<HeaderMap>& headers) = 0;
  virtual void Remove(std::int64_t id) = 0;
  virtual void Update() = 0;

  // The owner (the network manager); not read.
  void* Parent = nullptr;

  // Channels registered (tests, diagnostics).
  virtual std::size_t ChannelCount() const = 0;

private:
  std::uint64_t nextToken_ = 1;
  std::vector<std::pair<std::uint64_t, AcceptHandler>> acceptHandlers_;
};

// A service's channel registry: id -> channel; Remove unregisters, then disposes.
class ChannelRegistry {
public:
  void Add(std::shared_ptr<AChannel> channel) { channels_[channel->Id] = std::move(channel); }
  std::shared_ptr<AChannel> Get(std::int64_t id) const {
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second;
  }
  void Remove(std::int64_t id) {
    auto it = channels_.find(id);
    if (it == channels_.end()) return;
    std::shared_ptr<AChannel> channel = std::move(it->second);
    channels_.erase(it);
    channel->Dispose();
  }
  std::size_t size() const { return channels_.size(); }

private:
  std::map<std::int64_t, std::shared_ptr<AChannel>> channels_;
};
