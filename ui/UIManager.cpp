/*
 * Carries out the UI operations that scripts call, mostly by finding an engine or toolkit object
 * and forwarding to it. Panels are the part with lasting state: panelDict lets a hidden panel be
 * shown again instead of rebuilt. Models are hung under nodes looked up in an object's node table,
 * and skeletal animations are reached by walking from the toolkit's root through a layout's
 * loaders. List positions use decimal arithmetic so that exact halves round predictably. Bad input
 * is mostly answered with a log line and a neutral result.
 */
#include "ui/UIManager.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/animation/animator.h"
#include "engine/assets/named_node_table.h"
#include "engine/core/input.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/safe_name.h"
#include "engine/render/camera.h"
#include "engine/skeleton2d/armature.h"
#include "engine/tween/tween.h"
#include "engine/ui/toolkit.h"
#include "host/SceneObjectHelper.h"
#include "host/StringHelper.h"
#include "ui/DebugGUI.h"
#include "ui/ScreenShot.h"
#include "resources/ABResources.h"
#include "resources/AssetBundleHelper.h"

using engine::Debug;
using engine::GameObject;
using engine::Vector2;
using engine::Vector3;
using engine::ui::GRoot;

namespace {

constexpr int kEaseInOutCubic = 10;
constexpr int kUILayer = 5;

UIPoint ToPoint(Vector2 v) { return {v.x, v.y}; }

bool Check(GameObject* obj, const char* op) {
  if (obj != nullptr) return true;
  Debug::LogError(std::string("UIManager.") + op + ": the object is null");
  return false;
}

// A float's shortest decimal form as mantissa * 10^exponent.
struct Decimal {
  std::int64_t mantissa = 0;
  int exponent = 0;
};

// Reads the number back from its shortest scientific text: 12.5 is written "1.25e+01", giving
// mantissa 125 with two fraction digits and exponent 1 - 2 = -1. The value must be finite, because
// infinity and NaN are written without the 'e' that the parsing splits at.
Decimal ToDecimal(float v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = s.find('e');
  Decimal d;
  bool negative = false;
  int fraction = 0;
  bool afterPoint = false;
  for (std::size_t i = 0; i < e; ++i) {
    const char c = s[i];
    if (c == '-') negative = true;
    else if (c == '.') afterPoint = true;
    else {
      d.mantissa = d.mantissa * 10 + (c - '0');
      if (afterPoint) ++fraction;
    }
  }
  // The digits after the point were folded into the mantissa, so their count comes off the
  // exponent. The copy into a string supplies the terminator atoi needs.
  d.exponent = std::atoi(std::string(s.substr(e + 1)).c_str()) - fraction;
  if (negative) d.mantissa = -d.mantissa;
  return d;
}

// Gives 1 for zero or negative n. The result fits 64 bits up to n = 18; the caller here stays
// within 9.
std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

// Compares the floats as the decimals they print as. For 0.25 / 0.1 the parts are 25e-2 and 1e-1,
// so the shift is -1, the fraction becomes 25 / 10 and the result is (50 + 10) / 20 = 3. Plain
// division would give 2, since the float nearest 0.1 is slightly above it and the quotient falls
// just under 2.5.
long long UIManager::RoundDecimalQuotient(float scroll, float width) {
  const Decimal a = ToDecimal(scroll);
  const Decimal b = ToDecimal(width);
  // Both mantissas have at most 9 digits; bring them to one exponent when that stays exact.
  const int shift = a.exponent - b.exponent;
  // The limit keeps the integers in range: nine digits times 10^9 stay below 10^18, and the
  // doubled sum in the rounding below 3 * 10^18. A zero scroll or a wider gap between exponents
  // goes to the floating-point division at the end.
  if (a.mantissa != 0 && std::abs(shift) <= 9) {
    std::int64_t num = a.mantissa;
    std::int64_t den = b.mantissa;
    if (shift > 0) num *= Pow10(shift);
    else den *= Pow10(-shift);
    // Moves the sign to the numerator, so that the rounding works on magnitudes and -2.5 becomes
    // -3.
    if (den < 0) {
      num = -num;
      den = -den;
    }
    const std::int64_t mag = (2 * std::llabs(num) + den) / (2 * den);
    return num < 0 ? -mag : mag;
  }
  return std::llround(static_cast<double>(scroll) / static_cast<double>(width));
}

UIPoint UIManager::GlobalToLocal(float x, float y) { return ToPoint(GRoot::inst()->GlobalToLocal({x, y})); }
UIPoint UIManager::LocalToGlobal(float x, float y) { return ToPoint(GRoot::inst()->LocalToGlobal({x, y})); }
UIPoint UIManager::LocalToRoot(float x, float y) {
  GRoot* root = GRoot::inst();
  return ToPoint(root->LocalToRoot({x, y}, root));
}
UIPoint UIManager::RootToLocal(float x, float y) {
  GRoot* root = GRoot::inst();
  return ToPoint(root->RootToLocal({x, y}, root));
}

UIPoint UIManager::WorldToUIRootLocal(float x, float y, float z) {
  engine::Camera* cam = engine::Camera::main();
  if (cam == nullptr) {
    Debug::LogError("UIManager.WorldToUIRootLocal: no main camera");
    return {};
  }
  const Vector3 s = cam->WorldToScreenPoint(Vector3(x, y, z));
  // Screen points count y from the bottom and the toolkit from the top, hence the flip: on a
  // screen 1080 high, y 200 becomes 880 before the root converts it.
  return ToPoint(GRoot::inst()->GlobalToLocal({s.x, static_cast<float>(engine::Screen::height()) - s.y}));
}

int UIManager::ScreenWidth() { return engine::Screen::width(); }
int UIManager::ScreenHeight() { return engine::Screen::height(); }

void UIManager::SetFUI3DObjectRotation(GameObject* obj, float x, float y, float z) {
  if (Check(obj, "SetFUI3DObjectRotation")) obj->transform()->set_localEulerAngles(Vector3(x, y, z));
}

void UIManager::SetFUI3DObjectPosition(GameObject* obj, float x, float y, float z) {
  if (Check(obj, "SetFUI3DObjectPosition")) obj->transform()->set_localPosition(Vector3(x, y, z));
}

void UIManager::SetFUI3DObjectScale(GameObject* obj, float x, float y, float z) {
  // Multiplies the current scale, unlike the rotation and position setters, which replace the
  // value. Calls add up: a scale of 100 doubled twice is 400.
  if (Check(obj, "SetFUI3DObjectScale")) obj->transform()->set_localScale(obj->transform()->localScale() * Vector3(x, y, z));
}

void UIManager::TweenToPosition(GameObject* obj, float z, float duration) {
  if (!Check(obj, "TweenToPosition")) return;
  // The target keeps the x and y read at this moment, so only z is meant to change during the
  // tween.
  const Vector3 p = obj->transform()->localPosition();
  engine::Tweens::LocalMove(obj->transform(), Vector3(p.x, p.y, z), duration)->SetEase(kEaseInOutCubic);
}

// One name serves as cache key, object name, package name and component name. A live cached panel
// is switched back on and its existing component returned, with whatever state it had when hidden.
std::shared_ptr<engine::ui::GComponent> UIManager::CreateUIToPanel(const std::string& name) {
  auto it = panelDict.find(name);
  if (it != panelDict.end()) {
    if (engine::ui::UIPanel* panel = it->second.get()) {
      panel->gameObject()->SetActive(true);
      return panel->ui();
    }
    panelDict.erase(it);  // destroyed by someone else: build it afresh
  }
  GameObject* go = GameObject::Create(name);
  go->set_layer(kUILayer);
  auto* panel = go->AddComponent<engine::ui::UIPanel>();
  // The panel's fields are filled in before CreateUI, which builds the component from them.
  panel->packageName = name;
  panel->componentName = name;
  panel->fitScreen = engine::ui::UIPanel::FitScreen::FitSize;
  panel->CreateUI();
  panelDict[name] = engine::Handle<engine::ui::UIPanel>::From(panel);
  return panel->ui();
}

// Without release the panel is only deactivated and stays filed, so CreateUIToPanel can show it
// again. With release its object is destroyed and the entry dropped, so the next request builds a
// new one. An unknown name does nothing.
void UIManager::HidePanel(const std::string& name, bool release) {
  auto it = panelDict.find(name);
  if (it == panelDict.end()) return;
  engine::ui::UIPanel* panel = it->second.get();
  if (!release) {
    if (panel != nullptr) panel->gameObject()->SetActive(false);
    return;
  }
  if (panel != nullptr) engine::Destroy(panel->gameObject());
  panelDict.erase(it);
}

namespace {

// A table entry may be a game object or a transform; both lead to the game object. Null comes back
// silently when obj has no table, and with a warning when the table has no usable entry. obj
// itself must not be null.
GameObject* NodeOf(GameObject* obj, const std::string& node, bool& hasTable) {
  auto* table = obj->GetComponent<engine::NamedNodeTable>();
  hasTable = table != nullptr;
  if (table == nullptr) return nullptr;
  engine::Object* o = table->Get(node);
  GameObject* go = dynamic_cast<GameObject*>(o);
  if (go == nullptr)
    if (auto* t = dynamic_cast<engine::Transform*>(o)) go = t->gameObject();
  if (go == nullptr) Debug::LogWarning("FightMember.GetMemberChild " + node + " 为空");
  return go;
}

}  // namespace

GameObject* UIManager::CreateModelToUIObject(GameObject* obj, const std::string& model, const std::string& node) {
  const std::string bundle = StringHelper::GetSplitAB(model);
  GameObject* prefab = nullptr;
  if (!bundle.empty() && engine::IsPlainRelativeName(bundle)) {
    ABResources::GetInstance()->LoadBundle(AssetBundleHelper::StringToAB(bundle));
    prefab = SceneObjectHelper::GetObjectInABPaths(bundle, StringHelper::StringToSplit(model));
  }
  // A refused bundle name and a model that was not found end in the same error, before anything is
  // instantiated.
  if (prefab == nullptr) {
    Debug::LogError("FightMember.CreateModel: game_model:" + model + " 为空");
    return nullptr;
  }
  GameObject* instance = engine::Instantiate(prefab, Vector3(0.0f), engine::Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
  // A null obj is allowed: the instance is still created and returned, just without a parent.
  if (obj != nullptr) {
    bool hasTable = false;
    GameObject* parent = NodeOf(obj, node, hasTable);
    // A missing node leaves the instance where it was made (under no parent).
    if (parent != nullptr) instance->transform()->SetParent(parent->transform(), true);
  }
  // Reset after the parenting, so that the model sits at its parent's origin whatever local pose
  // the re-parenting left behind.
  instance->transform()->set_localPosition(Vector3(0.0f));
  instance->transform()->set_localRotation(engine::Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
  return instance;
}

void UIManager::RemoveModelFromUIObject(GameObject* obj, const std::string& node) {
  if (!Check(obj, "RemoveModelFromUIObject")) return;
  bool hasTable = false;
  GameObject* root = NodeOf(obj, node, hasTable);
  if (root == nullptr) return;
  // Objects are spared by name, not by identity: if the list includes the node itself, it survives
  // only because its name equals the table key.
  for (engine::Transform* t : root->GetComponentsInChildren<engine::Transform>(false))
    if (t->gameObject()->name() != node) engine::Destroy(t->gameObject());
}

void UIManager::PlayUI3DObjectAnim(GameObject* obj, const std::string& state, float restart) {
  if (!Check(obj, "PlayUI3DObjectAnim")) return;
  auto* animator = obj->GetComponent<engine::Animator>();
  if (animator == nullptr) return;
  // Exactly -1 is the marker for "do not restart"; any other value is passed on as the position to
  // play from, even if the state is already running.
  if (restart == -1.0f) {
    // From wherever it is: a state already playing goes on.
    if (!animator->GetCurrentAnimatorStateInfo(0).IsName(state)) animator->Play(state, 0, 0.0f);
    return;
  }
  animator->Play(state, 0, restart);
}

// Treats every item as being as wide as the first, so the index is the scroll divided by one
// item's width plus gap. Items 90 wide with a gap of 10 and a scroll of 250 give 2.5, which rounds
// to 3.
int UIManager::GetFirstChildInUIList(engine::ui::GObject* object) {
  auto* list = dynamic_cast<engine::ui::GList*>(object);
  if (list == nullptr) {
    Debug::LogError("UIManager.GetFirstChildInUIList: not a list");
    return -1;
  }
  std::shared_ptr<engine::ui::GObject> first = list->GetChildAt(0);
  if (!first) return -1;
  float w = first->width();
  if (list->layout == 0) w += list->lineGap;
  else if (list->layout == 1) w += list->columnGap;
  // Written as a negated comparison so that a NaN width is caught too; a zero width would
  // otherwise reach the division.
  if (!(w > 0.0f) || !std::isfinite(list->scrollX)) {
    Debug::LogWarning("UIManager.GetFirstChildInUIList: list " + list->name() + " has items of no width; answering 0");
    return 0;
  }
  const long long index = RoundDecimalQuotient(list->scrollX, w);
  // Clamped before the cast, because a huge scroll over a tiny width can exceed the range of int.
  return static_cast<int>(std::clamp<long long>(index, INT32_MIN, INT32_MAX));
}

engine::ArmatureAnimation* UIManager::FindLayoutArmature(const std::string& layout) {
  engine::Transform* layoutNode = nullptr;
  // Find takes a path, so a slash in the name would reach below the root's direct children.
  if (!layout.empty() && layout.find('/') == std::string::npos) {
    // Called for its effect alone: the root has to exist before it is searched for under the
    // stage.
    GRoot::inst();
    layoutNode = engine::ui::Stage::gameObject()->transform()->Find("GRoot/" + layout);
  }
  if (layoutNode != nullptr) {
    for (const auto& loader : layoutNode->children()) {
      // Loaders with no wrapper or an empty one are passed over, as are those whose first wrapped
      // object has no armature. The first armature found wins.
      engine::Transform* wrapper = loader->transform()->Find("GoWrapper");
      if (wrapper == nullptr || wrapper->childCount() == 0) continue;
      if (auto* armature = wrapper->GetChild(0)->gameObject()->GetComponent<engine::ArmatureComponent>())
        return &armature->animation();
    }
  }
  Debug::LogWarning("UIManager: no armature in the layout " + layout);
  return nullptr;
}

void UIManager::DragonPlay(const std::string& layout, const std::string& anim, float timeScale, int times) {
  if (engine::ArmatureAnimation* a = FindLayoutArmature(layout)) {
    // The speed stays on the armature after this call; DragonStop does not restore it.
    a->timeScale = timeScale;
    a->Play(anim, times);
  }
}

void UIManager::DragonPlayToProgress(const std::string& layout, const std::string& anim, float timeScale, int times,
                                     float progress) {
  if (engine::ArmatureAnimation* a = FindLayoutArmature(layout)) {
    a->timeScale = timeScale;
    a->GotoAndPlayByProgress(anim, progress, times);
  }
}

void UIManager::DragonStop(const std::string& layout, const std::string& anim) {
  if (engine::ArmatureAnimation* a = FindLayoutArmature(layout)) a->Stop(anim);
}

namespace {

// Finds the object by path and returns its component, adding one if there is none, so repeated
// calls share a single instance. It also means that HideFps may add the overlay component just to
// switch it off.
template <class T>
T* BehaviourOn(const char* path, const char* op) {
  GameObject* go = GameObject::Find(path);
  if (go == nullptr) {
    Debug::LogError(std::string("UIManager.") + op + ": no " + path);
    return nullptr;
  }
  T* b = go->GetComponent<T>();
  return b != nullptr ? b : go->AddComponent<T>();
}

}  // namespace

void UIManager::ShowFps() {
  if (auto* gui = BehaviourOn<DebugGUI>("GameLoader", "ShowFps")) gui->Show(true);
}

void UIManager::HideFps() {
  if (auto* gui = BehaviourOn<DebugGUI>("GameLoader", "HideFps")) gui->Show(false);
}

void UIManager::SetMultiTouch(bool on) { engine::Input::set_multiTouchEnabled(on); }

bool UIManager::CameraScreenShot(int x, int y, int width, int height) {
  // Checked before the lookup, so a refused region never adds a ScreenShot component to the
  // camera.
  if (!ScreenShot::RegionInsideScreen(x, y, width, height)) {
    Debug::LogError("UIManager.CameraScreenShot: region (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                    std::to_string(width) + ", " + std::to_string(height) + ") is not inside the " +
                    std::to_string(engine::Screen::width()) + " x " + std::to_string(engine::Screen::height()) +
                    " screen; no screenshot");
    return false;
  }
  auto* shot = BehaviourOn<ScreenShot>("GameLoader/Stage Camera", "CameraScreenShot");
  return shot != nullptr && shot->Capture(x, y, width, height);
}
