/*
 * Tests loading scenes through SceneManager from small JSON files. The fixture writes two scenes
 * into a temporary folder of its own and points the streaming assets path at it, so a load by name
 * reads those files. Scene objects carry a Loader, whose messages land in the shared journal;
 * tests compare that journal, the object lookups and the captured log with what a load should do.
 * Registration, folder and path are all global to the process, so TearDown has to undo each of
 * them.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "tests/support/engine_world.h"

using namespace engine;
using testsupport::EngineTest;
using testsupport::Recorder;
using testsupport::TakeJournal;
using ::testing::ElementsAre;

namespace {

// A behaviour placed by scene files, with one serialised field.
class Loader : public Recorder {
public:
  // Filled from the "fields" object of the scene file through the registration in SetUp.
  std::string label;
  const char* TypeName() const override { return "Loader"; }

protected:
  // Puts the label into the journal entry, so "GameLoader.Awake(init)" proves that the field was
  // set before Awake ran. OnEnable still comes from Recorder.
  void Awake() override {
    testsupport::Journal().push_back(gameObject()->name() + ".Awake(" + label + ")");
  }
};

class SceneTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The registered name has to equal the "type" in the scene files, and must be known before the
    // first load.
    ComponentRegistry::Register<Loader>("Loader").Field("label", &Loader::label);
    // Seed and test name together keep the tests of one run out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("engine_scene_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_ / "Scenes");
    // Read before it is overwritten, so that TearDown can put it back.
    previous_ = Application::streamingAssetsPath();
    Application::set_streamingAssetsPath(folder_.string());
    WriteScene("Init", R"({"name": "Init", "roots": [
        {"name": "GameLoader", "components": [{"type": "Loader", "fields": {"label": "init"}}],
         "children": [{"name": "Stage Camera"}]},
        {"name": "Hidden", "active": false}]})");
    // This file has no "name" entry, yet the loaded scene is called "Hall": the name asked for is
    // used.
    WriteScene("Hall", R"({"roots": [{"name": "Boat", "components": [{"type": "Loader", "fields": {"label": "hall"}}]}]})");
  }
  void TearDown() override {
    // The engine goes first, while Loader is still registered; the folder goes last, once the path
    // no longer points at it.
    EngineTest::TearDown();
    ComponentRegistry::Unregister("Loader");
    Application::set_streamingAssetsPath(previous_);
    std::filesystem::remove_all(folder_);
  }
  void WriteScene(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a load can read it.
    std::ofstream(folder_ / "Scenes" / (name + ".scene.json")) << text;
  }
  std::filesystem::path folder_;
  std::string previous_;
};

TEST_F(SceneTest, LoadSceneBuildsObjectsAwakensThemWithFieldsAndFiresSceneLoaded) {
  std::vector<std::string> loaded;
  // The key gives -= something to match; a lambda cannot be compared.
  auto onLoaded = Delegate<Scene*, LoadSceneMode>::Keyed(this, [&](Scene* s, LoadSceneMode) {
    loaded.push_back(s->name());
  });
  SceneManager::sceneLoaded += onLoaded;
  Scene* scene = SceneManager::LoadScene("Init");
  SceneManager::sceneLoaded -= onLoaded;
  SceneManager::LoadScene("Hall", LoadSceneMode::Additive);

  ASSERT_NE(scene, nullptr);
  // The additive load of Hall does not take over as the active scene.
  EXPECT_EQ(SceneManager::GetActiveScene(), scene);
  EXPECT_EQ(scene->name(), "Init");
  EXPECT_THAT(loaded, ElementsAre("Init"));  // unsubscribed before the second load
  EXPECT_THAT(TakeJournal(), ElementsAre("GameLoader.Awake(init)", "GameLoader.OnEnable", "Boat.Awake(hall)",
                                         "Boat.OnEnable"));
  EXPECT_NE(GameObject::Find("GameLoader/Stage Camera"), nullptr);
  // Find passes over inactive objects; the root count of 2 below shows that Hidden was built all
  // the same.
  EXPECT_EQ(GameObject::Find("Hidden"), nullptr);
  EXPECT_EQ(scene->GetRootGameObjects().size(), 2u);
  EXPECT_EQ(SceneManager::sceneCount(), 2);
}

TEST_F(SceneTest, SingleLoadDestroysWhatIsNotKept) {
  SceneManager::LoadScene("Init");
  GameObject* kept = GameObject::Find("GameLoader");
  DontDestroyOnLoad(kept);
  GameObject* loose = GameObject::Create("Loose");
  // The handle shows the destruction without touching a pointer that may dangle.
  Handle<GameObject> looseHandle = Handle<GameObject>::From(loose);
  LogCapture log;
  DontDestroyOnLoad(GameObject::Find("GameLoader/Stage Camera"));  // not a root: refused
  EXPECT_EQ(log.Count(LogType::Warning), 1u);
  // Drops what Init recorded, so that the later check sees only messages caused by loading Hall.
  TakeJournal();

  Scene* hall = SceneManager::LoadScene("Hall");
  EXPECT_FALSE(looseHandle);
  // The same pointer: the object survived and was not rebuilt.
  EXPECT_EQ(GameObject::Find("GameLoader"), kept);
  EXPECT_EQ(kept->scene(), SceneManager::keptScene());
  EXPECT_EQ(SceneManager::GetActiveScene(), hall);
  EXPECT_EQ(SceneManager::GetSceneByName("Init"), nullptr);
  EXPECT_THAT(TakeJournal(), ElementsAre("Boat.Awake(hall)", "Boat.OnEnable"));  // the kept one got nothing

  // New objects go to the active scene, not to the kept one.
  EXPECT_EQ(GameObject::Create("New")->scene(), hall);
}

TEST_F(SceneTest, MissingOrBrokenScenesChangeNothing) {
  SceneManager::LoadScene("Init");
  // Valid JSON with a number where a name belongs, so it fails later than the unfinished "{" of
  // NotJson.
  WriteScene("Broken", R"({"roots": [{"name": 5}]})");
  WriteScene("NotJson", "{");
  struct Case {
    const char* name;
    const char* line;
  };
  // The last name would lead to the existing Init file, so it fails for its form and not because
  // nothing is there.
  const Case cases[] = {
      {"Nowhere", "Scene 'Nowhere' couldn't be loaded: not found"},
      {"NotJson", "Scene 'NotJson' couldn't be loaded: not a scene file"},
      {"Broken", "Scene 'Broken' couldn't be loaded: a root node is invalid"},
      {"../Scenes/Init", "Scene '../Scenes/Init' couldn't be loaded: invalid scene name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(SceneManager::LoadScene(c.name), nullptr);
    EXPECT_TRUE(log.HasContaining(LogType::Error, c.line));
    // The default mode replaces the current scene, so a failed load must stop before it destroys
    // anything.
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Init");
    EXPECT_NE(GameObject::Find("GameLoader"), nullptr);
  }
  LogCapture log;
  // An async load of a missing scene fails at the call, with null and one error, not later through
  // an operation.
  EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
  EXPECT_EQ(log.Count(LogType::Error), 1u);
}

TEST_F(SceneTest, AsyncLoadHoldsAtNinetyPercentUntilActivationIsAllowed) {
  SceneManager::LoadScene("Init");
  auto op = SceneManager::LoadSceneAsync("Hall");
  ASSERT_NE(op, nullptr);
  // Set before the first step; otherwise the scene could activate in that frame.
  op->set_allowSceneActivation(false);
  int completed = 0;
  op->completed += Delegate<AsyncOperation*>::Keyed(this, [&](AsyncOperation*) { ++completed; });
  EXPECT_FALSE(op->isDone());
  EXPECT_LT(op->progress(), 0.9f);
  // However many frames pass, progress waits at 0.9 and the old scene stays active.
  for (int i = 0; i < 3; ++i) {
    FrameDriver::Step(0.02f);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Init");
  }
  op->set_allowSceneActivation(true);
  // One frame after permission is enough to activate, finish and call the completed handler once.
  FrameDriver::Step(0.02f);
  EXPECT_TRUE(op->isDone());
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Hall");
  EXPECT_EQ(GameObject::Find("GameLoader"), nullptr);
}

TEST_F(SceneTest, ProvidersAreAskedBeforeTheFolder) {
  auto token = SceneManager::AddSceneProvider([](const std::string& name) -> std::optional<nlohmann::json> {
    // Returning nullopt passes the name on to the next source.
    if (name != "Init") return std::nullopt;
    return nlohmann::json::parse(R"({"roots": [{"name": "FromBundle"}]})");
  });
  SceneManager::LoadScene("Init");
  // The provider is only needed during the load; the objects it described stay.
  SceneManager::RemoveSceneProvider(token);
  EXPECT_NE(GameObject::Find("FromBundle"), nullptr);
  EXPECT_EQ(GameObject::Find("GameLoader"), nullptr);
}

}  // namespace
