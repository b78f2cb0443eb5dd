#pragma once
// Version records: one version, and the packaged version record that holds one. The local
// version record "HotVersion.json" in the hot-update folder is a ResVer.

#include <string>

#include "host/JsonHelper.h"

struct ResVer {
  std::string name;
  int code = 0;
  int channelId = 0;
  JSON_FIELDS(ResVer, name, code, channelId)
};

struct LocalVerInfo {
  ResVer resVer;
  JSON_FIELDS(LocalVerInfo, resVer)
};
