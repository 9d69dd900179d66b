#pragma once

#include <jni.h>

#include <istream>
#include <type_traits>

#include "KVR_JniHandles.h"

class KVR_Show;
class KVR_Scene;

// What the stand-alone facet's and the show classes' functions share: keeping
// the handles of a show's parts in step with what the show and its scenes
// free, resize or give back.

// Picture and custom-file streams cross as handles of the stream class once
// the binding has a kind for it; until then every stream argument is refused.
template <class T, class = void>
struct KVR_JniHasKind : std::false_type {};
template <class T>
struct KVR_JniHasKind<T, std::void_t<decltype(KVR_JniKindOf<T>::value)>> : std::true_type {};

// The kind of the stream class; false while there is none.
template <class Stream = std::istream>
bool KVR_JniStreamKind(KVR_JniKind& kind) {
  if constexpr (KVR_JniHasKind<Stream>::value) {
    kind = KVR_JniKindOf<Stream>::value;
    return true;
  } else {
    return false;
  }
}

// The stream of a live stream handle; null with error 28 otherwise (also
// while streams have no kind).
std::istream* KVR_JniStreamOf(jlong handle);

// The channel settings of a show are elements of a vector it resizes: their
// handles leave before anything that may resize or replace them.
void KVR_JniRetireChannelSettings(KVR_Show* show);
// A show's settings handle: the show is its owner, so it leaves with it.
jlong KVR_JniChannelSettingHandle(KVR_Show* show, jlong showHandle, unsigned channel);
