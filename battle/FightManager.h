#pragma once
// The battle's central manager: every battle entity the scripts create, filed by the scripts'
// ids, the entities' look-ups of each other, the effect play throttle, and the state the battle
// shares. One instance, made on first request and kept for the life of the process.
//
// The class is one, its operations live in files by theme and layer:
//   FightManager.cpp           look-ups, game state, effect throttle (game_battle_core, below the
//                              entity folders, which call these)
//   FightManager_entities.cpp  entity creation, deletion and the battle's teardown (game_battle,
//                              above the entity folders)
//   FightManager_queries.cpp   the queries that read FightMember (game_battle), over the
//                              templates of MemberQueries.h
// Entity folders call only operations defined in game_battle_core.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/EffectConfig.h"
#include "engine/core/delegate.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "host/Singleton.h"

namespace engine {
class GameObject;
class AnimationCurve;
class Animator;
class AstarPath;
class GridGraph;
class Transform;
}  // namespace engine

class FightMember;
class FightBullet;
class FightObstacle;
class FightEffect;
class FightCoin;
class FightProp;
class CameraCtrl;
class HallUICtrl;

// The throttle rule's class under a name the director's `EffectConfig` operation does not hide.
using EffectRule = EffectConfig;

// One map area's obstacle grid: W × H cells, row-major (index = row * W + column); 0 free, a
// positive obstacle code, -1 handed out by Index2Position with its remove flag.
struct MapInfo {
  std::string mapID;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::int32_t> grids;
  // The baked layout's parent node (baked layouts only).
  engine::Handle<engine::Transform> root;
  std::vector<float> scale;  // kept, never read
};

class FightManager : public Singleton<FightManager> {
public:
  // Finds the rig "CameraRoot" (the rig's behaviour through the camera folder's finder) and
  // loads the flight curve "Ragdoll/Custom". Runs once: a first request from a scene without
  // the rig leaves MainCamera and cameraCtrl null for the life of the process.
  FightManager();

  // Fields, in the order the battle reads them.
  int isGameStart = 0;
  engine::Handle<engine::GameObject> MainCamera;
  engine::Handle<CameraCtrl> cameraCtrl;
  std::map<int, std::shared_ptr<FightMember>> MemberDict;
  std::map<int, std::shared_ptr<FightBullet>> BulletDict;
  std::map<int, std::shared_ptr<FightObstacle>> ObstacleDict;
  std::vector<std::shared_ptr<FightEffect>> effectDict;
  std::map<std::string, std::shared_ptr<FightEffect>> loopEffectDict;
  std::map<std::string, std::vector<std::shared_ptr<FightCoin>>> coinPool;
  int cointCount = 0;
  std::vector<std::shared_ptr<FightProp>> propList;
  // Map chunks by chunk key; the teardown destroys their scene objects.
  std::map<std::string, engine::Handle<engine::GameObject>> SceneDict;
  std::string lastSceneName;
  std::shared_ptr<engine::AnimationCurve> curve;
  std::map<std::int32_t, std::shared_ptr<EffectRule>> effectConfigs;
  // Result lists of the fan query and of the sphere overlap: each call empties and refills the
  // same list and answers it.
  std::vector<std::int32_t> ArearMember;
  engine::ActionList<> OnRelease;
  std::vector<std::int32_t> ids;

  // Look-ups, game state and the effect play throttle (FightManager.cpp).
  std::shared_ptr<engine::AnimationCurve> GetCurve() const { return curve; }
  // The entry under id, or null; never fails.
  std::shared_ptr<FightMember> GetFightMember(int id) const;
  // MemberDict itself (the live map, not a copy).
  std::map<int, std::shared_ptr<FightMember>>& GetAllFightMember() { return MemberDict; }
  std::shared_ptr<FightBullet> GetFightBullet(int id) const;
  int IsGameStart() const { return isGameStart; }
  void SetGameState(int flag) { isGameStart = flag; }
  // Replaces the throttle rules with those of a JSON array of {"path": text, "time_second":
  // number, "time_max": integer}. Throws engine::ScriptError for text that is not an array (the
  // rules stay as they were), and at the first bad element or second path of the same hash (the
  // elements before it stay filed). The counts of EffectRule::Count are kept.
  void EffectConfig(const std::string& json);
  // True when the key has no rule, else the rule's answer (which counts an allowed start).
  bool isAllowPlayEffect(const std::string& key);

  // The rig behaviour on a found "CameraRoot": the camera folder, above this library, supplies
  // the look-up at registration; without one cameraCtrl stays null.
  using CameraCtrlFinder = engine::Handle<CameraCtrl> (*)(engine::GameObject* rig);
  static inline CameraCtrlFinder cameraCtrlFinder = nullptr;

  // Combatant queries that read FightMember (FightManager_queries.cpp, game_battle).
  // Registered combatants whose IsActive is true, less one, never below 0.
  int GetMonsterCount() const;
  // The object under `node` in the combatant's model's named-node table; null for an empty node
  // or "none" (without a look-up) and for an absent key. Throws engine::ScriptError for an
  // unknown id or a combatant without model or table.
  engine::GameObject* GetMemberHandingNode(int memberId, const std::string& node) const;

  // Entity creation, deletion and teardown (FightManager_entities.cpp).
  // Set-up failures (a model against its entity's contract, values that are not finite, no
  // camera rig for a combatant) raise a script error and file nothing. A new entity under a
  // used id takes the entry; the old one is not disposed (a warning line names the id).
  std::shared_ptr<FightMember> CreateFightMember(std::int32_t id, const std::string& model, float x, float y, float z,
                                                 float fx, float fy, float fz);
  std::shared_ptr<FightEffect> CreateFightEffect(const std::string& model, float x, float y, float z, float fx,
                                                 float fy, float fz, const std::string& state);
  std::shared_ptr<FightEffect> CreateCameraEffect(const std::string& model, float x, float y, float z, float fx,
                                                  float fy, float fz, const std::string& state);
  std::shared_ptr<FightEffect> CreateLoopEffect(const std::string& model, float x, float y, float z, float fx,
                                                float fy, float fz);
  std::shared_ptr<FightEffect> StopLoopEffect(const std::string& model, bool destroy);
  std::shared_ptr<FightObstacle> CreateFightObstacle(std::int32_t id, const std::string& model, float x, float y,
                                                     float z, float fx, float fy, float fz);
  std::shared_ptr<FightObstacle> CreateCustomFightObstacle(std::int32_t id, engine::GameObject* object);
  std::shared_ptr<FightObstacle> CreateTriggerObstacle(const std::string& model, std::int32_t id, float x, float y,
                                                       float z, float sx, float sy, float sz, float fx, float fy,
                                                       float fz);
  // A projectile at combatant memberId's hang node `node` (turned by the world Euler angles
  // rx, ry, rz, moved by the offset in the node's axes); at the origin, turned by nothing, when
  // node is empty or "none", when memberId is 0, or (with an error line) when the combatant has
  // no such node. An unknown combatant fails the call.
  std::shared_ptr<FightBullet> CreateFightBullet(std::int32_t id, const std::string& model, std::int32_t memberId,
                                                 std::int32_t speed, const std::string& node, float rx, float ry,
                                                 float rz, float ox, float oy, float oz);
  void DelFightMember(std::int32_t id);
  void DelFightBullet(std::int32_t id);
  void DelFightObstacle(std::int32_t id);
  void DelFightEffect(std::int32_t id) {}
  // A coin of the model's pool: the first free one back through ReInit (its id and place kept),
  // else a new one from CreateFightCoinModel appended to the pool.
  std::shared_ptr<FightCoin> CreateFightCoin(const std::string& model, float x, float y, float z, float fx, float fy,
                                             float fz);
  // A new coin, filed nowhere, with the next id of cointCount (1, 2, 3 ... never reused).
  std::shared_ptr<FightCoin> CreateFightCoinModel(const std::string& model, float x, float y, float z, float fx,
                                                  float fy, float fz);
  // A new pickup appended to propList.
  std::shared_ptr<FightProp> CreateFightProp(const std::string& model, float x, float y, float z);
  // Hides the projectiles, the effects and the loop effects; removes nothing.
  void PreloadHide();
  // Deaths as ragdolls, by the model's "Ragdoll" description (FightManager_ragdoll.cpp).
  bool OnDied(engine::GameObject* model);
  void RestDied(engine::GameObject* model);
  // The battle's teardown: OnRelease once, then the combatants, projectiles, obstacles and
  // effects disposed, the chunks destroyed, the pooled coins disposed and the pickups dropped,
  // each registry emptied after a log line. Each registry is detached before its entities are
  // disposed, and from the first disposal to the end every create operation that files an
  // entity fails with a script error, so a disposal's hook can neither change the walk nor
  // refill an emptied registry. A disposal that throws is logged and the teardown goes on.
  void Release();
  // True while Release disposes the registries.
  bool IsReleasing() const { return releasing_; }

  // ---- The battlefield ----
  // Map chunks (FightManager_scene.cpp). A chunk key is the map path, "#" and the chunk's index;
  // a chunk is filed whole or not at all. See docs/scripting.md for the script-facing rules.
  engine::Vector3 scenePos{0.0f};
  std::int32_t sceneIndex = 1;
  std::vector<std::string> bundlesList;
  static std::string ChunkKey(const std::string& path, std::int32_t index);
  void LoadScene(const std::vector<std::string>& paths);
  void InitSceneData();
  // Throws engine::ScriptError for no "Map", a duplicate key or a template without named-node
  // table (nothing of that path is made; chunks made before stay).
  void InitScene(const std::vector<std::string>& paths);
  const std::string& GetLastSceneName() const { return lastSceneName; }
  engine::GameObject* GetScene(const std::string& key) const;
  engine::GameObject* GetSceneChild(const std::string& key, const std::string& child) const;
  engine::Animator* GetSceneAnimator(engine::GameObject* object, const std::string& word) const;
  void ReleaseScene(const std::vector<std::string>& keys);
  void ScenePathScan(engine::GameObject* object);
  void UnloadRes();
  void LoadBundle(const std::string& text);
  void UnloadBundle(const std::string& text);
  void UseAbResource(const std::string& path);
  // The first graph of the active path-finding object while it is the one found by InitScene.
  engine::GridGraph* GetGridGraph() const;

  // Obstacle grids (FightManager_grid.cpp), filed by map id; they outlive the battles.
  std::map<std::string, std::shared_ptr<MapInfo>> maps;
  std::map<std::string, std::map<std::int32_t, std::string>> MapObstac;
  std::vector<std::int32_t> IdleGrids;
  void create_random_obstacle(const std::string& mapId, std::int32_t maxRow, std::int32_t maxCol,
                              const std::string& patterns, bool create);
  void load_obstacle_formConfig(const std::string& mapId, const std::string& json);
  void init_obstacle_scene(const std::string& chunkKey, const std::string& model);
  engine::GameObject* LoadModel(const std::string& model);
  void init_obstacle_style(const std::string& mapId, const std::vector<std::vector<std::string>>& pairs);
  std::vector<engine::Vector3> GetRandomPositionList(const std::string& mapId, std::int32_t value, std::int32_t count,
                                                     std::int32_t memberId, std::int32_t style);
  std::int32_t GetIdleGridIndex(const std::string& mapId);
  engine::Vector3 Index2Position(std::int32_t index, const std::string& mapId, std::int32_t remove);
  bool GetLineObstacle(float sx, float sy, float sz, float ex, float ey, float ez) const;
  // The "NPC" node of an area by name; throws engine::ScriptError when there is none.
  engine::Transform* FindAreaNpc(const std::string& mapId) const;

  // Spatial queries and tweened moves (FightManager_spatial.cpp). Positions in engine units,
  // angles in degrees; list results are ArearMember / ids, refilled by every call.
  std::vector<std::int32_t>& GetFanArearMember(float sx, float sy, float sz, float ex, float ey, float ez, float radius,
                                               float angle);
  std::vector<std::int32_t>& GetFanArearMember(std::int32_t memberId, float radius, float angle, float offset);
  std::vector<std::int32_t>& GetFanArearMemberToCircular(float x, float y, float z, float radius);
  std::vector<std::int32_t>& OverlapMemberInSphere(float x, float y, float z, float radius);
  float GetClosestFightManager(std::int32_t selfId, std::int32_t otherId, const std::string& node) const;
  float GetClosestFightMemberByV3(std::int32_t selfId, float x, float y, float z) const;
  bool CheckNoObstacleMember(std::int32_t selfId, std::int32_t otherId) const;
  static float GetDistance(float x1, float y1, float z1, float x2, float y2, float z2);
  static engine::Vector3 GetDirectionPosition(float sx, float sy, float sz, float ex, float ey, float ez, float distance,
                                              float angle);
  static engine::Vector3 GetDirectionPosition4Start(float sx, float sy, float sz, float ex, float ey, float ez,
                                                    float distance, float angle);
  static engine::Vector3 GetTargetPoint(float sx, float sy, float sz, float ox, float oy, float oz, float distance);
  static engine::Vector3 GetTwoPointEulerAngle(float x1, float y1, float z1, float x2, float y2, float z2);
  static engine::Vector3 GetRoundPosition(float x, float y, float z, float distance, float angle);
  engine::Vector3 GetPlayerAround(std::int32_t memberId, float radius) const;
  static engine::Vector3 GetPositionAround(float x, float y, float z, float radius);
  engine::Vector3 GetMembersCenter(std::int32_t selfId, std::int32_t otherId) const;
  static engine::Vector3 SetEffectAngle(engine::GameObject* object, float x, float y, float z);
  static engine::Vector3 WorldToCameraPosition(float x, float y, float z);
  static engine::Vector3 MouseToWorldPosition(const std::string& layer);
  static std::vector<engine::Vector3> GetLinePosDict(engine::GameObject* object, float interval);
  static bool SphereCast(float sx, float sy, float sz, float radius, std::int32_t mask, float dx, float dy, float dz);
  static engine::Vector3 DoMoveToSphereCast(engine::GameObject* object, float x, float y, float z, float duration,
                                            float ox, float oy, float oz, float delay, bool outWall, float radius,
                                            bool outObstacle);
  static engine::Vector3 DoMoveToPosition(engine::GameObject* object, float x, float y, float z, float duration,
                                          float ox, float oy, float oz, float delay, bool outWall, bool hitBack,
                                          bool outObstacle);
  static engine::Vector3 SetDoMoveToPosition(engine::GameObject* object, float x, float y, float z, float ox, float oy,
                                             float oz);
  static void GameObjcetMove(engine::GameObject* object, float x, float y, float z, float speed);
  static void AttackEffect(float, float, float, float, float, float) {}
  static void GetFightPosition() {}
  // The hall (FightManager_hall.cpp). hallUICtrl is the hall InitSandbox made last; the
  // forwarders do nothing (a warning line, a neutral answer) before it.
  engine::Handle<HallUICtrl> hallUICtrl;
  // Loads the bundle "UI_Object" and the bundle of the path's first segment; creates nothing.
  void InitHallUICtrl(const std::string& path);
  // Makes the hall "UI_Object" from its template (destroying the previous hall) and places the
  // maps; its mapList, or null when the template or its HallUICtrl is missing.
  engine::GameObject* InitSandbox(const std::vector<std::string>& paths);
  engine::GameObject* GetSandbox(int index);
  void SetSandboxCanTouch(bool flag);
  void SetSandboxCanTouch(const std::string& mapPath, bool flag);
  void InitSandboxCamPos();
  void SetMapMain(bool flag);
  int GetMapDayOrNight();
  void SetUIObjToUIRoot();

  // ---- Object utilities for the scripts (FightManager_objects.cpp) ----
  // Positions in engine units, Euler angles in degrees, times in seconds. Setters marked
  // "ignored" do nothing for a null object; the others throw engine::ScriptError for one.
  // A new instance of the model path's template (its bundle loaded with its dependencies) at the
  // world pose, without parent; null with an error line when there is no template.
  engine::GameObject* CreateGameObject(const std::string& model, float x, float y, float z, float rx, float ry,
                                       float rz);
  // The same by the map-path rule; a bundle part that is not a plain relative name ("..", an
  // absolute form) is refused with an error line and null, before any file is read.
  engine::GameObject* CreateSceneGameObject(const std::string& path, float x, float y, float z, float rx, float ry,
                                            float rz);
  static void SetGameObjectPosition(engine::GameObject* object, float x, float y, float z);       // ignored
  static void SetGameObjectLocalPosition(engine::GameObject* object, float x, float y, float z);  // ignored
  static void SetGameObjectRotation(engine::GameObject* object, float x, float y, float z);       // ignored
  static void SetObjectScale(engine::GameObject* object, float s);
  static void SetGameObjectScale(engine::GameObject* object, float size, float time);
  // Tweens the local rotation to (x, y, z), turning the whole difference, `loops` times (-1 for
  // ever, restarting), with the tween engine's ease number; onComplete runs when it completes.
  // The callback is dropped when the tween ends in any way (completed, killed, target gone).
  // Ignored for a null object.
  static void DoRotate(engine::GameObject* object, float x, float y, float z, float duration, int loops, int ease,
                       std::function<void()> onComplete);
  // Parents child under the active object named parentName (throws when none), keeping the
  // world pose; a null child is ignored.
  static void SetParent(const std::string& parentName, engine::GameObject* child);
  static void SetParentByObj(engine::GameObject* parent, engine::GameObject* child);
  static void DestoryGameObject(engine::GameObject* object, float delay);
  // Fades "_Alpha" on the renderers' own materials: the object's own renderer for an empty
  // list, else the renderer on each object found below it by name or "/" path. Every target is
  // found before anything fades: a name that finds nothing throws, a missing renderer writes
  // "FightManager.SetGameObjectFade: MeshRenderer 为空" and fades nothing. Each fade starts from
  // the value the material holds (the fixed 0 or 1 when it has none) and replaces a fade
  // still running on that material. Fade in ends at 1; fade out at 0, or 0.1 for a mesh
  // renderer on the object itself. Answers the number of fades started.
  static int SetGameObjectFadeInFadeOut(engine::GameObject* object, const std::vector<std::string>& names, float time,
                                        const std::string& type, int fade);
  // The first animator on the object or below plays the state on layer 0 from its start at
  // percent / 100 speed; nothing without an animator.
  static void PlayAnimation(engine::GameObject* object, const std::string& clip, float percent);
  // The scene object under key in the object's named-node table, or null; throws for an object
  // without table.
  static engine::GameObject* GetCollectNode(engine::GameObject* object, const std::string& key);
  // The box collider's size for type "BoxCollider" exactly, else (0, 0, 0).
  static engine::Vector3 GetComponentSize(engine::GameObject* object, const std::string& type);
  // Throws for a layer name that is not defined.
  static void IgnoreLayerCollision(const std::string& layer1, const std::string& layer2, bool flag);
  static void ExitApplication();
  static void TryLoadVideo(const std::string& adId);
  static void TryWatchVideo(std::int32_t positionId, std::int32_t taskId, std::int32_t sdkId,
                            const std::string& videoId, const std::string& index);
  static void Print() {}
  static void ExecuteLua(const std::string&) {}

  // The link jump along a connector's jump points (FightManager_link.cpp). Starts the
  // traversal of the combatant's model `member` over the connector `root` on the hidden host
  // behaviour and returns at once: true when it started. Refused with an error line, changing
  // nothing, for a null model or connector, a speed that is not positive and finite, a model
  // already on a link jump, and a scene that lacks a node or component the traversal needs
  // ("LinkRoot" with jump points, LinkData on it and on each point, "Cameraroot",
  // "Hero_Trailing", "Hero_jump_smoke", "Character" with an animator below it, the camera rig).
  // At the end the rig follows node `node` of combatant memberId and "callback_link_finish"(nil)
  // is called through the camera steps.
  bool TriggerAttach(engine::GameObject* member, engine::GameObject* root, int memberId, const std::string& node,
                     float speed);
  // True while a link jump of this model runs.
  static bool IsLinkJumping(const engine::GameObject* member);
  // Longest wait, in seconds of game time, for each animator state the link jump waits for,
  // and for the run to the first jump point; past it a warning line and the jump goes on.
  static constexpr float kLinkStateWait = 5.0f;
  static constexpr float kLinkRunWait = 10.0f;
  // Shows or hides the first node named "GoldLink" below the object (the object included); a
  // missing one gives the warning "SetLianjieGold(<object>,True|False) Exception found".
  static void SetLianjieGold(engine::GameObject* object, bool flag);

private:
  engine::Handle<engine::AstarPath> pathfinder_;
  // Throws engine::ScriptError "FightManager.<operation>: ..." while the teardown runs.
  void RefuseWhileReleasing(const char* operation) const;
  bool releasing_ = false;
};
