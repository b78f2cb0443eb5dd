#pragma once
// Calling C++ from scripts. Every script-visible C++ function is an `Invoker` inside an
// `OverloadSet` (several C++ functions under one script name, chosen at call time by argument
// count and type). One C trampoline serves them all: it runs the C++ call inside a try block,
// lets every C++ frame unwind, and only then raises the Lua error with the exception's message.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/core/script_error.h"
#include "engine/lua/stack.h"

namespace engine::lua {

class Invoker {
public:
  virtual ~Invoker() = default;
  // Number of Lua arguments taken, self included.
  virtual int Arity() const = 0;
  // Type test of the arguments at 1..Arity(), without converting.
  virtual bool Matches(lua_State* L) const = 0;
  // Converts the arguments, calls, pushes the results; returns their count. May throw.
  virtual int Call(lua_State* L, const char* name) = 0;
  // The C function that calls this invoker alone, straight (the closure of a set holding only
  // this invoker).
  virtual lua_CFunction Direct() const = 0;
};

class OverloadSet {
public:
  explicit OverloadSet(std::string name) : name_(std::move(name)) {}
  void Add(std::unique_ptr<Invoker> invoker) { invokers_.push_back(std::move(invoker)); }
  const std::string& name() const { return name_; }
  std::size_t size() const { return invokers_.size(); }
  Invoker& front() const { return *invokers_.front(); }

  // Runs the call; on failure pushes the error message and returns -1. Never throws. In debug
  // builds it asserts, after a call that returned, that the stack holds exactly the arguments
  // and the results (an unbalanced binding aborts with a line naming it).
  int Dispatch(lua_State* L) noexcept;

private:
  Invoker* Choose(lua_State* L) const;

  std::string name_;
  std::vector<std::unique_ptr<Invoker>> invokers_;
};

// The lua_CFunction for every overload set (upvalue 1 is the set's userdata).
int Trampoline(lua_State* L);

// Pushes a new closure of `fn` (Trampoline unless given) for a fresh overload set named `name`
// and returns the set.
OverloadSet* PushOverloadSet(lua_State* L, std::string name, lua_CFunction fn = nullptr);
// The overload set behind the closure at idx, or null when it is not one of ours.
OverloadSet* ToOverloadSet(lua_State* L, int idx);

namespace detail {
// Pushes the error message of a failed call (where the script called from, then `what`).
void PushCallError(lua_State* L, const char* what) noexcept;
#ifndef NDEBUG
void CheckBalance(lua_State* L, const std::string& name, int args, int results);
#endif

// The closure of a set that holds one invoker of type Inv: the call goes straight to it, with
// the same error handling as Trampoline. A set that got more overloads dispatches as usual.
template <class Inv>
int DirectCall(lua_State* L) {
  auto* set = static_cast<OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (set->size() != 1) return Trampoline(L);
  int results = -1;
  try {
    auto& inv = static_cast<Inv&>(set->front());
#ifndef NDEBUG
    const int args = lua_gettop(L);
    results = inv.Inv::Call(L, set->name().c_str());
    CheckBalance(L, set->name(), args, results);
#else
    results = inv.Inv::Call(L, set->name().c_str());
#endif
  } catch (const std::exception& e) {
    PushCallError(L, e.what());
  } catch (...) {
    PushCallError(L, "unknown C++ exception");
  }
  // Every C++ frame of the call has unwound by now; raising here skips no destructor.
  if (results < 0) return lua_error(L);
  return results;
}
}  // namespace detail

namespace detail {

template <class T>
using Bare = std::remove_cvref_t<T>;

// Argument holder type: bound objects are taken by reference (no copy), the rest by value.
template <class P>
using ArgValue = decltype(Stack<Bare<P>>::Get(std::declval<lua_State*>(), 0));

[[noreturn]] void ThrowArgError(const char* name, int argNo, const char* reason);
[[noreturn]] void ThrowSelfError(const char* name, const char* reason);
[[noreturn]] void ThrowDestroyedSelf(const char* name, const char* reason);

template <class P>
ArgValue<P> GetArgChecked(lua_State* L, int idx, int argNo, const char* name) {
  try {
    return Stack<Bare<P>>::Get(L, idx);
  } catch (const std::exception& e) {
    ThrowArgError(name, argNo, e.what());
  }
}

// A number is read inline; everything else (and every failure) goes through Stack<>::Get.
template <class P>
ArgValue<P> GetArg(lua_State* L, int idx, int argNo, const char* name) {
  if constexpr (std::is_floating_point_v<Bare<P>>) {
    const lua_Number n = lua_tonumber(L, idx);
    if (n != 0 || lua_type(L, idx) == LUA_TNUMBER) [[likely]]
      return static_cast<Bare<P>>(n);
  }
  return GetArgChecked<P>(L, idx, argNo, name);
}

template <class S>
S* GetSelf(lua_State* L, const char* name) {
  try {
    return CheckObject<S>(L, 1, false);
  } catch (const DestroyedError& e) {
    ThrowDestroyedSelf(name, e.what());
  } catch (const std::exception& e) {
    ThrowSelfError(name, e.what());
  }
}

template <class R>
int PushResult(lua_State* L, R&& r) {
  using D = Bare<R>;
  if constexpr (std::is_lvalue_reference_v<R> && kIsBoundClass<D>) {
    PushObject(L, &r);  // a reference to an existing object is not copied
  } else if constexpr (std::is_pointer_v<D> && std::is_class_v<std::remove_pointer_t<D>>) {
    PushObject(L, r);
  } else {
    Stack<D>::Push(L, std::forward<R>(r));
  }
  return 1;
}

// Signature of a callable: return type and parameter list.
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
// Call operators of lambdas and function objects.
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (*)(A...)> {};
template <class R, class... A>
struct Signature<std::function<R(A...)>> : Signature<R (*)(A...)> {};

// Member function pointers: class and parameters.
template <class F>
struct MemberSignature {
  static constexpr bool value = false;
};
#define GAME_LUA_MEMBER_SIG(QUAL)                           \
  template <class R, class C, class... A>                   \
  struct MemberSignature<R (C::*)(A...) QUAL> {             \
    static constexpr bool value = true;                     \
    using Ret = R;                                          \
    using Class = C;                                        \
    using Args = std::tuple<A...>;                          \
  };
GAME_LUA_MEMBER_SIG()
GAME_LUA_MEMBER_SIG(const)
GAME_LUA_MEMBER_SIG(noexcept)
GAME_LUA_MEMBER_SIG(const noexcept)
#undef GAME_LUA_MEMBER_SIG

template <class ArgsTuple, std::size_t... I>
bool MatchArgs([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, std::index_sequence<I...>) {
  return (Stack<Bare<std::tuple_element_t<I, ArgsTuple>>>::Is(L, first + static_cast<int>(I)) && ...);
}

// Calls `call(args...)` with the Lua arguments from `first` on, pushes the result.
template <class R, class ArgsTuple, class Call, std::size_t... I>
int InvokeWith(lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int argNoBase,
               [[maybe_unused]] const char* name, Call&& call, std::index_sequence<I...>) {
  // Braced initialisation converts the arguments strictly left to right.
  std::tuple<ArgValue<std::tuple_element_t<I, ArgsTuple>>...> args{
      GetArg<std::tuple_element_t<I, ArgsTuple>>(L, first + static_cast<int>(I), argNoBase + static_cast<int>(I),
                                                 name)...};
  if constexpr (std::is_void_v<R>) {
    call(std::get<I>(args)...);
    return 0;
  } else {
    return PushResult<R>(L, call(std::get<I>(args)...));
  }
}

// A static function, free function or function object: all Lua arguments are C++ arguments.
template <class F>
class StaticInvoker final : public Invoker {
  using Sig = Signature<F>;
  using Args = typename Sig::Args;
  static constexpr std::size_t N = std::tuple_size_v<Args>;

public:
  explicit StaticInvoker(F f) : f_(std::move(f)) {}
  lua_CFunction Direct() const override { return &DirectCall<StaticInvoker>; }
  int Arity() const override { return static_cast<int>(N); }
  bool Matches(lua_State* L) const override { return MatchArgs<Args>(L, 1, std::make_index_sequence<N>()); }
  int Call(lua_State* L, const char* name) override {
    return InvokeWith<typename Sig::Ret, Args>(
        L, 1, 1, name, [this](auto&&... a) -> decltype(auto) { return f_(std::forward<decltype(a)>(a)...); },
        std::make_index_sequence<N>());
  }

private:
  F f_;
};

template <class Tuple>
struct TupleTail;
template <class H, class... T>
struct TupleTail<std::tuple<H, T...>> {
  using Head = H;
  using type = std::tuple<T...>;
};

// A call on the object of class S at index 1: `fn(self, args...)` with the Lua arguments from
// index 2 converted to Args; the C++ result type is Ret.
template <class S, class Ret, class Args, class Fn>
class ObjectInvoker final : public Invoker {
  static constexpr std::size_t N = std::tuple_size_v<Args>;

public:
  explicit ObjectInvoker(Fn fn) : fn_(std::move(fn)) {}
  lua_CFunction Direct() const override { return &DirectCall<ObjectInvoker>; }
  int Arity() const override { return static_cast<int>(N) + 1; }
  bool Matches(lua_State* L) const override {
    return Stack<S>::Is(L, 1) && MatchArgs<Args>(L, 2, std::make_index_sequence<N>());
  }
  int Call(lua_State* L, const char* name) override {
    S* self = GetSelf<S>(L, name);
    return InvokeWith<Ret, Args>(
        L, 2, 1, name, [self, this](auto&&... a) -> decltype(auto) { return fn_(self, std::forward<decltype(a)>(a)...); },
        std::make_index_sequence<N>());
  }

private:
  Fn fn_;
};

template <class S, class Ret, class Args, class Fn>
std::unique_ptr<Invoker> MakeObjectInvoker(Fn fn) {
  return std::make_unique<ObjectInvoker<S, Ret, Args, Fn>>(std::move(fn));
}

// The invoker for a method: a member function pointer or a callable taking the object first
// (S&, const S& or S*).
template <class T, class F>
std::unique_ptr<Invoker> MakeMethodInvoker(F f) {
  if constexpr (MemberSignature<F>::value) {
    using Sig = MemberSignature<F>;
    using C = typename Sig::Class;
    static_assert(std::is_base_of_v<C, T>, "method of an unrelated class");
    return MakeObjectInvoker<C, typename Sig::Ret, typename Sig::Args>(
        [f](C* self, auto&&... a) -> decltype(auto) { return (self->*f)(std::forward<decltype(a)>(a)...); });
  } else {
    using Sig = Signature<F>;
    using SelfParam = typename TupleTail<typename Sig::Args>::Head;
    using S = std::remove_cv_t<std::remove_pointer_t<Bare<SelfParam>>>;
    return MakeObjectInvoker<S, typename Sig::Ret, typename TupleTail<typename Sig::Args>::type>(
        [f = std::move(f)](S* self, auto&&... a) mutable -> decltype(auto) {
          if constexpr (std::is_pointer_v<Bare<SelfParam>>) {
            return f(self, std::forward<decltype(a)>(a)...);
          } else {
            return f(*self, std::forward<decltype(a)>(a)...);
          }
        });
  }
}

// A member function given as a template argument: its call is compiled in, not made through a
// stored pointer.
template <auto M>
struct FixedMember {
  template <class C, class... A>
  decltype(auto) operator()(C* self, A&&... a) const {
    return (self->*M)(std::forward<A>(a)...);
  }
};

template <class T, auto M>
std::unique_ptr<Invoker> MakeFixedMethodInvoker() {
  using Sig = MemberSignature<decltype(M)>;
  static_assert(Sig::value, "Method<M>() takes a member function pointer");
  using C = typename Sig::Class;
  static_assert(std::is_base_of_v<C, T>, "method of an unrelated class");
  return MakeObjectInvoker<C, typename Sig::Ret, typename Sig::Args>(FixedMember<M>{});
}

// F is taken by value, so a function arrives here as a function pointer.
template <class F>
std::unique_ptr<Invoker> MakeStaticInvoker(F f) {
  return std::make_unique<StaticInvoker<F>>(std::move(f));
}

}  // namespace detail

// Pushes a C++ callable as a Lua function (no self; every Lua argument is a C++ argument).
template <class F>
void PushCallable(lua_State* L, std::string name, F f) {
  std::unique_ptr<Invoker> invoker = detail::MakeStaticInvoker(std::move(f));
  OverloadSet* set = PushOverloadSet(L, std::move(name), invoker->Direct());
  set->Add(std::move(invoker));
}

}  // namespace engine::lua
