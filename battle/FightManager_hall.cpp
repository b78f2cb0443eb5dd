// The director's hall operations, forwarded to the hall's HallUICtrl.

#include "battle/FightManager.h"
#include "engine/core/game_object.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"
#include "ui/HallUICtrl.h"

using engine::Debug;
using engine::GameObject;

namespace {

// Manages the life of one hall object and passes operations on to its controller. InitSandbox
// builds the hall from a prefab in this bundle and stores a handle to its HallUICtrl, and the
// later calls go through that handle. While the handle is empty they change nothing or return null
// or 0, some of them with a warning. InitHallUICtrl just loads bundles and leaves the handle
// alone.
constexpr const char* kHallBundle = "UI_Object";

// The result can be null, so callers still have to test it; op only names the calling operation in
// the warning.
HallUICtrl* Hall(const FightManager& fm, const char* op) {
  HallUICtrl* h = fm.hallUICtrl.get();
  if (h == nullptr) Debug::LogWarning(std::string("FightManager.") + op + ": no hall (InitSandbox first)");
  return h;
}

}  // namespace

// An empty path loads nothing, not even the common hall bundle. A path with no bundle part loads
// the common one alone.
void FightManager::InitHallUICtrl(const std::string& path) {
  if (path.empty()) return;
  ABResources* r = ABResources::GetInstance();
  r->LoadBundle(AssetBundleHelper::StringToAB(kHallBundle));
  const std::string bundle = StringHelper::GetSplitAB(path);
  if (!bundle.empty()) r->LoadBundle(AssetBundleHelper::StringToAB(bundle));
}

// Returns the hall's map list, not the hall itself. The prefab is looked up before the old hall is
// removed, so a missing prefab keeps the old hall, whereas a prefab without a HallUICtrl leaves no
// hall at all.
GameObject* FightManager::InitSandbox(const std::vector<std::string>& paths) {
  GameObject* prefab = SceneObjectHelper::GetObjectInABPaths(kHallBundle, {kHallBundle});
  if (prefab == nullptr) return nullptr;
  // The previous hall goes: two halls would both handle every tap.
  if (HallUICtrl* old = hallUICtrl.get()) {
    // Disabled before it is destroyed, so it stops acting even if the object outlives this call.
    old->set_enabled(false);
    engine::Destroy(old->gameObject());
  }
  hallUICtrl.reset();
  GameObject* hall = engine::Instantiate(prefab);
  hall->set_name(kHallBundle);
  HallUICtrl* ctrl = hall->GetComponent<HallUICtrl>();
  if (ctrl == nullptr) {
    Debug::LogError("FightManager.InitSandbox: the hall template has no HallUICtrl");
    engine::Destroy(hall);
    return nullptr;
  }
  hallUICtrl = engine::Handle<HallUICtrl>::From(ctrl);
  ctrl->cam = engine::Handle<engine::Camera>::From(engine::Camera::main());
  ctrl->PlaceSandboxes(paths);
  return ctrl->mapList.get();
}

GameObject* FightManager::GetSandbox(int index) {
  HallUICtrl* h = Hall(*this, "GetSandbox");
  return h != nullptr ? h->GetSandbox(index) : nullptr;
}

void FightManager::SetSandboxCanTouch(bool flag) {
  if (HallUICtrl* h = Hall(*this, "SetSandboxCanTouch")) h->SetSandboxCanTouch(flag);
}

void FightManager::SetSandboxCanTouch(const std::string& mapPath, bool flag) {
  if (HallUICtrl* h = Hall(*this, "SetSandboxCanTouch")) h->SetSandboxCanTouch(mapPath, flag);
}

void FightManager::InitSandboxCamPos() {
  if (HallUICtrl* h = Hall(*this, "InitSandboxCamPos")) h->InitSandboxCamPos();
}

// Without a hall the flag is dropped silently; it is not kept for a hall created later.
void FightManager::SetMapMain(bool flag) {
  if (HallUICtrl* h = hallUICtrl.get()) h->mapMain = flag;
}

// Gives 1 for the night boat and 0 for everything else, so 0 can also mean that there is no hall.
int FightManager::GetMapDayOrNight() {
  HallUICtrl* h = hallUICtrl.get();
  return h != nullptr && h->myBoat == BoatType::Night ? 1 : 0;
}

void FightManager::SetUIObjToUIRoot() {
  if (HallUICtrl* h = hallUICtrl.get()) h->SetUIObjToUIRoot();
}
