/*
 * Start initialises the state system before its first switch, a coroutine makes the later switch,
 * and Update ticks whichever state is current.
 */
#include "devtests/NpcBase.h"

#include "devtests/lua_StateSystem.h"
#include "engine/core/component_registry.h"
#include "engine/core/log.h"

NpcBase::NpcBase() = default;
// Defined here because unique_ptr needs the complete StateSystem to delete it, and the header only
// declares the class.
NpcBase::~NpcBase() = default;

void NpcBase::RegisterType() { engine::ComponentRegistry::Register<NpcBase>("NpcBase"); }

void NpcBase::Start() {
  stateSystem_ = std::make_unique<StateSystem>();
  stateSystem_->Init();
  stateSystem_->SwitchState("idle");
  StartCoroutine(SwitchLater());
}

engine::Routine NpcBase::SwitchLater() {
  engine::Debug::LogError("进入携程");
  co_await engine::WaitForSeconds{3.0f};
  if (stateSystem_) stateSystem_->SwitchState("attack");
}

void NpcBase::Update() {
  if (!stateSystem_ || stateSystem_->CurrState() == nullptr) return;
  engine::Debug::Log(stateSystem_->CurrState()->StateName());
  stateSystem_->CurrState()->OnTick();
}
