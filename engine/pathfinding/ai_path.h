#pragma once
// The path-following agent. While it may search (`canSearch`) it asks the active grid graph for
// a path to its destination when the destination changes and every `repathRate` seconds; while
// it may move (`canMove`) it walks its transform along the path on the horizontal plane at
// `maxSpeed` units per second of game time, in Update (its height is kept). When it comes within
// `endReachedDistance` of the end of its path, it counts the end as reached, stops, switches its
// searching off and calls its arrival handler (no arguments) once.

#include <functional>
#include <optional>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"

namespace engine {

class AIPath : public ScriptBehaviour {
public:
  AIPath() { messages_ = kUpdate; }
  const char* TypeName() const override { return "AIPath"; }

  // Fields (node format).
  float maxSpeed = 5.0f;
  bool canMove = true;
  bool canSearch = true;
  float repathRate = 0.5f;
  float endReachedDistance = 0.2f;

  // The arrival handler.
  std::function<void()> onTargetReached;
  // When set, each step's horizontal motion is handed to it (a character controller's move)
  // instead of being written to the transform; the agent then reads where it ended up.
  std::function<void(const Vector3& motion)> mover;

  // A point that is not finite is refused with an error line.
  void set_destination(const Vector3& destination);
  // None until set.
  const std::optional<Vector3>& destination() const { return destination_; }
  void ClearDestination();
  void set_maxSpeed(float speed);  // not finite or negative: error line, unchanged

  // Searches now (when a destination and an active graph exist); false when no path came of it.
  bool SearchPath();
  bool hasPath() const { return hasPath_; }
  bool reachedEndOfPath() const { return reachedEnd_; }
  const std::vector<Vector3>& path() const { return path_; }
  // Distance along the rest of the path (horizontal); 0 without a path.
  float remainingDistance() const;
  // Moves the transform to the point and drops the path.
  void Teleport(const Vector3& position);

protected:
  void Update() override;

private:
  void Arrive();

  std::optional<Vector3> destination_;
  bool destinationChanged_ = false;
  double lastSearch_ = 0.0;
  bool searched_ = false;
  bool warnedNoGraph_ = false;
  bool hasPath_ = false;
  bool reachedEnd_ = false;
  std::vector<Vector3> path_;
  std::size_t waypoint_ = 0;
};

// The local-avoidance controller's place on an agent; it carries its settings only.
class RVOController : public Behaviour {
public:
  const char* TypeName() const override { return "RVOController"; }
  float radius = 0.5f;
  float height = 2.0f;
  bool locked = false;
};

void RegisterAgentComponents();

}  // namespace engine
