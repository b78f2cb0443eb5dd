/*
 * Owns the network service and the registry of socket sessions, and keeps the current HTTP client.
 * The service has to exist before an HTTP client can be made; clients and sessions receive it as a
 * raw pointer while ownership stays here. Sessions come from a replaceable factory and leave the
 * map before they are disposed, so removal may be re-entered.
 */
#include "net/NetworkManager.h"

#include <stdexcept>
#include <vector>

#include "engine/io/player_prefs.h"
#include "net/AESHelper.h"
#include "net/HService.h"
#include "net/HttpClents.h"
#include "net/WService.h"

void NetworkManager::CreateServer(const std::string& protocol) {
  NetworkProtocol p;
  if (protocol == "KCP") p = NetworkProtocol::KCP;
  else if (protocol == "TCP") p = NetworkProtocol::TCP;
  else if (protocol == "WebSocket") p = NetworkProtocol::WebSocket;
  else if (protocol == "Http") p = NetworkProtocol::Http;
  else throw std::invalid_argument("CreateServer: \"" + protocol + "\" names no network protocol");
  // The name is checked before this return, so a bad name throws even when a service exists.
  // "WebSocket" after "Http" passes the check and leaves the HTTP service in place.
  if (service_) return;
  if (p == NetworkProtocol::Http) service_ = std::make_unique<HService>();
  else if (p == NetworkProtocol::WebSocket) service_ = std::make_unique<WService>();
  // Still null after "KCP" or "TCP", so a later call can make the service.
  if (service_) service_->Parent = this;
}

std::shared_ptr<HttpClents> NetworkManager::CreateHttp(const std::optional<std::string>& headerName,
                                                       const std::optional<std::string>& headerValue) {
  std::optional<HeaderMap> headers;
  if (headerName && headerValue) headers = HeaderMap{{*headerName, *headerValue}};
  // Built before the exchange below: if the constructor throws, httpClents_ has not been touched.
  auto client = std::make_shared<HttpClents>(service_.get(), headers);
  std::shared_ptr<HttpClents> old = std::exchange(httpClents_, client);
  if (old && old->channel && old->Service != nullptr) old->Service->Remove(old->channel->Id);
  return client;
}

std::shared_ptr<NetSocket> NetworkManager::CreateSocket(const std::string& address, const std::string& sessionId) {
  if (sockets_.count(sessionId) != 0) throw std::invalid_argument("CreateSocket: session " + sessionId + " exists already");
  SocketFactory& factory = SocketFactoryHook();
  if (!factory) throw NotImplementedError("NetworkManager.CreateSocket (no socket session)");
  // The service may be null here. A Socket made that way fails at Connect and keeps the null
  // pointer even if a service is created later.
  std::shared_ptr<NetSocket> socket = factory(address, sessionId, service_.get());
  if (!socket) throw std::runtime_error("CreateSocket: the session could not be made");
  sockets_.emplace(sessionId, socket);
  return socket;
}

std::shared_ptr<NetSocket> NetworkManager::GetSocket(const std::string& sessionId) const {
  auto it = sockets_.find(sessionId);
  return it == sockets_.end() ? nullptr : it->second;
}

void NetworkManager::Remove(const std::string& sessionId) {
  auto it = sockets_.find(sessionId);
  if (it == sockets_.end()) return;
  // Holding the pointer keeps the session alive through its Dispose. Erasing first means the
  // nested Remove made by Socket::Dispose finds nothing and returns.
  std::shared_ptr<NetSocket> socket = std::move(it->second);
  sockets_.erase(it);
  socket->Dispose();
}

std::string NetworkManager::Encrypt(const std::string& key, const std::string& text) const {
  return AESHelper::AESEncrypt(text, key, key);
}

int NetworkManager::IncreaseGrowingSeed() {
  // With nothing stored, the first call returns 1 and leaves 2 for the next.
  const int seed = engine::PlayerPrefs::GetInt("eventtime", 1);
  engine::PlayerPrefs::SetInt("eventtime", seed + 1);
  engine::PlayerPrefs::Save();
  return seed;
}

void NetworkManager::SetUID(const std::string& uid) {
  engine::PlayerPrefs::SetString("uid", uid);
  engine::PlayerPrefs::Save();
}

void NetworkManager::Update() {
  if (service_) service_->Update();
}

void NetworkManager::Dispose() {
  SingletonBase::Dispose();
  // Over a copy of the ids, each unregistered before it is disposed (as Remove does), so a
  // socket that removes itself while disposing is disposed once.
  std::vector<std::string> ids;
  for (const auto& entry : sockets_) ids.push_back(entry.first);
  for (const std::string& id : ids) Remove(id);
  if (!httpClents_) throw NullReferenceError("NetworkManager.Dispose: there is no HTTP client");
  httpClents_->Dispose();
}

NetworkManager::SocketFactory& NetworkManager::SocketFactoryHook() {
  // Allocated once and not freed, so the hook stays usable while other statics are destroyed.
  static auto* factory = new SocketFactory();
  return *factory;
}

void NetworkManager::ResetAll() {
  // The client and the hook are static, so they are cleared here apart from the manager object.
  httpClents_.reset();
  SocketFactoryHook() = nullptr;
  ResetForTests();
}
