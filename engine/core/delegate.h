#pragma once
// Comparable callbacks and ordered callback lists.
//
// `Delegate<Args...>` is a callable with identity: two delegates are equal when they call the
// same member function on the same object, the same free function, or carry the same key (script
// functions compare by the function they hold). `ActionList<Args...>` is an ordered list of them:
// attaching appends (twice means twice), detaching removes the last equal entry and ignores absent
// ones, and a firing runs the list as it stood when the firing began. An exception thrown by a
// callback ends the firing and propagates. The list is copy-on-write, so firing never allocates.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace engine {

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
    return Delegate(std::make_shared<MemberTarget<T>>(object, method));
  }
  static Delegate Function(void (*fn)(Args...)) { return Delegate(std::make_shared<FunctionTarget>(fn)); }
  // A lambda or other callable, equal to any delegate made with the same key.
  template <class F>
  static Delegate Keyed(const void* key, F&& fn) {
    return Delegate(std::make_shared<KeyedTarget>(key, std::function<void(Args...)>(std::forward<F>(fn))));
  }
  static Delegate FromTarget(std::shared_ptr<Target> target) { return Delegate(std::move(target)); }

  explicit operator bool() const { return target_ != nullptr; }
  void operator()(Args... args) const { target_->Invoke(args...); }

  friend bool operator==(const Delegate& a, const Delegate& b) {
    if (a.target_ == b.target_) return true;
    if (!a.target_ || !b.target_) return false;
    const Target& ta = *a.target_;
    const Target& tb = *b.target_;
    return typeid(ta) == typeid(tb) && ta.Equals(tb);
  }

private:
  explicit Delegate(std::shared_ptr<Target> t) : target_(std::move(t)) {}

  template <class T>
  struct MemberTarget final : Target {
    MemberTarget(T* o, void (T::*m)(Args...)) : object(o), method(m) {}
    void Invoke(Args... args) override { (object->*method)(args...); }
    bool Equals(const Target& other) const override {
      const auto& o = static_cast<const MemberTarget&>(other);
      return o.object == object && o.method == method;
    }
    T* object;
    void (T::*method)(Args...);
  };
  struct FunctionTarget final : Target {
    explicit FunctionTarget(void (*f)(Args...)) : fn(f) {}
    void Invoke(Args... args) override { fn(args...); }
    bool Equals(const Target& other) const override { return static_cast<const FunctionTarget&>(other).fn == fn; }
    void (*fn)(Args...);
  };
  struct KeyedTarget final : Target {
    KeyedTarget(const void* k, std::function<void(Args...)> f) : key(k), fn(std::move(f)) {}
    void Invoke(Args... args) override { fn(args...); }
    bool Equals(const Target& other) const override { return static_cast<const KeyedTarget&>(other).key == key; }
    const void* key;
    std::function<void(Args...)> fn;
  };

  std::shared_ptr<Target> target_;
};

template <class... Args>
class ActionList {
public:
  using Callback = Delegate<Args...>;

  void Attach(Callback cb) {
    if (!cb) return;
    auto next = std::make_shared<List>(list_ ? *list_ : List());
    next->push_back(std::move(cb));
    list_ = std::move(next);
  }

  // Removes the last entry equal to cb; does nothing when there is none.
  void Detach(const Callback& cb) {
    if (!list_) return;
    auto it = std::find(list_->rbegin(), list_->rend(), cb);
    if (it == list_->rend()) return;
    auto next = std::make_shared<List>(*list_);
    next->erase(next->begin() + (std::distance(it, list_->rend()) - 1));
    list_ = std::move(next);
  }

  // Runs the callbacks as the list stood when the firing began.
  void Fire(Args... args) const {
    std::shared_ptr<const List> snapshot = list_;
    if (!snapshot) return;
    for (const Callback& cb : *snapshot) cb(args...);
  }

  void Clear() { list_.reset(); }
  std::size_t Count() const { return list_ ? list_->size() : 0; }
  bool Empty() const { return Count() == 0; }

  ActionList& operator+=(Callback cb) { Attach(std::move(cb)); return *this; }
  ActionList& operator-=(const Callback& cb) { Detach(cb); return *this; }

private:
  using List = std::vector<Callback>;
  std::shared_ptr<const List> list_;
};

}  // namespace engine
