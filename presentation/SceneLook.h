#pragma once
// The battle scene's look and the quality probe: render scale, camera shadows and bloom
// switched by frame-rate tier, the warning vignette, the user-interface camera stacked onto the
// main camera, the scene-look description (post-processing profile, height fog), and the scene
// behaviours Fog, Blackalpha and ProjectorShadow. The director's operations are here as free
// functions on FightManager (bound by lua_presentation_look.cpp).

#include <memory>
#include <string>
#include <vector>

#include "engine/core/behaviour.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"

class FightManager;
namespace engine {
class Camera;
class RenderTexture;
class Volume;
}  // namespace engine

// One quality tier of the boot configuration's "ConfigData".
struct ConfigData {
  int fps_l = 0;
  int fps_u = 0;
  double resolution = 0.0;
  double post = 0.0;
  double shadow = 0.0;
  bool isSelect = false;
};

// Asset type "SenesParameter": {"parameters": [{"Key": "Volumes", "Values": ["Night", "Day"]}]},
// the values named assets of the same bundle.
class SenesParameter : public engine::Object {
public:
  const char* TypeName() const override { return "SenesParameter"; }
  struct Parameter {
    std::string Key;
    std::vector<std::shared_ptr<engine::Object>> Values;
  };
  std::vector<Parameter> parameters;
};

// Publishes the height fog to the shader globals every frame.
class Fog : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "Fog"; }
  float FogStar = 0.0f;
  float FogEnd = 0.0f;
  float FogIntensity = 0.0f;
  float FogStarY = 0.0f;
  float FogEndY = 0.0f;
  float FogYIntensity = 0.0f;
  engine::Vector4 FogColor{0.5f, 0.5f, 0.5f, 1.0f};
  float BlackAlpha = 0.0f;
  void Publish() const;

protected:
  void Update() override { Publish(); }
};

// Publishes "blackalpha" and "_CharacterAlpha" every frame.
class Blackalpha : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "Blackalpha"; }
  float BlackAlpha = 0.0f;
  float CharacterAlpha = 0.0f;

protected:
  void Update() override;
};

// Renders a projector's shadow texture from an orthographic camera of its own, every frame
// after the frame's updates. Without a projector on its object it fails when it starts.
class ProjectorShadow : public engine::ScriptBehaviour {
public:
  const char* TypeName() const override { return "ProjectorShadow"; }
  engine::Handle<engine::Camera> mCam;
  std::shared_ptr<engine::RenderTexture> mRenderTex;
  int shadowMask = 1 << 9;

protected:
  void Start() override;
  void LateUpdate() override;
  void OnApplicationQuit() override;
};

namespace FightManagerLook {

// Render scale of the dynamic-resolution setting (clamped to [0.1, 2]).
void SetResolution(FightManager& fm, float ScaleFactor);
// Shadows of the first camera on the rig or below it; none: engine::ScriptError.
void EnableShadow(FightManager& fm, bool active);
// The bloom's active flag in the scene volume's own profile instance (the shared profile asset
// stays as it is). No volume, profile or bloom: nothing.
void EnablePost(FightManager& fm, bool active);
// The quality probe over 20 s of game time; tier text that is not a list of tiers fails the
// routine at its first advance.
engine::Routine Setting(FightManager& fm, std::string configJson);
// Stacks the stage camera ("Stage Camera") onto the main camera as an overlay, once.
void ShowUICamera(FightManager& fm);
// The warning vignette's intensity (clamped to [0, 3]) where the post-processing pass reads it.
void SetFullSceneWarning(FightManager& fm, float intensity);
// Applies a scene-look description (a JSON list of "Volume" and "fog" elements).
void SetSenesParameter(FightManager& fm, const std::string& JsonParameter);

// The director's scene-look asset, loaded on first use from "Ragdoll/SenesParameter".
std::shared_ptr<SenesParameter>& Parameter();
// The scene's first post-processing volume (an enabled Volume), or null.
engine::Volume* FirstVolume();
void RegisterTypes();
void Reset();

}  // namespace FightManagerLook
