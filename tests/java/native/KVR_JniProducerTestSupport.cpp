// The producer and remote-control tests' native side: a recording producer
// registered for a free type id, a recording wait for the produced device,
// and a simulated Brane3A on the loopback network whose remote-control facet
// the tests drive through the binding.
#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "KVR_JniProducer.h"
#include "com_tellumardine_kvr_test_ProducerTestSupport.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_ModelKeyData.h"
#include "kavrone/production/KVR_ZelDeviceProducer.h"
#include "kavrone/zel/models/brane3/KVR_Brane3ANet.h"
#include "kavrone/zel/net/KVR_ZelNetBus.h"
#include "kavrone/zel/net/KVR_ZelNetDevice.h"
#include "sim/models/brane3/SimZelNetBrane3A.h"
#include "sim/zelnet/SimZelNetDevice.h"

namespace {

std::atomic<int> g_lastShowId{-1};
std::atomic<int> g_liveProducers{0};
std::atomic<long long> g_lastWait{-1};

// A producer of no real model: records the show id of its post-production
// and, as its device test, reports a step with a wide text and asks the
// operator for an action.
class RecordingProducer : public KVR_ZelDeviceProducer {
 public:
  RecordingProducer() : KVR_Object("RecordingProducer") { ++g_liveProducers; }
  ~RecordingProducer() override { --g_liveProducers; }
  static KVR_ZelDeviceProducer* make() { return new RecordingProducer(); }

  bool postProduction(KVR_Device&, int showId) override {
    g_lastShowId = showId;
    return true;
  }
  bool testDevice(KVR_Device&) override {
    notifyProgress(1, 2, KVR_WString(std::u16string(u"Test \u00e9clairage")), false);
    askUserAction("Press the button");
    return true;
  }
  KVR_DeviceTypeId getProducedDeviceTypeId() const override { return 57; }
  unsigned int getMinSerialNumber() const override { return 1; }
  unsigned int getMaxSerialNumber() const override { return 10; }
};

std::vector<std::pair<KVR_DeviceTypeId, KVR_ZelDeviceProducer::Factory>> g_replaced;

// Records the time-out, then waits for nothing with the producer's own
// wait, so that its progress is still reported.
KVR_Device* recordingWait(KVR_ZelDeviceProducer& producer, unsigned int timeoutMs) {
  g_lastWait = static_cast<long long>(timeoutMs);
  return producer.getProducedDevice(0, false);
}

// The simulated Brane3A and the model device for it; the device is listed
// on the process's ZelNet bus, which frees it.
struct Brane3ARig {
  std::unique_ptr<SimZelNetDevice> sim;
  std::unique_ptr<SimZelNetBrane3A> brane;
  KVR_Brane3ANet* device = nullptr;
};
std::mutex g_rigMutex;
std::unique_ptr<Brane3ARig> g_rig;

constexpr const char* kLoginKeyPrefix = "test-login-key1";

// A remote-control facet of no device: tells what it was asked, as a line,
// and reads every file as "content of " and its name.
class RecordingRemoteControl : public KVR_RemoteControlInterface {
 public:
  std::vector<std::string> getSupportedProperties() override { return {}; }
  std::vector<std::string> pGetSupportedEvent() override { return {}; }
  bool sendEvent(const std::string& event, const EventType& type, bool flag) override {
    record("event " + event + " " + std::to_string(type) + " " + std::to_string(flag));
    return true;
  }
  bool readRemoteFile(const std::string& name, std::vector<unsigned char>& data) override {
    const std::string content = "content of " + name;
    data.assign(content.begin(), content.end());
    return true;
  }
  bool pTrigerScene(SceneAction action, unsigned int scene, unsigned short value1, unsigned short value2,
                    unsigned int value3) override {
    record("trigger " + std::to_string(action) + " " + std::to_string(scene) + " " + std::to_string(value1) + " " +
           std::to_string(value2) + " " + std::to_string(value3));
    return true;
  }
  bool authenticate(const std::string&) override { return false; }
  bool updateZone(unsigned short) override { return false; }
  std::set<EventType> pGetSupportedEventType(const std::string&) override { return {}; }
  bool pUpdateAllZone() override { return false; }
  unsigned int getModelConstant() override { return 0; }
  bool getModelFlag() override { return false; }
  bool startRemoteControlling(RemoteControlProtocol protocol) override {
    record("start " + std::to_string(protocol));
    return KVR_RemoteControlInterface::startRemoteControlling(protocol);
  }
  void emitAllStatusValues() override {
    record("emit all");
    KVR_RemoteControlInterface::emitAllStatusValues();
  }

  std::string last() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
  }

 private:
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = call;
  }
  std::mutex m_mutex;
  std::string m_last;
};

std::unique_ptr<RecordingRemoteControl> g_recordingFacet;

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_registerRecordingProducer(JNIEnv*, jclass,
                                                                                                        jint typeId) {
  g_lastShowId = -1;
  return KVR_ZelDeviceProducer::registerProducer({static_cast<KVR_DeviceTypeId>(typeId)}, RecordingProducer::make,
                                                 &g_replaced)
             ? JNI_TRUE
             : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_unregisterRecordingProducer(JNIEnv*, jclass) {
  KVR_ZelDeviceProducer::unregisterProducer(g_replaced);
  g_replaced.clear();
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_lastShowId(JNIEnv*, jclass) {
  return g_lastShowId.load();
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_liveRecordingProducers(JNIEnv*, jclass) {
  return g_liveProducers.load();
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_recordWaits(JNIEnv*, jclass, jboolean on) {
  g_lastWait = -1;
  KVR_JniSetProducedDeviceWait(on ? recordingWait : nullptr);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_lastWait(JNIEnv*, jclass) {
  return g_lastWait.load();
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_openBrane3A(JNIEnv*, jclass, jint host) {
  std::lock_guard<std::mutex> lock(g_rigMutex);
  if (g_rig) return 0;
  KVR_ZelNetBus* bus = KVR_ZelNetBus::getInstance();
  if (!bus) return 0;
  const std::string prefix = kLoginKeyPrefix;
  KVR_ModelKeyData::getInstance().registerItem(KVR_ZelNetDevice::LoginKeyHolder, KVR_ModelKeyData::ZelNetLoginKeyPrefix,
                                               std::vector<uint8_t>(prefix.begin(), prefix.end()));
  auto rig = std::make_unique<Brane3ARig>();
  rig->sim = std::make_unique<SimZelNetDevice>(static_cast<uint8_t>(host), 0, SimZelNetBrane3A::identity(210, "pw"));
  rig->brane = std::make_unique<SimZelNetBrane3A>(*rig->sim, 210, "pw");
  rig->brane->remote().eventFrameSize = KVR_Brane3ANet::EventRequestSize;
  KVR_ZelNetManualDeviceReference reference;
  reference.address = KVR_HostAddress(rig->sim->address());
  reference.port = rig->brane->remote().port();
  reference.name = "admin";
  rig->device = new KVR_Brane3ANet(reference, bus, rig->sim->record());
  if (!bus->listDevice(rig->device)) {
    delete rig->device;
    return 0;
  }
  jlong device = KVR_JniHandles::deviceHandle(rig->device);
  g_rig = std::move(rig);
  return device;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_waitForRemoteConnection(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_rigMutex);
  return g_rig && g_rig->brane->remote().waitForConnection(true) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_sendStatusMessage(
    JNIEnv* env, jclass, jint format, jint scene, jint dimmer, jstring sceneName, jint version, jint keptBytes) {
  std::string name;
  KVR_JniGetString(env, sceneName, name);
  std::vector<uint8_t> message = SimZelNetBrane3A::statusMessage(
      format, static_cast<uint16_t>(scene), static_cast<uint16_t>(dimmer), name, static_cast<uint8_t>(version));
  if (keptBytes > 0 && static_cast<size_t>(keptBytes) < message.size()) message.resize(static_cast<size_t>(keptBytes));
  std::lock_guard<std::mutex> lock(g_rigMutex);
  return g_rig && g_rig->brane->remote().sendUnasked(message) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_closeBrane3A(JNIEnv*, jclass) {
  std::unique_ptr<Brane3ARig> rig;
  {
    std::lock_guard<std::mutex> lock(g_rigMutex);
    rig = std::move(g_rig);
  }
  if (!rig) return;
  // The device ends its remote control and closes before its simulator
  // goes; the bus keeps and frees the device object.
  if (rig->device->isRemoteControlStarted()) rig->device->stopRemoteControlling(KVR_Error_NoError);
  rig->device->close(KVR_DeviceState_Closed, KVR_Error_NoError);
  rig->brane.reset();
  rig->sim.reset();
  KVR_ModelKeyData::getInstance().unregisterItem(KVR_ZelNetDevice::LoginKeyHolder,
                                                 KVR_ModelKeyData::ZelNetLoginKeyPrefix);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_newRecordingRemoteControl(JNIEnv*, jclass) {
  g_recordingFacet = std::make_unique<RecordingRemoteControl>();
  return KVR_JniHandles::handleOf(static_cast<KVR_RemoteControlInterface*>(g_recordingFacet.get()));
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_lastRemoteControlCall(JNIEnv* env,
                                                                                                   jclass) {
  return KVR_JniNewString(env, g_recordingFacet ? g_recordingFacet->last() : std::string());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_deleteRecordingRemoteControl(JNIEnv*,
                                                                                                       jclass) {
  if (!g_recordingFacet) return;
  KVR_JniHandles::leave(KVR_JniKind::RemoteControlInterface,
                        static_cast<KVR_RemoteControlInterface*>(g_recordingFacet.get()));
  g_recordingFacet.reset();
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_newByteArray(JNIEnv*, jclass) {
  return KVR_JniHandles::enterOwned(new std::vector<unsigned char>());
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_ProducerTestSupport_takeByteArrayText(JNIEnv* env, jclass,
                                                                                               jlong handle) {
  std::unique_ptr<std::vector<unsigned char>> bytes(KVR_JniHandles::takeOwned<std::vector<unsigned char>>(handle));
  return KVR_JniNewString(env, bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
}

}  // extern "C"
