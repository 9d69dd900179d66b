#pragma once

#include <utility>

// Lets KVR_ListenerManager::emit call a callback that answers bool and keep
// whether any listener answered true. emit applies `listener->*callback` to
// each listener and calls the result with the emitted values; for this type
// that yields a call of the member that records a true answer.
template <class Listener, class... Parameters>
class KVR_AnyTrueCall {
 public:
  using Method = bool (Listener::*)(Parameters...);

  KVR_AnyTrueCall(Method method, bool& anyTrue) : m_method(method), m_anyTrue(&anyTrue) {}

  friend auto operator->*(Listener* listener, const KVR_AnyTrueCall& call) {
    return [listener, call](auto&&... values) {
      if ((listener->*call.m_method)(std::forward<decltype(values)>(values)...)) *call.m_anyTrue = true;
    };
  }

 private:
  Method m_method;
  bool* m_anyTrue;
};
