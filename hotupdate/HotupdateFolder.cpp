#include "hotupdate/HotupdateFolder.h"

#include "hotupdate/BundleDownloader.h"

const SystemFolder& HotupdateFolder() {
  static const SystemFolder folder{
      "hotupdate",
      nullptr,
      nullptr,
      nullptr,
      [] { BundleDownloader::bytesPerFrame = 8u << 20; },
  };
  return folder;
}
