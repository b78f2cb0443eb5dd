#pragma once
// One particle effect of a battle: an instance of an effect template (particle system on its
// root, trails anywhere below). Every start asks the director's play throttle whether the
// effect's bundle may play now; an effect refused at its set-up plays nothing at all. Shared
// with the scripts: a disposed effect answers without engine object.

#include <cstdint>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "host/TimerSpawnHelp.h"

namespace engine {
class ParticleSystem;
}

class FightEffect {
public:
  // Attaches the timer set's step to GameLoop::onUpdate, until Dispose.
  FightEffect();
  virtual ~FightEffect();
  FightEffect(const FightEffect&) = delete;
  FightEffect& operator=(const FightEffect&) = delete;

  // Missing template: "FightEffect.Initialize: game_model:<path> 为空", no object.
  // Values that are not finite: script error, nothing made.
  void Initialize(const std::string& path, float x, float y, float z, float fx, float fy, float fz, const std::string& state);
  void Initialize(const std::string& path, engine::GameObject* parent, float time, float x, float y, float z, float fx,
                  float fy, float fz, const std::string& state);
  void SetId(std::int32_t id);
  std::int32_t GetId() const { return effectId; }

  void Play();
  bool IsPlaying() const;
  void Pause();
  void Stop();
  void setAutoRelease();
  float getDeleteTime() const { return deleteTime; }

  void SetParent(engine::Transform* parent);
  void SetPosition(float x, float y, float z);
  void SetLocalPosition(float x, float y, float z);
  void SetEuler(float x, float y, float z);
  void SetLocalEuler(float x, float y, float z);
  void SetScale(float s);
  void NewSetScale(float x, float y, float z);
  engine::Vector3 GetPosition() const;

  void SetActive(bool active, float delay);
  bool IsAvtive() const;
  engine::GameObject* GetGameObject() const { return object_.get(); }
  void Remove();
  virtual void Dispose();

  engine::Handle<engine::ParticleSystem> particle;
  float deleteTime = -1.0f;
  std::int32_t effectId = 0;
  std::string m_effectState;
  TimeManager::TimerSpawnHelp mTimer;
  std::string assetBundleName;

private:
  void StepTimers() { mTimer.Update(); }
  // Instantiates the template at (x, y, z); false when there is none.
  bool Make(const std::string& path, float x, float y, float z);

  engine::Handle<engine::GameObject> object_;
  bool attached_ = false;
};
