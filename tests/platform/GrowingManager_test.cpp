/*
 * Drives the analytics manager and the platform reply object with a recording uploader in place of
 * the network, so a test can read exact record lines and request URLs. Records collect in
 * GrowingDataList as newline-ended text; once Init has run, a Tick fires onUpdate and the waiting
 * lines leave together as a JSON array inside one GET address. The uploader holds completion
 * callbacks until Answer, so a test decides whether a batch is confirmed, failed or still in
 * flight. The sequence number and first start time persist in PlayerPrefs, and an unsent file
 * carries a record over to the next start.
 */
#include "platform/GrowingManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/android/messages.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/io/file.h"
#include "engine/io/player_prefs.h"
#include "engine/core/frame_driver.h"
#include "engine/core/scene.h"
#include "host/GameInit.h"
#include "host/GameLoop.h"
#include "platform/AppMidCallback.h"
#include "platform/AppMidManager.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::android::JArg;
using engine::android::JValue;
using platformtest::PlatformTest;

// The upload seam's double: records each URL and answers when told to.
class RecordingUploader : public AnalyticsUploader {
public:
  // Nothing completes here: the callback is parked, so the upload counts as in flight until the
  // test calls Answer.
  void Get(const std::string& url, std::function<void(bool)> done) override {
    urls.push_back(url);
    pending.push_back(std::move(done));
  }
  void Answer(bool ok) {
    // The callbacks are moved out before any of them runs, so one that starts another Get appends
    // to the emptied member and not to the vector being walked.
    auto all = std::move(pending);
    pending.clear();
    for (auto& d : all) d(ok);
  }
  std::vector<std::string> urls;
  std::vector<std::function<void(bool)>> pending;
};

// Turns each complete %XX into its byte, so "%5B%22" becomes the two characters that open a JSON
// string array. A plus sign stays a plus, and a percent sign with fewer than two characters after
// it is copied as it is.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

class AnalyticsTest : public PlatformTest {
protected:
  // The base fixture has to come first, since the device answers are defined on top of it. The log
  // server address only ends up as text in the recorded URL; the uploader double never connects to
  // it.
  void SetUp() override {
    PlatformTest::SetUp();
    DefineAnalyticsDevice();
    uploader = std::make_shared<RecordingUploader>();
    GrowingManager::SetUploader(uploader);
    GrowingManager::SetLogServer(std::string("127.0.0.1:18080"));
  }
  GrowingManager& growing() { return *GrowingManager::GetInstance(); }
  // Frames as the host runs them: the engine's frame, then the host's per-frame hook.
  static void Tick(int n) {
    for (int i = 0; i < n; ++i) {
      testsupport::Frames(1);
      GameLoop::onUpdate.Fire();
    }
  }
  // Recovers the record lines of request i. It reads from after "&data=" (6 characters) to the end
  // of the URL, so data has to stay the last query parameter; at() throws if that request was
  // never made.
  std::vector<std::string> Uploaded(std::size_t i) {
    const std::string& url = uploader->urls.at(i);
    const std::string data = url.substr(url.find("&data=") + 6);
    return nlohmann::json::parse(PercentDecode(data)).get<std::vector<std::string>>();
  }

  std::shared_ptr<RecordingUploader> uploader;
};

TEST_F(AnalyticsTest, TheRecordLineIsExact) {
  // Seeds the counter so that the number in the line can be told from a default: the record
  // carries 12, and the stored value moves on to 13 for the next one.
  engine::PlayerPrefs::SetInt("eventtime", 12);
  growing().UserUpdateApp("true", "确定");
  ASSERT_EQ(growing().GrowingDataList.size(), 1u);
  EXPECT_EQ(growing().GrowingDataList[0],
            "2026-01-05;2026-01-05 09:30:05;0;U1;D1;0;0;null;1.0.3_7;2026-01-05 09:30:05;12;109;true;确定\n");
  EXPECT_EQ(engine::PlayerPrefs::GetInt("eventtime"), 13);
}

TEST_F(AnalyticsTest, EachRecordHasItsFields) {
  struct Case {
    const char* label;
    std::function<void(GrowingManager&)> queue;
    const char* tail;  // after the sequence number
  };
  // Each tail is what follows the sequence number. With number 1, the first case has to end in
  // ";1;104;1.1;1;false" and a newline. An empty flag drops its field together with the separator,
  // and a semicolon or newline in script text becomes a comma or a space, so the field count of a
  // line stays fixed.
  const std::vector<Case> cases = {
      {"hot update with flag", [](GrowingManager& g) { g.HotUpdate("104", "1.1", "false"); }, "104;1.1;1;false"},
      {"hot update without flag", [](GrowingManager& g) { g.HotUpdate("107", "1.1", ""); }, "107;1.1;1"},
      {"size", [](GrowingManager& g) { g.HotUpdate("105", "1.1", "2048"); }, "105;1.1;1;2048"},
      {"application check", [](GrowingManager& g) { g.CheckUpdataApp("1", "true"); }, "108;0;1;1;true"},
      {"login", [](GrowingManager& g) { g.LoginAccount("t", "wifi", "auto"); }, "110;t;wifi;auto"},
      {"login error", [](GrowingManager& g) { g.AccountLoginOver("t", 404); }, "111;t;1;5;0;404"},
      {"change login", [](GrowingManager& g) { g.ChangeAccountLogin("t", "wx"); }, "111;t;1;wx;2;null"},
      {"wechat", [](GrowingManager& g) { g.WeChatLogin(); }, "112;1"},
      {"wechat over", [](GrowingManager& g) { g.WeChatLoginOver(1, 0, "oid"); }, "113;1;1;0;oid"},
      {"account", [](GrowingManager& g) { g.SendChangeAccount("name"); }, "115;name"},
      {"separators in script fields stay inside their field", [](GrowingManager& g) { g.SendChangeAccount("a;b\nc"); }, "115;a,b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    growing().GrowingDataList.clear();
    // Reading the number does not use it up; the record queued next is expected to carry this same
    // n.
    const int n = growing().ClientCountId();
    c.queue(growing());
    ASSERT_EQ(growing().GrowingDataList.size(), 1u);
    const std::string line = growing().GrowingDataList[0];
    const std::string expected = ";" + std::to_string(n) + ";" + c.tail + "\n";
    // Only the end of the line is compared, because the leading date, user and device fields are
    // covered by the exact-line test.
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected);
  }
}

// With no stored counter the first record takes 1 and leaves 2 behind. The reload then shows that
// 2 was really saved and not just held in memory.
TEST_F(AnalyticsTest, SequenceNumbersStartAtOneAndPersist) {
  growing().WeChatLogin();
  EXPECT_EQ(engine::PlayerPrefs::GetInt("eventtime"), 2);
  engine::PlayerPrefs::Reload();  // a restart
  EXPECT_EQ(growing().ClientCountId(), 2);
}

// The start time is stored once, as Unix seconds: 1767605405 is 2026-01-05 09:30:05 UTC. A later
// start raises the active count but repeats that first time.
TEST_F(AnalyticsTest, AppActiveKeepsTheFirstStartTimeAcrossStarts) {
  growing().AppActive();
  EXPECT_EQ(growing().GetActiveCount(), 1);
  EXPECT_EQ(engine::PlayerPrefs::GetString("firstStartTime"), "1767605405");
  EXPECT_NE(growing().GrowingDataList[0].find(";100;1767605405;1;standin-phone;D1;\n"), std::string::npos)
      << growing().GrowingDataList[0];
  // 3,250 ms after the start gives the 3.25 seconds in record 101.
  nowMs += 3'250;
  growing().AppActiveToLoading();
  EXPECT_NE(growing().GrowingDataList[1].find(";101;3.25\n"), std::string::npos);
  // A full day later, record 100 still has to show the first start and not the current time.
  nowMs += 86'400'000;
  growing().AppActive();
  EXPECT_EQ(growing().GetActiveCount(), 2);
  EXPECT_NE(growing().GrowingDataList[2].find(";100;1767605405;"), std::string::npos);
}

TEST_F(AnalyticsTest, RecordsOfAFrameGoOutInOneRequestWithTheExactQuery) {
  growing().Init();
  Tick(1);
  EXPECT_TRUE(uploader->urls.empty());  // nothing waits
  growing().WeChatLogin();
  growing().SendChangeAccount("名 字");
  Tick(1);
  ASSERT_EQ(uploader->urls.size(), 1u);
  const std::string& url = uploader->urls[0];
  // rfind with position 0 is a prefix test, so this fixes the host, the path, the parameter order
  // and the opening bracket and quote of the encoded array.
  EXPECT_EQ(url.rfind("http://127.0.0.1:18080/upload_log_interface?uuid=D1&table_name=client&data=%5B%22", 0), 0u) << url;
  EXPECT_NE(url.find("%20"), std::string::npos);
  // The records contain spaces, quotes and newlines once put into JSON, and a raw one would break
  // the request address.
  EXPECT_EQ(url.find_first_of(" \n\""), std::string::npos);
  const auto lines = Uploaded(0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(";112;1\n"), std::string::npos);
  EXPECT_NE(lines[1].find(";115;名 字\n"), std::string::npos);
  EXPECT_TRUE(growing().GrowingDataList.empty());
}

TEST_F(AnalyticsTest, MoreThanFifteenWaitingLinesGoBeforeTheMark) {
  growing().Init();
  // Puts the time mark far in the future, so that only the number of waiting lines can start an
  // upload. Fifteen lines stay put; the sixteenth releases all sixteen in one batch.
  growing().LastCheckTime = nowMs + 1'000'000;
  for (int i = 0; i < 15; ++i) growing().WeChatLogin();
  Tick(1);
  EXPECT_TRUE(uploader->urls.empty());
  growing().WeChatLogin();
  Tick(1);
  ASSERT_EQ(uploader->urls.size(), 1u);
  EXPECT_EQ(Uploaded(0).size(), 16u);
}

TEST_F(AnalyticsTest, AFailedUploadIsNotRetriedAndLosesNothingElse) {
  growing().Init();
  growing().WeChatLogin();
  Tick(1);
  uploader->Answer(false);
  growing().SendChangeAccount("later");
  // Moves past the mark, which a send step sets 5 ms ahead of the current time, so the next batch
  // is free to go. The extra frames would also reveal a retry as a third URL.
  nowMs += 10;
  Tick(3);
  ASSERT_EQ(uploader->urls.size(), 2u);
  const auto second = Uploaded(1);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0].find(";115;later"), std::string::npos);
}

TEST_F(AnalyticsTest, WithoutALogServerTheLinesAreDroppedAndTheMarkAdvances) {
  // With no server configured the send step still empties the list and moves the mark, so lines
  // cannot pile up and the error is not raised on each frame.
  GrowingManager::SetLogServer(std::nullopt);
  growing().Init();
  growing().WeChatLogin();
  engine::LogCapture log;
  Tick(1);
  EXPECT_TRUE(uploader->urls.empty());
  EXPECT_TRUE(growing().GrowingDataList.empty());
  EXPECT_EQ(growing().LastCheckTime, nowMs + 5);
  EXPECT_TRUE(log.HasContaining(engine::LogType::Error, "records dropped"));
}

// Records may be queued before Init; they wait in the list, because frames alone do not start the
// send step.
TEST_F(AnalyticsTest, NothingIsSentBeforeInit) {
  growing().WeChatLogin();
  Tick(2);
  EXPECT_TRUE(uploader->urls.empty());
  EXPECT_EQ(growing().GrowingDataList.size(), 1u);
}

TEST_F(AnalyticsTest, DeviceIdsAreMaskedInTheLog) {
  // Defined before Init so that the manager picks up this longer id. The request has to carry it
  // in full, while no log entry may contain the whole of it.
  host->Define(engine::android::kHostClass, "device_getUDID", "()Ljava/lang/String;",
               [](const std::vector<JArg>&) -> JValue { return std::optional<std::string>("AABBCCDDEEFF"); });
  engine::LogCapture log;
  growing().Init();
  growing().WeChatLogin();
  Tick(1);
  for (const auto& e : log.entries()) EXPECT_EQ(e.message.find("AABBCCDDEEFF"), std::string::npos) << e.message;
  EXPECT_NE(uploader->urls.at(0).find("uuid=AABBCCDDEEFF&"), std::string::npos);
}

// The reply object.
class RepliesTest : public AnalyticsTest {};

// The text holds a semicolon on purpose: record fields replace it, but a reply has to arrive byte
// for byte. The same text must stay out of the log.
TEST_F(RepliesTest, EachReplyRaisesItsCallbackWithTheTextUnchanged) {
  AppMidCallback::Init();
  const std::string text = "{\"code\":\"a;b\",\"n\":1}";
  const std::pair<const char*, const char*> replies[] = {
      {"Event_callBack", "callback_mobile_platforms_sdk_event_message"},
      {"Event_notice", "callback_mobile_platforms_event_notice"},
      {"Video_callback", "callback_video_sdk_event_message"},
      {"Msg_callback", "callback_mobile_platforms_message"},
  };
  for (const auto& [method, callback] : replies) {
    SCOPED_TRACE(method);
    engine::LogCapture log;
    engine::android::SendMessage("AppMidCallback", method, text);
    Tick(1);
    EXPECT_EQ(Got(), std::string(callback) + "|" + text);
    for (const auto& e : log.entries()) EXPECT_EQ(e.message.find("a;b"), std::string::npos) << "unmasked: " << e.message;
  }
  // This method name raises no callback, so the empty result also relies on Got having consumed
  // the earlier ones.
  engine::android::SendMessage("AppMidCallback", "Ad_Callback", text);
  Tick(1);
  EXPECT_EQ(Got(), "");
}

TEST_F(RepliesTest, OpenUrlQueuesTheRecordFirstAndOpensOnlyWebAddresses) {
  AppMidCallback* reply = AppMidCallback::Init();
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {{"https://example.org/app.apk", true}, {"HTTP://example.org/", true},
                        {"file:///etc/passwd", false},         {"javascript:alert(1)", false},
                        {"intent://x#Intent;end", false},      {"http://", false},
                        {"http://a b", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Clears the last opened address, so a refused case reads an empty string and not the address
    // of the case before it. The record is queued whether or not the address opens.
    engine::Application::Reset();
    growing().GrowingDataList.clear();
    reply->OpenUrlCallback(c.url);
    ASSERT_EQ(growing().GrowingDataList.size(), 1u);
    EXPECT_NE(growing().GrowingDataList[0].find(";109;true;确定\n"), std::string::npos);
    EXPECT_EQ(engine::Application::lastOpenedURL(), c.opened ? c.url : "");
    // Kept for the next start in case the application is left for the address.
    EXPECT_TRUE(engine::File::Exists(GrowingManager::UnsentFilePath()));
  }
}

TEST_F(RepliesTest, TheRecordQueuedBeforeQuittingReachesTheNextStart) {
  AppMidCallback::Init();
  growing().Init();
  engine::android::SendMessage("AppMidCallback", "ApplicationQuitCallback", "");
  Tick(1);  // the reply, and the send step starts the upload
  EXPECT_TRUE(engine::Application::quitRequested());
  ASSERT_EQ(uploader->urls.size(), 1u);  // in flight when the application goes
  engine::FrameDriver::Shutdown();
  // The upload was started but never answered, so the file has to survive; it goes away on
  // confirmation or once the next start has taken the record back.
  ASSERT_TRUE(engine::File::Exists(GrowingManager::UnsentFilePath()));

  // The next start: a fresh manager queues the kept record first.
  GrowingManager::ResetForTests();
  // The fresh manager is given its uploader and log server again before Init, which reads the kept
  // file, queues its record and deletes the file.
  GrowingManager::SetUploader(uploader);
  GrowingManager::SetLogServer(std::string("127.0.0.1:18080"));
  growing().Init();
  ASSERT_EQ(growing().GrowingDataList.size(), 1u);
  EXPECT_NE(growing().GrowingDataList[0].find(";109;true;退出\n"), std::string::npos);
  EXPECT_FALSE(engine::File::Exists(GrowingManager::UnsentFilePath()));
}

TEST_F(RepliesTest, AConfirmedUploadLeavesNothingForTheNextStart) {
  AppMidCallback* reply = AppMidCallback::Init();
  growing().Init();
  reply->OpenUrlCallback("https://example.org/");
  Tick(1);
  // Confirmation, not the mere sending, is what removes the kept file; otherwise the next start
  // would queue the same record again.
  uploader->Answer(true);
  EXPECT_FALSE(engine::File::Exists(GrowingManager::UnsentFilePath()));
}

TEST_F(RepliesTest, APlacedReplyObjectStillAnswersAfterASceneLoad) {
  auto token = engine::SceneManager::AddSceneProvider([](const std::string& name) -> std::optional<nlohmann::json> {
    if (name == "WithReply")
      return nlohmann::json::parse(R"({"name":"WithReply","roots":[{"name":"AppMidCallback","components":[{"type":"AppMidCallback"}]}]})");
    if (name == "Hall") return nlohmann::json::parse(R"({"name":"Hall","roots":[]})");
    return std::nullopt;
  });
  engine::SceneManager::LoadScene("WithReply");
  AppMidCallback* placed = AppMidCallback::Init();
  ASSERT_NE(placed, nullptr);
  // Hall has no objects of its own, so the reply sent afterwards cannot be answered by anything
  // this scene placed.
  engine::SceneManager::LoadScene("Hall");
  Tick(1);
  engine::android::SendMessage("AppMidCallback", "Msg_callback", "after load");
  Tick(1);
  EXPECT_EQ(Got(), "callback_mobile_platforms_message|after load");
  engine::SceneManager::RemoveSceneProvider(token);
}

// The event is fired twice to show that the flag decides: without it nothing is queued, with it
// one record 107 carries the latest version.
TEST_F(RepliesTest, TheGameStartQueuesRecord107AfterAResourceUpdate) {
  GrowingManager::SetLatestVersion("1.0.9");
  GameInit::onGameStarted.Fire();
  EXPECT_TRUE(growing().GrowingDataList.empty());
  AppMidManager::Instance()->SetNeedUpdateRes(true);
  GameInit::onGameStarted.Fire();
  ASSERT_EQ(growing().GrowingDataList.size(), 1u);
  EXPECT_NE(growing().GrowingDataList[0].find(";107;1.0.9;1\n"), std::string::npos);
}

}  // namespace
