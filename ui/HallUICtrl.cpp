/*
 * Turns taps into boat switches and map choices. Update polls for a tap and hands it to Tap, which
 * filters out UI and then runs BoatTest and, while switchSandbox is set, SandboxTest; both cast a
 * ray through touchPos and read the outcome from hit. A boat switch is one timed sequence built by
 * RunSwitch, and switchBoat blocks another until its last step ends. A map choice clears
 * switchSandbox, and SetSandboxCanTouch(true) sets it again and sails the boat back. Delayed
 * actions hold handles and test them, because their object may be gone by then.
 */
#include "ui/HallUICtrl.h"

#include <exception>

#include "engine/animation/animator.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/colliders.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/tween/tween.h"
#include "engine/ui/toolkit.h"
#include "host/Define.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"

using engine::Debug;
using engine::GameObject;
using engine::Tweens;
using engine::Vector3;

namespace {

constexpr int kEaseDefault = 0;
constexpr int kEaseLinear = 1;
constexpr int kEaseInOutCubic = 10;

// These texts are what the scripts receive with the boat switch event, so changing them changes
// what scripts see.
const char* SideName(BoatType side) { return side == BoatType::Night ? "Night" : "DayTime"; }

// Does nothing for a null object or one without an animator, so callbacks can pass a handle's
// result straight in.
void Play(GameObject* obj, const char* state) {
  if (obj == nullptr) return;
  if (auto* animator = obj->GetComponentInChildren<engine::Animator>()) animator->Play(state);
}

// A script error inside a callback must not end the tween or the frame stage that raised it.
void Raise(std::string_view name, std::string_view text) {
  try {
    EventManager::GetInstance()->CallLuaFunc(name, text);
  } catch (const std::exception& e) {
    Debug::LogError(std::string(name) + "===>" + e.what());
  }
}

// The target's y and z are read when the tween is built, not when it starts. In a sequence, later
// steps therefore aim at the height and depth the boat had at the tap.
engine::TweenPtr LocalX(engine::Transform* t, float x, float duration) {
  const Vector3 p = t->localPosition();
  return Tweens::LocalMove(t, Vector3(x, p.y, p.z), duration);
}

}  // namespace

// The camera handle, the camera positions and hideUIList are not bound by name here, so they keep
// their header values until code sets them.
void HallUICtrl::RegisterType() {
  engine::ComponentRegistry::Register<HallUICtrl>("HallUICtrl")
      .Field("mapList", &HallUICtrl::mapList)
      .Field("boat", &HallUICtrl::boat)
      .Field("boatDayTimePos", &HallUICtrl::boatDayTimePos)
      .Field("boatDayTimeOutPos", &HallUICtrl::boatDayTimeOutPos)
      .Field("boatDayTimeOutPosSelect", &HallUICtrl::boatDayTimeOutPosSelect)
      .Field("boatNightPos", &HallUICtrl::boatNightPos)
      .Field("boatNightOutPos", &HallUICtrl::boatNightOutPos)
      .Field("lightX", &HallUICtrl::lightX)
      .Field("mapY", &HallUICtrl::mapY)
      .Field("firstZ", &HallUICtrl::firstZ)
      .Field("offsetZ", &HallUICtrl::offsetZ);
}

// --- sandboxes -----------------------------------------------------------------------------------

void HallUICtrl::PlaceSandboxes(const std::vector<std::string>& paths) {
  GameObject* parent = mapList.get();
  // Counts maps placed, not paths read, so a skipped path leaves no gap in the row. With the
  // default spacing and the second of three paths missing, the maps stand at z -2.05 and 10.95.
  int n = 0;
  for (const std::string& p : paths) {
    const std::string key = p + "1";
    GameObject* prefab = nullptr;
    const std::string bundle = StringHelper::GetSplitAB(key);
    // An empty bundle part, or one equal to the whole key, means the key did not split, and it is
    // treated like a missing template.
    if (!bundle.empty() && bundle != key) prefab = SceneObjectHelper::GetObjectInABPaths(bundle, StringHelper::StringToSplit(key));
    if (prefab == nullptr) {
      Debug::LogError("FightManager InitSandbox-light_path_list:obj " + key + " 为空");
      continue;
    }
    if (lightMapDict.count(key) != 0) {
      Debug::LogWarning("HallUICtrl: map path " + p + " is listed twice; placed once");
      continue;
    }
    GameObject* map = engine::Instantiate(prefab, parent != nullptr ? parent->transform() : nullptr, false);
    // The name is the last segment of the key: path "maps/forest" gives "forest1". Without a
    // slash, rfind returns npos, adding 1 wraps to 0, and the whole key is used.
    map->set_name(key.substr(key.rfind('/') + 1));
    map->transform()->set_localPosition(Vector3(lightX, mapY, firstZ + offsetZ * static_cast<float>(n)));
    lightMapDict[key] = engine::Handle<GameObject>::From(map);
    lightMapList.push_back(engine::Handle<GameObject>::From(map));
    ++n;
  }
}

// The index follows the order of placement, not of the paths: if the second of three paths was
// skipped, the third is at index 1. The result can also be null for a valid index once that map is
// gone.
GameObject* HallUICtrl::GetSandbox(int index) const {
  if (index < 0 || index >= static_cast<int>(lightMapList.size())) {
    Debug::LogWarning("HallUICtrl.GetSandbox: no map at index " + std::to_string(index) + " of " +
                      std::to_string(lightMapList.size()));
    return nullptr;
  }
  return lightMapList[static_cast<std::size_t>(index)].get();
}

// Accepting taps again also sails the boat back to its place on the current side. Refusing them
// leaves the boat where it is.
void HallUICtrl::SetSandboxCanTouch(bool flag) {
  switchSandbox = flag;
  if (flag) BoatBack();
}

// Acts on one map's collider and leaves switchSandbox alone, so the other maps keep their state
// and the boat does not move.
void HallUICtrl::SetSandboxCanTouch(const std::string& mapPath, bool flag) {
  auto it = lightMapDict.find(mapPath + "1");
  GameObject* map = it == lightMapDict.end() ? nullptr : it->second.get();
  if (map == nullptr) {
    Debug::LogWarning("HallUICtrl.SetSandboxCanTouch: no map placed for " + mapPath);
    return;
  }
  if (auto* box = map->GetComponentInChildren<engine::BoxCollider>(true)) box->set_enabled(flag);
}

void HallUICtrl::InitSandboxCamPos() {
  engine::Camera* c = cam.get();
  if (c == nullptr) {
    Debug::LogWarning("HallUICtrl.InitSandboxCamPos: no camera");
    return;
  }
  // Position and angle go to the camera's parent, the same rig that the boat switch moves. A
  // camera without a parent gets only the lens settings below. The day position is used whatever
  // side myBoat names.
  if (engine::Transform* rig = c->transform()->parent()) {
    rig->set_localPosition(camDayTimePos);
    rig->set_localEulerAngles(Vector3(19.99f, 0.0f, 0.0f));
  }
  c->set_fieldOfView(30.0f);
  c->SetClipPlanes(0.01f, c->farClipPlane());
}

void HallUICtrl::SetUIObjToUIRoot() {
  if (gameObject()->transform()->parent() != nullptr) return;
  // The timer fires later, when the hall may already be destroyed, so it keeps a handle and not
  // this.
  engine::Handle<GameObject> self = engine::Handle<GameObject>::From(gameObject());
  engine::ui::Timers::CallLater(0.1f, [self] {
    GameObject* hall = self.get();
    if (hall == nullptr) return;
    auto node = engine::ui::GRoot::inst()->GetChildByPath("hall.content_list.hall_map.map");
    GameObject* display = node ? node->displayObject() : nullptr;
    if (display == nullptr) {
      Debug::LogWarning("HallUICtrl.SetUIObjToUIRoot: no hall.content_list.hall_map.map under the UI root");
      return;
    }
    hall->transform()->SetParent(display->transform(), true);
  });
}

// --- taps ----------------------------------------------------------------------------------------

bool HallUICtrl::DeviceInput() { return deviceInputForTests.value_or(!(Define::IsEditorMode || Define::IsWinPc)); }

// A tap counts on release. On device input only touch 0 is looked at, so lifting another finger is
// no tap.
std::optional<Vector3> HallUICtrl::PollTap(bool deviceInput) {
  if (!deviceInput) {
    if (!engine::Input::GetMouseButtonUp(0)) return std::nullopt;
    return engine::Input::mousePosition();
  }
  if (engine::Input::touchCount() <= 0) return std::nullopt;
  const engine::Touch t = engine::Input::GetTouch(0);
  if (t.phase != engine::TouchPhase::Ended) return std::nullopt;
  return Vector3(t.position.x, t.position.y, 0.0f);
}

void HallUICtrl::Update() {
  // Tap makes the same test because scripts can call it directly; here it saves the polling.
  if (!mapMain) return;
  if (std::optional<Vector3> tap = PollTap(DeviceInput())) Tap(*tap);
}

bool HallUICtrl::Tap(Vector3 screen) {
  if (!mapMain) return false;
  // The UI hit test measures y from the top, the tap from the bottom: on a screen 1080 high, y 100
  // becomes 980.
  const float topDown = static_cast<float>(engine::Screen::height()) - screen.y;
  if (auto under = engine::ui::Stage::HitTest(engine::Vector2(screen.x, topDown))) {
    if (dynamic_cast<engine::ui::GLoader3D*>(under.get()) == nullptr) return false;
  }
  touchPos = screen;
  BoatTest();
  if (switchSandbox) SandboxTest();
  // True means the tap got past the UI, not that it hit the boat or a map.
  return true;
}

bool HallUICtrl::TapObject(GameObject* obj) {
  engine::Camera* c = cam.get();
  if (obj == nullptr || c == nullptr) {
    Debug::LogWarning("HallUICtrl.TapObject: no object or no camera");
    return false;
  }
  const Vector3 s = c->WorldToScreenPoint(obj->transform()->position());
  // Written as a negated comparison so that a NaN depth is refused as well.
  if (!(s.z > 0.0f)) {
    Debug::LogWarning("HallUICtrl.TapObject: " + obj->name() + " is behind the camera");
    return false;
  }
  // The simulated tap passes the same UI filter as a real one, so an object covered by a button
  // gives false.
  return Tap(Vector3(s.x, s.y, 0.0f));
}

// Callers must have checked the camera. The two points lie under the same pixel, one on the near
// plane and one a unit deeper, so their difference is the viewing direction at that pixel. hit is
// cleared first, so a miss cannot leave the previous tap's collider behind.
bool HallUICtrl::CastFromCamera(Vector3 screen) {
  engine::Camera* c = cam.get();
  const float nearZ = c->nearClipPlane();
  const Vector3 a = c->ScreenToWorldPoint(Vector3(screen.x, screen.y, nearZ));
  const Vector3 b = c->ScreenToWorldPoint(Vector3(screen.x, screen.y, nearZ + 1.0f));
  ray.origin = a;
  ray.direction = engine::math::Normalize(b - a);
  hit = engine::RaycastHit{};
  return engine::Physics::Raycast(ray.origin, ray.direction, &hit) && hit.collider != nullptr;
}

void HallUICtrl::BoatTest() {
  if (switchBoat || cam.get() == nullptr) return;
  if (!CastFromCamera(touchPos)) return;
  GameObject* hitObject = hit.collider->gameObject();
  if (hitObject->name() != "Boat") return;
  // The rig is checked before switchBoat is set. The flag is cleared only by the sequence's last
  // step, so setting it without starting a sequence would block every later switch.
  engine::Transform* rig = cam.get()->transform()->parent();
  if (rig == nullptr) {
    Debug::LogError("HallUICtrl: the camera has no rig to move; no boat switch");
    return;
  }
  switchBoat = true;
  auto* renderer = hitObject->GetComponentInChildren<engine::Renderer>();
  engine::Material* material = renderer != nullptr ? renderer->material() : nullptr;
  // The colour is first set to the value of the side being left, so the fade starts from a known
  // point: 0.7 to 0 when leaving the night side, 0 to 0.7 when leaving the day side.
  if (myBoat == BoatType::Night) {
    if (material != nullptr) material->SetFloat("boat_color", 0.7f);
    RunSwitch(hitObject, camNightBoatPos, camDayTimeBoatPos, boatDayTimePos, camDayTimePos, boatDayTimeOutPos, 0.0f, 0.0f);
  } else {
    if (material != nullptr) material->SetFloat("boat_color", 0.0f);
    RunSwitch(hitObject, camDayTimeBoatPos, camNightBoatPos, boatNightPos, camNightPos, boatNightOutPos, 180.0f, 0.7f);
  }
}

// The argument is the visibility: false hides the buttons, true shows them. A path that is not
// found is passed over.
void HallUICtrl::SetHiddenUI(bool visible) {
  engine::ui::GRoot* root = engine::ui::GRoot::inst();
  for (const std::string& path : hideUIList)
    if (auto o = root->GetChildByPath(path)) o->set_visible(visible);
}

// The start times depend on the durations. The rig moves to the boat from 0 to 0.5 s; rig, boat
// and colour cross together until 0.5 + 1.63 = 2.13 s; the rig comes to rest at 2.63 s; the boat
// runs out until 3.13 s, turns, and is back in place at 4.13 s. Changing a duration means moving
// the steps after it.
void HallUICtrl::RunSwitch(GameObject* boatObject, Vector3 framePos, Vector3 crossPos, float boatPlace, Vector3 restPos,
                           float boatOut, float turn, float colour) {
  engine::Transform* rig = cam.get()->transform()->parent();
  engine::Transform* bt = boatObject->transform();
  // The end-of-step actions reach the boat of this switch, whatever a later ray cast hit.
  const engine::Handle<GameObject> switched = engine::Handle<GameObject>::From(boatObject);
  const engine::Handle<HallUICtrl> self = engine::Handle<HallUICtrl>::From(this);
  auto* renderer = boatObject->GetComponentInChildren<engine::Renderer>();
  engine::Material* material = renderer != nullptr ? renderer->material() : nullptr;

  sequence = Tweens::NewSequence();
  // An empty tween of zero length, there only so that its completion hides the buttons when the
  // sequence begins.
  auto hide = Tweens::To(0.0f, 0.0f, 0.0f, [](float) {});
  hide->OnComplete([self] {
    if (HallUICtrl* h = self.get()) h->SetHiddenUI(false);
  });
  sequence->Insert(0.0f, hide);

  auto toFrame = Tweens::LocalMove(rig, framePos, 0.5f);
  toFrame->SetEase(kEaseLinear).OnComplete([switched] { Play(switched.get(), "Walk"); });
  sequence->Insert(0.0f, toFrame);

  auto cross = Tweens::LocalMove(rig, crossPos, 1.63f);
  cross->SetEase(kEaseInOutCubic);
  sequence->Insert(0.5f, cross);

  auto sail = LocalX(bt, boatPlace, 1.63f);
  sail->SetEase(kEaseInOutCubic).OnComplete([switched] { Play(switched.get(), "Idle"); });
  sequence->Insert(0.5f, sail);

  if (material != nullptr) {
    auto tint = Tweens::Float(material, "boat_color", colour, 1.63f);
    tint->SetEase(kEaseDefault);
    sequence->Insert(0.5f, tint);
  }

  auto rest = Tweens::LocalMove(rig, restPos, 0.5f);
  rest->SetEase(kEaseLinear).OnComplete([self] {
    HallUICtrl* h = self.get();
    if (h == nullptr) return;
    h->SetHiddenUI(true);
    // The side flips before the scripts are told, so a script that reads it sees the new one. This
    // happens at 2.63 s, while switchBoat still refuses boat taps for another 1.5 s.
    h->myBoat = h->myBoat == BoatType::DayTime ? BoatType::Night : BoatType::DayTime;
    Raise(EventNames::CALLBACK_UI_BOAT_SWITCH, SideName(h->myBoat));
  });
  sequence->Insert(2.13f, rest);

  // The boat overshoots its place so that it can turn round out there. With the default positions,
  // arriving at night it goes from 3.88 to 6.82, turns to 180 degrees and returns to 3.88.
  auto out = LocalX(bt, boatOut, 1.0f);
  out->SetEase(kEaseLinear).OnComplete([switched, turn] {
    if (GameObject* b = switched.get()) b->transform()->set_localEulerAngles(Vector3(0.0f, turn, 0.0f));
  });
  sequence->Insert(2.13f, out);

  auto back = LocalX(bt, boatPlace, 1.0f);
  back->SetEase(kEaseLinear).OnComplete([self] {
    if (HallUICtrl* h = self.get()) h->switchBoat = false;
  });
  sequence->Insert(3.13f, back);
}

void HallUICtrl::SandboxTest() {
  if (cam.get() == nullptr) return;
  if (!CastFromCamera(touchPos)) return;
  GameObject* hitObject = hit.collider->gameObject();
  if (!hitObject->CompareTag("Sandbox")) return;
  // Cleared at once, so a second tap cannot choose another map until the scripts accept taps
  // again.
  switchSandbox = false;
  const std::string name = hitObject->name();
  // By day the boat steps aside to its own select position, not the turning point of a switch:
  // with the defaults from -22.26 to -18, not to -28.6. By night both uses share one position.
  SailBoatTo(myBoat == BoatType::Night ? boatNightOutPos : boatDayTimeOutPosSelect);
  Raise(EventNames::CALLBACK_UI_OUT_IN, name);
}

void HallUICtrl::BoatBack() { SailBoatTo(myBoat == BoatType::Night ? boatNightPos : boatDayTimePos); }

// Moves the object in the boat field, whereas a switch moves the object that was hit. Without a
// boat only a warning is logged, and SandboxTest still reports the chosen map.
void HallUICtrl::SailBoatTo(float x) {
  GameObject* b = boat.get();
  if (b == nullptr) {
    Debug::LogWarning("HallUICtrl: no boat to sail");
    return;
  }
  Play(b, "Walk");
  const engine::Handle<GameObject> h = engine::Handle<GameObject>::From(b);
  LocalX(b->transform(), x, 1.0f)->SetEase(kEaseInOutCubic).OnComplete([h] { Play(h.get(), "Idle"); });
}

// switchBoat stays set for a while after the sequence has already shown the buttons; showing them
// once more then changes nothing.
void HallUICtrl::OnDestroy() {
  // A hall that goes mid-switch gives the hall screen its buttons back.
  if (switchBoat) SetHiddenUI(true);
  if (sequence) sequence->Kill(false);
  sequence.reset();
}
