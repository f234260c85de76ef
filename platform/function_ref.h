// SPDX-License-Identifier: MIT
// A reference to something that can be called: a function, or a lambda
// with what it captures. It owns nothing, so it costs no allocation, and
// it lives no longer than the call that it is passed to.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Arguments>
class FunctionRef<Result(Arguments...)> {
 public:
  // Both constructors are implicit, so that a function or a lambda is
  // passed as it is. A plain function:
  FunctionRef(Result (*function)(Arguments...)) : Call(CallFunction) {
    Target.Function = reinterpret_cast<void (*)()>(function);
  }

  // A callable object, such as a lambda; it must outlive the reference.
  template <typename Callable, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, FunctionRef> &&
                                                           !std::is_pointer_v<std::decay_t<Callable>> &&
                                                           std::is_invocable_r_v<Result, Callable&, Arguments...>>>
  FunctionRef(Callable&& callable) : Call(CallObject<std::remove_reference_t<Callable>>) {
    Target.Object = const_cast<void*>(static_cast<const void*>(std::addressof(callable)));
  }

  Result operator()(Arguments... arguments) const { return Call(Target, std::forward<Arguments>(arguments)...); }

 private:
  union Referred {
    void* Object;
    void (*Function)();
  };

  static Result CallFunction(Referred target, Arguments... arguments) {
    return reinterpret_cast<Result (*)(Arguments...)>(target.Function)(std::forward<Arguments>(arguments)...);
  }
  template <typename Callable>
  static Result CallObject(Referred target, Arguments... arguments) {
    return (*static_cast<Callable*>(target.Object))(std::forward<Arguments>(arguments)...);
  }

  Referred Target;
  Result (*Call)(Referred, Arguments...);
};

}  // namespace platform
