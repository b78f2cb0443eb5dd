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
#include <cstdint>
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
  ~TimerSpawn();
  TimerSpawn(const TimerSpawn& other);
  TimerSpawn& operator=(const TimerSpawn& other);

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

  // What a step reads of every timer, and of every timer that fires, comes first, together; the
  // whole timer is one cache line.
  float interval = 0;  // seconds between calls; <= 0 means every tick
  float Current = 0;   // seconds counted since the last call
  int number = 0;      // id within the set

private:
  bool calling_ = false;      // its callback is running
  bool hasDeferred_ = false;  // Reset during the callback: a sender held aside follows the call
  bool pooled_ = false;       // held in ObjectPool

public:
  Sender sender;  // called with number when due

private:
  friend class TimerSpawnHelp;
  friend class TimerRef;
  static constexpr std::uint32_t kInactive = static_cast<std::uint32_t>(-1);

  // Calls the callback of a due timer (Current already 0) and ends the call; true when a Reset
  // during the call reused the timer (it then starts from 0: the step's delta is not counted).
  bool Fire();
  // Ends a call: a sender given by a Reset during the call takes the running one's place.
  bool EndCall();
  // Holds a sender aside for after the call, replacing one held before.
  [[gnu::noinline]] void Defer(Sender&& next);
  // Lets go of a sender held aside for after the call.
  void DropDeferred();

  // Timers whose callback runs from TimerSpawn::Update, outside any set's step. While there are
  // none, no timer that a set's step meets can be in its callback, so a step does not test each.
  static thread_local unsigned handCalls_;

  // Bookkeeping of the owning set, so that adding and removing never scan its lists.
  std::uint32_t slot_ = kInactive;  // index in Timehelp while active
  int activeNumber_ = 0;            // the id it is indexed under while active
  unsigned removals_ = 0;           // entries in mRemove
  std::uint32_t generation_ = 0;    // of its slot in the owning set; counts the timers it held
};

// A timer of a set by its slot and the slot's generation, copied like a pointer. It names the
// same timer while that timer belongs to the set (active, queued or pooled); once the timer left
// the set (replaced under its id) the slot's generation moves on and the name reads null. Valid
// while the set lives.
class TimerRef {
public:
  TimerRef() = default;
  TimerRef(std::nullptr_t) {}
  TimerSpawn* get() const { return timer_ != nullptr && timer_->generation_ == generation_ ? timer_ : nullptr; }
  TimerSpawn* operator->() const { return get(); }
  TimerSpawn& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  friend bool operator==(const TimerRef& a, const TimerRef& b) {
    return a.timer_ == b.timer_ && a.generation_ == b.generation_;
  }
  friend bool operator==(const TimerRef& a, std::nullptr_t) { return a.timer_ == nullptr; }

private:
  friend class TimerSpawnHelp;
  TimerRef(TimerSpawn* timer, std::uint32_t generation) : timer_(timer), generation_(generation) {}

  TimerSpawn* timer_ = nullptr;
  std::uint32_t generation_ = 0;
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

// The timers are held by value in the set's slot array (blocks that never move), so a step walks
// them in memory order and adding or pooling allocates nothing once the slots are there.
class TimerSpawnHelp {
public:
  using TimerPtr = TimerRef;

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

  // The lists are for reading; only the set's operations change them.
  std::vector<TimerPtr> Timehelp;    // active, in tick order (null entries while a step closes gaps)
  std::vector<TimerPtr> mAddtime;    // queued for addition, in call order
  std::vector<TimerPtr> mRemove;     // queued for removal, in call order
  std::deque<TimerPtr> ObjectPool;   // spare timers for reuse

private:
  // Shared with the step under way: a callback that destroys the set's owner ends the step
  // safely, and the timer whose callback it was is kept until its tick returns.
  struct StepState {
    bool alive = true;
    bool ended = false;  // a callback cleared the list or destroyed the set: the ticks stop
    TimerSpawn* ticking = nullptr;
    std::unique_ptr<TimerSpawn[]> keep;  // the block of the ticking timer
  };
  struct Block {
    std::unique_ptr<TimerSpawn[]> timers;
    std::size_t size = 0;
  };
  static constexpr std::size_t kFirstBlock = 4;   // slots of the first block; each next one doubles
  static constexpr std::size_t kLargestBlock = 256;

  // A slot for a new timer: a freed one, else the next of the last block.
  TimerPtr Allocate();
  // The timer left the set: its slot is freed (the callback released) for a later timer.
  void Release(TimerSpawn& timer);

  void ApplyPending();
  void Pool(const TimerPtr& timer);
  void Deactivate(TimerSpawn& timer);
  void Compact();
  // The ticks of a step; false when a callback destroyed the set. Closing: holes are closed on
  // the way, and `write` ends as the count of timers kept. Guarded: some timer may be in its
  // callback (called by hand), and each is tested.
  template <bool Closing, bool Guarded>
  bool TickAll(float deltaTime, StepState& state, std::size_t& write);

  std::vector<Block> blocks_;
  std::size_t usedInLastBlock_ = 0;
  std::vector<TimerSpawn*> free_;  // released slots
  std::shared_ptr<StepState> state_;
  detail::TimerIndex active_;  // Timehelp by id
  std::size_t holes_ = 0;      // null entries left in Timehelp by ApplyPending, until the ticks close them
  bool stepping_ = false;      // a step is under way
};

}  // namespace TimeManager
