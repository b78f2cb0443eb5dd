#pragma once
// Lazily created single instance per manager class. GetInstance creates the instance on first
// use and never calls Init; Init runs only where a caller invokes it.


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

// The instance lives until the process ends and is never destroyed: managers refer to each
// other and to engine state, so no destruction order at exit would be safe.
template <class T>
class Singleton : public SingletonBase {
public:
  static T* GetInstance() {
    T*& slot = Slot();
    if (slot == nullptr) slot = new T();
    return slot;
  }
  // True once GetInstance created the instance.
  static bool HasInstance() { return Slot() != nullptr; }
  // Tests only: destroy the instance so the next GetInstance makes a fresh one.
  static void ResetForTests() {
    T*& slot = Slot();
    delete slot;
    slot = nullptr;
  }

private:
  static T*& Slot() {
    static T* instance = nullptr;
    return instance;
  }
};
