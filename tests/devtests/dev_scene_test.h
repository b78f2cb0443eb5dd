#pragma once
// A game world whose streaming assets are the demo's data folder (GAME_TEST_DATA), where the
// development scenes are; the earlier folder is put back after each test.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "tests/support/game_world.h"

namespace devtest {

class DevSceneTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    saved_ = engine::Application::streamingAssetsPath();
    const char* data = std::getenv("GAME_TEST_DATA");
    ASSERT_NE(data, nullptr) << "GAME_TEST_DATA names the demo's data folder";
    engine::Application::set_streamingAssetsPath(data);
  }
  void TearDown() override {
    engine::Application::set_streamingAssetsPath(saved_);
    WorldTest::TearDown();
  }

private:
  std::string saved_;
};

}  // namespace devtest
