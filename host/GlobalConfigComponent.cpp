#include "host/GlobalConfigComponent.h"

#include <stdexcept>

#include "host/JsonHelper.h"
#include "host/KVResource.h"

GlobalConfigComponent* GlobalConfigComponent::Instance() {
  static GlobalConfigComponent instance;
  return &instance;
}

std::string GlobalConfigComponent::GetLocalDevInfoConfig() {
  try {
    return ReadKVText("Version");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("load devinfo config file fail: ") + e.what());
  }
}

const LocalVerInfo& GlobalConfigComponent::LocalVerInfo() {
  if (!localVerInfo_) localVerInfo_ = JsonHelper::FromJson<::LocalVerInfo>(GetLocalDevInfoConfig());
  return *localVerInfo_;
}
