/*
 * Keeps an agent walking towards a destination over the active grid graph. Setters record what is
 * wanted, Update decides when SearchPath must run, and SearchPath replaces the waypoint list that
 * Update then consumes. Arriving ends the cycle by switching canSearch off, and only a successful
 * search clears the reached flag, so a later destination needs canSearch set again or a direct
 * call of SearchPath.
 */
#include "engine/pathfinding/ai_path.h"

#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/pathfinding/astar_path.h"

namespace engine {

namespace {
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float Flat(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
}  // namespace

void AIPath::set_destination(const Vector3& d) {
  if (!Finite(d)) {
    Debug::LogError("AIPath.destination: (" + std::to_string(d.x) + ", " + std::to_string(d.y) + ", " +
                    std::to_string(d.z) + ") is not finite: ignored");
    return;
  }
  // Setting the same point every frame must not force a search every frame.
  if (destination_ && *destination_ == d) return;
  destination_ = d;
  destinationChanged_ = true;
}

void AIPath::ClearDestination() {
  destination_.reset();
  hasPath_ = false;
  path_.clear();
}

void AIPath::set_maxSpeed(float speed) {
  if (!std::isfinite(speed) || speed < 0) {
    Debug::LogError("AIPath.maxSpeed: " + std::to_string(speed) + " is not a valid speed: ignored");
    return;
  }
  maxSpeed = speed;
}

bool AIPath::SearchPath() {
  // Stamped before any check, so a failed search also waits repathRate before Update tries again.
  lastSearch_ = Time::timeAsDouble();
  searched_ = true;
  destinationChanged_ = false;
  if (!destination_ || gameObject() == nullptr) return false;
  AstarPath* astar = AstarPath::active();
  GridGraph* graph = astar ? astar->gridGraph() : nullptr;
  if (graph == nullptr) {
    if (!warnedNoGraph_) Debug::LogWarning("AIPath on '" + gameObject()->name() + "': no active grid graph");
    warnedNoGraph_ = true;
    hasPath_ = false;
    return false;
  }
  warnedNoGraph_ = false;
  GridPath p = graph->FindPath(transform()->position(), *destination_);
  if (!p.ok) {
    Debug::LogWarning("AIPath on '" + gameObject()->name() + "': path failed: " + p.error);
    hasPath_ = false;
    path_.clear();
    return false;
  }
  path_ = std::move(p.vectorPath);
  waypoint_ = 0;
  hasPath_ = true;
  reachedEnd_ = false;
  return true;
}

float AIPath::remainingDistance() const {
  if (!hasPath_ || path_.empty() || gameObject() == nullptr) return 0.0f;
  float d = 0.0f;
  Vector3 at = transform()->position();
  // Starts at the waypoint being walked to, so points already passed add nothing.
  for (std::size_t i = waypoint_; i < path_.size(); ++i) {
    d += Flat(at, path_[i]);
    at = path_[i];
  }
  return d;
}

void AIPath::Teleport(const Vector3& position) {
  if (!Finite(position)) {
    Debug::LogError("AIPath.Teleport: position is not finite: ignored");
    return;
  }
  transform()->set_position(position);
  hasPath_ = false;
  path_.clear();
  // The old path began elsewhere; this makes the next Update that may search plan from the new
  // place.
  if (destination_) destinationChanged_ = true;
}

void AIPath::Update() {
  // searched_ lets the first search run at once, whatever the clock says about lastSearch_.
  if (canSearch && destination_ && (destinationChanged_ || !searched_ || Time::timeAsDouble() - lastSearch_ >= repathRate))
    SearchPath();
  if (!hasPath_ || reachedEnd_ || path_.empty()) return;
  Transform* t = transform();
  Vector3 pos = t->position();
  if (canMove) {
    float budget = maxSpeed * Time::deltaTime();
    // One frame's motion may pass several waypoints. At speed 5 and a 0.1 s step the budget is
    // 0.5: a waypoint 0.3 away is reached and the remaining 0.2 goes towards the next. In the else
    // branch d exceeds a positive budget, so the division never sees zero.
    while (budget > 0.0f && waypoint_ < path_.size()) {
      const Vector3& target = path_[waypoint_];
      const float d = Flat(pos, target);
      if (d <= budget) {
        pos.x = target.x;
        pos.z = target.z;
        budget -= d;
        if (waypoint_ + 1 < path_.size()) ++waypoint_;
        else break;
      } else {
        pos.x += (target.x - pos.x) / d * budget;
        pos.z += (target.z - pos.z) / d * budget;
        budget = 0.0f;
      }
    }
    if (mover) {
      const Vector3 from = t->position();
      mover(Vector3(pos.x - from.x, 0.0f, pos.z - from.z));
      // The mover runs outside code that may destroy this agent, so check before reading the
      // transform again.
      if (gameObject() == nullptr || IsDestroyed()) return;
      pos = t->position();
    } else {
      t->set_position(pos);
    }
  }
  // Measured to the path's last point, which may differ from the destination, and tested even when
  // canMove is off.
  if (Flat(pos, path_.back()) <= endReachedDistance) Arrive();
}

void AIPath::Arrive() {
  // State changes come before the handler, so a search it starts or a canSearch it sets is not
  // overwritten afterwards.
  reachedEnd_ = true;
  canSearch = false;
  if (!onTargetReached) return;
  auto handler = onTargetReached;  // the handler may replace itself
  try {
    handler();
  } catch (const std::exception& e) {
    Debug::LogException(e.what(), StackTraceOf(e));
  }
}

void RegisterAgentComponents() {
  ComponentRegistry::Register<AIPath>("AIPath")
      .Field("maxSpeed", &AIPath::maxSpeed)
      .Field("canMove", &AIPath::canMove)
      .Field("canSearch", &AIPath::canSearch)
      .Field("repathRate", &AIPath::repathRate)
      .Field("endReachedDistance", &AIPath::endReachedDistance);
  ComponentRegistry::Register<RVOController>("RVOController")
      .Field("radius", &RVOController::radius)
      .Field("height", &RVOController::height)
      .Field("locked", &RVOController::locked);
}

}  // namespace engine
