/*
 * Checks the packer from two ends. Two tests and the ConfigManager one open archives that must
 * already lie in the GAME_TEST_DATA folder; the others call Run or PackConfig themselves and look
 * at what lands in a temporary folder. Expected entry lists are in reader order, so the numbers
 * passed to ReadString and ReadAll are positions in those lists. Password overrides are cleared at
 * the end of the tests that make them, so later tests do not inherit them.
 */
#include "tools/archive_packer/packer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/settings.h"
#include "engine/zip/zip_reader.h"
#include "host/ConfigManager.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

std::string Data(const std::string& name) {
  const char* dir = std::getenv("GAME_TEST_DATA");
  return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

Names NamesOf(const engine::zip::ZipReader& reader) {
  Names names;
  for (const auto& e : reader.Entries()) names.push_back(e.name);
  return names;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Needs a running test, since current_test_info() is null outside one. The process id keeps
// parallel runs apart, and leftovers under the same name are cleared first.
fs::path TempDir() {
  fs::path dir = fs::temp_directory_path() /
                 ("packer_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace

TEST(ArchivePacker, BuildTimeScriptArchiveHoldsTheSortedScripts) {
  auto reader = engine::zip::ZipReader::OpenFile(Data("Luas.zip"), "test-luas-pw");
  EXPECT_EQ(NamesOf(reader), (Names{"Luas/main.lua", "Luas/myrequire.lua", "Luas/sub/b.lua"}));
  EXPECT_TRUE(reader.Entries()[0].encrypted);
  EXPECT_EQ(reader.ReadString(2), "return 2\n");
}

TEST(ArchivePacker, BuildTimeConfigArchiveHoldsOneZoneArchivePerFolder) {
  auto outer = engine::zip::ZipReader::OpenFile(Data("cfg.zip"), "test-cfg-pw");
  EXPECT_EQ(NamesOf(outer), (Names{"Config/Hero.zip", "Config/Plain.zip"}));
  // Entry 0 is Hero.zip. It opens without a password: only the outer archive is sealed.
  auto hero = engine::zip::ZipReader::OpenOwnedBytes(outer.ReadAll(0));
  EXPECT_EQ(NamesOf(hero), (Names{"Hero/", "Hero/base.json", "Hero/Items/", "Hero/Items/a.json", "Hero/Skill/",
                                  "Hero/Skill/fire.json", "Hero/Skill/ice.json"}));
  // Index 1 is the first real file; index 0 is only the folder entry.
  EXPECT_FALSE(hero.Entries()[1].encrypted);
}

TEST(ArchivePacker, ConfigManagerReadsThePackedArchive) {
  engine::Settings::Override("GAME_CFG_ZIP_PASSWORD", "test-cfg-pw");
  ConfigManager::ResetForTests();
  ConfigManager* cm = ConfigManager::GetInstance();
  cm->ConfigZip = ReadBytes(Data("cfg.zip"));
  // The zone's top table precedes the first group folder, so that group takes it.
  EXPECT_EQ(cm->GetConfigs("/Config/Hero/Items/"), (Names{"{\"base\":1}", "{\"a\":1}"}));
  EXPECT_EQ(cm->GetConfigs("/Config/Hero/Skill/"), (Names{"{\"fire\":1}", "{\"ice\":1}"}));
  EXPECT_EQ(cm->GetConfig("/Config/Plain/p.json"), "{\"p\":1}");
  ConfigManager::ResetForTests();
  engine::Settings::ClearOverride("GAME_CFG_ZIP_PASSWORD");
}

TEST(ArchivePacker, CommandLineTakesThePasswordFromSettingsOrTheOption) {
  fs::path dir = TempDir();
  std::string scripts = std::string(FIXTURES) + "/scripts";
  // TempDir does not make "nested", so Run has to.
  std::string out = (dir / "nested" / "Luas.zip").string();
  engine::Settings::Override("GAME_LUAS_ZIP_PASSWORD", "from-settings");
  const char* byDefault[] = {"archive_packer", "luas", scripts.c_str(), out.c_str()};
  ASSERT_EQ(archive_packer::Run(4, byDefault), 0);
  EXPECT_EQ(engine::zip::ZipReader::OpenFile(out, "from-settings").ReadString(0), "require(\"myrequire\")\n");
  // The setting is still overridden here, so this shows that the option wins, and that an existing
  // output is replaced.
  const char* byOption[] = {"archive_packer", "luas", scripts.c_str(), out.c_str(), "--password", "given"};
  ASSERT_EQ(archive_packer::Run(6, byOption), 0);
  EXPECT_EQ(engine::zip::ZipReader::OpenFile(out, "given").ReadString(0), "require(\"myrequire\")\n");
  // Nothing after the equals sign still counts as an answer: Run does not fall back to the
  // setting, and the entries stay unencrypted.
  const char* none[] = {"archive_packer", "luas", scripts.c_str(), out.c_str(), "--password="};
  ASSERT_EQ(archive_packer::Run(5, none), 0);
  EXPECT_FALSE(engine::zip::ZipReader::OpenFile(out).Entries()[0].encrypted);
  engine::Settings::ClearOverride("GAME_LUAS_ZIP_PASSWORD");
  fs::remove_all(dir);
}

TEST(ArchivePacker, BadCommandLinesFailWithoutWriting) {
  fs::path dir = TempDir();
  std::string out = (dir / "x.zip").string();
  std::string missing = (dir / "missing").string();
  struct Case {
    std::vector<const char*> argv;
    int code;
  };
  // Code 2 is for a command line that makes no sense, code 1 for a sound one whose source folder
  // is absent. The "zip" case has both faults and gives 2, so the mode is judged first.
  const std::vector<Case> cases = {
      {{"archive_packer"}, 2},
      {{"archive_packer", "zip", missing.c_str(), out.c_str()}, 2},
      {{"archive_packer", "luas", missing.c_str(), out.c_str()}, 1},
      {{"archive_packer", "cfg", missing.c_str(), out.c_str()}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive_packer::Run(static_cast<int>(c.argv.size()), c.argv.data()), c.code) << c.argv.size();
    EXPECT_FALSE(fs::exists(out));
  }
  fs::remove_all(dir);
}

TEST(ArchivePacker, PlainZonesPackToTheSameBytes) {
  fs::path dir = TempDir();
  // Packing one source twice would expose an unstable entry order or random data in the output.
  archive_packer::PackConfig(std::string(FIXTURES) + "/config", dir / "a.zip", "");
  archive_packer::PackConfig(std::string(FIXTURES) + "/config", dir / "b.zip", "");
  EXPECT_EQ(ReadBytes((dir / "a.zip").string()), ReadBytes((dir / "b.zip").string()));
  fs::remove_all(dir);
}
