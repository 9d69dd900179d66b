#pragma once

#include <jni.h>

#include <istream>

#include "KVR_JniHandles.h"

class KVR_Show;
class KVR_Scene;
class KVR_CsaShow;

// What the stand-alone facet's and the show classes' functions share: keeping
// the handles of a show's parts in step with what the show and its scenes
// free, resize or give back.

// The stream of a live stream handle; null with error 28 otherwise.
std::istream* KVR_JniStreamOf(jlong handle);

// The channel settings of a show are elements of a vector it resizes: their
// handles leave before anything that may resize or replace them.
void KVR_JniRetireChannelSettings(KVR_Show* show);
// A show's settings handle: the show is its owner, so it leaves with it.
jlong KVR_JniChannelSettingHandle(KVR_Show* show, jlong showHandle, unsigned channel);

// The computed show behind a show base address that scenes and steps keep
// and that may dangle, when the show still has a handle; null when it has
// been deleted. The address is turned into the computed show's by
// arithmetic alone, never through the object (a cast down would read a
// freed object's type), and used only once the registry knows it.
KVR_CsaShow* KVR_JniLiveCsaShow(const KVR_Show* base);

// Before a Java-owned show is deleted (its destructor frees none of its
// scenes): each scene it holds, once whatever numbers hold it, becomes Java's
// again when it has a handle; one without a handle (read from a device) goes
// with all it holds, since nothing else could ever free it.
void KVR_JniReleaseShowScenes(KVR_CsaShow* show);
