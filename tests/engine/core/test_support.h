/*
 * Gives engine tests a common start and a way to observe messages. EngineTest resets the frame
 * driver and empties the journal around each test, Recorder appends a line for the messages it
 * overrides, and TakeJournal hands the lines over. The journal is a static inside an inline
 * function, so all the source files of a program share one.
 */
#pragma once
// Shared fixture pieces: a fresh engine per test and a behaviour that records its messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"

namespace enginetest {

inline std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine::FrameDriver::Reset();
    Journal().clear();
  }
  void TearDown() override {
    // The journal is cleared after the reset, so lines recorded while resetting do not reach the
    // next test.
    engine::FrameDriver::Reset();
    Journal().clear();
  }
};

// Writes "<object name>.<message>" for every message it gets.
class Recorder : public engine::ScriptBehaviour {
public:
  // Optional hook, run after the message is noted. It is tested first, since calling an empty
  // std::function throws.
  std::function<void()> onUpdate;
  std::function<void()> onAwake;

protected:
  void Note(const char* message) { Journal().push_back(gameObject()->name() + "." + message); }
  void Awake() override {
    Note("Awake");
    if (onAwake) onAwake();
  }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override {
    Note("Update");
    if (onUpdate) onUpdate();
  }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationFocus(bool f) override { Note(f ? "Focus(true)" : "Focus(false)"); }
  void OnApplicationPause(bool p) override { Note(p ? "Pause(true)" : "Pause(false)"); }
  void OnApplicationQuit() override { Note("Quit"); }
};

// Swapping leaves the journal empty, so each call returns only what was recorded since the
// previous one.
inline std::vector<std::string> TakeJournal() {
  std::vector<std::string> out;
  out.swap(Journal());
  return out;
}

}  // namespace enginetest
