/*
 * Checks how a password-protected script archive becomes a set of paths and a map of texts in
 * memory, and how lookups find scripts there. A test either hands archive bytes to UnzipLuaFiles
 * or writes a Luas.zip into the hot-update or packaged folder and calls LoadLuaScriptZip. Both
 * ways fill the same singleton, which tries the folders only once in its life, so it has to be
 * reset before another load can be tested. Failures show in the return value and in the error
 * lines caught by engine::LogCapture, which must exist before the call it watches.
 */
#include "host/LuaFileManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/settings.h"
#include "engine/zip/zip_writer.h"
#include "host/PathHelper.h"
#include "host_folders.h"

namespace fs = std::filesystem;
using engine::LogType;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds the archive in memory and writes the entries in list order. The tests on repeated names,
// damage and the size limit depend on that order.
std::vector<std::uint8_t> MakeZip(const Entries& entries, const std::string& password, int level = 6) {
  auto writer = engine::zip::ZipWriter::ToMemory(password, level);
  for (const auto& [name, data] : entries) writer.AddFile(name, std::string_view(data));
  return writer.Finish();
}

using hosttest::WriteFile;

// LoadLuaScriptZip takes no password argument, so archives placed in the folders are made with the
// same value that SetUp puts in the setting.
const std::string kPassword = "test-luas-pw";

class LuaFileManagerTest : public hosttest::HostFoldersTest {
protected:
  void SetUp() override {
    // The base comes first because it prepares the folders under root_; TearDown undoes the steps
    // in reverse.
    HostFoldersTest::SetUp();
    engine::Settings::Override("GAME_LUAS_ZIP_PASSWORD", kPassword);
    LuaFileManager::ResetForTests();
  }
  void TearDown() override {
    LuaFileManager::ResetForTests();
    engine::Settings::ClearOverride("GAME_LUAS_ZIP_PASSWORD");
    HostFoldersTest::TearDown();
  }

  fs::path HotfixArchive() const { return root_ / "persistent" / "game" / "Luas.zip"; }
  fs::path PackagedArchive() const { return root_ / "packaged" / "Luas.zip"; }
};

TEST_F(LuaFileManagerTest, KeepsOnlyScriptsDecodedAsText) {
  const Entries entries = {
      {"Luas/main.lua", "print('main')"},
      {"Luas/readme.txt", "not a script"},
      {"Luas/ui/panel.lua", "\xEF\xBB\xBFreturn 1"},  // byte-order mark is not part of the text
      {"Luas/win\\path.lua", "return 'win'"},          // stored with a backslash by some packers
      {"Luas/data.lua.bak", "skip"},
  };
  auto* manager = LuaFileManager::GetInstance();
  ASSERT_TRUE(manager->UnzipLuaFiles(MakeZip(entries, kPassword), kPassword));

  // Keys keep the "Luas/" prefix and use forward slashes. "Luas/data.lua.bak" is left out because
  // ".lua" has to end the name.
  EXPECT_EQ(manager->luaFilePathSet,
            (std::set<std::string>{"Luas/main.lua", "Luas/ui/panel.lua", "Luas/win/path.lua"}));
  EXPECT_EQ(manager->luaFileDataDict.at("Luas/main.lua"), "print('main')");
  EXPECT_EQ(manager->luaFileDataDict.at("Luas/ui/panel.lua"), "return 1");
  EXPECT_EQ(manager->luaFileDataDict.at("Luas/win/path.lua"), "return 'win'");
}

TEST_F(LuaFileManagerTest, DecodesEachTextEncoding) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  // The UTF-16 rows give their length of 6 because they contain zero bytes, which would end a
  // plain C string early. In the surrogate row the bytes 3D D8 00 DE are the units D83D and DE00,
  // which join to U+1F600, in UTF-8 F0 9F 98 80. A sequence cut short gives one replacement
  // character for all its bytes, while an encoded surrogate gives one for each of its three bytes.
  const std::vector<Case> cases = {
      {"plain utf-8", "a = '\xE4\xBD\xA0'", "a = '\xE4\xBD\xA0'"},
      {"utf-8 with mark", "\xEF\xBB\xBF" "x", "x"},
      {"utf-16 little endian", std::string("\xFF\xFE" "a\0\x60\x4F", 6), "a\xE4\xBD\xA0"},
      {"utf-16 big endian", std::string("\xFE\xFF\0a\x4F\x60", 6), "a\xE4\xBD\xA0"},
      {"utf-16 surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"invalid byte", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"truncated sequence", "a\xE4\xBD", "a\xEF\xBF\xBD"},
      {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", ""},
  };
  Entries entries;
  // Entries are named by index, c0.lua, c1.lua and so on, so the check below can pair each text
  // with its case.
  for (std::size_t i = 0; i < cases.size(); ++i) entries.emplace_back("Luas/c" + std::to_string(i) + ".lua", cases[i].bytes);
  auto* manager = LuaFileManager::GetInstance();
  ASSERT_TRUE(manager->UnzipLuaFiles(MakeZip(entries, ""), ""));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(manager->luaFileDataDict.at("Luas/c" + std::to_string(i) + ".lua"), cases[i].text) << cases[i].label;
  }
}

TEST_F(LuaFileManagerTest, LaterEntryOfTheSameNameWins) {
  // Both names become the key "Luas/a.lua" once the backslash is turned, so the second text
  // replaces the first.
  const Entries entries = {{"Luas\\a.lua", "old"}, {"Luas/a.lua", "new"}};
  auto* manager = LuaFileManager::GetInstance();
  ASSERT_TRUE(manager->UnzipLuaFiles(MakeZip(entries, kPassword), kPassword));
  EXPECT_EQ(manager->luaFileDataDict.size(), 1u);
  EXPECT_EQ(manager->luaFileDataDict.at("Luas/a.lua"), "new");
}

TEST_F(LuaFileManagerTest, EntryNamesAreKeysStoredAsWrittenAndFoundByTheSameText) {
  // Names that would be unsafe as paths are plain keys here: nothing is ever written or read
  // under them.
  const Entries entries = {
      {"Luas/../evil.lua", "e"}, {"/abs.lua", "a"},     {"Luas\\..\\..\\up.lua", "u"},
      {"C:/drive.lua", "c"},     {"Luas/ok.lua", "ok"}, {"Luas/..dots..lua", "dots"},
      {"Luas/a/../b.lua", "ab"},
  };
  engine::LogCapture log;
  auto* manager = LuaFileManager::GetInstance();
  ASSERT_TRUE(manager->UnzipLuaFiles(MakeZip(entries, kPassword), kPassword));
  EXPECT_EQ(manager->luaFilePathSet,
            (std::set<std::string>{"Luas/../evil.lua", "/abs.lua", "Luas/../../up.lua", "C:/drive.lua", "Luas/ok.lua",
                                   "Luas/..dots..lua", "Luas/a/../b.lua"}));
  // Seven entries give seven keys: none was dropped, and no two fell together.
  EXPECT_EQ(manager->luaFileDataDict.size(), 7u);
  EXPECT_EQ(log.Count(LogType::Error), 0u);

  struct Case {
    const char* path;
    const char* text;  // by GetFileDataFromZip
    bool has;          // by HasLuaFile, which takes the path as given
  };
  // The text lookup turns backslashes and puts "Luas/" in front, so "..\evil.lua" becomes the key
  // "Luas/../evil.lua". HasLuaFile adds the prefix but leaves the backslash, so the same path
  // misses.
  const Case cases[] = {
      {"../evil.lua", "e", true},     {"..\\evil.lua", "e", false}, {"../../up.lua", "u", true},
      {"a/../b.lua", "ab", true},     {"a\\..\\b.lua", "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager->GetFileDataFromZip(c.path), c.text) << c.path;
    EXPECT_EQ(manager->HasLuaFile(c.path), c.has) << c.path;
  }
  // A key is matched as written, not resolved: "b.lua" is not the entry "Luas/a/../b.lua".
  EXPECT_EQ(manager->GetFileDataFromZip("b.lua"), std::nullopt);
}

TEST_F(LuaFileManagerTest, DamagedEntryStopsTheUnpackingAndKeepsEarlierEntries) {
  // Stored without compression or password, so the second entry's bytes can be found and damaged.
  const std::string marker = "return 'second entry payload'";
  std::vector<std::uint8_t> bytes = MakeZip({{"Luas/a.lua", "return 'a'"}, {"Luas/b.lua", marker}, {"Luas/c.lua", "c"}}, "", 0);
  const std::string raw(bytes.begin(), bytes.end());
  const std::size_t at = raw.find(marker);
  // Without a match the index below would be far outside the buffer, so the test stops here.
  ASSERT_NE(at, std::string::npos);
  // Changes the "u" of "return" to "U". The length stays the same, so the entry's checksum is what
  // gives the damage away.
  bytes[at + 3] ^= 0x20;

  engine::LogCapture log;
  auto* manager = LuaFileManager::GetInstance();
  EXPECT_FALSE(manager->UnzipLuaFiles(bytes, ""));
  // The third entry is intact but comes after the damaged one, so it is never reached.
  EXPECT_EQ(manager->luaFilePathSet, (std::set<std::string>{"Luas/a.lua"}));
  EXPECT_EQ(log.Count(LogType::Error), 1u);
}

TEST_F(LuaFileManagerTest, LookupsByPath) {
  auto* manager = LuaFileManager::GetInstance();
  ASSERT_TRUE(manager->UnzipLuaFiles(MakeZip({{"Luas/ui/panel.lua", "p"}, {"Luas/main.lua", "m"}}, kPassword), kPassword));

  struct Case {
    const char* path;
    bool found;  // by GetFileDataFromZip
    bool has;    // by HasLuaFile
  };
  const Case cases[] = {
      {"main.lua", true, true},
      {"ui/panel.lua", true, true},
      {"ui\\panel.lua", true, false},  // only the text lookup takes backslashes as separators
      {"panel.lua", false, false},
      {"Luas/main.lua", false, false},
      {"main", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so error lines of an earlier miss are not counted again.
    engine::LogCapture log;
    auto text = manager->GetFileDataFromZip(c.path);
    EXPECT_EQ(text.has_value(), c.found) << c.path;
    EXPECT_EQ(manager->HasLuaFile(c.path), c.has) << c.path;
    if (c.found) {
      // The capture covers both lookups. For "ui\panel.lua" HasLuaFile misses, yet no error is
      // counted: only the text lookup reports a miss.
      EXPECT_EQ(log.Count(LogType::Error), 0u) << c.path;
    } else {
      // The line carries the path as the caller gave it, without the "Luas/" prefix.
      EXPECT_TRUE(log.Has(LogType::Error, std::string("***********no luafile, path=") + c.path)) << c.path;
    }
  }
  EXPECT_EQ(manager->GetFileDataFromZip("ui\\panel.lua"), "p");
}

TEST_F(LuaFileManagerTest, LoadsTheHotUpdateCopyBeforeThePackagedOne) {
  // Both archives hold the same entry name with different texts, so the text found tells which one
  // was loaded.
  WriteFile(PackagedArchive(), MakeZip({{"Luas/main.lua", "packaged"}}, kPassword));
  WriteFile(HotfixArchive(), MakeZip({{"Luas/main.lua", "hot"}}, kPassword));
  auto* manager = LuaFileManager::GetInstance();
  EXPECT_TRUE(manager->LoadLuaScriptZip());
  EXPECT_EQ(manager->GetFileDataFromZip("main.lua"), "hot");
  // The raw archive bytes are still held after the unpacking.
  EXPECT_FALSE(manager->scriptZip.empty());
}

TEST_F(LuaFileManagerTest, LoadsThePackagedCopyThroughAFileRequest) {
  // The hot-update folder has no archive here, so the load goes on to the packaged one.
  WriteFile(PackagedArchive(), MakeZip({{"Luas/main.lua", "packaged"}}, kPassword));
  auto* manager = LuaFileManager::GetInstance();
  EXPECT_TRUE(manager->LoadLuaScriptZip());
  EXPECT_EQ(manager->GetFileDataFromZip("main.lua"), "packaged");
}

TEST_F(LuaFileManagerTest, MissingArchiveLoadsOnceAndEveryLookupMisses) {
  engine::LogCapture log;
  auto* manager = LuaFileManager::GetInstance();
  EXPECT_FALSE(manager->LoadLuaScriptZip());
  // One failed load writes two lines in this order, first for the loading and then for the absent
  // data.
  EXPECT_EQ(log.Messages(LogType::Error),
            (std::vector<std::string>{"**************load scriptZip fail", "***********scriptZip == null"}));

  // The archive arriving later changes nothing for this process.
  WriteFile(PackagedArchive(), MakeZip({{"Luas/main.lua", "late"}}, kPassword));
  log.Clear();
  // A repeated call returns true without trying again, so only the first result tells whether
  // scripts were loaded.
  EXPECT_TRUE(manager->LoadLuaScriptZip());
  EXPECT_TRUE(log.entries().empty());
  EXPECT_FALSE(manager->GetFileDataFromZip("main.lua").has_value());
  EXPECT_FALSE(manager->HasLuaFile("main.lua"));
}

TEST_F(LuaFileManagerTest, UnreadableArchivesFailWithTheUnpackLine) {
  const std::vector<std::uint8_t> good = MakeZip({{"Luas/main.lua", "print(1)"}}, kPassword);
  struct Case {
    const char* label;
    std::vector<std::uint8_t> bytes;
  };
  // The truncated case keeps the first half of a good archive, which cuts off the directory that a
  // zip stores at its end.
  const std::vector<Case> cases = {
      {"wrong password", MakeZip({{"Luas/main.lua", "print(1)"}}, "another-password")},
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"not a zip", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'z', 'i', 'p'}},
      {"empty file", {}},
  };
  for (const Case& c : cases) {
    // Without a fresh instance every row after the first would only get the true of a repeated
    // call.
    LuaFileManager::ResetForTests();
    WriteFile(HotfixArchive(), c.bytes);
    engine::LogCapture log;
    auto* manager = LuaFileManager::GetInstance();
    EXPECT_FALSE(manager->LoadLuaScriptZip()) << c.label;
    EXPECT_TRUE(log.Has(LogType::Error, "*************LoadLuaScriptZip: UnzipLuaFiles error")) << c.label;
    EXPECT_FALSE(manager->HasLuaFile("main.lua")) << c.label;
    // The failed attempt counts as the one load, so this call does not read the file again.
    EXPECT_TRUE(manager->LoadLuaScriptZip()) << c.label;
  }
}

TEST_F(LuaFileManagerTest, PrintAllDumpsPathsThenTexts) {
  auto* manager = LuaFileManager::GetInstance();
  ASSERT_TRUE(manager->UnzipLuaFiles(MakeZip({{"Luas/a.lua", "A"}}, kPassword), kPassword));
  // Starts after the unpacking, so only the lines of PrintAll are compared.
  engine::LogCapture log;
  manager->PrintAll();
  EXPECT_EQ(log.Messages(LogType::Log),
            (std::vector<std::string>{"=================PrintAll", "------------print luaFilePathSet", "path=Luas/a.lua",
                                      "------------print luaFileDataDict", "path=Luas/a.lua, data=A"}));
}

}  // namespace

TEST_F(LuaFileManagerTest, AScriptExpandingPastTheEntryLimitFailsTheUnpackWithItsLine) {
  // A small archive whose entry inflates far past the limit (a zip bomb of zeros).
  engine::Settings::Override("GAME_ZIP_ENTRY_LIMIT", "65536");
  // The second script is 1048576 zero bytes, 16 times the limit of 65536. It comes after a small
  // script so that the test can see what is kept.
  std::vector<std::uint8_t> bytes =
      MakeZip({{"Luas/a.lua", "return 'a'"}, {"Luas/zeros.lua", std::string(1 << 20, '\0')}}, kPassword, 9);
  // The archive itself is far below the limit, so what fails is the expanded size and not the size
  // of the input.
  EXPECT_LT(bytes.size(), 16384u);
  engine::LogCapture log;
  auto* manager = LuaFileManager::GetInstance();
  EXPECT_FALSE(manager->UnzipLuaFiles(bytes, kPassword));
  // The fixture does not clear this setting. The check above is an EXPECT, so a failure there
  // still reaches this line and later tests get the normal limit.
  engine::Settings::ClearOverride("GAME_ZIP_ENTRY_LIMIT");
  EXPECT_TRUE(log.Has(LogType::Error,
                      "entry \"Luas/zeros.lua\": expands to more than 65536 bytes in memory (GAME_ZIP_ENTRY_LIMIT)"));
  EXPECT_EQ(manager->luaFilePathSet, (std::set<std::string>{"Luas/a.lua"}));
}
