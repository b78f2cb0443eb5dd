/*
 * Checks how the boot records (global settings, version and core script list) are read from the
 * built-in bundle, which failures are kept or retried, and how the server override and a local
 * file change the result. Each test builds bundle source with KvBundle, packs it with Ship into a
 * new folder and reads it back through the single GlobalConfigComponent. That instance, the key
 * setting and the folder paths are process-wide: the fixture resets the first two around each
 * test, and Ship sets the folders, so it has to run before the first Instance call.
 */
#include "host/GlobalConfigComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/settings.h"
#include "host/Define.h"
#include "host/PathHelper.h"
#include "tests/support/engine_world.h"
#include "tests/support/temp_folder.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "0123456789abcdef";
// The backslashes are really in this raw string. KvBundle pastes the text inside a JSON string, so
// its quotes must arrive already escaped; parsing the bundle source turns them into plain quotes.
constexpr const char* kGlobal = R"({\"ConfigKey\":\"k1\",\"Address\":\"127.0.0.1:9\",\"ConfigData\":[{\"tier\":1}]})";
constexpr const char* kVersion = R"({\"resVer\":{\"name\":\"2.0\",\"code\":200,\"channelId\":7}})";
constexpr const char* kCore = R"({\"CorePaths\":[\"a.lua\",\"b.lua\",\"a.lua\"]})";

// The boot configuration object with the given text assets (null: the asset is left out).
std::string KvBundle(const char* global, const char* version, const char* core) {
  std::string assets;
  std::string entries;
  auto add = [&](const char* key, const char* text) {
    // A null text skips both lists, so the table never gets an entry for an asset that is not
    // there.
    if (text == nullptr) return;
    if (!assets.empty()) assets += ",";
    if (!entries.empty()) entries += ",";
    assets += std::string(R"({"name":")") + key + R"(","type":"TextAsset","text":")" + text + "\"}";
    entries += std::string(R"({"key":")") + key + R"(","value":{"asset":")" + key + "\"}}";
  };
  add("GlobalProto", global);
  add("Version", version);
  add("CoreScripts", core);
  // The KV object always follows, so the comma is needed only when at least one text asset was
  // written. With three null texts the list starts directly with KV.
  return R"({"assets":[)" + assets + (assets.empty() ? "" : ",") +
         R"({"name":"KV","type":"GameObject","node":{"name":"KV","components":[{"type":"NamedNodeTable","fields":{"entries":[)" +
         entries + "]}}]}}]}";
}

class GlobalConfigTest : public ::testing::Test {
protected:
  void SetUp() override {
    testsupport::ResetEngine();
    root_ = testsupport::MakeTestFolder("bootcfg");
    engine::Settings::Override("GAME_BUNDLE_KEY", kKey);
    GlobalConfigComponent::ResetForTests();
  }
  void TearDown() override {
    GlobalConfigComponent::ResetForTests();
    engine::Settings::ClearOverride("GAME_BUNDLE_KEY");
    testsupport::ResetEngine();
    std::error_code ec;
    // The error code overload does not throw, so a folder that cannot be removed does not fail the
    // test.
    fs::remove_all(root_, ec);
  }

  // A packaged folder of its own (a new folder makes the built-in bundle be opened anew).
  void Ship(const std::string& bundleSource) {
    // The source file is overwritten each time, but the output goes to packaged1, then packaged2
    // and so on.
    const fs::path packaged = root_ / ("packaged" + std::to_string(++shipped_));
    testsupport::WriteFile(root_ / "src" / "builtin_resources.bundle.json", bundleSource);
    packer::PackResult r = packer::PackBundles((root_ / "src").string(), packaged.string(), kKey);
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
    PathHelper::SetFolders((root_ / "data").string(), packaged.string(), (root_ / "persist").string());
  }

  // Gives the exception's message, or a fixed marker when nothing was thrown, so a missing failure
  // shows up as a wrong text in the comparison.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "<no error>";
  }

  fs::path root_;
  int shipped_ = 0;
};

TEST_F(GlobalConfigTest, TheBootRecordsComeFromTheBuiltInObject) {
  Ship(KvBundle(kGlobal, kVersion, kCore));
  std::vector<int> channelIds;
  // Set before the version record is first read. The two reads below report the channel id 7 only
  // once.
  GlobalConfigComponent::ChannelIdSink() = [&](int id) { channelIds.push_back(id); };
  GlobalConfigComponent* cfg = GlobalConfigComponent::Instance();
  EXPECT_EQ(cfg, GlobalConfigComponent::Instance());

  // "a.lua" is listed twice and still maps to 1: the value is not a count of occurrences.
  EXPECT_EQ(cfg->CoreScriptFiles, (std::map<std::string, int>{{"a.lua", 1}, {"b.lua", 1}}));

  GlobalProto first = cfg->GlobalProto();
  first.Address = "changed";
  // Setting a changed record does not alter later reads; the next one gives the stored address
  // again.
  cfg->SetGlobalProto(first);
  const GlobalProto second = cfg->GlobalProto();
  EXPECT_EQ(second.ConfigKey, "k1");
  EXPECT_EQ(second.Address, "127.0.0.1:9");
  EXPECT_EQ(second.UpdateConfigAddress, "");
  EXPECT_NE(GlobalConfigComponent::GetGlobal().find("ConfigData"), std::string::npos);

  EXPECT_EQ(cfg->LocalVerInfo().resVer.name, "2.0");
  EXPECT_EQ(cfg->LocalVerInfo().resVer.code, 200);
  EXPECT_EQ(channelIds, std::vector<int>{7});

  EXPECT_FALSE(cfg->GetServerInfo().has_value());
  cfg->SetServerInfo(ServerDataDict{});
  cfg->SetServerInfoStr("{}");
  EXPECT_TRUE(cfg->GetServerInfo().has_value());
  EXPECT_EQ(cfg->ServerInfoStr, "{}");
}

TEST_F(GlobalConfigTest, AFailedMakingFailsTheSameWayOnEveryUse) {
  Ship(KvBundle(kGlobal, kVersion, nullptr));
  const std::string first = ErrorOf([] { GlobalConfigComponent::Instance(); });
  // Searching backwards from position 0 can only match at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(first.rfind("load devinfo config file fail", 0), 0u) << first;
  // Shipping the list now changes nothing: the failure is kept, not retried.
  Ship(KvBundle(kGlobal, kVersion, kCore));
  EXPECT_EQ(ErrorOf([] { GlobalConfigComponent::Instance(); }), first);
  EXPECT_EQ(ErrorOf([] { GlobalConfigComponent::Instance(); }), first);
  // Only this clears the kept failure; the next use then makes the component from the complete
  // bundle.
  GlobalConfigComponent::ResetForTests();
  EXPECT_NO_THROW(GlobalConfigComponent::Instance());
}

TEST_F(GlobalConfigTest, AMissingVersionIsRetriedAndAMissingBootRecordFailsEachTime) {
  // The core list is enough for the instance to be made. The two absent records fail only when
  // they are asked for.
  Ship(KvBundle(nullptr, nullptr, kCore));
  GlobalConfigComponent* cfg = GlobalConfigComponent::Instance();
  std::string version = ErrorOf([&] { cfg->LocalVerInfo(); });
  EXPECT_EQ(version.rfind("load devinfo config file fail", 0), 0u) << version;
  for (int i = 0; i < 2; ++i) {
    std::string global = ErrorOf([&] { cfg->GlobalProto(); });
    EXPECT_EQ(global.rfind("load global config file fail", 0), 0u) << global;
  }
  // The boot record is now present, but its address is a number where a text is expected, so it
  // fails with the same prefix as an absent one.
  Ship(KvBundle(R"({\"Address\":7})", kVersion, kCore));
  EXPECT_EQ(cfg->LocalVerInfo().resVer.code, 200);  // nothing was cached by the failure
  EXPECT_EQ(ErrorOf([&] { cfg->GlobalProto(); }).rfind("load global config file fail", 0), 0u);
}

// The player's named update server replaces both addresses and keeps the rest of the record; a
// record that is no object still fails as before; clearing it gives the stored record back.
TEST_F(GlobalConfigTest, TheServerOverrideNamesBothAddressesAndKeepsTheRest) {
  Ship(KvBundle(kGlobal, kVersion, kCore));
  GlobalConfigComponent* cfg = GlobalConfigComponent::Instance();
  GlobalConfigComponent::SetServerOverride("127.0.0.1:4242");
  const GlobalProto named = cfg->GlobalProto();
  EXPECT_EQ(named.ConfigKey, "k1");
  EXPECT_EQ(named.Address, "127.0.0.1:4242");
  EXPECT_EQ(named.UpdateConfigAddress, "127.0.0.1:4242");
  EXPECT_NE(GlobalConfigComponent::GetGlobal().find(R"("ConfigData":[{"tier":1}])"), std::string::npos);

  // An array has no members to replace, so the override that is still set cannot turn it into a
  // valid record.
  Ship(KvBundle(R"([1, 2])", kVersion, kCore));
  const std::string error = ErrorOf([&] { cfg->GlobalProto(); });
  EXPECT_EQ(error.rfind("load global config file fail: ", 0), 0u) << error;
  // Starting at 1 skips the prefix at 0; another hit would mean that the message was wrapped
  // twice.
  EXPECT_EQ(error.find("load global config file fail", 1), std::string::npos) << "said once: " << error;

  Ship(KvBundle(kGlobal, kVersion, kCore));
  GlobalConfigComponent::SetServerOverride("");
  EXPECT_EQ(cfg->GlobalProto().Address, "127.0.0.1:9");
  EXPECT_EQ(cfg->GlobalProto().UpdateConfigAddress, "");
}

TEST_F(GlobalConfigTest, ADesktopBuildPrefersTheLocalBootFile) {
  Ship(KvBundle(kGlobal, kVersion, kCore));
  // Ship has set the folders by now, so the path belongs to this test. The quotes are not escaped
  // here because the file holds the JSON itself, not a text inside a bundle.
  testsupport::WriteFile(fs::path(PathHelper::AppHotfixResPath()) / "GlobalProto.txt", std::string_view(R"({"ConfigKey":"local"})"));
  EXPECT_EQ(GlobalConfigComponent::Instance()->GlobalProto().ConfigKey, Define::IsWinPc ? "local" : "k1");
}

}  // namespace
