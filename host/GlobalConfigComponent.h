#pragma once
// The one holder of the boot records: the packaged version record (read once from the boot
// configuration object "KV") and, later, the server records of the start-up update flow.

#include <optional>
#include <string>

#include "host/VersionRecords.h"

class GlobalConfigComponent {
public:
  static GlobalConfigComponent* Instance();

  // The text of the asset "Version" of "KV"; throws "load devinfo config file fail".
  static std::string GetLocalDevInfoConfig();

  // The packaged version record, read and cached on first access. A failed read caches nothing.
  const ::LocalVerInfo& LocalVerInfo();

  // Tests: forget the cached record.
  void ResetForTests() { localVerInfo_.reset(); }

private:
  std::optional<::LocalVerInfo> localVerInfo_;
};
