// Aim guide lines: three-point lines from a model node toward a target, stopped by walls.
#include <cmath>

#include "combatants/EntityModel.h"
#include "combatants/FightMember.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/physics/colliders.h"
#include "engine/physics/physics.h"
#include "engine/render/visual_effect.h"

using engine::GameObject;
using engine::Vector3;
namespace math = engine::math;

namespace {

// Forward mode: a distance of exactly this casts every line along the start node's forward.
constexpr float kForwardMode = 100.0f;
// Reach of each ray cast by CreateMultipleAimLine. A wall farther off than this counts as no hit,
// and the line then runs to its aim point.
constexpr float kWallRay = 500.0f;

std::string VectorText(const Vector3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z));
  return buf;
}

// Switches the renderer on as well as placing it, so a line hidden by one of the clear methods
// reappears when it is drawn again. The middle point is the midpoint: from (0, 0, 0) to (0, 0, 8)
// it lies at (0, 0, 4).
void Show(engine::LineRenderer* line, const Vector3& start, const Vector3& end, float width) {
  line->set_positionCount(3);
  line->SetPosition(0, start);
  line->SetPosition(1, (start + end) / 2.0f);
  line->SetPosition(2, end);
  line->startWidth = width;
  line->endWidth = width;
  line->enabled = true;
}

// A point `distance` beyond the target, at the heading from start to the target turned by
// `angle` degrees about the vertical.
Vector3 DirectionPosition(const Vector3& start, const Vector3& target, float distance, float angle) {
  Vector3 heading = target - start;
  // Flattening the heading keeps the result at the target's height. With start (0, 0, 0), target
  // (0, 3, 4), distance 2 and angle 0 the heading is (0, 0, 1) and the result (0, 3, 6). A
  // negative distance gives a point short of the target.
  heading.y = 0.0f;
  heading = math::Normalize(heading);
  const Vector3 turned = math::AngleAxis(angle, Vector3(0.0f, 1.0f, 0.0f)) * heading;
  return target + turned * distance;
}

}  // namespace

// Returns null when the template, the instance or its line renderer is missing, so callers must
// check. An instance without a renderer is destroyed here, because no caller would hold a pointer
// to remove it by.
engine::LineRenderer* FightMember::MakeLine(const std::string& path) {
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError("FightMember: line template " + path + " not found");
    return nullptr;
  }
  GameObject* instance = engine::Instantiate(prefab);
  if (instance == nullptr) return nullptr;
  auto* line = instance->GetComponentInChildren<engine::LineRenderer>(true);
  if (line == nullptr) {
    engine::Debug::LogError("FightMember: line template " + path + " has no line renderer");
    engine::Destroy(instance);
  }
  return line;
}

// Keeps a single line and reuses it on later calls. Type "target" ends it at aimPosition; other
// types end it where a ray along the node's forward hits. The early returns leave the line as it
// was last drawn.
void FightMember::CreateAimLine(const std::string& path, const std::string& node, float, float width,
                                const std::string& type) {
  bool made = false;
  if (lineRenderer.get() == nullptr) {
    lineRenderer = engine::Handle<engine::LineRenderer>::From(MakeLine(path));
    made = lineRenderer.get() != nullptr;
  }
  engine::LineRenderer* line = lineRenderer.get();
  if (line == nullptr) return;
  GameObject* start = Named(node);
  const Vector3 from = start != nullptr ? start->transform()->position() : GetPosition();
  // Attached only when newly made. A later call with another node draws from that node, but the
  // line stays a child of the first one.
  if (made) AddChild(line->gameObject(), node, true);
  Vector3 end = aimPosition;
  if (type != "target") {
    if (start == nullptr) return;  // no node, no direction to aim along
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(from, start->transform()->forward(), &hit)) return;
    if (hit.collider != nullptr && hit.collider->gameObject() != nullptr &&
        hit.collider->gameObject()->tag() == "Penetrating")
      return;
    end = hit.point;
  }
  Show(line, from, end, width);
}

// Draws lineCount lines and refills lineTargetList with one aim point for each. A nonzero
// everyAngle makes a fan from one start: startAngle -30, everyAngle 30 and three lines give -30, 0
// and 30 degrees. Zero makes a chain, where each line starts at the end of the one before.
void FightMember::CreateMultipleAimLine(const std::string& path, const std::string& node, float distance, float width,
                                        const std::string&, std::int32_t lineCount, std::int32_t isTruncation, float tx,
                                        float ty, float tz, float memberDistance, float startAngle, float everyAngle) {
  Vector3 start = GetPosition();
  Vector3 dir(0.0f);
  // Emptied before the count is checked, so a call with no lines still drops the old targets while
  // leaving the drawn lines alone.
  lineTargetList.clear();
  if (GameObject* n = Named(node)) {
    engine::Debug::Log("拿到子节点部位空" + node);
    start = n->transform()->position();
    dir = n->transform()->forward();
  }
  if (lineCount <= 0) return;
  const bool forward = distance == kForwardMode;
  const Vector3 target(tx, ty, tz);
  float angle = startAngle;
  const std::int32_t mask = noWall | noNonpenetrating;
  for (std::int32_t i = 0; i < lineCount; ++i) {
    Vector3 aim;
    if (forward) {
      // The forward direction taken as a point would sit near the origin: aim that far ahead.
      aim = start + dir * distance;
    } else {
      engine::Debug::Log("目标位置是" + VectorText(target));
      // The member's own distance is taken off first: distance 5 with memberDistance 2 aims 3
      // units beyond the target.
      aim = DirectionPosition(start, target, distance - memberDistance, angle);
    }
    engine::LineRenderer* line = nullptr;
    // Lines are reused by index. Those beyond lineCount from a longer earlier call stay as they
    // were until ClearMultipleAimLine hides them.
    if (static_cast<std::size_t>(i) < lineRendererList.size()) {
      line = lineRendererList[static_cast<std::size_t>(i)].get();
    } else if ((line = MakeLine(path)) != nullptr) {
      line->gameObject()->set_name("aimLine_" + std::to_string(i));
      lineRendererList.push_back(engine::Handle<engine::LineRenderer>::From(line));
      AddChild(line->gameObject(), node, true);
    }
    if (line == nullptr) {
      engine::Debug::Log("到这里射线还是为空");
      return;
    }
    engine::Debug::Log("到这里射线不为空");
    const Vector3 rayDir = forward ? dir : aim - start;
    engine::RaycastHit hit;
    // A zero direction cannot be cast, so it is handled as a miss. This happens in forward mode
    // when the node is not found and dir stays zero.
    if (math::SqrMagnitude(rayDir) > 0.0f && engine::Physics::Raycast(start, rayDir, &hit, kWallRay, mask)) {
      engine::Debug::Log("射线碰到了" + VectorText(hit.point));
      Vector3 end = hit.point;
      // The ray may reach past the aim point, so a wall behind it must not lengthen the line. With
      // the aim 10 away, a hit at 14 ends the line at 10 and a hit at 6 ends it at 6. Squared
      // lengths give the same order without a root.
      if (!forward && math::SqrMagnitude(hit.point - start) > math::SqrMagnitude(aim - start)) end = aim;
      if (i == lineCount - 1) {
        // Only the last line is shortened, and only after a hit: a length of 10 becomes 5 with
        // isTruncation 1 and 9 otherwise.
        if (isTruncation == 1) end = start + (end - start) / 2.0f;
        else end = end - (end - start) / 10.0f;
      }
      engine::Debug::Log("开始点" + VectorText(start) + "结束点" + VectorText(end));
      Show(line, start, end, width);
      if (everyAngle != 0.0f) angle += everyAngle;
      else start = end;
    } else {
      engine::Debug::Log("射线没射到");
      Show(line, start, aim, width);
      // A fan still turns and a chain still continues past a line that met nothing.
      if (everyAngle != 0.0f) angle += everyAngle;
      else start = aim;
    }
    // Stores the aim point rather than the drawn end, so GetLineTargetPos ignores walls and
    // shortening.
    lineTargetList.push_back(aim);
  }
}

// Draws one line of fixed length with no wall test. It shares the first entry of lineRendererList
// with CreateMultipleAimLine, so either method redraws the other's line. Without the node the
// direction is zero and the line shrinks to the member's position.
void FightMember::CreateLengAimLine(const std::string& path, const std::string& node, float distance, float width,
                                    const std::string&) {
  Vector3 start = GetPosition();
  Vector3 dir(0.0f);
  lineTargetList.clear();
  if (GameObject* n = Named(node)) {
    start = n->transform()->position();
    dir = n->transform()->forward();
  }
  engine::LineRenderer* line = nullptr;
  if (!lineRendererList.empty()) {
    line = lineRendererList.front().get();
  } else if ((line = MakeLine(path)) != nullptr) {
    line->gameObject()->set_name("aimLine_" + std::to_string(1));
    lineRendererList.push_back(engine::Handle<engine::LineRenderer>::From(line));
    AddChild(line->gameObject(), node, true);
  }
  if (line == nullptr) return;
  const Vector3 end = start + dir * distance;
  Show(line, start, end, width);
  lineTargetList.push_back(end);
}

void FightMember::ChangeLineEndColor(const std::string& colour, std::int32_t lineCount, const std::string& path,
                                     const std::string& node) {
  if (lineCount <= 0) return;
  engine::LineRenderer* line = nullptr;
  for (std::int32_t i = 0; i < lineCount; ++i) {
    if (static_cast<std::size_t>(i) < lineRendererList.size()) line = lineRendererList[static_cast<std::size_t>(i)].get();
    if (line == nullptr) {
      if ((line = MakeLine(path)) == nullptr) return;
      line->gameObject()->set_name("aimLine_" + std::to_string(i));
      lineRendererList.push_back(engine::Handle<engine::LineRenderer>::From(line));
      AddChild(line->gameObject(), node, true);
    }
    // Both ends get the same colour. Another colour name leaves the line's colours unchanged.
    if (colour == "white") line->startColor = line->endColor = engine::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    else if (colour == "red") line->startColor = line->endColor = engine::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
  }
}

void FightMember::ClearAimLine() {
  if (engine::LineRenderer* line = lineRenderer.get()) line->enabled = false;
}

// Hides the lines but keeps them for reuse. lineTargetList is not touched, so the last targets can
// still be read.
void FightMember::ClearMultipleAimLine() {
  for (auto& h : lineRendererList)
    if (engine::LineRenderer* line = h.get()) line->enabled = false;
}

// An index outside the list, including a negative one, gives the member's own position.
Vector3 FightMember::GetLineTargetPos(std::int32_t index) {
  if (index >= 0 && static_cast<std::size_t>(index) < lineTargetList.size()) return lineTargetList[static_cast<std::size_t>(index)];
  return GetPosition();
}

// The direction is not normalised, so its length scales the distance: (1, 0, 1) with direction (0,
// 0, 2) and distance 3 gives (1, 0, 7).
Vector3 FightMember::GetTargetPoint(float sx, float sy, float sz, float ox, float oy, float oz, float distance) {
  return Vector3(sx, sy, sz) + Vector3(ox, oy, oz) * distance;
}
