#pragma once
// Base of every engine object (scene objects, components, assets) and the handle through
// which the system and the scripts reach them. A handle never dangles: once the object is
// destroyed (or freed) the handle reads as null.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Unique for the life of the process; never reused.
  std::uint64_t GetInstanceID() const { return instance_id_; }

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // True once the object was destroyed; the memory may still be held by handles in use.
  bool IsDestroyed() const { return destroyed_; }

  // Name of the object's type as scripts and logs see it ("GameObject", "Transform", ...).
  virtual const char* TypeName() const { return "Object"; }

protected:
  Object();
  explicit Object(std::string name);

  // Marks the object destroyed. Called by the engine's destruction; overriders call the base.
  virtual void MarkDestroyed() { destroyed_ = true; }
  friend class ObjectLifetime;

private:
  std::uint64_t instance_id_;
  std::string name_;
  bool destroyed_ = false;
};

// Weak, destroyed-aware reference. `get()` is null once the object is destroyed or freed.
template <class T>
class Handle {
public:
  Handle() = default;
  Handle(std::nullptr_t) {}
  Handle(const std::shared_ptr<T>& p) : ptr_(p) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Handle(const Handle<U>& other) : ptr_(other.weak()) {}
  // From a raw pointer to a live object that is owned by a shared_ptr.
  static Handle From(T* raw) {
    if (raw == nullptr) return Handle();
    return Handle(std::static_pointer_cast<T>(raw->shared_from_this()));
  }

  T* get() const {
    // Single-threaded: the owner keeps the object alive for the duration of the caller's use.
    auto p = ptr_.lock();
    return (p && !p->IsDestroyed()) ? p.get() : nullptr;
  }
  std::shared_ptr<T> lock() const {
    auto p = ptr_.lock();
    return (p && !p->IsDestroyed()) ? p : nullptr;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Handle& o) const { return !ptr_.owner_before(o.ptr_) && !o.ptr_.owner_before(ptr_); }
  const std::weak_ptr<T>& weak() const { return ptr_; }
  void reset() { ptr_.reset(); }

private:
  std::weak_ptr<T> ptr_;
};

// Destruction, as the engine does it:
// - Destroy(obj) is deferred: the object reads as alive until the end of the current frame
//   (or until `delay` seconds of scaled game time have passed, then the end of that frame).
// - DestroyImmediate(obj) destroys now.
// Destroying a scene object destroys its components and its children; destroying a component
// removes it from its scene object (a Transform cannot be destroyed on its own). Destroying
// anything else (an asset) only marks it destroyed. Null and already destroyed objects are
// ignored. Memory of destroyed scene objects is released at the end of the frame, so raw
// pointers taken during a frame stay valid (but read IsDestroyed()) until then.
void Destroy(Object* obj, float delay = 0.0f);
void DestroyImmediate(Object* obj);

class ObjectLifetime {
public:
  // Runs the deferred destructions that are due and releases the memory of destroyed scene
  // objects. The frame driver calls it at the end of each frame.
  static void EndOfFrame();
  // Drops every pending deferred destruction without running it (engine reset).
  static void ClearPending();
  static std::size_t PendingCount();

  // Engine internals: mark an object destroyed / keep memory alive until the end of the frame.
  static void Mark(Object* obj) { obj->MarkDestroyed(); }
  static void KeepUntilEndOfFrame(std::shared_ptr<Object> obj);
};

}  // namespace engine
