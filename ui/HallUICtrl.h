#pragma once
// The hall scene's behaviour, on the hall template "UI_Object": the boat that sails between the
// day and the night side on a tap, with a camera move, a colour change and the hall's buttons
// hidden meanwhile; and the row of sandbox maps, whose tap tells the scripts which map was chosen
// ("callback_ui_out_in") and sails the boat out of the way. A finished boat switch reports the
// new side through "callback_ui_boat_switch".
//
// Taps: each frame while active and `mapMain` is set, the primary mouse button released (editor
// and desktop builds) or touch 0 ended (device builds); a tap on a UI object other than a 3D
// loader is ignored. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/physics/physics.h"

namespace engine {
class Camera;
class GameObject;
class Sequence;
}  // namespace engine

enum class BoatType { DayTime = 0, Night = 1 };

class HallUICtrl : public engine::ScriptBehaviour {
public:
  HallUICtrl() { messages_ = kUpdate; }
  const char* TypeName() const override { return "HallUICtrl"; }
  static void RegisterType();

  float boatDayTimePos = -22.26f;
  float boatDayTimeOutPos = -28.6f;
  float boatDayTimeOutPosSelect = -18.0f;
  float boatNightPos = 3.88f;
  float boatNightOutPos = 6.82f;
  engine::Vector3 camNightPos{13.1f, 4.76f, -11.37f};
  engine::Vector3 camNightBoatPos{14.1f, 0.6718748f, -4.417007f};
  engine::Vector3 camDayTimeBoatPos{-11.98158f, 0.6718748f, -4.417007f};
  engine::Vector3 camDayTimePos{-13.2f, 4.76f, -11.37f};
  std::vector<std::string> hideUIList{
      "hall.hall_top_navigation_bar",
      "hall.bag_btn",
      "hall.equip_btn",
      "hall.map_btn",
      "hall.dower_btn",
      "hall.setting_btn",
      "hall.content_list.hall_map.title",
      "hall.content_list.hall_map.pass_reward_btn",
      "hall.content_list.hall_map.skill_suit_btn",
      "hall.content_list.hall_map.start",
      "hall.content_list.hall_map.back_btn",
  };
  float lightX = -24.73f;
  float mapY = 7.75f;
  float firstZ = -2.05f;
  float offsetZ = 13.0f;
  engine::Handle<engine::GameObject> mapList;
  engine::Handle<engine::GameObject> boat;
  std::map<std::string, engine::Handle<engine::GameObject>> lightMapDict;
  std::vector<engine::Handle<engine::GameObject>> lightMapList;

  struct Ray {
    engine::Vector3 origin{0.0f};
    engine::Vector3 direction{0.0f, 0.0f, 1.0f};
  };
  Ray ray;
  engine::RaycastHit hit;
  engine::Vector3 touchPos{0.0f};

  BoatType myBoat = BoatType::DayTime;
  bool mapMain = true;
  bool switchBoat = false;
  bool switchSandbox = true;
  std::shared_ptr<engine::Sequence> sequence;
  engine::Handle<engine::Camera> cam;

  // Places one map per path under mapList (key = path + "1", the template of that model path);
  // a missing template is logged and skipped.
  void PlaceSandboxes(const std::vector<std::string>& paths);
  // The map at that index of lightMapList; null with a warning line out of range.
  engine::GameObject* GetSandbox(int index) const;
  void SetSandboxCanTouch(bool flag);
  // The first box collider of the map filed under path + "1"; a path never placed: warning line.
  void SetSandboxCanTouch(const std::string& mapPath, bool flag);
  void InitSandboxCamPos();
  // Hangs the hall under the hall screen's 3D loader 0.1 s later (only while it has no parent).
  void SetUIObjToUIRoot();

  // A tap at the screen point (pixels, origin bottom left): the UI filter, then the boat test
  // and, while sandbox taps are accepted, the sandbox test. The per-frame poll and the scripts'
  // simulated taps both come here. False when the tap was not handled (mapMain off, or over a
  // UI object that is not a 3D loader).
  bool Tap(engine::Vector3 screen);
  // A tap at the screen point that shows the object's position through the hall's camera; false
  // (warning line) without an object, a camera, or when the point is behind the camera.
  bool TapObject(engine::GameObject* obj);
  // The tap of this frame, from the mouse (desktop input) or touch 0 (device input).
  static std::optional<engine::Vector3> PollTap(bool deviceInput);
  // The build's choice between the two; tests override it.
  static bool DeviceInput();
  static inline std::optional<bool> deviceInputForTests;

protected:
  void Update() override;
  void OnDestroy() override;

private:
  bool CastFromCamera(engine::Vector3 screen);
  void BoatTest();
  void SandboxTest();
  void BoatBack();
  void SetHiddenUI(bool visible);
  void RunSwitch(engine::GameObject* boatObject, engine::Vector3 framePos, engine::Vector3 crossPos, float boatPlace,
                 engine::Vector3 restPos, float boatOut, float turn, float colour);
  void SailBoatTo(float x);
};
