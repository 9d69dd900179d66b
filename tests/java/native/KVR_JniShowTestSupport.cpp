// The show tests' native side: a device with a computed stand-alone facet
// whose show memory and project files are held in memory and which records
// the directories it is asked for, and computed shows built in C++ the way
// the Java side builds them (Java-owned, scenes, steps and triggers handed
// over to their holder).
#include <jni.h>
#include <libxml/tree.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_test_ShowTestSupport.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/shows/KVR_CsaForCsaDevices.h"
#include "kavrone/shows/KVR_CsaScene.h"
#include "kavrone/shows/KVR_CsaShow.h"
#include "kavrone/shows/KVR_CsaStep.h"
#include "kavrone/shows/KVR_SimpleSceneIndex.h"
#include "kavrone/shows/KVR_TtEveryDaySpecificHour.h"

namespace {

// A scene that counts the live instances, to see which deletions free it.
std::atomic<int> g_countedScenes{0};
class CountedScene : public KVR_CsaScene {
 public:
  explicit CountedScene(const KVR_Show* show) : KVR_Object("CountedScene"), KVR_CsaScene(show) { ++g_countedScenes; }
  ~CountedScene() override { --g_countedScenes; }
};

using Bytes = std::vector<unsigned char>;

// Limits of a format 3 model numbering its scenes 1, 2, 3...
class TestSpecification : public virtual KVR_CsaSpecification {
 public:
  uint32_t getStandAloneType() const override { return 1; }
  uint64_t getShowMemorySize() const override { return 65536; }
  uint32_t getMaxSceneCount() const override { return 16; }
  uint32_t getMaxTimeTriggerCount() const override { return 8; }
  uint32_t getMaxChannelCount() const override { return 512; }
  uint32_t getMaxPortTriggerCount() const override { return 4; }
  Endianness getEndianness() const override { return LittleEndian; }
  KVR_SceneIndex* createSceneIndex() const override { return new KVR_SimpleSceneIndex(16); }
  bool isShowErasedByFilling() const override { return true; }
  uint32_t getShowFormatVersion() const override { return 3; }
  uint32_t getVersion() const override { return 0x103; }
  bool hasAutomaticBlackoutScene() const override { return false; }
  bool canStartLastPlayedScene() const override { return false; }
};

// The facet: the show memory is a byte vector, project files are kept by
// directory and name, and each show or project-file call is logged.
class TestFacet : public TestSpecification, public KVR_CsaForCsaDevices {
 public:
  explicit TestFacet(KVR_Device* device) : KVR_Object("TestCsaFacet"), KVR_CsaForCsaDevices(device) {}

  uint64_t readShowMemorySize() override { return memory; }
  bool writeBinaryShow(const Bytes& image) override {
    stored = image;
    return true;
  }
  bool readBinaryShowPart(uint64_t offset, uint8_t* buffer, uint32_t length) override {
    if (offset + length > stored.size()) return false;
    std::copy(stored.begin() + static_cast<long>(offset), stored.begin() + static_cast<long>(offset + length), buffer);
    return true;
  }
  bool readBinaryShow(Bytes& image) override {
    image = stored;
    return true;
  }
  bool writeShow(KVR_CsaShow& show, const std::string& directory, bool erasePreviousShow) override {
    log += "writeShow " + directory + (erasePreviousShow ? " erase;" : ";");
    return KVR_CsaForCsaDevices::writeShow(show, directory, erasePreviousShow);
  }
  bool readProjectFile(const std::string& fileName, Bytes& content, const std::string& directory) override {
    log += "readProjectFile " + directory + " " + fileName + ";";
    auto it = projectFiles.find(directory + "\\" + fileName);
    if (it == projectFiles.end()) return false;
    content = it->second;
    return true;
  }
  bool enterStandAloneMode() override {
    log += "enter;";
    return true;
  }
  bool leaveStandAloneMode() override {
    log += "leave;";
    return true;
  }
  bool isInStandAloneMode() override { return false; }

  uint64_t memory = 65536;
  Bytes stored;
  std::map<std::string, Bytes> projectFiles;
  std::string log;
};

class StandAloneDevice : public KVR_Device {
 public:
  StandAloneDevice() : KVR_Object("JavaStandAloneDevice"), facet(this) {}
  KVR_DeviceTypeId getDeviceTypeId() const override { return 0; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  bool pIsCommunicationOpen() const override { return false; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return "TEST:CSA:1"; }

  TestFacet facet;
};

std::mutex g_mutex;
std::map<jlong, StandAloneDevice*> g_devices;

StandAloneDevice* deviceOf(jlong handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_devices.find(handle);
  return it == g_devices.end() ? nullptr : it->second;
}

jbyteArray toJava(JNIEnv* env, const Bytes& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_newStandAloneDevice(JNIEnv*, jclass) {
  auto* device = new StandAloneDevice;
  jlong handle = KVR_JniHandles::deviceHandle(device);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_devices[handle] = device;
  return handle;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_deleteStandAloneDevice(JNIEnv*, jclass,
                                                                                             jlong handle) {
  StandAloneDevice* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_devices.find(handle);
    if (it == g_devices.end()) return;
    device = it->second;
    g_devices.erase(it);
  }
  KVR_JniHandles::leave(KVR_JniKind::Device, device);
  delete device;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_standAloneFacet(JNIEnv*, jclass, jlong handle) {
  StandAloneDevice* device = deviceOf(handle);
  if (!device) return 0;
  return KVR_JniHandles::handleOf(static_cast<KVR_DmxComputedStandAloneInterface*>(&device->facet), handle);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_ownedFacet(JNIEnv*, jclass) {
  auto* facet = new TestFacet(nullptr);
  return KVR_JniHandles::enterOwned(static_cast<KVR_DmxComputedStandAloneInterface*>(facet));
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_setShowMemory(JNIEnv*, jclass, jlong handle,
                                                                                    jlong bytes) {
  if (StandAloneDevice* device = deviceOf(handle)) device->facet.memory = static_cast<uint64_t>(bytes);
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_takeFacetLog(JNIEnv* env, jclass,
                                                                                      jlong handle) {
  StandAloneDevice* device = deviceOf(handle);
  if (!device) return nullptr;
  std::string log = device->facet.log;
  device->facet.log.clear();
  return KVR_JniNewString(env, log);
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_storedImage(JNIEnv* env, jclass,
                                                                                        jlong handle) {
  StandAloneDevice* device = deviceOf(handle);
  return device ? toJava(env, device->facet.stored) : nullptr;
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_imageOf(JNIEnv* env, jclass, jlong device,
                                                                                    jlong show) {
  StandAloneDevice* owner = deviceOf(device);
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  if (!owner || !csaShow) return nullptr;
  Bytes image;
  if (!csaShow->exportToByteArray(image, owner->facet)) return nullptr;
  return toJava(env, image);
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_projectFileOf(JNIEnv* env, jclass,
                                                                                          jlong device, jstring path) {
  StandAloneDevice* owner = deviceOf(device);
  std::string key;
  if (!owner || !KVR_JniGetString(env, path, key)) return nullptr;
  auto it = owner->facet.projectFiles.find(key);
  return it == owner->facet.projectFiles.end() ? nullptr : toJava(env, it->second);
}

// Stores the show's project document under directory\name on the device.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_storeShowDocument(JNIEnv* env, jclass,
                                                                                        jlong device, jstring path,
                                                                                        jlong show) {
  StandAloneDevice* owner = deviceOf(device);
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  std::string key;
  if (!owner || !csaShow || !KVR_JniGetString(env, path, key)) return;
  xmlDoc* document = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlDocSetRootElement(document, csaShow->toXmlNode());
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpMemory(document, &text, &length);
  owner->facet.projectFiles[key] = Bytes(text, text + length);
  xmlFree(text);
  xmlFreeDoc(document);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_storeProjectFile(JNIEnv* env, jclass,
                                                                                       jlong device, jstring path,
                                                                                       jstring content) {
  StandAloneDevice* owner = deviceOf(device);
  std::string key;
  std::string text;
  if (!owner || !KVR_JniGetString(env, path, key) || !KVR_JniGetString(env, content, text)) return;
  owner->facet.projectFiles[key] = Bytes(text.begin(), text.end());
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_newShow(JNIEnv*, jclass, jint channels) {
  return KVR_JniHandles::enterOwned(new KVR_CsaShow(static_cast<unsigned>(channels), 1));
}

// A scene of steps whose channel c holds value + c, each fading 40 ms and
// waiting 80 ms, put under number in the show.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_addScene(JNIEnv*, jclass, jlong show,
                                                                                jint number, jint steps, jint value) {
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  if (!csaShow) return 0;
  auto* scene = new KVR_CsaScene(csaShow);
  jlong sceneHandle = KVR_JniHandles::enterOwned(scene);
  for (int s = 0; s < steps; ++s) {
    auto* step = new KVR_CsaStep(csaShow);
    for (unsigned c = 0; c < csaShow->getChannelsCount(); ++c) {
      step->setValue(c, static_cast<uint8_t>(value + s + static_cast<int>(c)));
    }
    step->setFadeTime(40);
    step->setWaitTime(80);
    KVR_JniHandles::handOver(KVR_JniKind::CsaStep, KVR_JniHandles::enterOwned(step), sceneHandle);
    scene->addStep(step);
  }
  KVR_JniHandles::handOver(KVR_JniKind::CsaScene, sceneHandle, show);
  csaShow->setScene(static_cast<unsigned>(number), scene);
  return sceneHandle;
}

// Puts a scene the show already holds under one more number as well.
JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_holdAlsoUnder(JNIEnv*, jclass, jlong show,
                                                                                    jint number, jlong scene) {
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  auto* csaScene = KVR_JniHandles::get<KVR_CsaScene>(scene);
  if (csaShow && csaScene) csaShow->setScene(static_cast<unsigned>(number), csaScene);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_newScene(JNIEnv*, jclass, jlong show) {
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  return csaShow ? KVR_JniHandles::enterOwned(new KVR_CsaScene(csaShow)) : 0;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_stepOf(JNIEnv*, jclass, jlong scene, jint i) {
  auto* csaScene = KVR_JniHandles::get<KVR_CsaScene>(scene);
  if (!csaScene || i < 0 || static_cast<unsigned>(i) >= csaScene->getStepsCount()) return 0;
  return KVR_JniHandles::existingHandle(KVR_JniKind::CsaStep, csaScene->getStep(static_cast<unsigned>(i)));
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_sceneNumbersHolding(JNIEnv*, jclass, jlong show,
                                                                                          jlong scene) {
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  auto* csaScene = KVR_JniHandles::get<KVR_CsaScene>(scene);
  if (!csaShow || !csaScene) return -1;
  int count = 0;
  for (const auto& [number, held] : *csaShow) count += held == csaScene ? 1 : 0;
  return count;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_newTrigger(JNIEnv*, jclass, jint hour,
                                                                                  jint minute) {
  KVR_TimeTrigger* trigger = new KVR_TtEveryDaySpecificHour(static_cast<unsigned>(hour), static_cast<unsigned>(minute));
  return KVR_JniHandles::enterOwned(trigger);
}

// Frees a Java-owned step or trigger; false for one that is not Java's.
JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_deleteStep(JNIEnv*, jclass, jlong step) {
  KVR_CsaStep* owned = KVR_JniHandles::takeOwned<KVR_CsaStep>(step);
  delete owned;
  return owned ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_deleteTrigger(JNIEnv*, jclass,
                                                                                        jlong trigger) {
  KVR_TimeTrigger* owned = KVR_JniHandles::takeOwned<KVR_TimeTrigger>(trigger);
  delete owned;
  return owned ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_newByteArray(JNIEnv*, jclass, jint size) {
  return KVR_JniHandles::enterOwned(new Bytes(static_cast<size_t>(size), 0xEE));
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_bytesOf(JNIEnv* env, jclass, jlong handle) {
  auto* bytes = KVR_JniHandles::get<Bytes>(handle);
  return bytes ? toJava(env, *bytes) : nullptr;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_deleteByteArray(JNIEnv*, jclass, jlong handle) {
  delete KVR_JniHandles::takeOwned<Bytes>(handle);
}

// A Java-owned stream over the text.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_newStream(JNIEnv* env, jclass, jstring content) {
  std::string text;
  if (!KVR_JniGetString(env, content, text)) return 0;
  std::istream* stream = new std::istringstream(text);
  return KVR_JniHandles::enterOwned(stream);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_deleteStream(JNIEnv*, jclass, jlong handle) {
  delete KVR_JniHandles::takeOwned<std::istream>(handle);
}

// The size recorded for the show's custom file: -1 when it has none of that
// name, -2 when the file is a byte vector.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_customFileSize(JNIEnv* env, jclass, jlong show,
                                                                                      jstring name) {
  auto* csaShow = KVR_JniHandles::get<KVR_CsaShow>(show);
  std::string fileName;
  if (!csaShow || !KVR_JniGetString(env, name, fileName)) return -1;
  auto it = csaShow->getCustomFiles().find(fileName);
  if (it == csaShow->getCustomFiles().end()) return -1;
  if (it->second.data) return -2;
  return static_cast<jlong>(it->second.size);
}

// A Java-owned show holding, as a show read from a device does, scenes
// without handles: one under two numbers and one under a third.
JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_showWithUnhandledScenes(JNIEnv*, jclass) {
  auto* show = new KVR_CsaShow(4, 0);
  auto* twice = new CountedScene(show);
  show->setScene(1, twice);
  show->setScene(2, twice);
  show->setScene(3, new CountedScene(show));
  return KVR_JniHandles::enterOwned(show);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_ShowTestSupport_countedScenesAlive(JNIEnv*, jclass) {
  return g_countedScenes.load();
}

}  // extern "C"
