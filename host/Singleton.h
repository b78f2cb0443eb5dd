#pragma once
// Lazily created single instance per manager class. GetInstance creates the instance on first
// use and never calls Init; Init runs only where a caller invokes it.

#include <memory>

class SingletonBase {
public:
  virtual ~SingletonBase() = default;
  // Slots in order: Dispose(), Init(), Dispose(). All empty in the base.
  virtual void Dispose() {}
  virtual void Init() {}
  // The second Dispose slot; only the network manager overrides it.
  virtual void DisposeManaged() {}

  bool IsDisposed = false;
};

template <class T>
class Singleton : public SingletonBase {
public:
  static T* GetInstance() {
    auto& slot = Slot();
    if (!slot) slot = std::make_unique<T>();
    return slot.get();
  }
  // True once GetInstance created the instance.
  static bool HasInstance() { return Slot() != nullptr; }
  // Tests only: forget the instance so the next GetInstance makes a fresh one.
  static void ResetForTests() { Slot().reset(); }

private:
  static std::unique_ptr<T>& Slot() {
    static std::unique_ptr<T> instance;
    return instance;
  }
};
