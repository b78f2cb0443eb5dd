/*
 * Builds and plays scripted camera sequences for a fight. Each add function wraps its work in a
 * step and queues it; addCameraLock seals the queued steps into a batch, and CameraSubmit seals
 * the rest and starts RunScript on the rig. Batches play one after another, while the steps inside
 * one batch advance together, once per frame, until all have ended. Steps of a batch share the
 * rig's transform, so where two write the same part of the pose, the one queued later wins the
 * frame. Most lookups wait until a step first advances, so their failures surface in the batch and
 * not at the caller.
 */
#include "presentation/CameraSteps.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "battle/FightManager.h"
#include "combatants/FightMember.h"
#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/impulse/impulse.h"
#include "engine/render/timeline.h"
#include "host/GlobalConfigComponent.h"
#include "host/SceneObjectHelper.h"
#include "presentation/CameraCtrl.h"
#include "presentation/FightManagerCamera.h"

using engine::GameObject;
using engine::Handle;
using engine::Quaternion;
using engine::Transform;
using engine::Vector3;
namespace math = engine::math;

// --- batches and the sequencer's state ---

bool CameraBatch::Advance(CameraCtrl& rig) {
  // True means that some step was still live at the start of this call, even if it ended during
  // it. A batch with a single OnceStep therefore answers true, true, false: work, end of the step,
  // nothing left. An empty batch answers false at once.
  if (done_) return false;
  bool any = false;
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    if (ended_[i]) continue;
    any = true;
    bool goesOn = false;
    try {
      goesOn = steps_[i]->Advance(rig);
    } catch (const std::exception& e) {
      // After a throw goesOn is still false, so the failing step is retired below and the other
      // steps of the batch carry on.
      engine::Debug::LogError(std::string("camera step: ") + e.what());
    }
    if (!goesOn) ended_[i] = true;
  }
  if (!any) done_ = true;
  return any;
}

CameraSequencer& CameraSequencer::Get() {
  static CameraSequencer sequencer;
  return sequencer;
}

// Assigns over the single instance instead of replacing it, so references obtained from Get()
// earlier stay valid.
void CameraSequencer::Reset() { Get() = CameraSequencer(); }

float CameraSequencer::StepDelta() {
  // At time scale 0 the scaled delta is 0 as well; falling back to real time keeps moves and waits
  // running through a freeze made by addTimeScale.
  return engine::Time::timeScale() > 0.0f ? engine::Time::deltaTime() : engine::Time::unscaledDeltaTime();
}

namespace {

// The model root of a filed combatant, or null with the error line of a move step.
Transform* ModelRoot(FightManager& fm, int id, bool logMissing) {
  std::shared_ptr<FightMember> member = fm.GetFightMember(id);
  if (!member) {
    if (logMissing) engine::Debug::LogError("not found memeber " + std::to_string(id));
    return nullptr;
  }
  GameObject* model = member->member.get();
  if (model == nullptr) {
    if (logMissing) engine::Debug::LogError("the model object of memeber " + std::to_string(id) + " is missing");
    return nullptr;
  }
  return model->transform();
}

// The throwing counterpart of ModelRoot. Called from a step, the throw is logged by
// CameraBatch::Advance and ends only that step; called while queuing, as in addAnimationPlay, it
// reaches the caller.
Transform* RequireModelRoot(FightManager& fm, int id, const char* step) {
  std::shared_ptr<FightMember> member = fm.GetFightMember(id);
  if (!member) throw engine::ScriptError(std::string(step) + ": no combatant " + std::to_string(id));
  if (member->member.get() == nullptr)
    throw engine::ScriptError(std::string(step) + ": combatant " + std::to_string(id) + " has no model");
  return member->member.get()->transform();
}

// t of a timed step: 0 at the first advance, then + Δt / time, ending on exactly 1.
class TimedStep : public CameraStep {
public:
  explicit TimedStep(float time) : time_(time) {}
  bool Advance(CameraCtrl& rig) final {
    if (ended_) return false;
    if (!begun_) {
      begun_ = true;
      // A refused start ends the step for good, with the rig untouched.
      if (!Begin(rig)) return ended_ = true, false;
      // A duration that is zero, negative or not finite jumps straight to the end pose. The step
      // then ends in this same call, so the division by time_ below is never reached with such a
      // value.
      t_ = time_ > 0.0f && std::isfinite(time_) ? 0.0f : 1.0f;
    } else {
      t_ += CameraSequencer::StepDelta() / time_;
      // Absorbs rounding: with time 0.5 and frames of 0.1 s, t_ runs 0, 0.2, 0.4, 0.6, 0.8 and
      // then about 1. Without the margin a sum just under 1 would cost one more frame.
      if (t_ > 1.0f - 1e-5f) t_ = 1.0f;
    }
    Write(rig, t_);
    if (t_ >= 1.0f) ended_ = true;
    return !ended_;
  }

protected:
  // Takes the start and end; false ends the step without writing.
  virtual bool Begin(CameraCtrl& rig) = 0;
  // Receives t from 0 to 1; the last call gets exactly 1, so an implementation needs no separate
  // landing on its end pose.
  virtual void Write(CameraCtrl& rig, float t) = 0;

private:
  float time_;
  float t_ = 0.0f;
  bool begun_ = false;
  bool ended_ = false;
};

// A step that does its work at the first advance and ends at the second.
class OnceStep : public CameraStep {
public:
  explicit OnceStep(std::function<void(CameraCtrl&)> work) : work_(std::move(work)) {}
  bool Advance(CameraCtrl& rig) override {
    // Counted before the work runs, so the work cannot run twice. The extra advance keeps the
    // batch open for one more frame after the work.
    if (advances_++ > 0) return false;
    work_(rig);
    return true;
  }

private:
  std::function<void(CameraCtrl&)> work_;
  int advances_ = 0;
};

// Moves the rig in a straight line to a point that the callback supplies once, at the first
// advance. The start is the rig's position at that moment, not at queuing, and a target that moves
// afterwards is not followed.
class MoveToPoint : public TimedStep {
public:
  MoveToPoint(float time, std::function<bool(Vector3*)> end) : TimedStep(time), end_(std::move(end)) {}

protected:
  bool Begin(CameraCtrl& rig) override {
    start_ = rig.transform()->position();
    return end_(&target_);
  }
  void Write(CameraCtrl& rig, float t) override { rig.transform()->set_position(math::Lerp(start_, target_, t)); }

private:
  std::function<bool(Vector3*)> end_;
  Vector3 start_{0.0f}, target_{0.0f};
};

// Changes height and tilt together. offset_ is the final world y, not a distance: a rig at (3, 5,
// -8) with offset 2 ends at (3, 2, -8). The end rotation has pitch angleX_ and zero yaw and roll,
// whatever the rig had before. Start x and z are rewritten every frame, which overrides a sideways
// move queued earlier in the same batch.
class MoveForY : public TimedStep {
public:
  MoveForY(float offset, float time, float angleX) : TimedStep(time), offset_(offset), angleX_(angleX) {}

protected:
  bool Begin(CameraCtrl& rig) override {
    start_ = rig.transform()->position();
    end_ = Vector3(start_.x, offset_, start_.z);
    startRot_ = rig.transform()->rotation();
    endRot_ = math::Euler(angleX_, 0.0f, 0.0f);
    return true;
  }
  void Write(CameraCtrl& rig, float t) override {
    rig.transform()->set_position(math::Lerp(start_, end_, t));
    rig.transform()->set_rotation(math::Lerp(startRot_, endRot_, t));
  }

private:
  float offset_, angleX_;
  Vector3 start_{0.0f}, end_{0.0f};
  Quaternion startRot_, endRot_;
};

// Turns the rig by angles added to its Euler angles at the start: yaw 350 plus 20 gives 370, the
// same heading as 10. The blend is between two quaternions, so adding 360 on one axis ends on the
// starting orientation without sweeping round.
class Turn : public TimedStep {
public:
  Turn(const Vector3& angles, float time) : TimedStep(time), angles_(angles) {}

protected:
  bool Begin(CameraCtrl& rig) override {
    start_ = rig.transform()->rotation();
    end_ = math::Euler(math::EulerAngles(start_) + angles_);
    return true;
  }
  void Write(CameraCtrl& rig, float t) override { rig.transform()->set_rotation(math::Lerp(start_, end_, t)); }

private:
  Vector3 angles_;
  Quaternion start_, end_;
};

class LookAtPoint : public TimedStep {
public:
  LookAtPoint(float time, std::function<bool(Vector3*)> aim) : TimedStep(time), aim_(std::move(aim)) {}

protected:
  bool Begin(CameraCtrl& rig) override {
    start_ = rig.transform()->rotation();
    return aim_(&point_);
  }
  void Write(CameraCtrl& rig, float t) override {
    // Measured from the rig's current position on every frame, so the view still lands on the
    // point when another step of the batch moves the rig meanwhile.
    const Vector3 forward = point_ - rig.transform()->position();
    // With the rig practically on the point there is no direction to look in; the start rotation
    // stands in for it.
    const Quaternion look = math::Magnitude(forward) > 1e-6f ? math::LookRotation(forward) : start_;
    rig.transform()->set_rotation(math::Lerp(start_, look, t));
  }

private:
  std::function<bool(Vector3*)> aim_;
  Vector3 point_{0.0f};
  Quaternion start_;
};

// The member look-at: a model that is gone ends the step at its next advance.
class LookAtMember : public CameraStep {
public:
  // The callback given to inner_ captures this, so the object must stay where it was built; a copy
  // or move would leave it reading the old object's aim_.
  LookAtMember(int id, std::string node, float time)
      : id_(id), node_(std::move(node)),
        inner_(time, [this](Vector3* aim) {
          *aim = aim_;
          return true;
        }) {}
  bool Advance(CameraCtrl& rig) override {
    if (state_ == State::Ended) return false;
    if (state_ == State::Missing) return state_ = State::Ended, false;
    if (state_ == State::Fresh) {
      engine::Debug::Log("_addCameraLookatTarget：" + node_ + " " + std::to_string(id_));
      std::shared_ptr<FightMember> member = FightManager::GetInstance()->GetFightMember(id_);
      if (!member) throw engine::ScriptError("addCameraLookatTarget: no combatant " + std::to_string(id_));
      GameObject* model = member->member.get();
      if (model == nullptr) {
        engine::Debug::LogError("rootTrans == null");
        state_ = State::Missing;
        return true;
      }
      // Taken once, and before inner_ first advances below, because inner_ fetches aim_ at its own
      // start.
      aim_ = SceneObjectHelper::FindChilder(model->transform(), node_, false)->position();
      state_ = State::Turning;
    }
    if (!inner_.Advance(rig)) state_ = State::Ended;
    return state_ != State::Ended;
  }

private:
  // Fresh goes to Turning when the model is there, or to Missing, which holds the batch for one
  // frame; both lead to Ended.
  enum class State { Fresh, Missing, Turning, Ended };
  int id_;
  std::string node_;
  Vector3 aim_{0.0f};
  LookAtPoint inner_;
  State state_ = State::Fresh;
};

// Lets the rig chase a camera node animated by a time line under a combatant's model. The first
// advance activates the model and the time-line object and finds the player and its first child;
// later ones follow that child until playback stops.
class TimeLineMove : public CameraStep {
public:
  TimeLineMove(int id, std::string name) : id_(id), name_(std::move(name)) {}
  bool Advance(CameraCtrl& rig) override {
    if (ended_) return false;
    if (!begun_) {
      begun_ = true;
      // Any throw in the set-up below thus leaves the step ended, without a half-filled state to
      // resume.
      ended_ = true;  // until the set-up succeeded
      Transform* holder = RequireModelRoot(*FightManager::GetInstance(), id_, "addCameraTimeLineMove");
      holder_ = Handle<GameObject>::From(holder->gameObject());
      holder->gameObject()->SetActive(true);
      Transform* root = SceneObjectHelper::FindChilder(holder, name_, false);
      root->gameObject()->SetActive(true);
      auto* director = root->gameObject()->GetComponent<engine::PlayableDirector>();
      if (director == nullptr || root->childCount() == 0)
        throw engine::ScriptError("addCameraTimeLineMove: \"" + name_ + "\" has no time-line player or camera node");
      director_ = Handle<engine::PlayableDirector>::From(director);
      node_ = Handle<Transform>::From(root->GetChild(0));
      ended_ = false;
    }
    engine::PlayableDirector* director = director_.get();
    Transform* node = node_.get();
    // Checked in the first advance too, so a player that is not yet playing after activation ends
    // the step at once. The combatant's model is switched off at the end, not only the time line.
    if (director == nullptr || node == nullptr || !director->isPlaying()) {
      if (GameObject* holder = holder_.get()) holder->SetActive(false);
      ended_ = true;
      return false;
    }
    Transform* t = rig.transform();
    // Closes a tenth of the remaining gap per advance, regardless of frame time: a gap of 10
    // shrinks to 9, then 8.1. The rig trails the node and need not have reached it when playback
    // stops.
    t->set_position(math::Lerp(t->position(), node->position(), 0.1f));
    t->set_rotation(math::Lerp(t->rotation(), node->rotation(), 0.1f));
    return true;
  }

private:
  int id_;
  std::string name_;
  bool begun_ = false, ended_ = false;
  Handle<GameObject> holder_;
  Handle<engine::PlayableDirector> director_;
  Handle<Transform> node_;
};

class WaitDown : public CameraStep {
public:
  explicit WaitDown(float time) : left_(time) {}
  bool Advance(CameraCtrl&) override {
    // The first advance costs no time, so the wait starts when its batch does. A wait of 0.3 with
    // frames of 0.1 s runs 0.3, 0.2, 0.1 and ends around the fourth advance; zero or less ends at
    // the first.
    if (begun_) left_ -= CameraSequencer::StepDelta();
    begun_ = true;
    return left_ > 0.0f;
  }

private:
  float left_;
  bool begun_ = false;
};

// Same timing as WaitDown, but sums the elapsed time up toward the limit.
class WaitUp : public CameraStep {
public:
  explicit WaitUp(float time) : time_(time) {}
  bool Advance(CameraCtrl&) override {
    if (begun_) elapsed_ += CameraSequencer::StepDelta();
    begun_ = true;
    return elapsed_ < time_;
  }

private:
  float time_;
  float elapsed_ = 0.0f;
  bool begun_ = false;
};

// Holds its batch open until delStepLock is called. releases_ is the release count at queuing: if
// it was 3 and a release comes before this step first advances, the count is 4 and the lock ends
// without waiting. One release therefore frees every lock queued before it, including those in
// later batches.
class Lock : public CameraStep {
public:
  explicit Lock(int releasesAtQueue) : releases_(releasesAtQueue) {}
  bool Advance(CameraCtrl&) override {
    CameraSequencer& seq = CameraSequencer::Get();
    if (ended_ || seq.lockReleases != releases_) return ended_ = true, false;
    if (!begun_) {
      begun_ = true;
      // Raised only here, once the step is reached; the flag is shared by all locks.
      seq.StepLock = true;
      return true;
    }
    if (!seq.StepLock) ended_ = true;
    return !ended_;
  }

private:
  int releases_;
  bool begun_ = false, ended_ = false;
};

// The batch is held by value because RunScript has already taken it off the list; this copy keeps
// it alive across frames.
engine::Routine RunBatch(CameraCtrl* rig, std::shared_ptr<CameraBatch> batch) {
  while (batch->Advance(*rig)) co_await engine::NextFrame{};
}

engine::Routine RunScript(CameraCtrl* rig) {
  CameraSequencer& seq = CameraSequencer::Get();
  // The list is read again after each batch, so batches submitted during the run are played by
  // this same routine.
  while (!seq.LockProcess.empty()) {
    std::shared_ptr<CameraBatch> batch = seq.LockProcess.front();
    // Removed before it plays, so CameraClear can empty the list without touching the batch in
    // progress.
    seq.LockProcess.erase(seq.LockProcess.begin());
    engine::RoutineHandle h = rig->StartCoroutine(RunBatch(rig, batch));
    // A batch without steps can already be over when StartCoroutine returns, and then there is
    // nothing to wait for.
    if (h.IsRunning()) co_await h;
  }
  // Undoes a freeze that the script left behind, but only if the scale is still 0; a scale set by
  // anyone since then stands. A negative value means that no freeze is recorded.
  if (seq.scaleBeforeFreeze >= 0.0f && engine::Time::timeScale() == 0.0f)
    engine::Time::set_timeScale(seq.scaleBeforeFreeze);
  seq.scaleBeforeFreeze = -1.0f;
}

// Queued steps hold handles instead of raw pointers, so an object destroyed before its step runs
// reads as null there.
Handle<GameObject> Keep(GameObject* go) { return Handle<GameObject>::From(go); }

}  // namespace

namespace FightManagerSteps {

namespace {
void Queue(std::shared_ptr<CameraStep> step) { CameraSequencer::Get().Queue(std::move(step)); }
}  // namespace

void addCameraMove(FightManager& fm, int target_id, const std::string& target_node, float time) {
  // The steps keep this address, so the fight manager must outlive the queue. Combatant and node
  // are looked up when the step begins; if either is missing, an error is logged and the rig stays
  // put.
  FightManager* director = &fm;
  Queue(std::make_shared<MoveToPoint>(time, [director, target_id, target_node](Vector3* end) {
    Transform* root = ModelRoot(*director, target_id, true);
    if (root == nullptr) return false;
    Transform* node = SceneObjectHelper::FindFrist(root, target_node);
    if (node == nullptr) {
      engine::Debug::LogError("not found " + target_node);
      return false;
    }
    *end = node->position();
    return true;
  }));
}

void addCameraMove(FightManager&, GameObject* go, float time) {
  Queue(std::make_shared<MoveToPoint>(time, [target = Keep(go)](Vector3* end) {
    GameObject* g = target.get();
    // Thrown at the step's first advance, so the batch logs it and drops only this move.
    if (g == nullptr) throw engine::ScriptError("addCameraMove: the target object is gone");
    *end = g->transform()->position();
    return true;
  }));
}

void addCameraMoveForY(FightManager&, float offset, float time, float angleX) {
  Queue(std::make_shared<MoveForY>(offset, time, angleX));
}

void addCameraRotation(FightManager&, float angle_x, float angle_y, float angle_z, float time) {
  Queue(std::make_shared<Turn>(Vector3(angle_x, angle_y, angle_z), time));
}

void addCameraLookatTarget(FightManager&, GameObject* go, float time) {
  Queue(std::make_shared<LookAtPoint>(time, [target = Keep(go)](Vector3* aim) {
    GameObject* g = target.get();
    if (g == nullptr) throw engine::ScriptError("addCameraLookatTarget: the target object is gone");
    *aim = g->transform()->position();
    return true;
  }));
}

void addCameraLookatTarget(FightManager&, int target_id, const std::string& node, float time) {
  Queue(std::make_shared<LookAtMember>(target_id, node, time));
}

void addCameraBindTarget(FightManager&, int memberid, const std::string& node, int index) {
  // Bound when the step runs, so the follow does not pull at the rig while earlier batches are
  // still moving it.
  Queue(std::make_shared<OnceStep>([memberid, node, index](CameraCtrl& rig) { rig.BindTarget(memberid, node, index); }));
}

void addInitGameCamera(FightManager& fm, int memberid, const std::string& node) {
  FightManager* director = &fm;
  Queue(std::make_shared<OnceStep>([director, memberid, node](CameraCtrl& rig) {
    Transform* n = SceneObjectHelper::FindFrist(RequireModelRoot(*director, memberid, "addInitGameCamera"), node);
    if (n == nullptr) throw engine::ScriptError("addInitGameCamera: no node " + node);
    rig.transform()->set_position(n->position());
    rig.transform()->set_rotation(n->localRotation());
    // Parsed without exceptions; bad text fails the object test below. The rig has its new pose by
    // then, so a configuration error does not undo the placement.
    const nlohmann::json global = nlohmann::json::parse(GlobalConfigComponent::GetGlobal(), nullptr, false);
    if (!global.is_object() || !global.contains("ConfigData"))
      throw engine::ScriptError("addInitGameCamera: the global configuration has no \"ConfigData\"");
    // The probe is optional and receives the "ConfigData" part serialized back to JSON text.
    if (CameraSequencer::Get().qualityProbe) CameraSequencer::Get().qualityProbe(rig, global["ConfigData"].dump());
  }));
}

void addCameraTimeLineMove(FightManager&, int memberId, const std::string&, const std::string& time_line_name) {
  Queue(std::make_shared<TimeLineMove>(memberId, time_line_name));
}

void addCameraShock(FightManager& fm, int memberID, const std::string& node) {
  FightManager* director = &fm;
  Queue(std::make_shared<OnceStep>([director, memberID, node](CameraCtrl&) {
    Transform* n = SceneObjectHelper::FindFrist(RequireModelRoot(*director, memberID, "addCameraShock"), node);
    if (n == nullptr) throw engine::ScriptError("addCameraShock: no node " + node);
    GameObject* o = n->gameObject();
    auto* source = o->GetComponentInChildren<engine::ImpulseSource>(false);
    // The added source stays on the node, so the next shock there finds it instead of adding
    // another.
    if (source == nullptr) source = o->AddComponent<engine::ImpulseSource>();
    if (source != nullptr) source->GenerateImpulse();
  }));
}

void addWaitForSecond(FightManager&, float time) { Queue(std::make_shared<WaitDown>(time)); }

void addCameraWaitForSecond(FightManager&, float time) { Queue(std::make_shared<WaitUp>(time)); }

// The count has to be read now and not inside the step, or a release made before the step starts
// would go unnoticed and the lock would wait for another.
void addStepLock(FightManager&) { Queue(std::make_shared<Lock>(CameraSequencer::Get().lockReleases)); }

void addTimeScale(FightManager&, float time) {
  Queue(std::make_shared<OnceStep>([time](CameraCtrl&) {
    CameraSequencer& seq = CameraSequencer::Get();
    if (time == 0.0f) {
      // Only the first freeze records the scale. At scale 2, two freezes in a row still store 2,
      // and RunScript restores 2 at the end of the run.
      if (seq.scaleBeforeFreeze < 0.0f && engine::Time::timeScale() > 0.0f)
        seq.scaleBeforeFreeze = engine::Time::timeScale();
    } else {
      // A nonzero scale is meant to outlast the script, so the recorded one is dropped and
      // RunScript leaves the new scale alone.
      seq.scaleBeforeFreeze = -1.0f;
    }
    engine::Time::set_timeScale(time);
  }));
}

void addAnimationPlay(FightManager& fm, int memberid, const std::string& name) {
  // Resolved while queuing, unlike the other combatant steps: an unknown id or missing model
  // throws at the caller. A missing animator is reported only when the step runs.
  Transform* root = RequireModelRoot(fm, memberid, "addAnimationPlay");
  auto animator = Handle<engine::Animator>::From(root->gameObject()->GetComponentInChildren<engine::Animator>(true));
  Queue(std::make_shared<OnceStep>([animator, name](CameraCtrl&) {
    engine::Animator* a = animator.get();
    if (a == nullptr) throw engine::ScriptError("addAnimationPlay: the combatant has no animator");
    a->Play(name);
  }));
}

void addAudioPlay(FightManager&, const std::string& name) {
  Queue(std::make_shared<OnceStep>([name](CameraCtrl&) {
    if (CameraSequencer::Get().playSound)
      CameraSequencer::Get().playSound(name);
    else
      engine::Debug::LogWarning("addAudioPlay: no battle sound player for " + name);
  }));
}

void addCall(FightManager&, std::function<void()> call) {
  // An exception from the call, including that of an empty function, is logged by the batch and
  // does not stop the sequence.
  Queue(std::make_shared<OnceStep>([call = std::move(call)](CameraCtrl&) { call(); }));
}

void addCameraLock(FightManager&) {
  CameraSequencer& seq = CameraSequencer::Get();
  seq.LockProcess.push_back(std::make_shared<CameraBatch>(std::move(seq.Process)));
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
  // batch collects steps.
  seq.Process.clear();
}

void CameraSubmit(FightManager& fm) {
  CameraCtrl& rig = FightManagerCamera::Rig(fm, "CameraSubmit");
  CameraSequencer& seq = CameraSequencer::Get();
  // Stops the active follow first; otherwise its late step would keep pulling the rig away from
  // what the script writes.
  rig.TimerClear();
  addCameraLock(fm);
  if (seq.Running()) return;  // the running run takes the new batch in turn
  // Marks the span in which current is not assigned yet; a step that runs during the start could
  // itself call CameraSubmit.
  seq.starting = true;
  seq.current = rig.StartCoroutine(RunScript(&rig));
  seq.starting = false;
}

// Drops only the sealed batches still waiting. The batch in progress plays to its end, and steps
// queued but not yet sealed stay for the next batch.
void CameraClear(FightManager&) { CameraSequencer::Get().LockProcess.clear(); }

void delStepLock(FightManager&) {
  CameraSequencer& seq = CameraSequencer::Get();
  // Clearing the flag frees a lock that is already waiting; raising the count frees those queued
  // but not yet reached. Either alone would miss the other case.
  seq.StepLock = false;
  ++seq.lockReleases;
}

}  // namespace FightManagerSteps
