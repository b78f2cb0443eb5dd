// The configuration archive: every inner zone archive the outer one lists is loaded, then its
// tables and groups are asked for.
#include "engine/zip/zip_reader.h"
#include "fuzz/fuzz_support.h"
#include "host/ConfigManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  engine::Settings::Override("GAME_CFG_ZIP_PASSWORD", "fuzz-cfg-pw");
  // Reset before and after the run, so that no input sees what an earlier one loaded.
  ConfigManager::ResetForTests();
  ConfigManager* cm = ConfigManager::GetInstance();
  cm->ConfigZip = fuzzsupport::Bytes(data, size);
  std::vector<std::string> zones;
  try {
    auto reader = engine::zip::ZipReader::OpenBytes(*cm->ConfigZip, "fuzz-cfg-pw");
    for (const auto& entry : reader.Entries()) {
      const std::string& name = entry.name;
      // "Config/Hero.zip" becomes the zone "/Config/Hero/". The length test skips a name that is
      // just ".zip", which would leave nothing between the slashes.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) zones.push_back("/" + name.substr(0, name.size() - 4) + "/");
    }
  } catch (const engine::zip::ZipError&) {
  }
  // This zone is asked for even when the archive does not open or lists no inner archive, so the
  // loop below has work for every input.
  zones.push_back("/Config/Hero/");
  for (const std::string& zone : zones) {
    (void)cm->CheckConfigZone(zone);
    (void)cm->GetConfigs(zone);
  }
  for (const auto& [key, text] : cm->filesPathDataDict.Items()) (void)cm->GetConfig(key);
  ConfigManager::ResetForTests();
  return 0;
}
