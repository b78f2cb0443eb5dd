#include "net/lua_net.h"

#include <memory>
#include <optional>
#include <string>

#include "engine/lua/class_builder.h"
#include "host/APP.h"
#include "net/HttpClents.h"
#include "net/NetworkManager.h"

namespace {

std::shared_ptr<HttpClents> SharedClient() {
  if (auto client = NetworkManager::GetHttp()) return client;
  return NetworkManager::GetInstance()->CreateHttp(std::nullopt, std::nullopt);
}

}  // namespace

void BindNetClasses(engine::lua::LuaState& state) {
  using engine::lua::ClassBuilder;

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
      .Method("Remove", &NetworkManager::Remove)
      .Property("SocketCount", &NetworkManager::SocketCount)
      .Method("Encrypt", &NetworkManager::Encrypt)
      .Method("IncreaseGrowingSeed", &NetworkManager::IncreaseGrowingSeed)
      .Method("SetUID", &NetworkManager::SetUID)
      .Method("Update", &NetworkManager::Update)
      .Commit();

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

  // Reopens APP (bound by the host) with the network's getters.
  ClassBuilder<APP>(state, "APP")
      .StaticProperty("HttpClent", &SharedClient)
      .StaticProperty("NetworkManager", [] { return NetworkManager::GetInstance(); })
      .Commit();
}
