// The time-line player: asset parsing, transform tracks, marker events with typed arguments in
// time order, the end of play, play on activation.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/timeline.h"
#include "tests/support/engine_world.h"
#include "tools/bundle_packer/packer.h"

namespace engine {
namespace {

// Records the markers it receives as "<operation>(<argument>)".
class MarkerSink : public ScriptBehaviour {
public:
  // Markers pick their receiver by this text: the "component" values in the payloads and the
  // Register call in SetUp spell the same "MarkerSink", so all of them have to change together.
  const char* TypeName() const override { return "MarkerSink"; }
  std::vector<std::string> calls;
};

// Turns an argument into text by its kind, so one string comparison checks both the type and the
// value. A float is cut to four characters: 1.5 becomes "1.500000" and then "1.50". An object that
// was not found gives "@null", which keeps it apart from a marker without an argument, which gives
// "".
std::string Describe(const TimelineArgument& a) {
  switch (a.kind) {
    case TimelineArgument::Kind::None: return "";
    case TimelineArgument::Kind::Int: return std::to_string(a.intValue);
    case TimelineArgument::Kind::Float: return std::to_string(a.floatValue).substr(0, 4);
    case TimelineArgument::Kind::Text: return "'" + a.text + "'";
    case TimelineArgument::Kind::Bool: return a.boolValue ? "true" : "false";
    case TimelineArgument::Kind::Object: return a.object != nullptr ? "@" + a.object->name() : "@null";
  }
  return "?";
}

// Builds the tree Cut > Camera > Eye with the sink on the root. Director() puts the player on that
// same root, so tracks and markers name objects at or below the player's own object.
class TimelineTest : public testsupport::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The handlers capture op by value; it points at a string literal, so it stays valid after the
    // loop and after SetUp returns.
    for (const char* op : {"A", "B", "C", "Stop"})
      TimelineOperations::Register<MarkerSink>("MarkerSink", op, [op](MarkerSink& s, const TimelineArgument& a) {
        s.calls.push_back(std::string(op) + "(" + Describe(a) + ")");
        // The call is recorded before the director is stopped, so "Stop()" itself shows up in the
        // list. The lookup needs the director on the sink's own object, which is where Director()
        // adds it.
        if (std::string(op) == "Stop") s.GetComponent<PlayableDirector>()->Stop();
      });
    root = GameObject::Create("Cut");
    node = GameObject::Create("Camera");
    node->transform()->SetParent(root->transform(), false);
    child = GameObject::Create("Eye");
    child->transform()->SetParent(node->transform(), false);
    sink = root->AddComponent<MarkerSink>();
  }

  // Parses the payload, adds a director to the root and sets its fields afterwards. Since the
  // fields come after AddComponent, a test that wants play on awake hides the root first, so that
  // flag and asset are in place when the object is shown.
  PlayableDirector* Director(const std::string& json, bool playOnAwake = false) {
    std::string why;
    auto asset = ParseTimeline(json, "cut", &why);
    // An EXPECT rather than an ASSERT, because the fatal form returns without a value and cannot
    // be used in a function that returns a pointer.
    EXPECT_NE(asset, nullptr) << why;
    auto* d = root->AddComponent<PlayableDirector>();
    d->playOnAwake = playOnAwake;
    d->playableAsset = asset;
    return d;
  }

  // With the default step, n frames are n tenths of a second, which is how the frame counts in
  // these tests map to key and marker times.
  static void Frames(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) FrameDriver::Step(dt);
  }

  GameObject* root = nullptr;
  GameObject* node = nullptr;
  GameObject* child = nullptr;
  MarkerSink* sink = nullptr;
};

// Each payload breaks one rule, and the reason has to contain the given fragment. That way a
// payload refused for some other cause does not pass. The position case, for example, has two
// numbers where a vector needs three.
TEST_F(TimelineTest, PayloadsThatBreakTheFormatAreRefusedWithTheReason) {
  struct Case {
    const char* payload;
    const char* reason;
  };
  const Case cases[] = {
      {"[1]", "not a JSON object"},
      {"{}", "\"duration\""},
      {R"({"duration": -1})", "\"duration\""},
      {R"({"duration": 1, "tracks": {}})", "\"tracks\" is not a list"},
      {R"({"duration": 1, "tracks": [{"node": "A"}]})", "track 0"},
      {R"({"duration": 1, "tracks": [{"node": "A", "keys": [{"time": 0, "position": [1, 2]}]}]})", "\"position\""},
      {R"({"duration": 1, "markers": [{"time": 0, "component": "X"}]})", "marker 0"},
      {R"({"duration": 1, "markers": [{"time": 0, "component": "X", "operation": "Y", "int": 1.5}]})", "\"int\""},
      {R"({"duration": 1, "markers": [{"time": 0, "component": "X", "operation": "Y", "int": 1, "bool": true}]})",
       "more than one argument"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ParseTimeline(c.payload, "bad", &why), nullptr) << c.payload;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.payload << " -> " << why;
  }
  // The asset type refuses the same payloads as a load error.
  AssetRecord r;
  // The payload is the "{}" from the table, which lacks its duration. Through the registry the
  // refusal arrives as an exception instead of a null result with a reason.
  r.name = "bad";
  r.type = "TimelineAsset";
  const std::string text = "{}";
  r.payload.assign(text.begin(), text.end());
  AssetLoadContext context;
  EXPECT_THROW(AssetTypeRegistry::Load(r, context), AssetLoadError);
}

TEST_F(TimelineTest, TracksMoveNamedNodesAndPlayEndsAtTheDuration) {
  PlayableDirector* d = Director(R"({"duration": 1,
    "tracks": [{"node": "Camera", "keys": [
      {"time": 0, "position": [0, 0, 0], "rotation": [0, 0, 0]},
      {"time": 1, "position": [10, 0, 0], "rotation": [0, 90, 0]}]},
      {"node": "Eye", "keys": [{"time": 0.5, "position": [0, 5, 0]}]}]})");
  // Moves the node away from its first key, so that reading (0, 0, 0) after Play shows that Play
  // itself wrote the pose, before any frame ran.
  node->transform()->set_localPosition(Vector3(7, 7, 7));
  d->Play();
  EXPECT_TRUE(d->isPlaying());
  EXPECT_EQ(node->transform()->localPosition(), Vector3(0, 0, 0));  // the pose at 0 at once
  EXPECT_EQ(child->transform()->localPosition(), Vector3(0, 5, 0));  // a single key holds
  Frames(4);
  // Four frames of 0.1 s reach time 0.4, and 0.4 of the way from 0 to 10 is 4.
  EXPECT_NEAR(node->transform()->localPosition().x, 4.0f, 1e-4f);
  // The dot product of two unit quaternions is close to 1 when they describe the same rotation;
  // the 0.9999 limit leaves room for a difference of about 1.6 degrees.
  EXPECT_GT(math::Dot(node->transform()->localRotation(), math::Lerp(QuaternionIdentity(), math::Euler(0, 90, 0), 0.4f)),
            0.9999f);
  Frames(6);  // time 1.0: the last pose, then the end
  EXPECT_NEAR(node->transform()->localPosition().x, 10.0f, 1e-4f);
  EXPECT_FALSE(d->isPlaying());
  // Puts the node where no key would, so a late write by the director would be seen.
  node->transform()->set_localPosition(Vector3(1, 1, 1));
  Frames(3);  // a stopped director writes nothing
  EXPECT_EQ(node->transform()->localPosition(), Vector3(1, 1, 1));
}

TEST_F(TimelineTest, MarkersFireOnceInTimeOrderWithTheirTypedArguments) {
  // The list is out of time order on purpose, and three markers share time 0.2, so both the
  // sorting by time and the file order among equals are checked. "Eye" and "Nowhere" are object
  // names to look up, one present and one absent.
  PlayableDirector* d = Director(R"({"duration": 0.5, "markers": [
    {"time": 0.3, "component": "MarkerSink", "operation": "C", "object": "Eye"},
    {"time": 0, "component": "MarkerSink", "operation": "A"},
    {"time": 0.2, "component": "MarkerSink", "operation": "B", "text": "hit"},
    {"time": 0.2, "component": "MarkerSink", "operation": "A", "int": 2},
    {"time": 0.2, "component": "Nobody", "operation": "A"},
    {"time": 0.25, "component": "MarkerSink", "operation": "B", "bool": false},
    {"time": 0.4, "component": "MarkerSink", "operation": "C", "float": 1.5},
    {"time": 0.45, "component": "MarkerSink", "operation": "C", "object": "Nowhere"},
    {"time": 0.5, "component": "MarkerSink", "operation": "A", "node": "Camera"}]})");
  // Starts capturing before Play, so error lines from markers fired inside Play would be caught
  // too.
  LogCapture log;
  d->Play();
  // The marker at time 0 fires within Play, without waiting for a frame.
  EXPECT_EQ(sink->calls, std::vector<std::string>{"A()"});
  Frames(2);  // 0.2: both markers at 0.2, in file order; the one without a receiver is skipped
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"A()", "B('hit')", "A(2)"}));
  EXPECT_TRUE(log.HasContaining(LogType::Error, "no Nobody.A"));
  // Runs well past the 0.5 s duration. The rest come out by time: 0.25, 0.3, 0.4 and 0.45.
  Frames(10);
  EXPECT_EQ(sink->calls, (std::vector<std::string>{"A()", "B('hit')", "A(2)", "B(false)", "C(@Eye)", "C(1.50)",
                                                   "C(@null)"}));
  // The last marker names a node without a MarkerSink: an error line, nothing called.
  EXPECT_TRUE(log.HasContaining(LogType::Error, "on node \"Camera\""));
  EXPECT_FALSE(d->isPlaying());
  // Playing again fires every marker again.
  sink->calls.clear();
  // Of the nine markers two reach no sink, the one for "Nobody" and the one on "Camera", so a full
  // second run records seven calls.
  d->Play();
  Frames(10);
  EXPECT_EQ(sink->calls.size(), 7u);
}

TEST_F(TimelineTest, AMarkerThatStopsTheDirectorEndsTheWalk) {
  // Both markers fall due in the same frame. Stop comes first in the file, so the A behind it must
  // be dropped although its time has been reached.
  PlayableDirector* d = Director(R"({"duration": 2, "markers": [
    {"time": 0.1, "component": "MarkerSink", "operation": "Stop"},
    {"time": 0.1, "component": "MarkerSink", "operation": "A"}]})");
  d->Play();
  // Only 0.5 s of a 2 s time line, so the director is stopped here by the marker and not by
  // reaching the end.
  Frames(5);
  EXPECT_EQ(sink->calls, std::vector<std::string>{"Stop()"});
  EXPECT_FALSE(d->isPlaying());
}

TEST_F(TimelineTest, PlayOnAwakePlaysEachTimeTheObjectIsShown) {
  // Hidden before the director is added, so nothing can start until the flag and the asset are
  // set.
  root->SetActive(false);
  PlayableDirector* d = Director(R"({"duration": 0.2})", true);
  EXPECT_FALSE(d->isPlaying());
  root->SetActive(true);
  EXPECT_TRUE(d->isPlaying());
  // 0.3 s against a duration of 0.2 s: the first play runs out by itself before the object is
  // hidden and shown again.
  Frames(3);
  EXPECT_FALSE(d->isPlaying());
  root->SetActive(false);
  root->SetActive(true);
  EXPECT_TRUE(d->isPlaying());
  EXPECT_EQ(d->playCount(), 2);
  // Hidden, it does not advance; without an asset nothing plays.
  root->SetActive(false);
  // Half a second would be more than enough to finish the 0.2 s time line, so still playing means
  // that its time stood still.
  Frames(5);
  EXPECT_TRUE(d->isPlaying());
  d->playableAsset = nullptr;
  LogCapture log;
  d->Play();
  EXPECT_TRUE(log.HasContaining(LogType::Warning, "no time-line asset"));
}

TEST_F(TimelineTest, ThePackerPacksTimeLinesAndRefusesBrokenOnes) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("timeline_pack_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  const std::string key = "timeline-key-16!";
  // Has to be the key handed to PackBundles below, since the bundle is loaded back with it.
  AssetBundle::SetDecryptKey(key);
  // Wraps a time line in a bundle source of one asset. The stream is a temporary, so the file is
  // flushed and closed when the statement ends and the packer reads it whole; a second call
  // replaces the first content.
  auto write = [&](const std::string& timeline) {
    std::ofstream(dir / "src" / "cuts.bundle.json")
        << R"({"assets": [{"name": "Cut", "type": "TimelineAsset", "data": )" + timeline + "}]}";
  };
  write(R"({"duration": 2, "markers": [{"time": 1, "component": "MarkerSink", "operation": "A", "int": 3}]})");
  packer::PackResult ok = packer::PackBundles((dir / "src").string(), (dir / "out").string(), key);
  ASSERT_TRUE(ok.ok) << (ok.errors.empty() ? "" : ok.errors[0]);
  // The source cuts.bundle.json comes out as cuts.ab.
  auto bundle = AssetBundle::LoadFromFile((dir / "out" / "cuts.ab").string());
  ASSERT_NE(bundle, nullptr);
  auto cut = bundle->LoadAsset<TimelineAsset>("Cut");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->duration, 2.0f);
  ASSERT_EQ(cut->markers.size(), 1u);
  EXPECT_EQ(cut->markers[0].argument.intValue, 3);
  bundle->Unload(true);

  write(R"({"duration": 2, "markers": [{"time": 1, "operation": "A"}]})");
  // Packs into a fresh folder. "out" still holds the cuts.ab of the good run, so only an empty
  // target can show that the broken source produced no bundle.
  packer::PackResult bad = packer::PackBundles((dir / "src").string(), (dir / "out2").string(), key);
  EXPECT_FALSE(bad.ok);
  ASSERT_EQ(bad.errors.size(), 1u);
  EXPECT_NE(bad.errors[0].find("asset Cut: marker 0"), std::string::npos) << bad.errors[0];
  EXPECT_FALSE(fs::exists(dir / "out2" / "cuts.ab"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace engine
