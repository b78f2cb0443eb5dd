/*
 * Resets the engine around each test and keeps one journal for the process, to which Recorder
 * behaviours append their messages in call order.
 */
#include "tests/support/engine_world.h"

#include "engine/core/game_object.h"
#include "engine/modules/modules.h"

namespace testsupport {

void ResetEngine() {
  engine::modules::Initialise();
  engine::modules::Reset();
}

void EngineTest::SetUp() {
  ResetEngine();
  Journal().clear();
}

void EngineTest::TearDown() {
  // The journal is cleared after the reset, so whatever a Recorder notes while the engine resets
  // does not reach the next test.
  ResetEngine();
  Journal().clear();
}

std::vector<std::string>& Journal() {
  static std::vector<std::string> journal;
  return journal;
}

std::vector<std::string> TakeJournal() {
  std::vector<std::string> out;
  out.swap(Journal());
  return out;
}

void Recorder::Note(const char* message) { Journal().push_back(gameObject()->name() + "." + message); }

void Recorder::Awake() {
  Note("Awake");
  if (onAwake) onAwake();
}

void Recorder::Update() {
  Note("Update");
  if (onUpdate) onUpdate();
}

}  // namespace testsupport
