#include "net/NetFolder.h"

#include "net/HttpClents.h"
#include "net/NetworkManager.h"
#include "net/lua_net.h"

namespace {

void Reset() {
  NetworkManager::ResetAll();
  HttpClents::NetworkErrorSink() = nullptr;
}

}  // namespace

const SystemFolder& NetFolder() {
  static const SystemFolder folder{"net", nullptr, &BindNetClasses, nullptr, &Reset};
  return folder;
}
