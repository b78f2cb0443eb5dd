// archive_read <archive>: reads every script of a script archive into memory the way the game
// loads "Luas.zip" (the whole file, then each ".lua" entry decoded), with the password of the
// build settings. The archive benchmark times it as a whole process beside `unzip -p`.

#include <cstdio>
#include <string>

#include "engine/core/read_file.h"
#include "engine/core/settings.h"
#include "host/LuaFileManager.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_read <archive>\n");
    return 2;
  }
  std::string error;
  auto bytes = engine::ReadWholeFile(argv[1], &error);
  if (!bytes) {
    std::fprintf(stderr, "archive_read: %s\n", error.c_str());
    return 1;
  }
  LuaFileManager manager;
  if (!manager.UnzipLuaFiles(*bytes, engine::Settings::LuasZipPassword())) return 1;
  std::size_t total = 0;
  for (const auto& [name, text] : manager.luaFileDataDict) total += text.size();
  return total > 0 ? 0 : 1;
}
