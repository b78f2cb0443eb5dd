#pragma once
// Comparable callbacks and ordered callback lists.
//
// `Delegate<Args...>` is a callable with identity: two delegates are equal when they call the
// same member function on the same object, the same free function, or carry the same key (script
// functions compare by the function they hold). Member and free-function delegates keep their
// target inline (object pointer and member-function pointer), so making, copying and comparing
// them never allocates; keyed lambdas and script targets live behind a shared pointer.
//
// `ActionList<Args...>` is an ordered list of them:
// - attaching appends (twice means twice); detaching removes the last equal entry and ignores
//   absent ones;
// - a firing runs the entries that were there when it began, in order, skipping every entry
//   detached meanwhile and every member delegate whose engine::Object was destroyed or freed
//   meanwhile; entries attached during a firing run from the next firing on;
// - an exception thrown by a callback ends that firing and propagates; the list stays usable.
// The entries live in one vector. A firing walks the indices it began with; a detach during a
// firing only marks the entry (tombstone), and the outermost firing compacts the list when it
// ends, also when it ends by an exception. So firing, attaching (once capacity is there) and
// detaching never allocate, and a callback is never run after it was detached, even when its
// object is freed by an earlier callback of the same firing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/object.h"

namespace engine {

template <class... Args>
class ActionList;

template <class... Args>
class Delegate {
public:
  // Implemented by callables with their own notion of identity (script functions).
  struct Target {
    virtual ~Target() = default;
    virtual void Invoke(Args... args) = 0;
    // Called only with a target of the same dynamic type.
    virtual bool Equals(const Target& other) const = 0;
  };

  Delegate() = default;

  template <class T>
  static Delegate Bind(T* object, void (T::*method)(Args...)) {
    Delegate d;
    if (object == nullptr || method == nullptr) return d;
    d.kind_ = Kind::Member;
    d.invoke_ = &InvokeMember<T>;
    d.object_ = object;
    StoreMethod(d, method);
    d.bound_ = DirectCall<T>(object, method);
    if constexpr (std::is_base_of_v<Object, T>) {
      // Destroyed-aware: a firing skips the entry once the object is destroyed, or freed when a
      // shared pointer owns it (not yet the case inside the object's constructor).
      d.owner_ = object;
      d.life_ = object->weak_from_this();
      d.kind_ = d.life_.expired() ? Kind::ObjectMember : Kind::OwnedObjectMember;
    }
    return d;
  }
  static Delegate Function(void (*fn)(Args...)) {
    Delegate d;
    if (fn == nullptr) return d;
    d.kind_ = Kind::Function;
    d.invoke_ = &InvokeFunction;
    static_assert(sizeof fn <= kMethodBytes);
    std::memcpy(d.method_, &fn, sizeof fn);
    return d;
  }
  // A lambda or other callable, equal to any delegate made with the same key.
  template <class F>
  static Delegate Keyed(const void* key, F&& fn) {
    return FromTarget(std::make_shared<KeyedTarget>(key, std::function<void(Args...)>(std::forward<F>(fn))));
  }
  static Delegate FromTarget(std::shared_ptr<Target> target) {
    Delegate d;
    if (!target) return d;
    d.kind_ = Kind::Target;
    d.invoke_ = &InvokeTarget;
    d.target_ = std::move(target);
    return d;
  }

  explicit operator bool() const { return kind_ != Kind::Empty; }
  void operator()(Args... args) const {
    if (kind_ != Kind::Empty) Call(args...);
  }

  // True when this delegate calls `method` on `object` (compared in place, without a delegate).
  template <class T>
  bool Calls(const T* object, void (T::*method)(Args...)) const {
    if ((kind_ != Kind::Member && kind_ != Kind::ObjectMember && kind_ != Kind::OwnedObjectMember) ||
        invoke_ != &InvokeMember<T> || object_ != object)
      return false;
    return LoadMethod<T>(*this) == method;
  }

  friend bool operator==(const Delegate& a, const Delegate& b) {
    if (SameKind(a.kind_) != SameKind(b.kind_)) return false;
    switch (a.kind_) {
      case Kind::Empty: return true;
      case Kind::Target: {
        if (a.target_ == b.target_) return true;
        const Target& ta = *a.target_;
        const Target& tb = *b.target_;
        return typeid(ta) == typeid(tb) && ta.Equals(tb);
      }
      default:  // functions and members: the thunk stands for the class, then object and method
        return a.invoke_ == b.invoke_ && a.object_ == b.object_ &&
               std::memcmp(a.method_, b.method_, sizeof a.method_) == 0;
    }
  }

private:
  friend class ActionList<Args...>;

  enum class Kind : std::uint8_t { Empty, Function, Target, Member, ObjectMember, OwnedObjectMember };
  using Invoker = void (*)(const Delegate&, Args...);
  using Direct = void (*)(void*, Args...);
  // Member-function pointers are two words on the ABIs this engine builds for.
  static constexpr std::size_t kMethodBytes = 2 * sizeof(void*);

  static Kind SameKind(Kind k) { return k == Kind::ObjectMember || k == Kind::OwnedObjectMember ? Kind::Member : k; }

  // False for a member delegate whose object was destroyed or freed.
  bool Alive() const {
    if (kind_ < Kind::ObjectMember) return true;
    if (kind_ == Kind::OwnedObjectMember && life_.expired()) return false;
    return !owner_->IsDestroyed();
  }

  template <class T>
  static void StoreMethod(Delegate& d, void (T::*method)(Args...)) {
    static_assert(sizeof method <= kMethodBytes, "member-function pointer larger than the inline buffer");
    std::memcpy(d.method_, &method, sizeof method);
  }
  template <class T>
  static auto LoadMethod(const Delegate& d) {
    void (T::*method)(Args...);
    std::memcpy(&method, d.method_, sizeof method);
    return method;
  }

  // The function a member delegate can call directly with the object, saving the thunk's second
  // indirect call in a firing; null when the thunk is needed. GCC resolves a member-function
  // pointer on an object to its plain function (its bound-member-function extension); this is
  // taken only for a non-virtual method needing no this-adjustment (both words of the pointer
  // say so on the Itanium ABI and its ARM variant), so the call is the same as through the
  // pointer, and a virtual method is still resolved at call time.
  template <class T>
  static Direct DirectCall([[maybe_unused]] T* object, [[maybe_unused]] void (T::*method)(Args...)) {
#if defined(__GNUC__) && !defined(__clang__)
    static_assert(sizeof method == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &method, sizeof method);
    if (words[1] != 0 || (words[0] & 1u) != 0) return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wpmf-conversions"
#pragma GCC diagnostic ignored "-Wcast-function-type"
    using Typed = void (*)(T*, Args...);
    return reinterpret_cast<Direct>(reinterpret_cast<Typed>(object->*method));
#pragma GCC diagnostic pop
#else
    return nullptr;
#endif
  }

  void Call(Args... args) const {
    if (bound_ != nullptr)
      bound_(object_, args...);
    else
      invoke_(*this, args...);
  }

  // The thunks read the delegate before the call: the entry may move while the callback runs
  // (an attach from it can grow the list).
  template <class T>
  static void InvokeMember(const Delegate& d, Args... args) {
    T* object = static_cast<T*>(d.object_);
    auto method = LoadMethod<T>(d);
    (object->*method)(std::forward<Args>(args)...);
  }
  static void InvokeFunction(const Delegate& d, Args... args) {
    void (*fn)(Args...);
    std::memcpy(&fn, d.method_, sizeof fn);
    fn(std::forward<Args>(args)...);
  }
  static void InvokeTarget(const Delegate& d, Args... args) {
    Target* target = d.target_.get();  // kept alive by the list until the firing ends
    target->Invoke(std::forward<Args>(args)...);
  }

  struct KeyedTarget final : Target {
    KeyedTarget(const void* k, std::function<void(Args...)> f) : key(k), fn(std::move(f)) {}
    void Invoke(Args... args) override { fn(args...); }
    bool Equals(const Target& other) const override { return static_cast<const KeyedTarget&>(other).key == key; }
    const void* key;
    std::function<void(Args...)> fn;
  };

  // Hot fields first: a firing reads these.
  // Set by ActionList on its own entries only: the function to call without any check (a live
  // entry of a plain member), and the mark of a detach during a firing.
  Direct fast_ = nullptr;
  bool detached_ = false;
  Kind kind_ = Kind::Empty;
  Direct bound_ = nullptr;
  Invoker invoke_ = nullptr;
  void* object_ = nullptr;
  alignas(void*) unsigned char method_[kMethodBytes] = {};  // member-function or free-function pointer
  const Object* owner_ = nullptr;  // the object again, as an engine::Object
  std::weak_ptr<Object> life_;
  std::shared_ptr<Target> target_;
};

template <class... Args>
class ActionList {
public:
  using Callback = Delegate<Args...>;

  ActionList() = default;
  // A copy holds the live entries; it is not firing.
  ActionList(const ActionList& other) { CopyLive(other); }
  ActionList& operator=(const ActionList& other) {
    if (this != &other) {
      Clear();
      CopyLive(other);
    }
    return *this;
  }
  ~ActionList() {
    if (firing_ == nullptr) return;
    // Destroyed by one of its own callbacks: the running firings stop after their current
    // callback, and the entries (whose callables may still be running) outlive them.
    Firing* outermost = firing_;
    for (Firing* f = firing_; f != nullptr; f = f->outer) {
      f->gone = true;
      outermost = f;
    }
    outermost->graveyard = std::move(entries_);
  }

  void Attach(Callback cb) {
    if (!cb) return;
    cb.detached_ = false;
    cb.fast_ = cb.kind_ == Callback::Kind::Member ? cb.bound_ : nullptr;
    entries_.push_back(std::move(cb));
    ++live_;
  }
  template <class T>
  void Attach(T* object, void (T::*method)(Args...)) {
    Attach(Callback::Bind(object, method));
  }

  // Removes the last entry equal to cb; does nothing when there is none.
  void Detach(const Callback& cb) {
    if (!cb) return;
    RemoveLast([&cb](const Callback& e) { return e == cb; });
  }
  // The same without making a delegate.
  template <class T>
  void Detach(const T* object, void (T::*method)(Args...)) {
    RemoveLast([object, method](const Callback& e) { return e.Calls(object, method); });
  }

  // Runs the callbacks as the list stood when the firing began, less those detached or whose
  // object died meanwhile. Re-entrant.
  void Fire(Args... args) const {
    const std::size_t end = entries_.size();
    if (end == 0) return;
    Firing firing(*this);
    for (std::size_t i = 0; i < end; ++i) {
      const Callback& cb = entries_[i];
      if (cb.fast_ != nullptr)
        cb.fast_(cb.object_, args...);
      else if (!cb.detached_ && cb.Alive())
        cb.Call(args...);
      else
        continue;
      if (firing.gone) return;
    }
  }

  void Clear() {
    if (firing_ == nullptr) {
      entries_.clear();
    } else {
      for (Callback& e : entries_) Mark(e);
      tombstones_ = true;
    }
    live_ = 0;
  }
  std::size_t Count() const { return live_; }
  bool Empty() const { return live_ == 0; }

  ActionList& operator+=(Callback cb) { Attach(std::move(cb)); return *this; }
  ActionList& operator-=(const Callback& cb) { Detach(cb); return *this; }

private:
  // Entries are delegates; a detach during a firing sets their detached_ flag.
  using Entry = Callback;

  // One per running firing, innermost first; ends the firing's scope also on an exception.
  struct Firing {
    explicit Firing(const ActionList& l) : list(&l), outer(l.firing_) {
      list->firing_ = this;
    }
    ~Firing() {
      if (gone) return;
      list->firing_ = outer;
      if (outer == nullptr && list->tombstones_) list->Compact();
    }
    Firing(const Firing&) = delete;
    Firing& operator=(const Firing&) = delete;

    const ActionList* list;
    Firing* outer;
    bool gone = false;
    std::vector<Entry> graveyard;  // filled only when the list is destroyed mid-firing
  };

  template <class Match>
  void RemoveLast(Match match) {
    for (std::size_t i = entries_.size(); i-- > 0;) {
      Callback& e = entries_[i];
      if (e.detached_ || !match(e)) continue;
      if (firing_ != nullptr) {
        Mark(e);  // a running firing may be inside this callable: keep it until the end
        tombstones_ = true;
      } else {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      }
      --live_;
      return;
    }
  }

  static void Mark(Callback& e) {
    e.detached_ = true;
    e.fast_ = nullptr;
  }

  void Compact() const {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Callback& e) { return e.detached_; }),
                   entries_.end());
    tombstones_ = false;
  }

  void CopyLive(const ActionList& other) {
    for (const Callback& e : other.entries_)
      if (!e.detached_) Attach(e);
  }

  // Mutable: a firing (const) compacts when it ends.
  mutable std::vector<Entry> entries_;
  std::size_t live_ = 0;
  mutable bool tombstones_ = false;
  mutable Firing* firing_ = nullptr;
};

}  // namespace engine
