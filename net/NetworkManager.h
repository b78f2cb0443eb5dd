#pragma once
// The scripts' entry to the network: the one service of the run (the first one requested that
// exists, HTTP or WebSocket, kept for good), the registry of socket sessions and the one HTTP
// client.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/Singleton.h"
#include "net/AService.h"

class HttpClents;

// A socket session as the registry sees it (the signed session fills it in).
class NetSocket {
public:
  virtual ~NetSocket() = default;
  // Disconnects and leaves the manager's registry.
  virtual void Dispose() = 0;
};

class NetworkManager : public Singleton<NetworkManager> {
public:
  using SocketFactory =
      std::function<std::shared_ptr<NetSocket>(const std::string& address, const std::string& sessionId, AService* service)>;

  // The service of the run; null until CreateServer made one.
  AService* Service() const { return service_.get(); }

  // "Http" or "WebSocket" (exact names) makes the service when there is none yet; "KCP" and
  // "TCP" make nothing; any other name throws and changes nothing.
  void CreateServer(const std::string& protocol);
  // A new client over the service with the one default header name = value (both given), kept
  // as the client of the run. The client it replaces has its channel (and cookies) removed.
  // Throws without the HTTP service; the old client then stays.
  std::shared_ptr<HttpClents> CreateHttp(const std::optional<std::string>& headerName,
                                         const std::optional<std::string>& headerValue);
  static std::shared_ptr<HttpClents> GetHttp() { return httpClents_; }

  // A new session from the socket factory, registered under the id; a used id throws and
  // changes nothing. Without a factory: not implemented.
  std::shared_ptr<NetSocket> CreateSocket(const std::string& address, const std::string& sessionId);
  std::shared_ptr<NetSocket> GetSocket(const std::string& sessionId) const;
  // Unregisters, then disposes; an unknown id does nothing.
  void Remove(const std::string& sessionId);
  int SocketCount() const { return static_cast<int>(sockets_.size()); }

  // AES of the text with the key as key and IV (hexadecimal, upper case); the key must be 16
  // bytes of UTF-8.
  std::string Encrypt(const std::string& key, const std::string& text) const;
  // The preference "eventtime" (default 1), stored plus one, saved.
  int IncreaseGrowingSeed();
  // The preference "uid", saved.
  void SetUID(const std::string& uid);

  void Update();
  // Disposes every socket, then the HTTP client (which is not implemented): always throws.
  void Dispose() override;
  void DisposeManaged() override { Dispose(); }

  static SocketFactory& SocketFactoryHook();
  // Tests: a fresh manager, no client, no factory.
  static void ResetAll();

private:
  std::unique_ptr<AService> service_;
  std::map<std::string, std::shared_ptr<NetSocket>> sockets_;
  static inline std::shared_ptr<HttpClents> httpClents_;
};
