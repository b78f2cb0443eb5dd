/*
 * Feeds the battle scene's look to the renderer from two sides: behaviours that push shader
 * globals or render a shadow texture, and free functions that the director's scripts call. Those
 * functions find their target anew on each call, either the camera rig or the first enabled
 * volume, and edit the volume's own profile rather than the shared asset. One cached scene-look
 * asset is the lasting state here; SetSenesParameter fills it on first need and Reset drops it.
 * Setting is a routine that measures the frame rate and hands matching tiers to ApplyTier, which
 * goes through the same switches the scripts can call directly. RegisterTypes has to run before
 * scenes or bundles that use these types are loaded.
 */
#include "presentation/SceneLook.h"

#include <algorithm>

#include "battle/FightManager.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_types.h"
#include "engine/core/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_error.h"
#include "engine/core/time.h"
#include "engine/render/camera.h"
#include "engine/render/render_pipeline.h"
#include "engine/render/volume.h"
#include "presentation/CameraCtrl.h"
#include "presentation/FightManagerCamera.h"
#include "presentation/PostProcessing.h"
#include "resources/ABResources.h"

using engine::Json;
using engine::ScriptError;
using Quendar::AllowDynamicResolution;

// The values go out unscaled and unchecked, as they stand in the fields. Shader globals are shared
// by the whole scene, so with several Fog objects the one that updates last decides the frame.
void Fog::Publish() const {
  engine::Shader::SetGlobalFloat("fogStar", FogStar);
  engine::Shader::SetGlobalFloat("fogEnd", FogEnd);
  engine::Shader::SetGlobalFloat("fogIntensity", FogIntensity);
  engine::Shader::SetGlobalFloat("fogStarY", FogStarY);
  engine::Shader::SetGlobalFloat("fogEndY", FogEndY);
  engine::Shader::SetGlobalFloat("fogYIntensity", FogYIntensity);
  engine::Shader::SetGlobalColor("fogColor", FogColor);
  engine::Shader::SetGlobalFloat("blackalpha", BlackAlpha);
}

// Writes the same "blackalpha" global as Fog::Publish. When both behaviours are enabled, the one
// that updates later in the frame wins, so a change to either field may seem to have no effect.
void Blackalpha::Update() {
  engine::Shader::SetGlobalFloat("blackalpha", BlackAlpha);
  engine::Shader::SetGlobalFloat("_CharacterAlpha", CharacterAlpha);
}

// Turns the projector's object into its own shadow camera. An existing Camera on the object is
// taken over and its settings are overwritten; otherwise one is added. The projector must already
// be there, because its orthographicSize sets the camera's extent and its material receives the
// result.
void ProjectorShadow::Start() {
  auto* p = gameObject()->GetComponent<engine::Projector>();
  if (p == nullptr) throw ScriptError("ProjectorShadow: no Projector on \"" + gameObject()->name() + "\"");
  auto* cam = gameObject()->GetComponent<engine::Camera>();
  if (cam == nullptr) cam = gameObject()->AddComponent<engine::Camera>();
  mCam = engine::Handle<engine::Camera>::From(cam);
  cam->orthographic = true;
  cam->orthographicSize = p->orthographicSize;
  cam->cullingMask = shadowMask;
  cam->clearFlags = engine::Camera::ClearFlags::SolidColor;
  cam->backgroundColor = engine::Vector4(1.0f, 1.0f, 1.0f, 0.0f);
  // Kept disabled so that the camera does not take part in normal rendering; LateUpdate renders it
  // by hand instead.
  cam->set_enabled(false);
  cam->SetReplacementShader("shader/Shadow With Linear Falloff", "");
  mRenderTex = engine::RenderTexture::Create(1024, 1024, 0, engine::RenderTextureFormat::ARGB32);
  mRenderTex->set_name("ProjectorShadow");
  cam->targetTexture = mRenderTex;
  // The material is given the texture by name, so set_name has to come before this line. A
  // projector without a material still gets its camera and texture, but nothing shows them.
  if (p->material) p->material->SetTexture("_ShadowTex", mRenderTex->name());
}

// Runs after the frame's Update calls, so the shadow shows where objects ended up in this frame.
// The handle gives null before Start has succeeded or once the camera is destroyed, and then
// nothing is rendered.
void ProjectorShadow::LateUpdate() {
  if (engine::Camera* cam = mCam.get()) cam->Render();
}

// Replaces the texture name that Start wrote into the material. Projector and material are looked
// up again because either may be gone by the time the application quits.
void ProjectorShadow::OnApplicationQuit() {
  auto* p = gameObject()->GetComponent<engine::Projector>();
  if (p != nullptr && p->material) p->material->SetTexture("_ShadowTex", "");
}

namespace FightManagerLook {

namespace {

struct LookState {
  std::shared_ptr<SenesParameter> parameter;
};
// A function-local static, built on first use, so no other static initialiser can reach it too
// early. It lives for the whole process, which is why Reset has to empty it by hand.
LookState& L() {
  static LookState s;
  return s;
}

// The operation name is passed on so that an error about a missing rig names the script call that
// caused it.
engine::GameObject* RigObject(FightManager& fm, const char* operation) {
  return FightManagerCamera::Rig(fm, operation).gameObject();
}

// The component on the scene volume's own profile instance, made there when missing, so that a
// write from the scripts blends into the stack the passes read.
template <class T>
T* OwnComponent() {
  // Null comes back only when no volume is enabled. A volume without a profile gets a fresh, empty
  // one first, so a caller that has a volume can rely on getting a component.
  engine::Volume* v = FirstVolume();
  if (v == nullptr) return nullptr;
  engine::VolumeProfile* own = v->profile();
  if (own == nullptr) {
    v->set_profile(std::make_shared<engine::VolumeProfile>("Profile (Instance)"));
    own = v->profile();
  }
  if (T* c = own->TryGet<T>()) return c;
  return own->Add<T>();
}

// Strict about the JSON number type: 1.0 passes, but 1 is an integer to the parser and throws.
// Authors of scene descriptions must write the decimal point.
double RealMember(const Json& j, const char* name) {
  if (!j.contains(name)) throw ScriptError(std::string("SetSenesParameter: no member \"") + name + "\"");
  if (!j[name].is_number_float()) throw ScriptError(std::string("SetSenesParameter: \"") + name + "\" is not a real number");
  return j[name].get<double>();
}

// The counterpart of RealMember: 255 passes and 255.0 throws. The result is a double so that
// callers can narrow both kinds of member to float in the same way.
double IntMember(const Json& j, const char* name) {
  if (!j.contains(name)) throw ScriptError(std::string("SetSenesParameter: no member \"") + name + "\"");
  if (!j[name].is_number_integer()) throw ScriptError(std::string("SetSenesParameter: \"") + name + "\" is not an integer");
  return static_cast<double>(j[name].get<std::int64_t>());
}

// Finds the Fog on the rig even on an inactive child, so fog can be set up before it is switched
// on. The colour and both intensities are read before the first write, so a bad one among them
// throws with the Fog untouched.
void ApplyFog(FightManager& fm, const Json& e) {
  engine::GameObject* rig = RigObject(fm, "SetSenesParameter");
  Fog* f = rig->GetComponentInChildren<Fog>(true);
  if (f == nullptr) throw ScriptError("SetSenesParameter: no Fog on the camera rig");
  if (!e.contains("fog_color") || !e["fog_color"].is_object())
    throw ScriptError("SetSenesParameter: no object \"fog_color\"");
  const Json& c = e["fog_color"];
  const double intensity = RealMember(e, "fog_intensity");
  const double yIntensity = RealMember(e, "fog_y_intensity");
  const double r = IntMember(c, "r"), g = IntMember(c, "g"), b = IntMember(c, "b"), a = IntMember(c, "a");
  // Colour members are written as 0 to 255 and the shader takes 0 to 1, so r = 51 becomes 51 / 255
  // = 0.2. Alpha is scaled in the same way.
  f->FogColor = engine::Vector4(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)) / 255.0f;
  f->FogIntensity = static_cast<float>(intensity);
  f->FogEnd = static_cast<float>(IntMember(e, "fog_end"));
  f->FogStar = static_cast<float>(IntMember(e, "fog_start"));
  f->FogStarY = static_cast<float>(IntMember(e, "fog_start_y"));
  f->FogEndY = static_cast<float>(IntMember(e, "fog_end_y"));
  f->FogYIntensity = static_cast<float>(yIntensity);
}

// Swaps the volume's profile for one named in the cached asset. Without the asset, or without a
// "Volumes" entry in it, the element is skipped quietly; a missing volume is an error only after
// both were found. Only the first "Volumes" entry is searched.
void ApplyVolume(const Json& e) {
  const auto& param = Parameter();
  if (!param) return;
  const SenesParameter::Parameter* p = nullptr;
  for (const auto& q : param->parameters)
    if (q.Key == "Volumes") {
      p = &q;
      break;
    }
  if (p == nullptr) return;
  // A name that is not a string is compared by its JSON text, so 3 matches a profile called "3".
  const std::string name = e.contains("name") ? (e["name"].is_string() ? e["name"].get<std::string>() : e["name"].dump()) : "";
  std::shared_ptr<engine::VolumeProfile> profile;
  for (const auto& v : p->Values)
    if (v && v->name() == name) {
      profile = std::dynamic_pointer_cast<engine::VolumeProfile>(v);
      break;
    }
  engine::Volume* volume = FirstVolume();
  if (volume == nullptr) throw ScriptError("SetSenesParameter: no post-processing volume in the scene");
  // The profile is still null here when no value has the name or the named asset is of another
  // type, and that null is passed on as it is.
  volume->set_profile(profile);
}

// The current dynamic-resolution instance, unless it belongs to a volume's shared profile: a
// profile asset is shared by every scene that uses it, so the scripts' writes go to the
// volume's own instance instead.
AllowDynamicResolution* CurrentDynamicResolution() {
  // Compares addresses, not contents: the current instance counts as shared only if it is the very
  // object listed in some volume's shared profile. Callers take null as nothing to write and go on
  // to the volume's own copy.
  AllowDynamicResolution* a = AllowDynamicResolution::getInstance();
  for (engine::Volume* v : engine::Volume::All())
    if (v->sharedProfile)
      for (const auto& c : v->sharedProfile->components)
        if (c.get() == a) return nullptr;
  return a;
}

}  // namespace

// Returns a reference to the cached pointer itself, so SetSenesParameter can assign through it. It
// is null until a load has succeeded.
std::shared_ptr<SenesParameter>& Parameter() { return L().parameter; }

// "First" means first in the order of Volume::All(). The destroyed test comes before
// isActiveAndEnabled, so a dead volume is not asked for its state.
engine::Volume* FirstVolume() {
  for (engine::Volume* v : engine::Volume::All())
    if (!v->IsDestroyed() && v->isActiveAndEnabled()) return v;
  return nullptr;
}

// Writes to up to two places: the current instance, if it is not a shared asset, and the volume's
// own component. An override is changed only where one exists and is not added. overrideState must
// be set as well, or blending would pass over the new value.
void SetResolution(FightManager&, float ScaleFactor) {
  if (AllowDynamicResolution* a = CurrentDynamicResolution()) a->ScaleFactor.set_value(ScaleFactor);
  if (engine::Volume* v = FirstVolume(); v != nullptr && v->profileRef() != nullptr)
    if (auto* own = v->profile()->TryGet<AllowDynamicResolution>()) {
      own->ScaleFactor.set_value(ScaleFactor);
      own->ScaleFactor.overrideState = true;
    }
}

// Inactive children are searched too, so the setting also reaches a camera that is switched off at
// the moment.
void EnableShadow(FightManager& fm, bool active) {
  engine::Camera* cam = RigObject(fm, "EnableShadow")->GetComponentInChildren<engine::Camera>(true);
  if (cam == nullptr) throw ScriptError("FightManager.EnableShadow: no camera on the rig");
  cam->renderShadows = active;
}

void EnablePost(FightManager&, bool active) {
  engine::Volume* v = FirstVolume();
  if (v == nullptr || v->profileRef() == nullptr) return;
  if (CustomBloom* bloom = v->profile()->TryGet<CustomBloom>()) bloom->active = active;
}

// A resolution of 0.001 or less, including the 0 that a missing member gives, turns dynamic
// resolution off. For {"resolution": 0.8, "shadow": 1, "post": 0} it is switched on at scale 0.8,
// shadows are on and bloom is off. EnableShadow throws when the rig has no camera, and then
// neither the scale nor the bloom is touched.
static void ApplyTier(FightManager& fm, const ConfigData& tier) {
  const bool on = tier.resolution > 0.001;
  if (AllowDynamicResolution* a = CurrentDynamicResolution()) a->active = on;
  if (engine::Volume* v = FirstVolume(); v != nullptr && v->profileRef() != nullptr)
    if (auto* own = v->profile()->TryGet<AllowDynamicResolution>()) own->active = on;
  EnableShadow(fm, tier.shadow > 0);
  SetResolution(fm, static_cast<float>(tier.resolution));
  EnablePost(fm, tier.post > 0);
}

// configJson is taken by value because the routine's body may run after the caller's string is
// gone; the coroutine frame keeps the copy. All tiers are read before the first frame is counted,
// so one malformed tier stops the probe before it has changed anything.
engine::Routine Setting(FightManager& fm, std::string configJson) {
  const Json doc = Json::parse(configJson, nullptr, false);
  if (!doc.is_array()) throw ScriptError("FightManager.Setting: the tiers are not a JSON list");
  std::vector<ConfigData> tiers;
  for (const Json& t : doc) {
    if (!t.is_object()) throw ScriptError("FightManager.Setting: a tier is not a JSON object");
    ConfigData c;
    // A missing or non-numeric member falls back to 0, so "30" in quotes counts as 0. A tier whose
    // two fps bounds are both 0 can never match, since the rate would have to be above 0 and at
    // most 0.
    auto num = [&t](const char* k, double fallback) { return t.contains(k) && t[k].is_number() ? t[k].get<double>() : fallback; };
    c.fps_l = static_cast<int>(num("fps_l", 0));
    c.fps_u = static_cast<int>(num("fps_u", 0));
    c.resolution = num("resolution", 0);
    c.post = num("post", 0);
    c.shadow = num("shadow", 0);
    c.isSelect = t.contains("isSelect") && t["isSelect"].is_boolean() && t["isSelect"].get<bool>();
    tiers.push_back(c);
  }
  float elapsed = 0.0f;
  int frames = 0;
  for (;;) {
    if (elapsed >= 20.0f) co_return;
    ++frames;
    elapsed += engine::Time::deltaTime();
    if (elapsed >= 1.0f) {
      // Neither counter is reset, so this is the average since the probe began, not the rate of
      // the last second: 90 frames in 1.5 s give 60. From the first full second on, the tiers are
      // checked again in each frame. The lower bound is exclusive and the upper inclusive, so 60
      // fits a 30 to 60 tier but not a 60 to 120 one. If tiers overlap, the later one in the list
      // has the last word.
      const float rate = static_cast<float>(frames) / elapsed;
      for (const ConfigData& t : tiers)
        if (rate > static_cast<float>(t.fps_l) && rate <= static_cast<float>(t.fps_u)) ApplyTier(fm, t);
    }
    co_await engine::NextFrame{};
  }
}

// Does nothing if either camera is missing or the stage camera is itself the main one, which would
// otherwise be stacked onto itself. The search through the stack keeps repeated calls from adding
// the camera twice.
void ShowUICamera(FightManager&) {
  engine::GameObject* stage = engine::GameObject::Find("Stage Camera");
  engine::Camera* ui = stage != nullptr ? stage->GetComponent<engine::Camera>() : nullptr;
  engine::Camera* main = engine::Camera::main();
  if (ui == nullptr || main == nullptr || ui == main) return;
  ui->renderType = engine::CameraRenderType::Overlay;
  for (const auto& h : main->cameraStack)
    if (h.get() == ui) return;
  main->cameraStack.push_back(engine::Handle<engine::Camera>::From(ui));
}

// Unlike EnablePost, this creates its component when the profile has none, so the warning works in
// scenes whose profile was made without it.
void SetFullSceneWarning(FightManager&, float intensity) {
  VignetteColor* c = OwnComponent<VignetteColor>();
  if (c == nullptr) return;
  c->vignetteIntensity.set_value(intensity);
  c->vignetteIntensity.overrideState = true;
}

void SetSenesParameter(FightManager& fm, const std::string& JsonParameter) {
  // The load is tried again on each call for as long as the asset is missing. GetAsset's result is
  // locked into the cached shared pointer, which then keeps the asset alive between calls.
  if (!Parameter()) {
    ABResources* ab = ABResources::GetInstance();
    ab->LoadBundle("ragdoll.ab");
    if (ab->FindBundle("ragdoll.ab") != nullptr)
      Parameter() = std::dynamic_pointer_cast<SenesParameter>(ab->GetAsset("ragdoll.ab", "SenesParameter").lock());
  }
  const Json doc = Json::parse(JsonParameter, nullptr, false);
  if (!doc.is_array()) return;
  // Elements are applied in list order, and those without a known "type" are skipped; the match is
  // case-sensitive, "Volume" but "fog". An element that throws ends the loop, while the ones
  // before it stay applied.
  for (const Json& e : doc) {
    if (!e.is_object() || !e.contains("type") || !e["type"].is_string()) continue;
    const std::string type = e["type"].get<std::string>();
    if (type == "Volume") ApplyVolume(e);
    else if (type == "fog") ApplyFog(fm, e);
  }
}

// The strings are the names under which serialized data refers to types and fields, so renaming a
// C++ member must leave its string alone.
void RegisterTypes() {
  engine::ComponentRegistry::Register<Fog>("Fog")
      .Field("FogStar", &Fog::FogStar)
      .Field("FogEnd", &Fog::FogEnd)
      .Field("FogIntensity", &Fog::FogIntensity)
      .Field("FogStarY", &Fog::FogStarY)
      .Field("FogEndY", &Fog::FogEndY)
      .Field("FogYIntensity", &Fog::FogYIntensity)
      .Field("BlackAlpha", &Fog::BlackAlpha);
  engine::ComponentRegistry::Register<Blackalpha>("Blackalpha")
      .Field("BlackAlpha", &Blackalpha::BlackAlpha)
      .Field("CharacterAlpha", &Blackalpha::CharacterAlpha);
  engine::ComponentRegistry::Register<ProjectorShadow>("ProjectorShadow").Field("shadowMask", &ProjectorShadow::shadowMask);
  engine::AssetTypeRegistry::Register("SenesParameter", [](const engine::AssetRecord& r, engine::AssetLoadContext& ctx)
                                                            -> std::shared_ptr<engine::Object> {
    // Parsing with exceptions off turns bad text into a discarded value, which fails the is_object
    // test below and so ends in the same load error as a document of the wrong shape.
    auto doc = Json::parse(r.payload.begin(), r.payload.end(), nullptr, false);
    if (!doc.is_object()) throw engine::AssetLoadError("scene parameters " + r.name + ": not a JSON object");
    auto asset = std::make_shared<SenesParameter>();
    if (!doc.contains("parameters") || !doc["parameters"].is_array()) return asset;
    for (const Json& pj : doc["parameters"]) {
      if (!pj.is_object() || !pj.contains("Key") || !pj["Key"].is_string()) continue;
      SenesParameter::Parameter p;
      p.Key = pj["Key"].get<std::string>();
      if (pj.contains("Values") && pj["Values"].is_array())
        for (const Json& v : pj["Values"])
          if (v.is_string() && ctx.bundle != nullptr)
            if (auto o = ctx.bundle->LoadAsset(v.get<std::string>())) p.Values.push_back(std::move(o));
      asset->parameters.push_back(std::move(p));
    }
    return asset;
  });
  PostProcessing::RegisterTypes();
}

// The static instance pointers are cleared along with the cached asset, so nothing from the old
// scene is reached through them. The next SetSenesParameter call loads the asset again.
void Reset() {
  L().parameter.reset();
  Quendar::AllowDynamicResolution::mInstance = nullptr;
  CustomBloom::mInstance = nullptr;
}

}  // namespace FightManagerLook
