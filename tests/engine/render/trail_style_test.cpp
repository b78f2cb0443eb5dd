// Widths and colours of trails (by the age of each point) and lines (along their points).
#include <gtest/gtest.h>

#include "engine/core/frame_driver.h"
#include "engine/core/game_object.h"
#include "engine/render/renderer.h"
#include "engine/render/visual_effect.h"
#include "tests/support/engine_world.h"

namespace engine {
namespace {

class TrailStyleTest : public testsupport::EngineTest {};

void ExpectColor(const Vector4& got, const Vector4& want) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << "channel " << i;
}

TEST_F(TrailStyleTest, ATrailNarrowsAndFadesWithTheAgeOfEachPoint) {
  auto* go = GameObject::Create("Trail");
  auto* trail = go->AddComponent<TrailRenderer>();
  trail->time = 1.0f;
  trail->startWidth = 0.5f;
  trail->endWidth = 0.1f;
  trail->startColor = Vector4(1, 1, 1, 1);
  trail->endColor = Vector4(1, 0, 0, 0);
  // Four points 0.25 s apart; after the last frame they are 0.75, 0.5, 0.25 and 0 s old.
  for (int i = 0; i < 4; ++i) {
    go->transform()->set_position(Vector3(static_cast<float>(i), 0, 0));
    FrameDriver::Step(0.25f);
  }
  ASSERT_EQ(trail->positionCount(), 4);
  struct Case {
    int index;
    float width;
    Vector4 color;
  } cases[] = {
      {3, 0.5f, {1, 1, 1, 1}},
      {2, 0.4f, {1, 0.75f, 0.75f, 0.75f}},
      {0, 0.2f, {1, 0.25f, 0.25f, 0.25f}},
      {4, 0.0f, {0, 0, 0, 0}},   // outside the points
      {-1, 0.0f, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_NEAR(trail->GetWidth(c.index), c.width, 1e-4f);
    ExpectColor(trail->GetColor(c.index), c.color);
  }
  // A point keeps its place in the list and goes on ageing as the others come.
  FrameDriver::Step(0.25f);
  EXPECT_NEAR(trail->GetWidth(trail->positionCount() - 1), 0.4f, 1e-4f) << "standing still: no new point";
}

TEST_F(TrailStyleTest, ALineRunsFromItsStartToItsEndValues) {
  auto* line = GameObject::Create("Line")->AddComponent<LineRenderer>();
  line->startWidth = 0.2f;
  line->endWidth = 0.0f;
  line->startColor = Vector4(1, 1, 1, 1);
  line->endColor = Vector4(1, 0, 0, 1);
  line->set_positionCount(1);
  EXPECT_NEAR(line->GetWidth(0), 0.2f, 1e-6f) << "a single point takes the start";
  line->set_positionCount(3);
  EXPECT_NEAR(line->GetWidth(1), 0.1f, 1e-6f);
  ExpectColor(line->GetColor(1), Vector4(1, 0.5f, 0.5f, 1));
  ExpectColor(line->GetColor(2), Vector4(1, 0, 0, 1));
  EXPECT_EQ(line->GetWidth(3), 0.0f);
}

}  // namespace
}  // namespace engine
