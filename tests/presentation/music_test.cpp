// Battle music and pooled sounds: clips from real files in the "music" folders, keys per
// combatant, the pool, stops and the per-frame release.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/audio.h"
#include "engine/audio/audio_request.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/lua/lua_state.h"
#include "host/GameLoop.h"
#include "host/GameRoot.h"
#include "host/PathHelper.h"
#include "presentation/FightMusicManager.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using engine::GameObject;

// The host object "GameLoader", packaged "music" holding hit.wav (0.5 s), bgm.ogg (2 s) and
// boom.mp3 (1 s), and a hot-update folder of its own.
class MusicTest : public testsupport::WorldTest {
protected:
  // GAME_TEST_DATA must name the folder that holds audio/hit.wav and the other clips; without it
  // the test stops here. The folders are set before the manager is fetched, and both packaged
  // paths are the same one. Nothing creates "persistent", so every clip here is found in the
  // packaged copy.
  void SetUp() override {
    WorldTest::SetUp();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr);
    root_ = testsupport::MakeTestFolder("music");
    fs::create_directories(root_ / "packaged" / "music");
    for (const char* f : {"hit.wav", "bgm.ogg", "boom.mp3"})
      fs::copy_file(fs::path(data) / "audio" / f, root_ / "packaged" / "music" / f);
    PathHelper::SetFolders((root_ / "packaged").string(), (root_ / "packaged").string(), (root_ / "persistent").string());
    GameObject::Create("GameLoader");
    mm = FightMusicManager::GetInstance();
    // Takes messages of every log type, so log.back() is the latest line whatever its severity.
    logToken_ = engine::Debug::AddListener(
        [this](const std::string& message, const std::string&, engine::LogType) { log.push_back(message); });
  }
  void TearDown() override {
    // The listener captures this fixture, so it goes before anything it writes to; what the base
    // class logs while tearing down is not recorded.
    engine::Debug::RemoveListener(logToken_);
    WorldTest::TearDown();
    // With an error code remove_all reports a failure instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Frames of 0.1 s: the audio clock, then the host's update hook.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      // The clock moves first, so a clip that ends in this step is already finished when the hook
      // runs and can be released in the same frame.
      engine::FrameDriver::Step(0.1f);
      GameLoop::onUpdate.Fire();
    }
  }
  // Keys come in the map's own order, which the tests expect to be text order: "hit&15&5" stands
  // before "hit&5&2" because '1' sorts before '5'.
  std::vector<std::string> Keys() const {
    std::vector<std::string> k;
    for (const auto& [key, s] : mm->busySources) k.push_back(key);
    return k;
  }
  int Playing(const std::vector<FightMusicManager::Source>& list) const {
    int n = 0;
    // A source whose object is gone counts as not playing; the null test has to come first.
    for (const auto& s : list) n += s.get() != nullptr && s.get()->isPlaying() ? 1 : 0;
    return n;
  }
  fs::path root_;
  FightMusicManager* mm = nullptr;
  std::vector<std::string> log;
  std::uint64_t logToken_ = 0;
};

TEST_F(MusicTest, InitMakesTheSourcesUnderGameLoaderOnce) {
  mm->Init(3);
  GameObject* loader = GameObject::Find("GameLoader");
  ASSERT_NE(loader, nullptr);
  std::vector<std::string> names;
  for (const auto& child : loader->transform()->children()) names.push_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"BgmAudioSource", "AudioSource1", "AudioSource2", "AudioSource3"}));
  EXPECT_EQ(mm->freeSources.size(), 3u);
  // A second Init with a larger count adds nothing: the pool stays at three.
  mm->Init(5);
  EXPECT_EQ(mm->audioSourcesList.size(), 3u);
}

TEST_F(MusicTest, InitWithoutGameLoaderMakesNothingAndSaysSo) {
  GameObject::Find("GameLoader")->set_name("Other");
  mm->Init(2);
  EXPECT_EQ(mm->bgmSource.get(), nullptr);
  EXPECT_TRUE(mm->audioSourcesList.empty());
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("no \"GameLoader\""), std::string::npos);
  // There is no assertion here; the call only has to return with an empty pool.
  mm->Play("hit", false);  // nothing free: dropped
}

TEST_F(MusicTest, ClipsLoadFromEachFormatAndAreCachedMissesIncluded) {
  mm->Init(4);
  struct Case {
    const char* path;
    bool found;
    const char* name;
  };
  // The folder part of a path is dropped: only the file name is looked for in "music".
  const Case cases[] = {{"hit", true, "hit"}, {"sounds/bgm.ogg", true, "bgm"}, {"../../boom", true, "boom"},
                        {"missing", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    mm->Play(c.path, false);
    // The key is the path as passed, so "sounds/bgm.ogg" is filed whole although its clip is named
    // "bgm". The count is checked before operator[] below, which would itself insert a null entry
    // and hide a missing one.
    ASSERT_EQ(mm->clipDict.count(c.path), 1u);
    const auto& clip = mm->clipDict[c.path];
    EXPECT_EQ(clip != nullptr, c.found);
    if (clip) {
      EXPECT_EQ(clip->name(), c.name);
    }
  }
  EXPECT_EQ(log.back(), "**********PlayOld bundlePath not found! missing");
  // A cached miss is not looked for again, even once the file exists.
  fs::copy_file(root_ / "packaged" / "music" / "hit.wav", root_ / "packaged" / "music" / "missing.wav");
  // Emptied so that the exact comparison sees one Play only: a cached miss still logs its line
  // each time.
  log.clear();
  mm->Play("missing", false);
  EXPECT_EQ(mm->clipDict["missing"], nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"**********PlayOld bundlePath not found! missing"}));
  EXPECT_NE(mm->LoadClip("missing"), nullptr);  // the uncached look-up finds it
}

TEST_F(MusicTest, TheHotUpdateFolderWinsAndNamesAreEncodedIntoTheAddress) {
  const auto urls = FightMusicManager::ClipAddresses("x/a b#1");
  // "x/" is dropped, the space becomes %20 and # becomes %23. The six addresses start with .mp3,
  // then .wav, and the last is .ogg.
  ASSERT_EQ(urls.size(), 6u);
  EXPECT_NE(urls[0].find("/music/a%20b%231.mp3"), std::string::npos) << urls[0];
  EXPECT_EQ(urls[1].substr(urls[1].size() - 4), ".wav");
  EXPECT_EQ(urls[5].substr(urls[5].size() - 4), ".ogg");
  // A path ending in a slash leaves no file name, so there is nothing to look for.
  EXPECT_TRUE(FightMusicManager::ClipAddresses("dir/").empty());
  EXPECT_EQ(mm->LoadClip("dir/"), nullptr);
}

TEST_F(MusicTest, KeyedSoundsAreFiledPerCombatantAndStopTheOldestOrAll) {
  mm->Init(6);
  // Keys are clip, member and a running number joined by "&". The first number given out is 2, so
  // member 5 gets 2, 3 and 4, member 15 gets 5, and the next is 6.
  mm->PlayExt2("hit", true, 5);
  mm->PlayExt2("hit", true, 5);
  mm->PlayExt2("hit", true, 5);
  mm->PlayExt2("hit", true, 15);  // member 15 is not member 5
  EXPECT_EQ(Keys(), (std::vector<std::string>{"hit&15&5", "hit&5&2", "hit&5&3", "hit&5&4"}));
  EXPECT_EQ(mm->GetNextPlaySeq(), 6);

  // With false only the lowest number of this clip and member stops, here 2.
  mm->StopExt2("hit", 5, false);
  EXPECT_FALSE(mm->busySources["hit&5&2"].get()->isPlaying());
  EXPECT_TRUE(mm->busySources["hit&5&3"].get()->isPlaying());
  // Stopped sources stay filed and counted until the release step.
  EXPECT_EQ(mm->GetIsPlaying("hi"), 4);
  // The release step drops the stopped key and returns its source: six in the pool less three busy
  // leaves three free.
  Frames(1);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"hit&15&5", "hit&5&3", "hit&5&4"}));
  EXPECT_EQ(mm->freeSources.size(), 3u);

  mm->StopExt2("hit", 5, true);
  Frames(1);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"hit&15&5"}));
  EXPECT_EQ(mm->GetIsPlaying("hit"), 1);
  EXPECT_EQ(mm->GetIsPlaying("bgm"), 0);
}

TEST_F(MusicTest, AClipPathHoldingTheSeparatorStillStopsTheOldest) {
  mm->Init(3);
  fs::copy_file(root_ / "packaged" / "music" / "hit.wav", root_ / "packaged" / "music" / "a&b.wav");
  // The key becomes "a&b&1&2". Splitting it from the front would take "b" for the member, so the
  // path's own "&" must not shift the other parts.
  mm->PlayExt2("a&b", true, 1);
  mm->PlayExt2("a&b", true, 1);
  mm->StopExt2("a&b", 1, false);
  EXPECT_FALSE(mm->busySources["a&b&1&2"].get()->isPlaying());
  EXPECT_TRUE(mm->busySources["a&b&1&3"].get()->isPlaying());
}

TEST_F(MusicTest, PoolOfTwoDropsTheThirdAndFinishedOneShotsComeBackTogether) {
  mm->Init(2);
  mm->Play("hit", false);
  mm->Play("hit", false);
  // Both sources are busy, so this sound is lost, not queued for later.
  mm->Play("hit", false);
  EXPECT_EQ(mm->busySourcesOld.size(), 2u);
  EXPECT_TRUE(mm->freeSources.empty());
  Frames(4);  // 0.4 s of a 0.5 s clip
  EXPECT_EQ(Playing(mm->busySourcesOld), 2);
  // The fifth frame reaches 0.5 s, and both sources are released in that same frame with their
  // clips cleared.
  Frames(1);
  EXPECT_TRUE(mm->busySourcesOld.empty());
  EXPECT_EQ(mm->freeSources.size(), 2u);
  for (const auto& s : mm->freeSources) EXPECT_EQ(s.get()->clip(), nullptr);
}

TEST_F(MusicTest, StopByClipAndTheSoundSwitch) {
  mm->Init(3);
  mm->Play("hit", true);
  mm->Play("boom", true);
  mm->Stop("hit");
  // Counts playing sources, not list entries, because no frame has run to release the stopped one.
  EXPECT_EQ(Playing(mm->busySourcesOld), 1);
  mm->Stop("never-played");  // not cached: nothing

  mm->SetSoundSwitch(false);
  for (const auto& s : mm->audioSourcesList) EXPECT_FLOAT_EQ(s.get()->volume(), 0.0f);
  mm->Play("hit", true);
  mm->Stop("boom");
  EXPECT_EQ(Playing(mm->busySourcesOld), 1);  // the looping boom plays on, silent
  mm->SetSoundSwitch(true);
  mm->Stop("boom");
  // Zero also proves that the "hit" requested while the switch was off did not start; as a loop it
  // would still be counted here.
  EXPECT_EQ(Playing(mm->busySourcesOld), 0);
}

TEST_F(MusicTest, MusicStartsLoopsAndStops) {
  EXPECT_FALSE(mm->IsPlayingBgm("null"));
  mm->SetBgmSwitch(false);  // before Init: kept for the music source
  mm->Init(1);
  EXPECT_FLOAT_EQ(mm->bgmSource.get()->volume(), 0.0f);
  mm->SetBgmSwitch(true);
  mm->PlayBgm("music/bgm");
  EXPECT_TRUE(mm->IsPlayingBgm("music/bgm"));
  // The music is matched by the path given to PlayBgm, not by the clip's name.
  EXPECT_FALSE(mm->IsPlayingBgm("bgm"));
  Frames(30);  // past the 2 s clip: it loops
  EXPECT_TRUE(mm->IsPlayingBgm("music/bgm"));
  mm->StopBgm();
  EXPECT_FALSE(mm->IsPlayingBgm("music/bgm"));
  mm->PlayBgm("missing");
  // A failed load leaves the earlier path in place, and StopBgm did not clear it either, so this
  // field alone does not tell whether music is playing.
  EXPECT_EQ(mm->playIngBGMusic, "music/bgm");
}

TEST_F(MusicTest, AStuckFileTimesOutWithAClearErrorAndNoSound) {
  mm->Init(2);
  // The default timeout is static and shared by later requests, so it is raised again right after
  // Play. That is early enough because Play returns only once the load has ended: the cache is
  // checked with no frame in between.
  engine::AudioClipRequest::set_defaultTimeout(0.1);
  // A named pipe with no writer never finishes opening.
  ASSERT_EQ(mkfifo((root_ / "packaged" / "music" / "stuck.mp3").c_str(), 0600), 0);
  mm->Play("stuck", false);
  engine::AudioClipRequest::set_defaultTimeout(5.0);
  EXPECT_EQ(mm->clipDict.count("stuck"), 1u);
  EXPECT_EQ(mm->clipDict["stuck"], nullptr);
  EXPECT_TRUE(mm->busySourcesOld.empty());
  bool timedOut = false;
  for (const auto& line : log) timedOut |= line.find("stuck.mp3: timed out after 0.1 s") != std::string::npos;
  EXPECT_TRUE(timedOut);
  // Opening the write end lets a reader still blocked in its own open go on, and closing it gives
  // that reader end of file. O_NONBLOCK matters: with no reader left, open fails at once instead
  // of hanging the test.
  const int fd = open((root_ / "packaged" / "music" / "stuck.mp3").c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

TEST_F(MusicTest, ScriptsStartAndStopMusicAndSounds) {
  engine::lua::LuaState lua;
  lua.OpenLibs();
  // Must come before the script, which reaches the manager through APP. No frame runs inside the
  // script, so the one-shot "hit" is still filed when it is counted, and a clip that is not found
  // arrives as nil.
  GameRoot::BindScripts(lua);
  lua.DoString<void>(R"(
    local mm = APP.FightMusicManager
    mm:Init(2)
    mm:PlayBgm("bgm")
    assert(mm:IsPlayingBgm("bgm"))
    mm:PlayExt2("hit", false, 7)
    assert(mm:GetIsPlaying("hit") == 1)
    assert(mm:LoadClip("boom").length > 0.9)
    assert(mm:LoadClip("nothing") == nil)
    mm:StopBgm()
    assert(not mm:IsPlayingBgm("bgm"))
  )", "music");
}

}  // namespace
