/*
 * Checks the config reader against an archive that holds one inner archive per zone. Helpers build
 * the nested archives in memory, and a test normally hands the bytes to ConfigZip before its first
 * request, because a request without an archive fails. A request maps its path to a zone, marks
 * the zone in loadedDict, and loads its tables into filesPathDataDict and its groups into
 * configListDict; later requests are answered from there. The singletons carry state from test to
 * test and are therefore reset. A second fixture covers how StartLoadConfigZip picks the archive
 * file, and further tests reach the same data through GameLoader and Lua.
 */
#include "host/ConfigManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/settings.h"
#include "engine/zip/zip_writer.h"
#include "engine/lua/lua_function.h"
#include "engine/lua/lua_state.h"
#include "host/PathHelper.h"
#include "host/lua_ConfigManager.h"
#include "host_folders.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogType;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

namespace {

// Used both to lock the outer archive and as the setting the reader takes its password from; the
// two have to agree for a zone to open.
constexpr const char* kPassword = "test-cfg-pw";

// One archive member. A name ending in "/" becomes a folder entry and its data is not used.
struct Entry {
  std::string name;
  std::string data;
};

// Writes the entries in the order given, which matters because groups are formed by archive order.
// A name must not be empty, since its last character decides between folder and file.
Bytes Zip(const std::vector<Entry>& entries, const std::string& password = {}) {
  auto writer = engine::zip::ZipWriter::ToMemory(password);
  for (const Entry& e : entries) {
    if (e.name.back() == '/') {
      writer.AddDirectory(e.name);
    } else {
      // The view carries the string's length, so an inner archive with zero bytes in it is written
      // whole.
      writer.AddFile(e.name, std::string_view(e.data));
    }
  }
  return writer.Finish();
}

// Copies byte for byte, zeros included, so a finished archive can serve as the data of an Entry in
// another one.
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The zone /Config/Hero/ as the packer lays it out, plus the odd cases the reader must handle.
Bytes HeroZone() {
  return Zip({{"Hero/", ""},
              {"Hero/base.json", "{\"base\":1}"},
              {"Hero/Skill/", ""},
              {"Hero/Skill/fire.json", "\xEF\xBB\xBF{\"fire\":1}"},
              {"Hero/Skill/ice.json", "{\"ice\":1}"},
              {"Hero/Items/", ""},
              {"Hero/Items/a.json", "{\"a\":1}"},
              {"Hero/notes.json.meta", "meta"},
              {"Hero/strings.locate", "hello=hi"},
              {"Hero/readme.txt", "ignored"}});
}

// The zone /Config/Hero/ is the entry Config/Hero.zip. The password locks the outer archive alone;
// the inner ones are built without passing one. Broken.zip is found by name but cannot be opened,
// which differs from a zone that has no entry.
Bytes Outer(const std::string& password = kPassword) {
  return Zip({{"Config/Plain.zip", AsText(Zip({{"Plain/", ""}, {"Plain/p.json", "{\"p\":1}"}}))},
              {"Config/Hero.zip", AsText(HeroZone())},
              {"Config/Broken.zip", "this is no zip"},
              {"readme.txt", "not a zone"}},
             password);
}

class ConfigManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::Settings::Override("GAME_CFG_ZIP_PASSWORD", kPassword);
    ConfigManager::ResetForTests();
    GameLoader::ResetForTests();
    // Fetched after the reset; tests that reset again in a loop fetch it again too.
    cm = ConfigManager::GetInstance();
  }
  void TearDown() override {
    ConfigManager::ResetForTests();
    GameLoader::ResetForTests();
    // Overrides outlive the test object, so this one is dropped here to keep it from reaching
    // other tests.
    engine::Settings::ClearOverride("GAME_CFG_ZIP_PASSWORD");
  }
  ConfigManager* cm = nullptr;
};

}  // namespace

TEST_F(ConfigManagerTest, FirstRequestLoadsTheWholeZoneOnce) {
  cm->ConfigZip = Outer();
  EXPECT_EQ(cm->GetConfig("/Config/Hero/base.json"), "{\"base\":1}");
  // A second request of the same zone must not touch the archive again.
  cm->ConfigZip = {0x01};
  EXPECT_EQ(cm->GetConfig("/Config/Hero/Skill/fire.json"), "{\"fire\":1}");  // byte-order mark dropped
  EXPECT_EQ(cm->GetConfig("/Config/Hero/strings.locate"), "hello=hi");
  // A name that merely contains ".json" is not taken as a table, and neither is a .txt file. Both
  // answer like none.json, which the archive does not have at all.
  EXPECT_EQ(cm->GetConfig("/Config/Hero/notes.json.meta"), std::nullopt);
  EXPECT_EQ(cm->GetConfig("/Config/Hero/readme.txt"), std::nullopt);
  EXPECT_EQ(cm->GetConfig("/Config/Hero/none.json"), std::nullopt);
}

// A group takes the tables that follow its folder entry up to the next folder entry, whatever
// folder their own path names. In HeroZone, base.json, fire.json and ice.json go to Skill/, while
// a.json and strings.locate go to Items/.
TEST_F(ConfigManagerTest, GroupsListTheirTablesInArchiveOrder) {
  cm->ConfigZip = Outer();
  // base.json comes before the first group folder, so the first group takes it.
  EXPECT_EQ(cm->GetConfigs("/Config/Hero/Skill/"), (Texts{"{\"base\":1}", "{\"fire\":1}", "{\"ice\":1}"}));
  // strings.locate lies directly in Hero/, yet it is listed here because it comes after the Items/
  // entry.
  EXPECT_EQ(cm->GetConfigs("/Config/Hero/Items/"), (Texts{"{\"a\":1}", "hello=hi"}));
  // The group list keeps full table paths, not contents. Find gives null for an unknown key, so
  // the assertion has to come before the dereference.
  const auto* skill = cm->configListDict.Find("/Config/Hero/Skill/");
  ASSERT_NE(skill, nullptr);
  EXPECT_EQ(*skill, (Texts{"/Config/Hero/base.json", "/Config/Hero/Skill/fire.json", "/Config/Hero/Skill/ice.json"}));
  // Group keys end in "/": the same request without it finds the zone but no group.
  EXPECT_EQ(cm->GetConfigs("/Config/Hero/Skill"), std::nullopt);
  // The zone's own folder entry opens no group when the zone is loaded by the rule.
  EXPECT_EQ(cm->GetConfigs("/Config/Hero/"), std::nullopt);
  // A zone without group folders has tables but no group.
  EXPECT_EQ(cm->GetConfig("/Config/Plain/p.json"), "{\"p\":1}");
  EXPECT_EQ(cm->GetConfigs("/Config/Plain/"), std::nullopt);
}

// The rule cuts the file name and then, if the folder lies deeper than /Config/X/, one more level.
// /Config/Hero/Skill/fire.json has the folder /Config/Hero/Skill/ and gives /Config/Hero/;
// /Config/Hero/hero.json is already directly in its zone and loses just the file name.
TEST_F(ConfigManagerTest, ZoneRuleMapsRequestsToZones) {
  struct Case {
    std::string path;  // a table for GetConfig, a group (ending in "/") for GetConfigs
    std::string zone;  // marked as requested; empty: nothing marked
  };
  const std::vector<Case> cases = {
      {"/Config/Hero/hero.json", "/Config/Hero/"},
      {"/Config/Hero/Skill/fire.json", "/Config/Hero/"},
      {"/Config/Hero/Skill/", "/Config/Hero/"},
      {"/Config/A/B/C/x.json", "/Config/A/B/"},  // only one level is dropped
      {"/Other/Hero/x.json", ""},
      {"x.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh manager per case, so loadedDict holds nothing but what this one request marked.
    ConfigManager::ResetForTests();
    cm = ConfigManager::GetInstance();
    cm->ConfigZip = Outer();
    if (c.path.back() == '/') {
      cm->GetConfigs(c.path);
    } else {
      cm->GetConfig(c.path);
    }
    // Marking does not depend on a hit: the archive has no zone /Config/A/B/, yet that case
    // expects one entry. The assertion also guards the Items()[0] access below.
    ASSERT_EQ(cm->loadedDict.size(), c.zone.empty() ? 0u : 1u);
    if (!c.zone.empty()) {
      EXPECT_EQ(cm->loadedDict.Items()[0].first, c.zone);
    }
  }
  EXPECT_FALSE(cm->CheckConfigZone("/Other/Hero/"));
  // Stored keys use slashes and the lookup takes the path unchanged.
  EXPECT_TRUE(cm->CheckConfigZone("\\Config\\Plain\\p.json"));
  EXPECT_EQ(cm->GetConfig("\\Config\\Plain\\p.json"), std::nullopt);
  EXPECT_EQ(cm->GetConfig("/Config/Plain/p.json"), "{\"p\":1}");
}

// A zone stays marked after a failed load, so the failure costs one search and, where it is
// logged, is reported once.
TEST_F(ConfigManagerTest, FailedZonesAnswerNothingAndAreNotSearchedAgain) {
  struct Case {
    const char* what;
    std::string table;
    Bytes zip;
    // Whether the first request writes an error. A zone without an entry is silent; an archive
    // that cannot be read is not.
    bool logged;
  };
  const std::vector<Case> cases = {
      {"missing zone", "/Config/Nope/x.json", Outer(), false},
      {"damaged inner archive", "/Config/Broken/x.json", Outer(), true},
      {"wrong password", "/Config/Hero/base.json", Outer("other-pw"), true},
      // An empty file read as the archive is a damaged archive, not a missing one.
      {"empty archive", "/Config/Hero/base.json", Bytes{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigManager::ResetForTests();
    cm = ConfigManager::GetInstance();
    cm->ConfigZip = c.zip;
    {
      // The inner braces end this capture before the second request, so the later count covers
      // that request alone.
      LogCapture log;
      EXPECT_EQ(cm->GetConfig(c.table), std::nullopt);
      EXPECT_EQ(log.Count(LogType::Error) > 0, c.logged);
    }
    LogCapture log;
    EXPECT_EQ(cm->GetConfig(c.table), std::nullopt);
    // True means that the path belongs to a zone, not that the zone could be loaded.
    EXPECT_TRUE(cm->CheckConfigZone(c.table));
    EXPECT_EQ(log.Count(LogType::Error), 0u);  // no second search
  }
}

TEST_F(ConfigManagerTest, GameLoaderReloadsZonesDirectly) {
  cm->ConfigZip = Outer();
  GameLoader* loader = GameLoader::GetInstance();
  EXPECT_EQ(loader->LoadFileString("/Config/Hero/base.json"), "{\"base\":1}");
  // A value the archive does not contain, so the read below can tell a reload from the stored
  // answer.
  cm->filesPathDataDict.Set("/Config/Hero/base.json", "changed");
  // The zone rule would not load it again; the direct load does and overwrites.
  EXPECT_TRUE(loader->InitConfigZone("/Config/Hero/"));
  EXPECT_EQ(loader->LoadFileString("/Config/Hero/base.json"), "{\"base\":1}");
  // Three and not six after two loads: loading again replaces the group's list instead of
  // appending to it.
  EXPECT_EQ(loader->LoadFilesString("/Config/Hero/Skill/")->size(), 3u);
}

TEST_F(ConfigManagerTest, ZonePathWithoutSlashMakesTheTopTablesAGroup) {
  cm->ConfigZip = Outer();
  GameLoader* loader = GameLoader::GetInstance();
  // Without the final slash the zone's own folder entry counts as a group. It takes base.json,
  // which leaves Skill/ with two tables instead of three.
  EXPECT_TRUE(loader->InitConfigZone("/Config/Hero"));
  EXPECT_EQ(*cm->configListDict.Find("/Config/Hero/"), Texts{"/Config/Hero/base.json"});
  EXPECT_EQ(*cm->configListDict.Find("/Config/Hero/Skill/"),
            (Texts{"/Config/Hero/Skill/fire.json", "/Config/Hero/Skill/ice.json"}));
  // The zone rule's own load later merges over it and keeps the extra group.
  EXPECT_EQ(loader->LoadFilesString("/Config/Hero/"), (Texts{"{\"base\":1}"}));
  // The direct load did not mark the zone, so the request above loaded it once more by the rule.
  // That load gave Skill/ base.json again, taking it from two tables to three.
  EXPECT_EQ(loader->LoadFilesString("/Config/Hero/Skill/")->size(), 3u);
}

TEST_F(ConfigManagerTest, NoArchiveFailsTheCall) {
  // An archive that was never set is an exception, while an empty one is an error line and no
  // answer.
  EXPECT_THROW(cm->GetConfig("/Config/Hero/base.json"), engine::ScriptError);
  // The loader's link is cut on the singleton itself; TearDown's reset undoes it.
  GameLoader::GetInstance()->configManager = nullptr;
  EXPECT_THROW(GameLoader::GetInstance()->LoadFileString("/Config/Hero/base.json"), engine::ScriptError);
}

TEST_F(ConfigManagerTest, PrintConfigDumpsGroupsThenTables) {
  cm->ConfigZip = Outer();
  cm->GetConfig("/Config/Plain/p.json");
  // Plain has one table and no group, so a group is planted by hand. With one entry in each
  // dictionary the dump has a single possible order.
  cm->configListDict.Set("/Config/Plain/G/", {"/Config/Plain/p.json"});
  LogCapture log;
  cm->PrintConfig();
  EXPECT_EQ(log.Messages(LogType::Log),
            (Texts{"--------------------print configListDict", "key=/Config/Plain/G/", "--------------values",
                   "/Config/Plain/p.json", "--------------------print filesPathDataDict",
                   "key=/Config/Plain/p.json, value={\"p\":1}"}));
}

using ConfigManagerStart = hosttest::HostFoldersTest;

TEST_F(ConfigManagerStart, ReadsHotUpdateCopyFirstThenThePackagedOne) {
  struct Case {
    const char* what;
    const char* hot;       // content of the hot-update copy, or null
    const char* packaged;  // content of the packaged copy, or null
    bool done;
    std::string bytes;
    const char* line;  // expected log line, or null for none
  };
  const std::vector<Case> cases = {
      {"hot-update copy wins", "HOT", "PACKED", true, "HOT", nullptr},
      {"packaged copy", nullptr, "PACKED", true, "PACKED", "---------------ConfigZip loaded"},
      {"neither", nullptr, nullptr, false, "", "***************ConfigZip null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left behind; fs::remove just returns false when there is no
    // such file.
    fs::remove(fs::path(PathHelper::AppHotfixResPath()) / "cfg.zip");
    fs::remove(root_ / "packaged" / "cfg.zip");
    if (c.hot) hosttest::WriteFile(fs::path(PathHelper::AppHotfixResPath()) / "cfg.zip", c.hot);
    if (c.packaged) hosttest::WriteFile(root_ / "packaged" / "cfg.zip", c.packaged);
    ConfigManager::ResetForTests();
    ConfigManager* cm = ConfigManager::GetInstance();
    // Starts as true, so the case with neither copy proves that the call itself sets it to false.
    cm->isDone = true;
    LogCapture log;
    cm->StartLoadConfigZip();
    EXPECT_EQ(cm->isDone, c.done);
    // The sample texts are no archives: the start stores the bytes as they are. An unset archive
    // is compared as empty text.
    EXPECT_EQ(AsText(cm->ConfigZip.value_or(Bytes{})), c.bytes);
    if (c.line) {
      EXPECT_EQ(log.Messages(LogType::Log), Texts{c.line});
    } else {
      EXPECT_TRUE(log.entries().empty());
    }
  }
  // This fixture does not reset the manager by itself, so the last case's archive is dropped here.
  ConfigManager::ResetForTests();
}

TEST_F(ConfigManagerTest, ScriptsReadTablesThroughGameLoader) {
  cm->ConfigZip = Outer();
  engine::lua::LuaState state;
  state.OpenLibs();
  BindConfigClasses(state);
  EXPECT_EQ(state.DoString<std::string>("return GameLoader.GetInstance():LoadFileString('/Config/Plain/p.json')"),
            "{\"p\":1}");
  // Joins the list length and its second element. Lua counts from 1, so t[2] is fire.json, behind
  // base.json.
  EXPECT_EQ(state.DoString<std::string>(
                "local t = GameLoader.GetInstance():LoadFilesString('/Config/Hero/Skill/') return #t .. t[2]"),
            "3{\"fire\":1}");
  // An absent table and an absent group both arrive in Lua as nil.
  EXPECT_TRUE(state.DoString<bool>("return GameLoader.GetInstance():LoadFileString('/Config/Hero/none.json') == nil "
                                   "and GameLoader.GetInstance():LoadFilesString('/Config/Hero/') == nil"));
  EXPECT_TRUE(state.DoString<bool>("return GameLoader.GetInstance():InitConfigZone('/Config/Hero/')"));
  // The field round-trips; cleared, the calls fail as script errors instead of crashing.
  state.DoString("local l = GameLoader.GetInstance() local m = l.ConfigManager l.ConfigManager = nil "
                 "saved = m");
  EXPECT_THROW(state.DoString("GameLoader.GetInstance():LoadFileString('/Config/Plain/p.json')"),
               engine::lua::LuaException);
  // saved is a global because each DoString is a chunk of its own, where the earlier local m is
  // out of reach.
  state.DoString("GameLoader.GetInstance().ConfigManager = saved");
  EXPECT_EQ(GameLoader::GetInstance()->configManager, cm);
}

TEST_F(ConfigManagerTest, AZoneExpandingPastTheArchiveLimitAnswersNothingWithItsLine) {
  // Each table fits the entry limit; together they pass what one archive may expand to.
  engine::Settings::Override("GAME_ZIP_ARCHIVE_LIMIT", "300000");
  // 6 + 200000 + 2 = 200008 bytes. One table stays below the limit of 300000, two make 400016 and
  // pass it.
  const std::string table = "{\"t\":\"" + std::string(200000, 'a') + "\"}";
  cm->ConfigZip = Zip({{"Config/Big.zip", AsText(Zip({{"Big/", ""}, {"Big/a.json", table}, {"Big/b.json", table}}))}},
                      kPassword);
  LogCapture log;
  // a.json would fit alone, but the failure at b.json discards the whole zone, so a.json is not
  // answered either.
  EXPECT_EQ(cm->GetConfig("/Config/Big/a.json"), std::nullopt);
  engine::Settings::ClearOverride("GAME_ZIP_ARCHIVE_LIMIT");
  EXPECT_TRUE(log.HasContaining(LogType::Error, "[ZipUtility.UnzipConfigZoneFromZip]: entry \"Big/b.json\": the archive's "
                                                "entries expand to more than 300000 bytes in memory (GAME_ZIP_ARCHIVE_LIMIT)"));
}
