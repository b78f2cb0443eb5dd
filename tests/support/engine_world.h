#pragma once
// The engine's world for tests: every engine module initialised once, and reset between tests;
// a behaviour that records its messages.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"

namespace testsupport {

// Every engine module's reset (after initialising them once): no scene, object or routine left,
// clocks and settings as at start.
void ResetEngine();

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
};

// "<object name>.<message>" of every message a Recorder got, in order.
std::vector<std::string>& Journal();
std::vector<std::string> TakeJournal();

// Writes "<object name>.<message>" for every message it gets.
class Recorder : public engine::ScriptBehaviour {
public:
  std::function<void()> onUpdate;
  std::function<void()> onAwake;

protected:
  void Note(const char* message);
  void Awake() override;
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override;
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationFocus(bool f) override { Note(f ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationPause(bool p) override { Note(p ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationQuit() override { Note("Quit"); }
};

}  // namespace testsupport
