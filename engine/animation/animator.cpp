/*
 * Plays animator controllers: each layer has a current state and a time in it, moved on by Update.
 * AdvanceAll calls Update on the enabled animators; for each layer it delivers pending exit and
 * enter hooks, advances the time, applies root motion, fires clip events, calls the update and IK
 * hooks and then tries the transitions. Play and transitions both go through Enter, which only
 * records the change; its hooks run in a later layer step. Hooks and event receivers may call back
 * into the animator, so Enter and Bind raise generation_, and Update leaves a layer's step when
 * that number has changed.
 */
#include "engine/animation/animator.h"

#include <algorithm>
#include <cmath>

#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"

namespace engine {

namespace {

// Enabled animators as non-owning pointers: OnEnable adds one, and OnDisable and the destructor
// take it out, so that no dead pointer stays behind.
std::vector<Animator*>& Active() {
  static std::vector<Animator*> list;
  return list;
}

std::map<std::string, StateBehaviourRegistry::Factory>& Factories() {
  static std::map<std::string, StateBehaviourRegistry::Factory> map;
  return map;
}

const char* TypeText(AnimatorControllerParameterType t) {
  switch (t) {
    case AnimatorControllerParameterType::Float: return "Float";
    case AnimatorControllerParameterType::Int: return "Int";
    case AnimatorControllerParameterType::Bool: return "Bool";
    case AnimatorControllerParameterType::Trigger: return "Trigger";
  }
  return "?";
}

// Looping states fire at most this many cycles of events in one step (a huge step is clipped).
constexpr double kMaxCyclesPerStep = 64;

}  // namespace

// Matches the short state name as well as the full path. Hashes are compared, not the texts.
bool AnimatorStateInfo::IsName(std::string_view name) const {
  const std::int32_t h = StringToHash(name);
  return h == shortNameHash || h == fullPathHash;
}

void StateBehaviourRegistry::Register(const std::string& type, Factory factory) { Factories()[type] = std::move(factory); }
void StateBehaviourRegistry::Unregister(const std::string& type) { Factories().erase(type); }

// An unknown type or an empty factory gives null after a warning; EnsureBehaviours leaves such
// entries out, so the rest of the state still works.
std::unique_ptr<StateMachineBehaviour> StateBehaviourRegistry::Create(const std::string& type, const nlohmann::json& fields) {
  auto it = Factories().find(type);
  if (it == Factories().end() || !it->second) {
    Debug::LogWarning("Unknown state behaviour type '" + type + "': skipped");
    return nullptr;
  }
  return it->second(fields);
}

Animator::Animator() { set_name("Animator"); }

Animator::~Animator() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Inline data is dropped in favour of the given controller, and the rebind puts parameters back to
// their defaults and layers back to their default states.
void Animator::set_runtimeAnimatorController(std::shared_ptr<AnimatorController> controller) {
  controllerField = std::move(controller);
  controllerData = nullptr;
  bound_ = false;
  Bind();
}

void Animator::set_speed(float speed) {
  if (!std::isfinite(speed)) {
    Debug::LogError("Animator.speed: " + std::to_string(speed) + " is not a finite number: ignored");
    return;
  }
  speed_ = speed;
}

void Animator::EnsureBound() {
  if (!bound_) Bind();
}

// Rebuilds the playback data from the start: parameter values, layers and, later on demand,
// behaviours. The bound flag is set first, so inline data that fails to parse is reported once and
// not again at each EnsureBound.
void Animator::Bind() {
  bound_ = true;
  behavioursMade_ = false;
  behaviours_.clear();
  values_.clear();
  layers_.clear();
  ++generation_;
  // The controller field comes first. Otherwise a controller already parsed, perhaps shared by
  // Copy, is kept, and the inline data is parsed only when there is none.
  if (controllerField) {
    controller_ = controllerField;
  } else if (!controller_ && !controllerData.is_null()) {
    std::string error;
    controller_ = AnimatorController::FromJson(controllerData, error);
    if (!controller_) {
      const std::string where = gameObject() ? gameObject()->name() : std::string("?");
      Debug::LogError("Animator on '" + where + "': controllerData: " + error);
    }
  }
  if (!controller_) return;
  for (const auto& p : controller_->parameters()) values_[p.nameHash] = Value{p.defaultFloat, p.defaultInt, p.defaultBool};
  layers_.resize(controller_->layers().size());
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    const AnimatorLayer& layer = controller_->layers()[i];
    if (layer.states.empty()) continue;
    layers_[i].state = layer.defaultState;
    // The enter hook is left to the next Update, so binding itself runs no behaviour code.
    layers_[i].entering = true;
  }
}

// Creates this animator's own behaviour objects, indexed by layer and state in step with the
// controller. CallHooks asks for them, so the factories are looked up at the first hook and not at
// binding; types registered in between are still found.
void Animator::EnsureBehaviours() {
  EnsureBound();
  if (behavioursMade_ || !controller_) return;
  behavioursMade_ = true;
  behaviours_.clear();
  behaviours_.resize(controller_->layers().size());
  for (std::size_t l = 0; l < behaviours_.size(); ++l) {
    const auto& states = controller_->layers()[l].states;
    behaviours_[l].resize(states.size());
    for (std::size_t s = 0; s < states.size(); ++s)
      for (const auto& rec : states[s].behaviours)
        if (auto b = StateBehaviourRegistry::Create(rec.type, rec.fields)) behaviours_[l][s].push_back(std::move(b));
  }
}

void Animator::Awake() { EnsureBound(); }

void Animator::OnEnable() {
  auto& list = Active();
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

// Leaves the update list, then calls OnStateInterrupted for each layer whose state has been
// entered. Without behaviours no enter hook has run yet, so there is nothing to interrupt.
void Animator::OnDisable() {
  auto& list = Active();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (!controller_ || !behavioursMade_) return;
  for (int li = 0; li < static_cast<int>(layers_.size()); ++li) {
    const LayerState& ls = layers_[static_cast<std::size_t>(li)];
    // A state still waiting for its enter hook gets no interruption either.
    if (ls.state < 0 || ls.entering) continue;
    CallHooks(li, ls.state, 4, InfoOf(li));
  }
}

namespace {
// Keeps the index within 0 to 3; a value outside, such as a cast 7, uses slot 0.
int GoalIndex(AvatarIKGoal goal) {
  const int i = static_cast<int>(goal);
  return i >= 0 && i < 4 ? i : 0;
}
}  // namespace

void Animator::SetIKPosition(AvatarIKGoal goal, const Vector3& p) {
  // NaN or infinity would spread through later calculations, so the former position stays.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    Debug::LogError("Animator.SetIKPosition: the position is not finite: ignored");
    return;
  }
  ikPosition_[GoalIndex(goal)] = p;
}

void Animator::SetIKPositionWeight(AvatarIKGoal goal, float w) {
  if (!std::isfinite(w)) {
    Debug::LogError("Animator.SetIKPositionWeight: the weight is not finite: ignored");
    return;
  }
  // Weights are kept within 0 to 1: 1.5 is stored as 1.
  ikWeight_[GoalIndex(goal)] = std::clamp(w, 0.0f, 1.0f);
}

Vector3 Animator::GetIKPosition(AvatarIKGoal goal) const { return ikPosition_[GoalIndex(goal)]; }
float Animator::GetIKPositionWeight(AvatarIKGoal goal) const { return ikWeight_[GoalIndex(goal)]; }

int Animator::layerCount() const { return controller_ ? static_cast<int>(controller_->layers().size()) : 0; }

bool Animator::HasState(int layer, std::int32_t hash) const {
  // The layer is checked before the cast to an unsigned index, where -1 would become a huge
  // number.
  if (!controller_ || layer < 0 || layer >= layerCount()) return false;
  return controller_->layers()[static_cast<std::size_t>(layer)].FindState(hash) >= 0;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
  EnsureBound();
  // Checked here as well as in the hash overload, so the warning can give the name and not just
  // its hash.
  if (!HasState(layer, StringToHash(stateName))) {
    Debug::LogWarning("Animator.Play: state '" + std::string(stateName) + "' not found on layer " + std::to_string(layer) +
                      " of '" + (gameObject() ? gameObject()->name() : std::string()) + "'");
    return;
  }
  Play(StringToHash(stateName), layer, normalizedTime);
}

void Animator::Play(std::int32_t hash, int layer, float normalizedTime) {
  EnsureBound();
  if (!HasState(layer, hash)) {
    Debug::LogWarning("Animator.Play: state hash " + std::to_string(hash) + " not found on layer " + std::to_string(layer) +
                      " of '" + (gameObject() ? gameObject()->name() : std::string()) + "'");
    return;
  }
  // A start that is negative or not finite becomes 0. Values above 1 are allowed: 1.5 in a state
  // of 2 seconds starts at 3 seconds.
  if (!std::isfinite(normalizedTime) || normalizedTime < 0) normalizedTime = 0;
  Enter(layer, controller_->layers()[static_cast<std::size_t>(layer)].FindState(hash), normalizedTime);
}

// Makes a state current without running any hook; the exit and enter hooks wait for Update. Layer
// and state must be valid indices, which Play ensures through HasState. If A is playing and B then
// C are entered before the next Update, A's exit stays recorded, B gets neither hook and C is
// entered.
void Animator::Enter(int layer, int state, float normalizedTime) {
  LayerState& ls = layers_[static_cast<std::size_t>(layer)];
  // A state whose entry was never delivered is left without an exit either.
  if (ls.state >= 0 && !ls.entering) {
    // Taken before the state and time are overwritten, so the exit hook sees where the old state
    // ended.
    ls.exitInfo = InfoOf(layer);
    ls.exiting = ls.state;
  }
  const AnimatorState& st = controller_->layers()[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(state)];
  ls.state = state;
  ls.time = static_cast<double>(normalizedTime) * st.length;
  ls.entering = true;
  ls.eventFrom = ls.time;
  // An event exactly at the start time has to fire too. Starting at 0.5 in a state of 2 seconds,
  // an event at 1.0 fires in the first step and one at 0.9 is passed over.
  ls.eventFromInclusive = true;
  // Tells an Update or FireEvents further up the call stack that the state it was working on is no
  // longer current.
  ++generation_;
}

AnimatorStateInfo Animator::InfoOf(int layer) const {
  AnimatorStateInfo info;
  if (!controller_ || layer < 0 || layer >= static_cast<int>(layers_.size())) return info;
  const LayerState& ls = layers_[static_cast<std::size_t>(layer)];
  if (ls.state < 0) return info;
  const AnimatorState& st = controller_->layers()[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(ls.state)];
  info.shortNameHash = st.nameHash;
  info.fullPathHash = st.fullPathHash;
  info.length = st.length;
  info.loop = st.loop;
  info.speed = st.speed;
  // Not wrapped for loops: 3 seconds into a state of 2 seconds gives 1.5. A state without length
  // reads 0 at its start and 1 once time has passed, which avoids a division by zero.
  info.normalizedTime = st.length > 0 ? static_cast<float>(ls.time / st.length) : (ls.time > 0 ? 1.0f : 0.0f);
  return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
  if (controller_ && (layer < 0 || layer >= layerCount())) {
    Debug::LogWarning("Animator.GetCurrentAnimatorStateInfo: no layer " + std::to_string(layer));
    // A wrong layer answers with layer 0 after the warning. Without a controller the result is a
    // default info and no warning.
    layer = 0;
  }
  return InfoOf(layer);
}

std::vector<AnimatorClipInfo> Animator::GetCurrentAnimatorClipInfo(int layer) const {
  std::vector<AnimatorClipInfo> out;
  if (!controller_ || layer < 0 || layer >= static_cast<int>(layers_.size())) return out;
  const LayerState& ls = layers_[static_cast<std::size_t>(layer)];
  if (ls.state < 0) return out;
  const AnimatorState& st = controller_->layers()[static_cast<std::size_t>(layer)].states[static_cast<std::size_t>(ls.state)];
  // One clip at full weight, as a layer plays a single state with no blending. The pointer is
  // borrowed from the controller's state.
  if (st.clip) out.push_back({st.clip.get(), 1.0f});
  return out;
}

const std::vector<AnimatorControllerParameter>& Animator::parameters() const {
  static const std::vector<AnimatorControllerParameter> none;
  return controller_ ? controller_->parameters() : none;
}

Animator::Value* Animator::Slot(std::int32_t hash, AnimatorControllerParameterType type, const char* op,
                                std::string_view label) {
  return const_cast<Value*>(static_cast<const Animator*>(this)->Slot(hash, type, op, label));
}

// The shared lookup behind the parameter setters and getters. A missing parameter or one of
// another type gives a warning and null, on which setters do nothing and getters answer 0 or
// false. The label is used just in the message; the hash overloads pass the number as text.
const Animator::Value* Animator::Slot(std::int32_t hash, AnimatorControllerParameterType type, const char* op,
                                      std::string_view label) const {
  // A getter may be the first call on this animator; without binding, the values would not be
  // filled in yet.
  const_cast<Animator*>(this)->EnsureBound();
  for (const auto& p : parameters()) {
    if (p.nameHash != hash) continue;
    if (p.type != type) {
      Debug::LogWarning(std::string("Animator.") + op + ": parameter '" + p.name + "' is a " + TypeText(p.type) +
                        " parameter, not a " + TypeText(type) + " one");
      return nullptr;
    }
    auto it = values_.find(hash);
    return it == values_.end() ? nullptr : &it->second;
  }
  Debug::LogWarning(std::string("Animator.") + op + ": parameter '" + std::string(label) + "' does not exist");
  return nullptr;
}

using PT = AnimatorControllerParameterType;

void Animator::SetFloat(std::string_view n, float v) {
  if (Value* s = Slot(StringToHash(n), PT::Float, "SetFloat", n)) s->f = v;
}
void Animator::SetFloat(std::int32_t h, float v) {
  if (Value* s = Slot(h, PT::Float, "SetFloat", std::to_string(h))) s->f = v;
}
float Animator::GetFloat(std::string_view n) const {
  const Value* s = Slot(StringToHash(n), PT::Float, "GetFloat", n);
  return s ? s->f : 0.0f;
}
void Animator::SetInteger(std::string_view n, int v) {
  if (Value* s = Slot(StringToHash(n), PT::Int, "SetInteger", n)) s->i = v;
}
void Animator::SetInteger(std::int32_t h, int v) {
  if (Value* s = Slot(h, PT::Int, "SetInteger", std::to_string(h))) s->i = v;
}
int Animator::GetInteger(std::string_view n) const {
  const Value* s = Slot(StringToHash(n), PT::Int, "GetInteger", n);
  return s ? s->i : 0;
}
void Animator::SetBool(std::string_view n, bool v) {
  if (Value* s = Slot(StringToHash(n), PT::Bool, "SetBool", n)) s->b = v;
}
void Animator::SetBool(std::int32_t h, bool v) {
  if (Value* s = Slot(h, PT::Bool, "SetBool", std::to_string(h))) s->b = v;
}
bool Animator::GetBool(std::string_view n) const {
  const Value* s = Slot(StringToHash(n), PT::Bool, "GetBool", n);
  return s && s->b;
}
// The trigger stays set until ConditionsHold uses it for a transition, ResetTrigger clears it or a
// rebind restores the default.
void Animator::SetTrigger(std::string_view n) {
  if (Value* s = Slot(StringToHash(n), PT::Trigger, "SetTrigger", n)) s->b = true;
}
void Animator::SetTrigger(std::int32_t h) {
  if (Value* s = Slot(h, PT::Trigger, "SetTrigger", std::to_string(h))) s->b = true;
}
void Animator::ResetTrigger(std::string_view n) {
  if (Value* s = Slot(StringToHash(n), PT::Trigger, "ResetTrigger", n)) s->b = false;
}
void Animator::ResetTrigger(std::int32_t h) {
  if (Value* s = Slot(h, PT::Trigger, "ResetTrigger", std::to_string(h))) s->b = false;
}
bool Animator::GetTriggerSet(std::string_view n) const {
  const Value* s = Slot(StringToHash(n), PT::Trigger, "GetTriggerSet", n);
  return s && s->b;
}

// Says whether a transition may be taken and, if so, clears the triggers it used. Because of that
// it should be asked only when a true answer will be followed by the transition.
bool Animator::ConditionsHold(const AnimatorTransition& t, float normalizedTime) {
  // The time is not wrapped, so in a looping state an exit time of 0.75 stays reached in the later
  // cycles.
  if (t.hasExitTime && normalizedTime < t.exitTime) return false;
  if (!t.hasExitTime && t.conditions.empty()) return false;  // would fire every frame
  for (const AnimatorCondition& c : t.conditions) {
    const AnimatorControllerParameter* param = nullptr;
    for (const auto& p : parameters())
      if (p.nameHash == c.parameterHash) param = &p;
    // A condition on an unknown parameter never holds, which blocks the whole transition.
    if (!param) return false;
    const Value& v = values_[c.parameterHash];
    // Integers are compared as floats with the threshold. Bools and triggers do not use x but v.b,
    // through If and IfNot.
    const float x = param->type == PT::Float ? v.f : static_cast<float>(v.i);
    bool ok = false;
    switch (c.mode) {
      case AnimatorConditionMode::If: ok = v.b; break;
      case AnimatorConditionMode::IfNot: ok = !v.b; break;
      case AnimatorConditionMode::Greater: ok = x > c.threshold; break;
      case AnimatorConditionMode::Less: ok = x < c.threshold; break;
      case AnimatorConditionMode::Equals: ok = x == c.threshold; break;
      case AnimatorConditionMode::NotEqual: ok = x != c.threshold; break;
    }
    if (!ok) return false;
  }
  // A separate pass after all conditions have held. With a trigger set but a Greater condition
  // still failing, the function has already returned and the trigger waits for a later frame.
  for (const AnimatorCondition& c : t.conditions)
    for (const auto& p : parameters())
      if (p.nameHash == c.parameterHash && p.type == PT::Trigger) values_[c.parameterHash].b = false;
  return true;
}

// Gives the event to each active script on the object. The receivers are collected first, since a
// handler may add or remove components during the walk; one destroyed by an earlier handler is
// skipped.
void Animator::Deliver(const AnimationEvent& e) {
  GameObject* go = gameObject();
  if (go == nullptr) return;
  std::vector<ScriptBehaviour*> receivers;
  for (const auto& c : go->component_list())
    if (auto* b = dynamic_cast<ScriptBehaviour*>(c.get()); b != nullptr && !b->IsDestroyed() && b->isActiveAndEnabled())
      receivers.push_back(b);
  bool handled = false;
  for (ScriptBehaviour* b : receivers) {
    if (b->IsDestroyed()) continue;
    try {
      // The call stands left of ||, so later receivers are still called after one has handled the
      // event.
      handled = b->OnAnimationEvent(e) || handled;
    } catch (const std::exception& ex) {
      // A receiver that throws was still found, so the "no receiver" warning would be misleading.
      handled = true;
      Debug::LogException(ex.what(), StackTraceOf(ex));
    }
  }
  if (!handled)
    Debug::LogWarning("AnimationEvent '" + e.functionName + "' on '" + go->name() + "' has no receiver");
}

// Fires the events between two state times and returns false when the caller must stop, because a
// receiver destroyed the animator or changed its state. When time ran backwards nothing fires.
bool Animator::FireEvents(int layer, const AnimatorState& st, double from, bool inclusive, double to) {
  if (!st.clip || st.clip->events().empty() || to < from) return true;
  const std::uint64_t gen = generation_;
  const double L = st.length;
  // The start is normally excluded and the end included, so an event lying exactly on the border
  // of two steps fires once, in the earlier step.
  auto due = [&](double at) { return (inclusive ? at >= from : at > from) && at <= to; };
  auto fire = [&](std::size_t i) {
    const auto& events = st.clip->events();
    // An earlier receiver may have shortened the event list.
    if (i >= events.size()) return false;
    AnimationEvent e = events[i];  // a receiver may edit the clip
    Deliver(e);
    return !IsDestroyed() && generation_ == gen;
  };
  if (!st.loop || L <= 0) {
    for (std::size_t i = 0; i < st.clip->events().size(); ++i) {
      const double at = st.clip->events()[i].time;
      // Without looping, the time runs on past the end, but events placed after the state's length
      // do not fire. A state without length has no such limit.
      if ((L <= 0 || at <= L) && due(at) && !fire(i)) return false;
    }
    return true;
  }
  // Walks the cycles that the step touches. With length 2, an event at 0.5 and a step from 1.8 to
  // 4.6, cycles 0 to 2 put the event at 0.5, 2.5 and 4.5; the last two fire.
  double k0 = std::floor(from / L);
  const double k1 = std::floor(to / L);
  // If a step runs from cycle 0 to cycle 100, the walk starts at cycle 36 and the events before
  // that are dropped.
  if (k1 - k0 > kMaxCyclesPerStep) k0 = k1 - kMaxCyclesPerStep;
  for (double k = k0; k <= k1; k += 1) {
    for (std::size_t i = 0; i < st.clip->events().size(); ++i) {
      const double t = st.clip->events()[i].time;
      if (t > L) continue;
      if (due(k * L + t) && !fire(i)) return false;
    }
  }
  (void)layer;
  return true;
}

// Calls one hook on the behaviours of a state: 0 enter, 1 update, 2 IK, 4 interrupted, anything
// else exit (Update passes 3). The info comes from the caller, because at an exit the layer
// already holds the next state. An exception is logged and the next behaviour still gets its call.
void Animator::CallHooks(int layer, int state, int which, const AnimatorStateInfo& info) {
  EnsureBehaviours();
  if (layer >= static_cast<int>(behaviours_.size())) return;
  auto& list = behaviours_[static_cast<std::size_t>(layer)];
  if (state < 0 || state >= static_cast<int>(list.size())) return;
  for (std::size_t i = 0; i < list[static_cast<std::size_t>(state)].size(); ++i) {
    StateMachineBehaviour* b = list[static_cast<std::size_t>(state)][i].get();
    try {
      switch (which) {
        case 0: b->OnStateEnter(*this, info, layer); break;
        case 1: b->OnStateUpdate(*this, info, layer); break;
        case 2: b->OnStateIK(*this, info, layer); break;
        case 4: b->OnStateInterrupted(*this, info, layer); break;
        default: b->OnStateExit(*this, info, layer); break;
      }
    } catch (const std::exception& ex) {
      Debug::LogException(ex.what(), StackTraceOf(ex));
    }
    // A hook may destroy the animator; callers check the same flag after this returns.
    if (IsDestroyed()) return;
  }
}

void Animator::Update(float deltaTime) {
  EnsureBound();
  if (!controller_ || IsDestroyed()) return;
  // A negative or non-finite step counts as 0: the time stands still, but hooks and transitions
  // still run.
  if (!std::isfinite(deltaTime) || deltaTime < 0) deltaTime = 0;
  for (int li = 0; li < static_cast<int>(layers_.size()); ++li) {
    LayerState& ls = layers_[static_cast<std::size_t>(li)];
    if (ls.exiting >= 0) {
      const int s = ls.exiting;
      // Cleared before the call, so that the exit is delivered once even if a hook leads back into
      // Update.
      ls.exiting = -1;
      CallHooks(li, s, 3, ls.exitInfo);
      if (IsDestroyed()) return;
    }
    if (ls.state < 0) continue;
    // Read after the exit hook: if that hook calls Play, the new state is simply the one entered
    // below.
    std::uint64_t gen = generation_;
    if (ls.entering) {
      // Cleared before the hook: if the hook calls Play, Enter then sees this state as entered and
      // records its exit.
      ls.entering = false;
      CallHooks(li, ls.state, 0, InfoOf(li));
      if (IsDestroyed()) return;
      // The hook has changed the state; the new one gets its enter hook in the next Update.
      if (gen != generation_) continue;
    }
    const AnimatorState& st = controller_->layers()[static_cast<std::size_t>(li)].states[static_cast<std::size_t>(ls.state)];
    const double before = ls.time;
    ls.time += static_cast<double>(deltaTime) * st.speed;
    // A state with negative speed runs back to its start and stays there.
    if (ls.time < 0) ls.time = 0;
    // Root motion recorded in the clip goes before the state's constant motion. Both are turned by
    // the object's rotation, so they move it along its own axes.
    if (applyRootMotion && st.clip && st.clip->hasRootMotion()) {
      Transform* t = transform();
      t->set_position(t->position() + t->rotation() * st.clip->RootDelta(before, ls.time));
    } else if (applyRootMotion && (st.rootMotion[0] != 0.0f || st.rootMotion[1] != 0.0f || st.rootMotion[2] != 0.0f)) {
      Transform* t = transform();
      // The state's speed is already in this time. A root motion of 2 per second and a step of 0.5
      // move the object by 1.
      const float step = static_cast<float>(ls.time - before);
      const Vector3 local(st.rootMotion[0] * step, st.rootMotion[1] * step, st.rootMotion[2] * step);
      t->set_position(t->position() + t->rotation() * local);
    }
    const double from = ls.eventFrom;
    const bool inclusive = ls.eventFromInclusive;
    // The next window is stored before any event fires. If a receiver calls Play, Enter writes a
    // new start here, which storing it afterwards would overwrite.
    ls.eventFrom = ls.time;
    ls.eventFromInclusive = false;
    if (!FireEvents(li, st, from, inclusive, ls.time)) {
      if (IsDestroyed()) return;
      continue;
    }
    const AnimatorStateInfo info = InfoOf(li);
    CallHooks(li, ls.state, 1, info);
    if (IsDestroyed()) return;
    if (gen != generation_) continue;
    CallHooks(li, ls.state, 2, info);
    if (IsDestroyed()) return;
    if (gen != generation_) continue;
    for (const AnimatorTransition& t : st.transitions) {
      // The first transition that holds wins. Those after it are not tested, so their triggers
      // stay set, and the new state is entered in the next Update.
      if (ConditionsHold(t, info.normalizedTime)) {
        Enter(li, t.destination, 0.0f);
        break;
      }
    }
  }
}

void Animator::AdvanceAll() {
  static std::vector<Animator*> scratch;
  // Walks a copy, because hooks may enable or disable animators and so change the list. One
  // disabled during the walk is skipped below, and one enabled during it waits for the next call.
  scratch = Active();
  const float dt = Time::deltaTime();
  for (Animator* a : scratch) {
    if (a->IsDestroyed() || !a->isActiveAndEnabled()) continue;
    a->Update(dt * a->speed_);
  }
}

// Empties the list without touching the animators; one that still exists is updated again only
// after its next OnEnable.
void Animator::ResetAll() { Active().clear(); }

// Loads, saves and copies the inline controller data. Reading does not parse it: the flags are
// reset and Bind does that later, so errors in the controller are logged at that point.
struct AnimatorFields {
  static bool Read(Animator& a, const Json& j, ReferenceReader&) {
    if (!j.is_null() && !j.is_object()) return false;
    a.controllerData = j;
    a.controller_ = nullptr;
    a.bound_ = false;
    return true;
  }
  static Json Write(const Animator& a, ReferenceWriter&) { return a.controllerData; }
  // The copy shares the parsed controller (its clips are shared assets).
  static void Copy(const Animator& from, Animator& to, ReferenceMapper&) {
    // Parse the original's inline controller once, so that every copy shares it.
    if (!from.controllerField && !from.controllerData.is_null()) const_cast<Animator&>(from).EnsureBound();
    to.controllerData = from.controllerData;
    // A controller set through the field is not passed on here, as Bind takes it from the copy's
    // own field.
    to.controller_ = from.controllerField ? nullptr : from.controller_;
    // The copy binds for itself, so it starts with default parameters and states instead of the
    // original's playback position.
    to.bound_ = false;
  }
};

void RegisterAnimatorComponent() {
  ComponentRegistry::Register<Animator>("Animator")
      .Field("controller", &Animator::controllerField)
      .Field("applyRootMotion", &Animator::applyRootMotion)
      .Custom("controllerData", &AnimatorFields::Read, &AnimatorFields::Write, &AnimatorFields::Copy)
      .Custom(
          "speed",
          [](Animator& a, const Json& j, ReferenceReader&) {
            if (!j.is_number()) return false;
            // Goes through the setter, which refuses a value that is not finite.
            a.set_speed(j.get<float>());
            return true;
          },
          [](const Animator& a, ReferenceWriter&) { return Json(a.speed()); },
          [](const Animator& from, Animator& to, ReferenceMapper&) { to.set_speed(from.speed()); });
}

}  // namespace engine
