// The script archive: every ".lua" entry decoded and stored, then looked up.
#include "fuzz/fuzz_support.h"
#include "host/LuaFileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::InitialiseOnce();
  LuaFileManager manager;
  manager.UnzipLuaFiles(fuzzsupport::Bytes(data, size), "fuzz-luas-pw");
  for (const std::string& path : manager.luaFilePathSet) {
    (void)manager.HasLuaFile(path);
    (void)manager.GetFileDataFromZip(path.substr(path.find('/') + 1));
  }
  return 0;
}
