/*
 * Starts and stops the routines a ScriptBehaviour hosts. The behaviour shares ownership of their
 * states through routines_, while callers get a weak handle that does not keep a routine alive.
 */
#include "engine/core/behaviour.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {
namespace detail {
void StartRoutine(const std::shared_ptr<RoutineState>& st);
void StopRoutine(const std::shared_ptr<RoutineState>& st);
}  // namespace detail

ScriptBehaviour::~ScriptBehaviour() {
  // A behaviour freed without being destroyed (a detached tree) still must not leave routines
  // pointing at it.
  StopAllCoroutines();
}

RoutineHandle ScriptBehaviour::StartCoroutine(Routine routine) {
  if (!routine) return {};
  GameObject* go = gameObject();
  if (IsDestroyed() || go == nullptr || go->IsDestroyed() || go->scene() == nullptr || !go->activeInHierarchy()) {
    Debug::LogError("Coroutine couldn't be started because the game object '" + (go ? go->name() : std::string()) +
                    "' is inactive!");
    return {};
  }
  auto st = std::make_shared<detail::RoutineState>();
  st->handle = routine.TakeHandle();
  st->host = this;
  st->handle.promise().state = st.get();
  // Listed before it starts, since its first stretch runs inside StartRoutine and may already stop
  // routines on this behaviour.
  routines_.push_back(st);
  RoutineHandle handle{std::weak_ptr<detail::RoutineState>(st)};
  detail::StartRoutine(st);
  return handle;
}

void ScriptBehaviour::StopCoroutine(const RoutineHandle& handle) {
  auto st = handle.state().lock();
  // Handles of ended routines, or of routines on another behaviour, are ignored.
  if (!st || st->host != this) return;
  detail::StopRoutine(st);
}

void ScriptBehaviour::StopAllCoroutines() {
  // Looping over a copy stays valid if stopping a routine changes routines_.
  auto list = routines_;
  for (const auto& st : list) detail::StopRoutine(st);
  routines_.clear();
}

std::size_t ScriptBehaviour::RunningRoutineCount() const { return routines_.size(); }

}  // namespace engine
