// The start-up update against a real update server (nginx): the player's first scene is the
// update screen, which asks the servers of the boot record, downloads the packages newer than
// the packaged code, and enters "Init" running the downloaded scripts. Also the player killed
// in the middle of an update, and the run after it.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/android/java_host.h"
#include "engine/core/settings.h"
#include "engine/io/file.h"
#include "engine/net/http.h"
#include "engine/ui/toolkit.h"
#include "host/APP.h"
#include "host/GameInit.h"
#include "host/JsonHelper.h"
#include "host/PathHelper.h"
#include "host/VersionRecords.h"
#include "hotupdate/Downloader.h"
#include "resources/ZipUtility.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/nginx_server.h"
#include "tools/bundle_packer/packer.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be read gives "<missing>", so the tests can compare a file's absence like any
// other content.
std::string Read(const fs::path& p) { return engine::File::ReadAllText(p.string()).value_or("<missing>"); }

// Runs the update against an nginx that serves root_/served. The packaged code is version 10; each
// test writes packages and the two replies into the served folder and then loads the "Update"
// scene or starts the player as a process. Tests wait with a deadline because real network traffic
// does not finish in a fixed number of frames.
class UpdateScenario : public scenario::HostScenarioTest {
protected:
  void SetUp() override {
    HostScenarioTest::SetUp();
    // The skip returns from this function, so server_ stays null and nothing below it runs.
    if (!testsupport::NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    served_ = root_ / "served";
    fs::create_directories(served_);
    testsupport::NginxServer::Options options;
    options.slowBytesPerSecond = 96 * 1024;
    // Has to exist before PackBootRecord, which writes the server's port into the record.
    server_ = std::make_unique<testsupport::NginxServer>(served_, options);
    AddPackaged(scenario::FixtureData() / "UI", "UI");
    UseConfig();
    // The script archive and the boot record must name the same version; the update compares
    // package codes with this 10.
    testsupport::WriteFile(packaged_ / "Luas.zip", Scripts(10));
    PackBootRecord(packaged_, 10);
    hot_ = PathHelper::AppHotfixResPath();
  }
  void TearDown() override {
    // The server stops before the base class tears down. After a skipped set-up the pointer is
    // null and the reset does nothing.
    server_.reset();
    HostScenarioTest::TearDown();
  }

  // The built-in bundle with a boot record naming the test's server, and the packaged code.
  void PackBootRecord(const fs::path& into, int code) {
    const fs::path src = root_ / "boot_src";
    const fs::path out = root_ / "boot_out";
    const std::string address = "127.0.0.1:" + std::to_string(server_->port());
    // Escapes JSON so it can sit inside another JSON string: {"a":1} becomes {\"a\":1}. Only
    // quotes and backslashes are handled, which is enough for the texts built here.
    auto esc = [](std::string s) {
      std::string o;
      for (char c : s) {
        if (c == '"' || c == '\\') o += '\\';
        o += c;
      }
      return o;
    };
    const std::string proto = "{\"ConfigKey\":\"demo\",\"Address\":\"" + address + "\",\"UpdateConfigAddress\":\"" +
                              address + "\",\"ConfigData\":[]}";
    const std::string version = "{\"resVer\":{\"name\":\"1." + std::to_string(code) + "\",\"code\":" +
                                std::to_string(code) + ",\"channelId\":1}}";
    // The raw string is interrupted twice to insert the escaped records. The KV object at the end
    // maps each key to one of the three text assets, so a name used there must match an asset's
    // name above.
    testsupport::WriteFile(src / "builtin_resources.bundle.json",
                           R"({"assets": [
    {"name": "GlobalProto", "type": "TextAsset", "text": ")" + esc(proto) + R"("},
    {"name": "Version", "type": "TextAsset", "text": ")" + esc(version) + R"("},
    {"name": "CoreScripts", "type": "TextAsset", "text": "{\"CorePaths\":[\"scriptcore.lua\",\"event\",\"routine\"]}"},
    {"name": "KV", "type": "GameObject", "node": {"name": "KV", "components": [
      {"type": "NamedNodeTable", "fields": {"entries": [
        {"key": "GlobalProto", "value": {"asset": "GlobalProto"}},
        {"key": "Version", "value": {"asset": "Version"}},
        {"key": "CoreScripts", "value": {"asset": "CoreScripts"}}]}}]}}]})");
    packer::PackResult r = packer::PackBundles(src.string(), out.string(), engine::Settings::BundleKey());
    // A failed ASSERT only returns from this helper, which is why it returns void; during SetUp,
    // GoogleTest then skips the test body.
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
    // Replaces a bundle of the same name if the folder already has one.
    fs::copy_file(out / "builtin_resources.ab", into / "builtin_resources.ab", fs::copy_options::overwrite_existing);
  }

  // A zip of files (name -> content) made by the project's own packer.
  std::string Zip(const std::map<std::string, std::string>& files, const std::string& password) {
    // The counter moves twice in each call, once for the source folder and once for the archive,
    // so the first call uses zip0 and zip1.zip and no two calls share a path.
    const fs::path dir = root_ / ("zip" + std::to_string(zips_++));
    std::vector<std::string> tops;
    for (const auto& [name, content] : files) {
      testsupport::WriteFile(dir / name, content);
      // Only the first path component is handed to the packer: "Luas/main.lua" and
      // "Luas/myrequire.lua" both give "Luas", which must be listed once or the folder would be
      // passed twice.
      const std::string top = (dir / fs::path(name).begin()->string()).string();
      if (std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }
    const fs::path out = root_ / ("zip" + std::to_string(zips_++) + ".zip");
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(ZipUtility::Zip(tops, out.string(), password));
    return Read(out);
  }

  // The script archive of a version: init_game records and prints the version; `padding`
  // incompressible bytes make it larger.
  std::string Scripts(int version, std::size_t padding = 0) {
    std::string pad;
    // Seeding with the version makes the padding the same on each call for that version.
    std::mt19937 rng(static_cast<unsigned>(version));
    for (std::size_t i = 0; i < padding; ++i) pad += static_cast<char>('a' + rng() % 26);
    const std::string v = std::to_string(version);
    // The version is kept twice: as a global that tests in this process probe, and as a printed
    // line that the kill test searches for in the player's log.
    return Zip({{"Luas/main.lua", "function init_game() script_version = " + v + " print('scripts of version " + v +
                                      "') end\nfunction update_game() end\npadding = '" + pad + "'\n"},
                {"Luas/myrequire.lua", "-- version " + v + "\n"}},
               engine::Settings::LuasZipPassword());
  }

  // A package of a version: its script archive, packed with the download password.
  HostInfoNew Package(int version, std::size_t padding = 0) {
    const std::string name = "p" + std::to_string(version) + ".zip";
    // Two archives, one inside the other: Luas.zip with the script password, wrapped in
    // p<version>.zip with the download password.
    const std::string bytes = Zip({{"Luas.zip", Scripts(version, padding)}}, engine::Settings::CfgZipPassword());
    testsupport::WriteFile(served_ / name, bytes);
    // For version 11 this is "1.11", 11, "p11.zip" and the archive's size in bytes. The file name
    // is relative; the base address comes from ServeUpdateInfo.
    return HostInfoNew{"1." + std::to_string(version), version, name, static_cast<int>(bytes.size())};
  }

  // The two server replies: the server dictionary and the update information.
  void ServeUpdateInfo(std::vector<HostInfoNew> packages, const std::string& base) {
    const std::string logAddress = "127.0.0.1:" + std::to_string(server_->port());
    testsupport::WriteFile(served_ / "query_login_server",
                           "{\"data_dict\":\"{\\\"log_ip\\\":\\\"" + logAddress + "\\\"}\"}");
    HostUpdateDict info;
    info.new_app_version = "1.0";
    // Below the local code 10, so the application itself counts as new enough and the update goes
    // on to the packages.
    info.new_app_version_code = 1;
    info.lastest_version = "1.12";
    // Fixed at 12 even when a test serves packages only up to 11.
    info.lastest_version_code = 12;
    // The prefix for the package names: the plain address for full speed, or the one under /slow
    // for throttled downloads.
    info.update_client_res_url = base;
    info.res_info = std::move(packages);
    testsupport::WriteFile(served_ / "get_app_update_config", JsonHelper::ToJson(info));
  }

  // Loads the update scene and runs frames until the game started in "Init" (at most 30 s).
  GameInit* RunToGame() {
    EXPECT_NE(engine::SceneManager::LoadScene("Update"), nullptr);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!APP::GameInit && std::chrono::steady_clock::now() < end) {
      testsupport::Frames(1);
      engine::net::Http::Wait(2);
    }
    engine::GameObject* loader = engine::GameObject::Find("GameLoader");
    // Null both when the loader is missing and when the time ran out, so callers must check the
    // result before using it.
    return loader != nullptr && APP::GameInit ? loader->GetComponent<GameInit>() : nullptr;
  }

  fs::path served_;
  std::string hot_;
  std::unique_ptr<testsupport::NginxServer> server_;
  // Shared by all archives of one test to keep their paths apart.
  int zips_ = 0;
};

TEST_F(UpdateScenario, DownloadsNewerPackagesEntersInitWithTheirScriptsAndDownloadsNothingNextRun) {
  // Version 10 is offered as well, to show that a package no newer than the packaged code is not
  // requested.
  ServeUpdateInfo({Package(10), Package(11), Package(12)}, server_->Url(""));

  GameInit* host = RunToGame();
  ASSERT_NE(host, nullptr) << "the update screen did not reach the game";
  EXPECT_EQ(Global<int>(host, "script_version"), 12);
  EXPECT_EQ(Read(fs::path(hot_) / "HotVersion.json"), R"({"name":"1.12","code":12})");
  EXPECT_EQ(server_->RequestCountReaching("/p11.zip", 1), 1);
  EXPECT_EQ(server_->RequestCountReaching("/p12.zip", 1), 1);
  EXPECT_EQ(server_->RequestCount("/p10.zip"), 0);
  EXPECT_FALSE(fs::exists(fs::path(hot_) / "p12.zip")) << "an unpacked package is deleted";

  // A second run of the player: the same folders, a fresh process state.
  testsupport::ResetWorld();
  host = RunToGame();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Global<int>(host, "script_version"), 12);
  EXPECT_EQ(server_->RequestCountReaching("/get_app_update_config", 2), 2);
  // The path is a prefix that covers p10, p11 and p12, and the total is still the two downloads of
  // the first run. The update information, in contrast, was asked for again.
  EXPECT_EQ(server_->RequestCount("/p1"), 2) << "the second run downloads nothing";
}

// The screen's status line and retry button through a failure and its retry.
TEST_F(UpdateScenario, AFailedUpdateInformationShowsRetryWithOneHandlerAndTheRetryGoesOn) {
  ServeUpdateInfo({Package(11)}, server_->Url(""));
  // Only the update information disappears; the server dictionary is still answered, so the
  // failure comes at the second request.
  fs::rename(served_ / "get_app_update_config", root_ / "info");
  ASSERT_NE(engine::SceneManager::LoadScene("Update"), nullptr);
  auto* screen = engine::GameObject::Find("HotUpdate")->GetComponent<Downloader>();
  ASSERT_NE(screen, nullptr);
  testsupport::Frames(1);  // the screen sets its panel up before its first frame
  ASSERT_NE(screen->gButton, nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!screen->gButton->visible() && std::chrono::steady_clock::now() < end) {
    testsupport::Frames(1);
    engine::net::Http::Wait(2);
  }
  // The status line says that fetching the update information failed and asks to try again; the
  // button is labelled "retry".
  EXPECT_EQ(screen->gText->text, "获取客户端更新信息失败，请重试");
  EXPECT_EQ(screen->gButton->title, "重试");
  EXPECT_EQ(screen->gButton->clickCount(), 1);
  EXPECT_EQ(screen->gText->font, "FZCuYuan-M03S");

  // The reply must be back before the click, because the click starts the next attempt.
  fs::rename(root_ / "info", served_ / "get_app_update_config");
  screen->gButton->FireClick();
  // The click hides the button and removes its handler at once, before a frame runs. A later
  // failure would attach a new handler, and a leftover one would make a single click start two
  // attempts.
  EXPECT_FALSE(screen->gButton->visible());
  EXPECT_EQ(screen->gButton->clickCount(), 0);
  const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!APP::GameInit && std::chrono::steady_clock::now() < end2) {
    testsupport::Frames(1);
    engine::net::Http::Wait(2);
  }
  ASSERT_TRUE(APP::GameInit);
  engine::GameObject* loader = engine::GameObject::Find("GameLoader");
  ASSERT_NE(loader, nullptr);
  // The newest package on offer is 11, so its scripts run, although the reply names 12 as the
  // latest version.
  EXPECT_EQ(Global<int>(loader->GetComponent<GameInit>(), "script_version"), 11);
}

// A local code below new_app_version_code: only the host's update dialog, no download, no game.
TEST_F(UpdateScenario, AnOlderApplicationOnlyOpensTheUpdateDialog) {
  ServeUpdateInfo({Package(11)}, server_->Url(""));
  // Reads the served reply back, changes two fields and writes it again, so everything else stays
  // as in the other tests.
  HostUpdateDict info = JsonHelper::FromJson<HostUpdateDict>(Read(served_ / "get_app_update_config"));
  // 11 is above the local code 10, which is the condition for the dialog; the usual value 1 is
  // not.
  info.new_app_version_code = 11;
  info.app_download_url = "http://127.0.0.1:1/app.apk";
  testsupport::WriteFile(served_ / "get_app_update_config", JsonHelper::ToJson(info));
  auto* host = dynamic_cast<engine::android::StandInHost*>(&engine::android::Host());
  ASSERT_NE(host, nullptr);
  host->ClearCalls();

  ASSERT_NE(engine::SceneManager::LoadScene("Update"), nullptr);
  // Collects the address passed to each dialog call. It is evaluated anew on every use, so it
  // serves both the wait and the final comparison.
  auto dialogs = [&] {
    std::vector<std::string> urls;
    for (const engine::android::HostCall& c : host->calls())
      if (c.method == "showUpdateAppDialog" && !c.args.empty()) urls.push_back(std::get<std::string>(c.args[0]));
    return urls;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (dialogs().empty() && std::chrono::steady_clock::now() < end) {
    testsupport::Frames(1);
    engine::net::Http::Wait(2);
  }
  testsupport::Frames(150);  // more than the way into the game would take
  // Exactly one entry: the dialog was not opened again during the 150 further frames.
  EXPECT_EQ(dialogs(), std::vector<std::string>{"http://127.0.0.1:1/app.apk"});
  auto* screen = engine::GameObject::Find("HotUpdate")->GetComponent<Downloader>();
  ASSERT_NE(screen, nullptr);
  // The status line still says that updates are being checked for, and no retry is offered,
  // because this outcome is not a failure.
  EXPECT_EQ(screen->gText->text, "正在检查更新");
  EXPECT_FALSE(screen->gButton->visible());
  EXPECT_FALSE(APP::GameInit);
  EXPECT_EQ(server_->RequestCount("/p11.zip"), 0);
}

// --- the player killed during an update ----------------------------------------------------------

struct Child {
  // -1 until fork has returned.
  pid_t pid = -1;
  fs::path log;
};

// Starts the player as a separate process, so that it can be killed without harming the test, and
// sends its output to `log`. The caller must pass the result to Finish or KillWhen, which reap the
// process.
Child StartPlayer(const fs::path& packaged, const fs::path& persistent, const fs::path& log,
                  std::vector<std::string> extra) {
  std::vector<std::string> args = {GAME_PLAYER, "--data", packaged.string(), "--persistent", persistent.string()};
  args.insert(args.end(), extra.begin(), extra.end());
  Child c{-1, log};
  c.pid = fork();
  if (c.pid == 0) {
    // Truncating matters because the rounds reuse the log names: each log then holds only the
    // latest run.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      // Redirects standard output and error, so what the scripts print ends up in the log.
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must stay unchanged until execv; the list
    // has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, which exit would run or write a second time.
    _exit(127);
  }
  return c;
}

// Waits for the child's exit (killing it after `seconds`); its exit status.
int Finish(Child& c, int seconds) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // With WNOHANG, waitpid returns 0 while the child is still running.
  while (waitpid(c.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(c.pid, SIGKILL);
      // Waits for the killed child so that no zombie process is left.
      waitpid(c.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Death by a signal also gives -1, so a crash cannot pass for exit status 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Kills the child once `when` holds (or at the time-out); whether it was still running then.
bool KillWhen(Child& c, const std::function<bool()>& when, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (!when() && std::chrono::steady_clock::now() < end) {
    // The child ended by itself before the condition held. This call has already reaped it, so it
    // must not be killed or waited for again.
    if (waitpid(c.pid, &status, WNOHANG) != 0) return false;
    // Polls far more often than Finish does, because the kill should land close to the moment the
    // condition becomes true.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // SIGKILL cannot be caught, so the player gets no chance to tidy up its files. The time-out
  // arrives here too and also returns true.
  kill(c.pid, SIGKILL);
  waitpid(c.pid, &status, 0);
  return true;
}

bool HasStaged(const fs::path& hot) {
  // The player changes these folders while the test looks at them; the error_code overloads keep a
  // vanished folder from throwing.
  std::error_code ec;
  const fs::path staging = hot / BundleDownloader::kStagingFolder;
  return fs::exists(staging, ec) && !fs::is_empty(staging, ec);
}

// Each round kills a player at another moment of the update, then checks the version record, a
// start without the update, and a run that completes it, all on the same persistent folder.
TEST_F(UpdateScenario, APlayerKilledDuringTheUpdateStartsTheLastGoodVersionAndTheNextRunFinishes) {
  // Random letters carry about 4.7 bits each, so 150 KiB of them cannot shrink below roughly 88
  // KiB. At 96 KiB/s that takes about 0.9 s, long enough for a kill 500 ms after the request to
  // land inside the download.
  const HostInfoNew p11 = Package(11, 150 * 1024);
  const HostInfoNew p12 = Package(12, 150 * 1024);
  using Clock = std::chrono::steady_clock;
  // `cond`, then `ms` more milliseconds.
  auto after = [](std::function<bool()> cond, int ms) {
    // std::function copies its target, so the start time sits behind a shared pointer and all
    // copies see the same one.
    auto since = std::make_shared<std::optional<Clock::time_point>>();
    return std::function<bool()>([cond, ms, since] {
      // The first poll on which `cond` holds fixes the time; after that `cond` is not asked again.
      // With 0 ms the result is true on that same poll.
      if (!*since && cond()) *since = Clock::now();
      return *since && Clock::now() - **since >= std::chrono::milliseconds(ms);
    });
  };
  struct Point {
    const char* name;
    // A factory and not a ready condition, because the hot folder differs in each round and the
    // request counts must be taken afresh.
    std::function<std::function<bool()>(const fs::path& hot)> make;
    bool beforeTheRecord = true;  // the kill surely lands before "HotVersion.json" is written
  };
  const std::vector<Point> points = {
      {"in the first download",
       [&](const fs::path&) {
         // The server's counts include earlier rounds, so the condition looks for an increase over
         // this value and not for a fixed number.
         const int before = server_->RequestCount("/get_app_update_config");
         return after([this, before] { return server_->RequestCount("/get_app_update_config") > before; }, 500);
       }},
      {"in the second download",
       [&](const fs::path&) {
         const int before = server_->RequestCount("/slow/p11.zip");
         return after([this, before] { return server_->RequestCount("/slow/p11.zip") > before; }, 500);
       }},
      {"once the first package is staged", [&](const fs::path& h) { return after([h] { return HasStaged(h); }, 0); }},
      {"once the staging is marked whole", [&](const fs::path& h) {
         return after([h] {
           // The marker counts in either place, in the staging folder or in the hot folder itself,
           // so the condition still holds if it has left the staging by the time of the poll.
           return fs::exists(h / BundleDownloader::kStagingFolder / BundleDownloader::kCommitMarker) ||
                  fs::exists(h / BundleDownloader::kCommitMarker);
         }, 0);
       },
       false},
  };

  int index = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    // A folder of its own for each round, so no round starts with files that an earlier one
    // downloaded.
    const fs::path persistent = root_ / ("run" + std::to_string(index++));
    const fs::path hotFolder = persistent / "game";
    ServeUpdateInfo({p11, p12}, server_->Url("/slow"));

    // The player would run for 30 s, twice the 15 s limit of KillWhen, so it does not end by
    // itself before the kill.
    Child killed = StartPlayer(packaged_, persistent, root_ / "killed.log", {"--seconds", "30"});
    const bool running = KillWhen(killed, point.make(hotFolder), 15000);
    EXPECT_TRUE(running) << Read(root_ / "killed.log");

    // Whatever the moment: no record of a version whose files are not whole.
    const std::string record = Read(hotFolder / "HotVersion.json");
    // Either no record or the final version; 1.11 is not accepted, since the record must not name
    // a step in between.
    EXPECT_TRUE(record == "<missing>" || record == R"({"name":"1.12","code":12})") << record;
    if (point.beforeTheRecord) {
      EXPECT_EQ(record, "<missing>") << "the kill came too late to test anything";
    }

    // The next start without the update plays the last good version.
    Child plain = StartPlayer(packaged_, persistent, root_ / "plain.log", {"--no-update", "--fast", "--frames", "5"});
    EXPECT_EQ(Finish(plain, 60), 0);
    const std::string plainLog = Read(root_ / "plain.log");
    // Version 10 runs if the kill came before the update was complete, version 12 if the
    // downloaded files were already whole.
    EXPECT_TRUE(plainLog.find("scripts of version 10") != std::string::npos ||
                plainLog.find("scripts of version 12") != std::string::npos)
        << plainLog;
    EXPECT_EQ(plainLog.find("scripts of version 11"), std::string::npos) << "a partial update ran";

    // The next run with the update finishes it.
    ServeUpdateInfo({p11, p12}, server_->Url(""));
    Child next = StartPlayer(packaged_, persistent, root_ / "next.log", {"--seconds", "6"});
    // The run itself lasts 6 s; the wide limit leaves room for a slow machine.
    EXPECT_EQ(Finish(next, 90), 0);
    const std::string nextLog = Read(root_ / "next.log");
    EXPECT_NE(nextLog.find("scripts of version 12"), std::string::npos) << nextLog;
    EXPECT_EQ(Read(hotFolder / "HotVersion.json"), R"({"name":"1.12","code":12})");
  }
}

}  // namespace
