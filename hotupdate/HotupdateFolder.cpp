/*
 * Builds the registration entry once, on the first call, and answers the same object afterwards;
 * its callbacks register component types and put the download limits and the trash into a known
 * state.
 */
#include "hotupdate/HotupdateFolder.h"

#include "engine/core/component_registry.h"
#include "hotupdate/BundleDownloader.h"
#include "hotupdate/Downloader.h"
#include "hotupdate/TrashBin.h"

const SystemFolder& HotupdateFolder() {
  static const SystemFolder folder{
      "hotupdate",
      [] {
        engine::ComponentRegistry::Register<Downloader>("Downloader");
        engine::ComponentRegistry::Register<HotUpdateTip>("HotUpdateTip").Field("tipChangeTime", &HotUpdateTip::tipChangeTime);
      },
      nullptr,
      nullptr,
      [] {
        BundleDownloader::bytesPerFrame = 8u << 20;
        BundleDownloader::frameMicros = 8000;
        // Waiting first lets failures of deletions still running reach the report.
        TrashBin::WaitIdle();
        TrashBin::ReportFailures();
      },
  };
  return folder;
}
