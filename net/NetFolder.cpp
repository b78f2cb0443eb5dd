/*
 * Describes the network code to the host in one record and restores its static state on reset.
 */
#include "net/NetFolder.h"

#include "net/HttpClents.h"
#include "net/NetworkManager.h"
#include "net/Socket.h"
#include "net/lua_net.h"

namespace {

void Reset() {
  NetworkManager::ResetAll();
  // Must follow ResetAll, which empties the socket factory.
  Socket::Install();
  Socket::SetClientSvrToken("", "");
  HttpClents::NetworkErrorSink() = nullptr;
}

}  // namespace

const SystemFolder& NetFolder() {
  static const SystemFolder folder{"net", &Socket::Install, &BindNetClasses, nullptr, &Reset};
  return folder;
}
