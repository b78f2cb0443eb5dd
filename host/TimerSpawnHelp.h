#pragma once
// Repeating interval timers keyed by integer id, stepped by their owner.
//
// Additions and removals are queued and applied at the start of the next step, so a callback may
// add or remove timers freely, its own included. A step first applies the additions (an addition
// drops every active timer with the same id, so the last addition under an id wins), then the
// removals, then ticks every active timer once. A tick tests "interval <= Current" before adding
// the delta: a timer is never called on the step it becomes active unless its interval is <= 0.
//
// Steps do not nest: a step asked for from a timer callback (of the set, or of the timer itself)
// is refused with an error line and does nothing; the step under way goes on.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace TimeManager {

class TimerSpawn {
public:
  using Sender = std::function<void(int)>;

  TimerSpawn() = default;
  TimerSpawn(float interval, int number, Sender sender);

  // Called while the timer's own callback runs (Clear, then AddTimer reusing it), the new
  // sender takes the running one's place once that call returns.
  void Reset(float interval, int number, Sender sender);

  // One tick by the engine's frame delta.
  void Update();
  // One tick by the given delta. A due timer without a callback throws std::logic_error. Called
  // from the timer's own callback: "TimerSpawn: Update called from the timer's callback: ignored".
  void Update(float deltaTime);

  // The system tick count in seconds (milliseconds x 0.001).
  static float GetTimeStamp();

  // What a step reads of every timer comes first, together (one cache line).
  float interval = 0;  // seconds between calls; <= 0 means every tick
  float Current = 0;   // seconds counted since the last call

private:
  bool calling_ = false;  // its callback is running
  bool hasDeferred_ = false;  // Reset during the callback: deferred_ replaces sender after it

public:
  int number = 0;      // id within the set
  Sender sender;       // called with number when due

private:
  friend class TimerSpawnHelp;
  static constexpr std::size_t kInactive = static_cast<std::size_t>(-1);

  void Tick(float deltaTime);  // Update(deltaTime), inlined into the set's step

  unsigned resets_ = 0;  // tells a tick that the timer was reused while its callback ran
  Sender deferred_;
  // Bookkeeping of the owning set, so that adding and removing never scan its lists.
  std::size_t slot_ = kInactive;  // index in Timehelp while active
  int activeNumber_ = 0;          // the id it is indexed under while active
  bool pooled_ = false;           // held in ObjectPool
  unsigned removals_ = 0;         // entries in mRemove
};

namespace detail {

// Active timers by id: open addressing, no allocation once grown.
class TimerIndex {
public:
  TimerSpawn* Find(int id) const;
  void Set(int id, TimerSpawn* timer);
  void Erase(int id);
  void Clear();

private:
  struct Slot {
    int id = 0;
    TimerSpawn* timer = nullptr;  // null: empty
  };
  std::size_t Home(int id) const;
  void Grow();

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace detail

class TimerSpawnHelp {
public:
  using TimerPtr = std::shared_ptr<TimerSpawn>;

  TimerSpawnHelp();
  ~TimerSpawnHelp();
  TimerSpawnHelp(const TimerSpawnHelp&) = delete;
  TimerSpawnHelp& operator=(const TimerSpawnHelp&) = delete;

  // Queues a timer (a pooled one when there is one); it becomes active at the next step and then
  // replaces any active timer with the same id.
  void AddTimer(float interval, int number, TimerSpawn::Sender sender);
  // Queues the first active timer with this id for removal at the next step; it keeps ticking
  // until then. Timers still waiting to become active are not found.
  void RemoveTimer(int number);
  // Pools every active timer and empties the active list now; the queues are kept.
  void Clear();

  // One step with the engine's frame delta.
  void Update();
  // One step with every timer advanced by deltaTime. Called from a timer callback of this set:
  // "TimerSpawnHelp: Update called from a timer callback: ignored".
  void Update(float deltaTime);

  std::vector<TimerPtr> Timehelp;    // active, in tick order (null entries while a step closes gaps)
  std::vector<TimerPtr> mAddtime;    // queued for addition, in call order
  std::vector<TimerPtr> mRemove;     // queued for removal, in call order
  std::deque<TimerPtr> ObjectPool;   // spare timers for reuse

private:
  // Shared with the step under way: a callback that destroys the set's owner ends the step
  // safely, and the timer whose callback it was is kept until its tick returns.
  struct StepState {
    bool alive = true;
    TimerSpawn* ticking = nullptr;
    TimerPtr keep;
  };

  void ApplyPending();
  void Pool(const TimerPtr& timer);
  void Deactivate(TimerSpawn& timer);
  void Compact();
  // The ticks of a step; false when a callback destroyed the set. Closing: holes are closed on
  // the way, and `write` ends as the count of timers kept.
  template <bool Closing>
  bool TickAll(float deltaTime, StepState& state, std::size_t& write);

  std::shared_ptr<StepState> state_;
  detail::TimerIndex active_;  // Timehelp by id
  std::size_t holes_ = 0;      // null entries left in Timehelp by ApplyPending, until the ticks close them
  bool stepping_ = false;      // a step is under way
};

}  // namespace TimeManager
