/*
 * Builds an obstacle from a template or an adopted scene object and keeps the path-finding grids
 * in step with it. Both ways in end in SetUp, which tags the object, finds or adds its collider
 * and blocks the grid cells. Each later change of transform, visibility or trigger state goes
 * through UpdateGrid, which releases the old cells before it blocks new ones. The tokens from the
 * graphs record what must be released. Initialize attaches StepTimers to the game loop, and that
 * drives the delayed hide.
 */
#include "combatants/FightObstacle.h"

#include <algorithm>

#include "combatants/EntityModel.h"
#include "engine/animation/animator.h"
#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/pathfinding/astar_path.h"
#include "engine/physics/colliders.h"
#include "host/GameLoop.h"

using engine::GameObject;
using engine::Vector3;

// The game loop holds a pointer to this object, so it must be detached here if Dispose was not
// called. The engine object itself is destroyed only by Dispose.
FightObstacle::~FightObstacle() {
  if (attached_) GameLoop::onUpdate.Detach(this, &FightObstacle::StepTimers);
  FreeGrid();
}

void FightObstacle::Initialize(std::int32_t newId, const std::string& path, float x, float y, float z, float fx,
                               float fy, float fz) {
  EntityModel::RequireFinite("FightObstacle.Initialize", "the position or facing", {x, y, z, fx, fy, fz});
  // The flag keeps a repeated Initialize from attaching the step twice.
  if (!attached_) {
    GameLoop::onUpdate.Attach(this, &FightObstacle::StepTimers);
    attached_ = true;
  }
  id = newId;
  GameObject* prefab = EntityModel::LoadTemplate(path);
  if (prefab == nullptr) {
    engine::Debug::LogError("FightObstacle.Initialize: game_model:" + path + " 为空");
    return;
  }
  GameObject* instance = engine::Instantiate(prefab, Vector3(x, y, z), engine::QuaternionIdentity());
  obstacle = engine::Handle<GameObject>::From(instance);
  if (instance == nullptr) return;
  EntityModel::RenameForId(instance, id);
  // Must come before SetUp, which computes the blocked bounds from the transform as it stands.
  instance->transform()->set_eulerAngles(Vector3(fx, fy, fz));
  SetUp(true);
}

void FightObstacle::InitializeCustom(GameObject* object, std::int32_t newId) {
  if (object == nullptr) return;
  id = newId;
  obstacle = engine::Handle<GameObject>::From(object);
  SetUp(false);
}

// Needs a live obstacle, which both callers make sure of. The collider handle has to be set before
// UpdateGrid, which returns early without it.
void FightObstacle::SetUp(bool withEnterAction) {
  ChangeTag("Obstacle");
  ChangeLayer("Obstacle");
  GameObject* root = obstacle.get();
  auto* box = root->GetComponentInChildren<engine::BoxCollider>(false);
  if (box == nullptr) box = root->AddComponent<engine::BoxCollider>();
  collider = engine::Handle<engine::BoxCollider>::From(box);
  // A new relay on the collider's object, so combatants and projectiles can tell which obstacle
  // they touched; the obstacle's own enter handler does nothing.
  auto* relay = box->gameObject()->AddComponent<TriggerEvent>();
  relay->id = id;
  if (withEnterAction) relay->onEnterAction = [](engine::Collider*) {};
  triggerEvent = engine::Handle<TriggerEvent>::From(relay);
  UpdateGrid();
}

// The tokens hold raw graph pointers, so they are used only while the path finder they came from
// is alive; otherwise they are just dropped.
void FightObstacle::FreeGrid() {
  if (pathfinder_.get() != nullptr)
    for (auto& [graph, token] : tokens_) graph->RemoveObstacle(token);
  tokens_.clear();
  pathfinder_.reset();
}

// Freeing comes first, so each early return below leaves the obstacle blocking nothing.
void FightObstacle::UpdateGrid() {
  FreeGrid();
  GameObject* root = obstacle.get();
  engine::BoxCollider* box = collider.get();
  engine::AstarPath* astar = engine::AstarPath::active();
  if (root == nullptr || box == nullptr || astar == nullptr) return;
  if (!root->activeInHierarchy() || !box->gameObject()->activeInHierarchy() || box->isTrigger() || !box->enabled()) return;
  // World bounds of the box: the eight corners through the collider object's transform.
  const engine::Transform* t = box->transform();
  const Vector3 half = box->size() * 0.5f;
  Vector3 lo(0.0f), hi(0.0f);
  for (int i = 0; i < 8; ++i) {
    // The three bits of i choose the sign per axis: i = 5 (binary 101) is +x, -y, +z.
    const Vector3 corner = box->center() + Vector3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
    const Vector3 w = t->TransformPoint(corner);
    // The first corner seeds both bounds, so the initial zeros cannot stretch them. A 2 x 2 x 2
    // box turned 45° about y comes out about 2.83 wide in x and z.
    lo = i == 0 ? w : glm::min(lo, w);
    hi = i == 0 ? w : glm::max(hi, w);
  }
  pathfinder_ = engine::Handle<engine::AstarPath>::From(astar);
  for (const auto& graph : astar->graphs()) {
    // A zero token means there is nothing to release in that graph, so it is not stored.
    if (const int token = graph->AddObstacle((lo + hi) * 0.5f, hi - lo); token != 0) tokens_.emplace_back(graph.get(), token);
  }
}

void FightObstacle::SetPosition(float x, float y, float z) {
  EntityModel::RequireFinite("FightObstacle.SetPosition", "the position", {x, y, z});
  if (GameObject* root = obstacle.get()) {
    root->transform()->set_position(Vector3(x, y, z));
    UpdateGrid();
  }
}

void FightObstacle::SetEulerAngles(float x, float y, float z) {
  EntityModel::RequireFinite("FightObstacle.SetEulerAngles", "the angles", {x, y, z});
  if (GameObject* root = obstacle.get()) {
    root->transform()->set_eulerAngles(Vector3(x, y, z));
    UpdateGrid();
  }
}

void FightObstacle::SetLocalEuler(float x, float y, float z) {
  EntityModel::RequireFinite("FightObstacle.SetLocalEuler", "the angles", {x, y, z});
  if (GameObject* root = obstacle.get()) {
    root->transform()->set_localEulerAngles(Vector3(x, y, z));
    UpdateGrid();
  }
}

void FightObstacle::SetScale(float x, float y, float z) {
  EntityModel::RequireFinite("FightObstacle.SetScale", "the scale", {x, y, z});
  if (GameObject* root = obstacle.get()) {
    root->transform()->set_localScale(Vector3(x, y, z));
    UpdateGrid();
  }
}

Vector3 FightObstacle::GetPosition() const {
  GameObject* root = obstacle.get();
  return root ? root->transform()->position() : Vector3(0.0f);
}

void FightObstacle::SetActive(bool active) {
  GameObject* root = obstacle.get();
  if (root == nullptr) return;
  if (active) {
    root->SetActive(true);
    UpdateGrid();
    return;
  }
  // The cells stay blocked during the wait and are freed once the object is inactive. Removing
  // timer 0 makes this run once.
  mTimer.AddTimer(0.1f, 0, [this](int) {
    if (GameObject* r = obstacle.get()) r->SetActive(false);
    UpdateGrid();
    mTimer.RemoveTimer(0);
  });
}

bool FightObstacle::IsAvtive() const {
  GameObject* root = obstacle.get();
  return root != nullptr && root->activeSelf();
}

// UpdateGrid skips trigger colliders, so turning the trigger on frees the cells and turning it off
// blocks them again.
void FightObstacle::SetTrigger(bool trigger) {
  if (engine::BoxCollider* box = collider.get()) {
    box->set_isTrigger(trigger);
    UpdateGrid();
  }
}

void FightObstacle::PlayAnimation(const std::string& state, float percent) {
  GameObject* root = obstacle.get();
  if (root == nullptr) return;
  // Looked up on the root on first use and then kept in the handle.
  if (animator.get() == nullptr) animator = engine::Handle<engine::Animator>::From(root->GetComponent<engine::Animator>());
  engine::Animator* a = animator.get();
  if (a == nullptr) {
    engine::Debug::LogError("FightObstacle.PlayAnimation: '" + root->name() + "' has no animator");
    return;
  }
  a->Play(state);
  // 100 is normal speed and 150 plays at 1.5. It applies to the whole animator until the next
  // call.
  a->set_speed(percent / 100.0f);
}

// Reaches the root and its direct children; deeper nodes keep their tag.
void FightObstacle::ChangeTag(const std::string& tag) {
  GameObject* root = obstacle.get();
  if (root == nullptr) return;
  root->set_tag(tag);
  for (const auto& child : root->transform()->children()) child->set_tag(tag);
}

void FightObstacle::ChangeLayer(const std::string& layerName) {
  GameObject* root = obstacle.get();
  if (root == nullptr) return;
  const int layer = engine::LayerMask::NameToLayer(layerName);
  if (layer < 0) {
    engine::Debug::LogError("Layer中不存在,请手动添加LayerName");
    return;
  }
  root->set_layer(layer);
  for (const auto& child : root->transform()->children()) child->set_layer(layer);
}

// Steps half the collider size along the obstacle's own axes. An unturned obstacle at the origin
// with center (0, 1, 0) and size (2, 2, 4) has (1, 0, 2) as its first corner. Without an object or
// collider it returns four zero vectors.
std::vector<Vector3> FightObstacle::GetColliderRect() const {
  std::vector<Vector3> points(4, Vector3(0.0f));
  engine::BoxCollider* box = collider.get();
  GameObject* root = obstacle.get();
  if (box == nullptr || root == nullptr) return points;
  const engine::Transform* t = root->transform();
  const Vector3 c = t->position() + box->center();
  const Vector3 f = t->forward(), r = t->right(), u = t->up();
  const Vector3 s = box->size();
  points[0] = c + f * s.z / 2.0f + r * s.x / 2.0f - u * s.y / 2.0f;
  points[1] = c + f * s.z / 2.0f - r * s.x / 2.0f - u * s.y / 2.0f;
  points[2] = c - f * s.z / 2.0f + r * s.x / 2.0f - u * s.y / 2.0f;
  points[3] = c - f * s.z / 2.0f - r * s.x / 2.0f - u * s.y / 2.0f;
  return points;
}

// Can be called twice: the flag, tokens and handles are cleared, so the second call finds nothing
// to do.
void FightObstacle::Dispose() {
  if (attached_) {
    GameLoop::onUpdate.Detach(this, &FightObstacle::StepTimers);
    attached_ = false;
  }
  FreeGrid();
  if (GameObject* root = obstacle.get()) engine::Destroy(root);
  obstacle.reset();
  collider.reset();
  triggerEvent.reset();
}
