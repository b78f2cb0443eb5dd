#pragma once
// The scripts' UI operations: coordinates between the world, the screen and the toolkit's root,
// 3D objects inside UI objects, cached panels, lists, and the 2D skeletal animations shown in
// 3D loaders. Script-facing; main thread only.

#include <map>
#include <memory>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "host/Singleton.h"

namespace engine {
class ArmatureAnimation;
}
namespace engine::ui {
class GComponent;
class GObject;
class UITexture;
class UIPanel;
}  // namespace engine::ui

// A point of the toolkit's space (x right, y down).
struct UIPoint {
  float x = 0;
  float y = 0;
};

class UIManager : public Singleton<UIManager> {
public:
  // Textures made by LoaderFromAB, keyed by "<bundle>/<sprite>"; never emptied.
  std::map<std::string, std::shared_ptr<engine::ui::UITexture>> _textureDict;
  // Panels made by CreateUIToPanel, keyed by panel name.
  std::map<std::string, engine::Handle<engine::ui::UIPanel>> panelDict;

  UIPoint GlobalToLocal(float x, float y);
  UIPoint LocalToGlobal(float x, float y);
  UIPoint LocalToRoot(float x, float y);
  UIPoint RootToLocal(float x, float y);
  // The root point that shows the world point through the main camera; (0, 0) with an error
  // line when there is no main camera.
  UIPoint WorldToUIRootLocal(float x, float y, float z);
  int ScreenWidth();
  int ScreenHeight();

  void SetFUI3DObjectRotation(engine::GameObject* obj, float x, float y, float z);
  void SetFUI3DObjectPosition(engine::GameObject* obj, float x, float y, float z);
  void SetFUI3DObjectScale(engine::GameObject* obj, float x, float y, float z);
  void TweenToPosition(engine::GameObject* obj, float z, float duration);

  std::shared_ptr<engine::ui::GComponent> CreateUIToPanel(const std::string& name);
  void HidePanel(const std::string& name, bool release);

  // The model instance hung under the node (null when the model is missing).
  engine::GameObject* CreateModelToUIObject(engine::GameObject* obj, const std::string& model, const std::string& node);
  void RemoveModelFromUIObject(engine::GameObject* obj, const std::string& node);
  void PlayUI3DObjectAnim(engine::GameObject* obj, const std::string& state, float restart);

  // Index of the first visible item of a horizontally scrolled list; -1 for an empty list.
  int GetFirstChildInUIList(engine::ui::GObject* list);

  void DragonPlay(const std::string& layout, const std::string& anim, float timeScale, int times);
  void DragonPlayToProgress(const std::string& layout, const std::string& anim, float timeScale, int times, float progress);
  void DragonStop(const std::string& layout, const std::string& anim);

  // The armature player of the first 3D loader's wrapped object in the root's layout; null with
  // a warning line when the layout, loader or armature is missing.
  // The frame-rate overlay of the DebugGUI on "GameLoader" (added there when missing).
  void ShowFps();
  void HideFps();
  void SetMultiTouch(bool on);
  // Asks the ScreenShot on "GameLoader/Stage Camera" (added there when missing) to save the
  // region (pixels, origin bottom left) at the end of this frame. A region with a negative
  // corner, a size below 1 or a part outside the screen is refused with an error line; false
  // then, or when there is no "GameLoader/Stage Camera".
  bool CameraScreenShot(int x, int y, int width, int height);

  static engine::ArmatureAnimation* FindLayoutArmature(const std::string& layout);
  // scroll / width rounded to the nearest integer, halves away from zero, in decimal arithmetic
  // on the shortest decimal forms of the two floats. width must not be 0.
  static long long RoundDecimalQuotient(float scroll, float width);
};
