// The main of every test program: the engine's modules are initialised once, as the player does
// before its first scene, then the tests run.

#include <gtest/gtest.h>

#include "engine/modules/modules.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  engine::modules::Initialise();
  return RUN_ALL_TESTS();
}
