/*
 * Gives the Lua scripts their handles on networking: the manager, the HTTP client and the socket,
 * each registered through a ClassBuilder chain that ends in Commit(). Scripts start from
 * NetworkManager.GetInstance or from the two getters added to APP, and reach clients and sockets
 * through the manager. Sockets pass through a downcast on the way, because the manager hands out
 * the NetSocket base while the scripts' methods are bound on Socket.
 */
#include "net/lua_net.h"

#include <memory>
#include <optional>
#include <string>

#include "engine/lua/class_builder.h"
#include "host/APP.h"
#include "net/HttpClents.h"
#include "net/NetworkManager.h"
#include "net/Socket.h"

namespace {

std::shared_ptr<HttpClents> SharedClient() {
  // An existing client wins; otherwise one is created with both optional arguments left empty, so
  // reading APP.HttpClent can itself create a client.
  if (auto client = NetworkManager::GetHttp()) return client;
  return NetworkManager::GetInstance()->CreateHttp(std::nullopt, std::nullopt);
}

// Gives null for a null socket and also for a NetSocket that is not a Socket, so a script can get
// null although the manager holds something under that id.
std::shared_ptr<Socket> AsSocket(const std::shared_ptr<NetSocket>& socket) { return std::dynamic_pointer_cast<Socket>(socket); }

}  // namespace

void BindNetClasses(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

  // Writing IsDisposed from a script sets the flag alone and does not run Dispose().
  ClassBuilder<NetworkManager>(state, "NetworkManager")
      .LivesForever()
      .Static("GetInstance", &NetworkManager::GetInstance)
      .Method("Init", [](NetworkManager& m) { m.Init(); })
      .Method("Dispose", [](NetworkManager& m) { m.Dispose(); })
      .Property("IsDisposed", [](const NetworkManager& m) { return m.IsDisposed; },
                [](NetworkManager& m, bool v) { m.IsDisposed = v; })
      .Method("CreateServer", &NetworkManager::CreateServer)
      .Method("CreateHttp", &NetworkManager::CreateHttp)
      .Method("GetHttp", [](NetworkManager&) { return NetworkManager::GetHttp(); })
      .Method("CreateSocket",
              [](NetworkManager& m, const std::string& address, const std::string& id) { return AsSocket(m.CreateSocket(address, id)); })
      .Method("GetSocket", [](NetworkManager& m, const std::string& id) { return AsSocket(m.GetSocket(id)); })
      .Method("Remove", &NetworkManager::Remove)
      .Property("SocketCount", &NetworkManager::SocketCount)
      .Method("Encrypt", &NetworkManager::Encrypt)
      .Method("IncreaseGrowingSeed", &NetworkManager::IncreaseGrowingSeed)
      .Method("SetUID", &NetworkManager::SetUID)
      .Method("Update", &NetworkManager::Update)
      .Commit();

  // No constructor or static is bound here, so scripts obtain an instance from CreateHttp, GetHttp
  // or APP.HttpClent.
  ClassBuilder<HttpClents>(state, "HttpClents")
      .Method("SetHttpTimeOut", &HttpClents::SetHttpTimeOut)
      .Method("GetCookie", &HttpClents::GetCookie)
      .Method("GetContentAsync", &HttpClents::GetContentAsync)
      .Method("PostContent", &HttpClents::PostContent)
      .Method("PostImmediateContent", &HttpClents::PostImmediateContent)
      .Method("SDKPostContent", &HttpClents::SDKPostContent)
      .Method("PostCSharpContentAsync", &HttpClents::PostCSharpContentAsync)
      .Method("GetCSharpContentAsync", &HttpClents::GetCSharpContentAsync)
      .Method("Dispose", &HttpClents::Dispose)
      .Commit();

  // SetClientSvrToken is called on a socket but forwards to a static function, so the instance it
  // is called on plays no part. RemoteAddress answers with an empty optional whatever the socket's
  // state.
  ClassBuilder<Socket>(state, "Socket")
      .Property("Id", [](const Socket& s) { return s.Id; }, [](Socket& s, const std::string& id) { s.Id = id; })
      .Method("SetClientSvrToken",
              [](Socket&, const std::string& client, const std::string& server) { Socket::SetClientSvrToken(client, server); })
      .Method("Connect", &Socket::Connect)
      .Method("Start", &Socket::Start)
      .Method("Send", &Socket::Send)
      .Method("Ping", &Socket::Ping)
      .Method("Disconnect", &Socket::Disconnect)
      .Method("isConnected", &Socket::isConnected)
      .Method("Dispose", &Socket::Dispose)
      .Property("Network", [](const Socket&) { return NetworkManager::GetInstance(); })
      .Property("Error", [](Socket& s) { return s.GetError(); }, [](Socket& s, int code) { s.SetError(code); })
      .Property("RemoteAddress", [](const Socket&) { return std::optional<std::string>(); })
      .Property("ChannelType", [](Socket& s) { return static_cast<int>(s.GetChannelType()); })
      .Property("Stream", [](Socket& s) {
        // Called for its effect, with the result dropped; the answer below is empty either way.
        s.isConnected();  // needs the channel
        return std::optional<std::string>();
      })
      .Commit();

  // Reopens APP (bound by the host) with the network's getters.
  ClassBuilder<APP>(state, "APP")
      .StaticProperty("HttpClent", &SharedClient)
      .StaticProperty("NetworkManager", [] { return NetworkManager::GetInstance(); })
      .Commit();
}
