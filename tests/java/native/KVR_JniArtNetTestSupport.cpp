// The Art-Net Java tests' native side: the private networks they run in (a
// namespace of their own, or one beside the OLA daemon), devices opened and
// closed, and the capture of what the library sent.
#include <jni.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_test_ArtNetTestSupport.h"
#include "kavrone/core/KVR_Device.h"
#include "support/NetworkNamespaces.h"
#include "support/OladNamespaces.h"

namespace {

// One network per test JVM at a time; its namespaces go with it.
std::mutex g_mutex;
// Read and written under g_mutex, as the two below are. It stays null until enterOwnNetwork
// succeeds, and leaveNetwork or a failed entry clears it again.
std::unique_ptr<NetworkNamespaces> g_own;
// Null unless enterOladNetwork succeeded, so each function that needs the daemon tests it first
// and has its own answer for "no network": an empty string, -1, false, null or doing nothing.
std::unique_ptr<OladNamespaces> g_olad;
// Kept apart from the network objects because a failed entry destroys the object that held the
// message. A later success does not clear it, so it has a meaning only after an enter function
// returned false.
std::string g_error;

std::string javaText(JNIEnv* env, jstring text) {
  std::string out;
  KVR_JniGetString(env, text, out);
  return out;
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_unavailable(JNIEnv* env, jclass,
                                                                                       jboolean withOlad) {
  // Takes no lock: both questions are static and touch none of the state above.
  return KVR_JniNewString(env, withOlad ? OladNamespaces::unavailable() : NetworkNamespaces::unavailable());
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_enterOwnNetwork(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The new network is built before the assignment deletes an earlier one, so both can exist for a
  // moment.
  g_own = std::make_unique<NetworkNamespaces>("javaartnet");
  // The prefix is the first three parts of an IPv4 address; the suffix makes it host 1 of a
  // 256-address subnet.
  const std::string address = g_own->prefix() + ".1/24";
  // The order counts: a host can be entered only once it was added, and the first step that fails
  // stops the rest, so error() tells of that step.
  if (!g_own->ready() || !g_own->addHost("lib", address) || !g_own->enter("lib")) {
    // Copied before the reset below, which destroys the object the message comes from.
    g_error = g_own->error();
    g_own.reset();
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_enterOladNetwork(JNIEnv*, jclass,
                                                                                             jboolean alwaysBroadcast) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A sanitizer build preloads its runtimes into the JVM; olad, tshark and
  // its capture child must not inherit them (the capture never writes under
  // them).
  unsetenv("LD_PRELOAD");
  OladNamespaces::Options options;
  // The one option set here; the others keep the defaults of the Options type.
  options.alwaysBroadcast = alwaysBroadcast != JNI_FALSE;
  g_olad = std::make_unique<OladNamespaces>(options);
  if (!g_olad->ready() || !g_olad->enterLibraryNamespace()) {
    // As in enterOwnNetwork, the message is saved before its owner goes.
    g_error = g_olad->error();
    g_olad.reset();
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_networkError(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return KVR_JniNewString(env, g_error);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_leaveNetwork(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Both are reset because the caller does not say which network it entered; a reset of a null
  // pointer does nothing, so a second call is harmless.
  g_olad.reset();
  g_own.reset();
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_oladAddress(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return KVR_JniNewString(env, g_olad ? g_olad->oladAddress() : std::string());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_libraryAddress(JNIEnv* env, jclass) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return KVR_JniNewString(env, g_olad ? g_olad->libraryAddress() : std::string());
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_oladArtNetDevice(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // -1 stands for "no daemon network", as it does in startCapture.
  return g_olad ? g_olad->artNetDevice() : -1;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_openDevice(JNIEnv*, jclass, jlong handle) {
  KVR_Device* device = KVR_JniHandles::get<KVR_Device>(handle);
  // A handle without a device gives the same false as a failed open.
  return device && device->open(true) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_closeDevice(JNIEnv*, jclass, jlong handle) {
  KVR_Device* device = KVR_JniHandles::get<KVR_Device>(handle);
  // The isOpen test lets a test's clean-up call this after a failed open or a second time.
  if (device && device->isOpen()) device->close(KVR_DeviceState_Closed, 0);
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_runInOlad(JNIEnv* env, jclass,
                                                                                      jstring command) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The mutex stays held while the command runs, so the other network functions wait for its end.
  // Without a network the text is not even converted.
  return g_olad && g_olad->runInOlad(javaText(env, command), 10) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_oladOutput(JNIEnv* env, jclass,
                                                                                      jstring command) {
  // Declared outside the locked block so that the Java string is made after the mutex is free.
  std::string output;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const std::string path = g_olad ? g_olad->file("output.txt") : std::string();
    // Null means no network or a failed command, while a command that printed nothing gives an
    // empty string. The path is empty only without a network, and then this line returns before
    // using it.
    if (!g_olad || !g_olad->runInOlad(javaText(env, command), 10, path)) return nullptr;
    std::ifstream in(path);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return KVR_JniNewString(env, output);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_startCapture(JNIEnv* env, jclass,
                                                                                     jstring name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The result is the number to hand to stopCapture.
  return g_olad ? g_olad->startCapture(javaText(env, name)) : -1;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_stopCapture(JNIEnv*, jclass, jint capture) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_olad) g_olad->stop(capture);
}

JNIEXPORT jobjectArray JNICALL Java_com_tellumardine_kvr_test_ArtNetTestSupport_decodeCapture(JNIEnv* env, jclass,
                                                                                              jstring name,
                                                                                              jstring filter,
                                                                                              jstring fields) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Null tells a failed decode apart from one that found no lines, which gives an array of
    // length 0.
    if (!g_olad || !g_olad->decodeCapture(javaText(env, name), javaText(env, filter), javaText(env, fields), lines)) {
      return nullptr;
    }
  }
  jclass stringClass = env->FindClass("java/lang/String");
  // FindClass leaves a Java exception pending when it fails; returning at once lets Java see it.
  if (!stringClass) return nullptr;
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(lines.size()), stringClass, nullptr);
  env->DeleteLocalRef(stringClass);
  // The test of out skips the loop when the array could not be made, and null is then returned
  // with the exception pending.
  for (jsize i = 0; out && i < static_cast<jsize>(lines.size()); ++i) {
    jstring line = KVR_JniNewString(env, lines[static_cast<size_t>(i)]);
    env->SetObjectArrayElement(out, i, line);
    // Freed in each round, since local references otherwise pile up until the function returns and
    // a long capture could fill their table.
    env->DeleteLocalRef(line);
  }
  return out;
}

}  // extern "C"
