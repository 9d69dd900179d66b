// The device tests' native side: a fake device whose facets record every call
// they receive, freed the way a bus frees a device, and the Java-owned values
// (byte arrays, host addresses, input streams) the facet functions take.
#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KVR_JniConvert.h"
#include "KVR_JniHandles.h"
#include "com_tellumardine_kvr_test_DeviceTestSupport.h"
#include "kavrone/artnet/KVR_ArtNetBusConfiguration.h"
#include "kavrone/core/KVR_Bus.h"
#include "kavrone/core/KVR_Device.h"
#include "kavrone/core/KVR_Kavrone.h"
#include "kavrone/facets/KVR_BootloaderInterface.h"
#include "kavrone/facets/KVR_EthernetInterface.h"
#include "kavrone/facets/KVR_FileManagerInterface.h"
#include "kavrone/facets/KVR_FirmwareManagementInterface.h"
#include "kavrone/facets/KVR_ZelSettingsInterface.h"
#include "kavrone/runtime/KVR_ErrorCode.h"
#include "kavrone/runtime/KVR_Object.h"
#include "kavrone/runtime/values/KVR_HostAddress.h"
#include "kavrone/runtime/values/KVR_WString.h"

namespace {

// What the fake facets answer and what they were asked, shared by the
// facets of one device.
struct Script {
  // Held by record and fails and by the setters further down, because a facet call can run on
  // another thread than the test's.
  std::mutex mutex;
  std::vector<std::string> calls;
  // While not 0, the operations that can fail record it and fail.
  int failure = 0;
  unsigned int uid[4] = {0, 0, 0, 0};
  uint64_t memorySize = 0;
  bool compatible = true;

  // Locks the mutex itself, so it must not be called with the mutex held: std::mutex is not
  // recursive and the thread would wait for itself. The same goes for fails.
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  }
  // True when the operation should fail (the error is then recorded).
  bool fails() {
    std::lock_guard<std::mutex> lock(mutex);
    if (failure == 0) return false;
    // The number given to setFailure is itself the error code recorded, so a test chooses which
    // error it will meet.
    KVR_Object::setErrorD(failure, "scripted failure", false, __FILE__, __LINE__);
    return true;
  }
};

// One formatMemory or readFile call can be made to wait, so that a test frees the device
// while a call on it is in progress.
struct Gate {
  // Guards the three flags. There is one gate for the whole process, not one per device.
  std::mutex mutex;
  // Serves two waits, the test's for entered and the held call's for open. Each wait checks its
  // own flag, and notify_all is used so that the right one wakes.
  std::condition_variable changed;
  // Set by holdNextCall and cleared by releaseCall. Until then every call that reaches the gate
  // stops there, not just the first.
  bool armed = false;
  bool entered = false;
  bool open = false;
} g_gate;

// Waits there when the gate is armed, telling the test it arrived.
void passGate() {
  std::unique_lock<std::mutex> lock(g_gate.mutex);
  if (!g_gate.armed) return;
  // A flag as well as a signal, so an arrival before the test starts waiting is not lost.
  g_gate.entered = true;
  g_gate.changed.notify_all();
  // The wait gives the mutex up while it sleeps, which lets releaseCall take it. It has no time
  // limit, so a test that arms the gate has to call releaseCall.
  g_gate.changed.wait(lock, [] { return g_gate.open; });
}

std::string hex(const std::vector<unsigned char>& bytes) {
  std::string text;
  // Exactly enough for a colon, two digits and the closing zero.
  char part[4];
  for (unsigned char byte : bytes) {
    // The colon goes before each byte but the first, and single digits get a leading zero: CA, FE,
    // 1 becomes "ca:fe:01". No bytes give an empty text.
    std::snprintf(part, sizeof part, "%s%02x", text.empty() ? "" : ":", byte);
    text += part;
  }
  return text;
}

std::string flag(bool value) {
  return value ? "true" : "false";
}

class FakeEthernet : public KVR_EthernetInterface {
 public:
  explicit FakeEthernet(Script& script) : m_script(script), m_address(10, 0, 0, 7), m_mask(255, 255, 0, 0) {}
  // The reference points into this facet, so it is good only as long as the device lives.
  const KVR_HostAddress& getLocalNetworkAddress() override { return m_address; }
  const KVR_HostAddress& getNetworkMask() override { return m_mask; }
  bool getMac(std::vector<uint8_t>&) override { return false; }
  bool checkNetworkConnection(uint32_t value) override {
    m_script.record("checkNetworkConnection " + std::to_string(value));
    return true;
  }
  bool isDhcpReleaseSupported() override { return true; }
  bool canModifyIpConf(uint32_t adapter) override {
    m_script.record("canModifyIpConf " + std::to_string(adapter));
    return true;
  }
  // Reports success but writes none of the outputs, so the caller gets back the values it passed
  // in. getIpConf does the same.
  bool getIpConfUsedField(uint32_t, bool&, bool&, bool&, uint32_t&) override {
    m_script.record("getIpConfUsedField");
    return true;
  }
  bool setIpConf(uint32_t adapter, bool enable, bool dhcp, const KVR_HostAddress& address, const KVR_HostAddress& mask,
                 const KVR_HostAddress& gateway, const std::vector<uint8_t>& mac,
                 const std::list<KVR_HostAddress>& dns) override {
    std::string servers;
    // The comma goes before each server but the first, so an empty list is recorded as "dns=[]".
    for (const KVR_HostAddress& server : dns) servers += (servers.empty() ? "" : ",") + server.toString();
    // The parts follow the order of the parameters, so a binding that swaps address, mask and
    // gateway yields a different line.
    m_script.record("setIpConf " + std::to_string(adapter) + " " + flag(enable) + " " + flag(dhcp) + " " +
                    address.toString() + " " + mask.toString() + " " + gateway.toString() + " mac=" + hex(mac) +
                    " dns=[" + servers + "]");
    return true;
  }
  bool getIpConf(uint32_t, bool&, bool&, KVR_HostAddress&, KVR_HostAddress&, KVR_HostAddress&, std::vector<uint8_t>&,
                 std::list<KVR_HostAddress>&) override {
    m_script.record("getIpConf");
    return true;
  }
  bool getDiscoveryRecordFlag() override { return false; }

 private:
  // A reference to the device's own script, which must outlive the facet.
  Script& m_script;
  KVR_HostAddress m_address;
  KVR_HostAddress m_mask;
};

class FakeFiles : public KVR_FileManagerInterface {
 public:
  // KVR_Object is a virtual base, so the most derived class has to construct it, here and in
  // RecordingDevice.
  explicit FakeFiles(Script& script)
      : KVR_Object("FakeFiles"), KVR_FileManagerInterface(true, Type_UsbVendorRequests), m_script(script) {}
  bool writeFile(const std::string& name, std::istream& data, unsigned long long size) override {
    // Reads to the end of the stream whatever size says, white space included. The size is
    // recorded beside the bytes, so a mismatch between the two shows in the text.
    std::string content((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    m_script.record("writeStream " + name + " " + std::to_string(size) + " " +
                    hex(std::vector<unsigned char>(content.begin(), content.end())));
    return true;
  }
  bool writeFile(const std::string& name, const std::vector<unsigned char>& data) override {
    // Another word than "writeStream" above, so the record tells which overload was called.
    m_script.record("writeFile " + name + " " + hex(data));
    return true;
  }
  bool readFile(const std::string& name, std::vector<unsigned char>& data, bool reportProgress) override {
    // Recorded before the gate, so the call is already in the list when awaitCallHeld returns.
    // formatMemory keeps the same order.
    m_script.record("readFile " + name + " " + flag(reportProgress));
    passGate();
    // The same three bytes for any name, replacing what the caller's vector held.
    data = {0xCA, 0xFE, 0x01};
    return true;
  }
  bool formatMemory() override {
    m_script.record("formatMemory");
    passGate();
    return true;
  }
  uint64_t getMemorySize() override { return m_script.memorySize; }
  bool eraseFile(const std::string&) override { return false; }
  bool canFormatMemory() const override { return true; }
  uint64_t getFreeBytesCount(bool* ok) override {
    // The pointer may be null. False marks the count as unknown, so the 0 below is not taken for a
    // full memory.
    if (ok) *ok = false;
    return 0;
  }
  bool isGetFreeBytesCountSupported() const override { return false; }

 private:
  Script& m_script;
};

class FakeFirmware : public KVR_FirmwareManagementInterface {
 public:
  explicit FakeFirmware(Script& script) : m_script(script) {}
  unsigned int getDeviceFirmwareVersion() override { return 0xFFFF; }
  // 4026531840, above the largest signed 32-bit value: a binding that narrowed it to an int would
  // give -268435456.
  unsigned long long getDeviceFirmwareDate() override { return 0xF0000000ULL; }
  bool updateFirmware(KVR_FirmwareChannel channel) override {
    // Carries the facet's name because the bootloader facet has a function of the same name and
    // writes to the same list.
    m_script.record("firmware.updateFirmware " + std::to_string(channel));
    return true;
  }
  bool isDeviceFirmwareCompatible(bool& compatible) override {
    // On a scripted failure the caller's variable is left as it was.
    if (m_script.fails()) return false;
    compatible = m_script.compatible;
    return true;
  }
  bool enterBootloaderMode(bool flag) override {
    // The parameter hides the helper of the same name; the leading colons reach the function.
    m_script.record("enterBootloaderMode " + ::flag(flag));
    return true;
  }
  KVR_Device* enterBootloaderModeAndGetDevice(bool) override { return nullptr; }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel) override { return "stable"; }
  // The base differs per facet and the channel is added, so the answer shows who was asked and for
  // what: channel 2 gives 0x102 here and 0x202 from the bootloader. The dates work the same way,
  // 1002 against 2002.
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override { return 0x100 + channel; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override { return 1000 + channel; }
  bool pCanUpdatefirmware() const override { return true; }

 private:
  Script& m_script;
};

class FakeBootloader : public KVR_BootloaderInterface {
 public:
  explicit FakeBootloader(Script& script) : m_script(script) {}
  bool updateFirmware(KVR_FirmwareChannel channel) override {
    m_script.record("bootloader.updateFirmware " + std::to_string(channel));
    return true;
  }
  bool destroyfirmware() override {
    m_script.record("destroyfirmware");
    return true;
  }
  bool exitBootloaderMode(bool flag) override {
    m_script.record("exitBootloaderMode " + ::flag(flag));
    return true;
  }
  bool exitBootloaderModeAndSynchronizeDevice(bool flag, KVR_Device* device) override {
    // The UID shows which device the binding passed on. The pointer is used untested, so it must
    // not be null.
    m_script.record("exitBootloaderModeAndSynchronizeDevice " + ::flag(flag) + " " + device->getUID());
    return true;
  }
  bool exitBootloaderModeAndGetDevice(bool, KVR_Device*&, unsigned short) override { return false; }
  // 2147483649 as unsigned; the same bits in a Java int read as -2147483647.
  unsigned int getSerialNumber() override { return 0x80000001U; }
  bool getHardwareUID(unsigned int uid[4]) override {
    // Comes before the lock below because fails takes the same mutex.
    if (m_script.fails()) return false;
    std::lock_guard<std::mutex> lock(m_script.mutex);
    // Copied under the mutex setHardwareUid writes under, so the four words belong to one setting.
    for (int i = 0; i < 4; ++i) uid[i] = m_script.uid[i];
    return true;
  }
  std::string getUserFirmwareChannelName(KVR_FirmwareChannel channel) override {
    return "channel " + std::to_string(channel);
  }
  int getBootloaderModelNumber() override { return -1; }
  bool writeFlashProductionBuffer(const uint8_t*, std::vector<uint8_t>) override { return false; }
  unsigned int pGetLibraryFirmareVersion(KVR_FirmwareChannel channel) const override { return 0x200 + channel; }
  unsigned long long pGetLibraryFirmareDate(KVR_FirmwareChannel channel) const override { return 2000 + channel; }

 private:
  Script& m_script;
};

class FakeSettings : public KVR_ZelSettingsInterface {
 public:
  explicit FakeSettings(Script& script) : m_script(script) {}
  KVR_WString getName() override { return KVR_WString(m_name); }
  void setName(std::string name) override {
    // The new name is recorded and also kept, so getName answers with it afterwards. A password is
    // only recorded, and getPassword goes on answering "stored".
    m_script.record("setName " + name);
    m_name = name;
  }
  std::string getPassword() override { return "stored"; }
  void setPassword(std::string password) override { m_script.record("setPassword " + password); }
  bool storeSettings(bool noRestart) override {
    m_script.record("storeSettings " + flag(noRestart));
    return true;
  }
  // 4294967280 as unsigned, -16 if read as a signed 32-bit value.
  uint32_t getSettingsCount() override { return 0xFFFFFFF0U; }
  bool restoreDefaultSettings(bool) override { return false; }
  bool writeSettingsBlock(const uint8_t*, uint32_t) override { return false; }
  bool readSettingsBlock(uint8_t*, uint32_t) override { return false; }
  // The same id RecordingDevice gives for itself.
  KVR_DeviceTypeId getDeviceTypeId() const override { return 7; }
  void createSettingItems() override {}

 private:
  Script& m_script;
  std::string m_name = "Desk";
};

// Raised by the constructor and lowered by the destructor of RecordingDevice, so a test can see
// when a device is really gone. Atomic because the two may run on different threads.
std::atomic<int> g_liveDevices{0};

// A device with every facet above and no transport.
class RecordingDevice : public KVR_Device {
 public:
  explicit RecordingDevice(std::string uid)
      : KVR_Object("RecordingDevice"),
        m_uid(std::move(uid)),
        m_ethernet(script),
        m_files(new FakeFiles(script)),
        m_firmware(script),
        m_bootloader(script),
        m_settings(script) {
    ++g_liveDevices;
  }
  ~RecordingDevice() override { --g_liveDevices; }

  bool isInterfaceSupported(KVR_InterfaceType type) const override {
    // Keep these five types in step with the switch in getInterface. The base class is not asked
    // here, though getInterface turns to it for any other type.
    return type == KVR_InterfaceType_Ethernet || type == KVR_InterfaceType_FileManager ||
           type == KVR_InterfaceType_FirmwareManagement || type == KVR_InterfaceType_Bootloader ||
           type == KVR_InterfaceType_ZelSettings;
  }
  KVR_Interface* getInterface(KVR_InterfaceType type) override {
    switch (type) {
      case KVR_InterfaceType_Ethernet:
        return &m_ethernet;
      case KVR_InterfaceType_FileManager:
        // The only facet behind a pointer, so that it can be replaced. A pointer handed out here
        // is dead after replaceFileManager, while the other four stay valid as long as the device.
        return m_files.get();
      case KVR_InterfaceType_FirmwareManagement:
        return &m_firmware;
      case KVR_InterfaceType_Bootloader:
        return &m_bootloader;
      case KVR_InterfaceType_ZelSettings:
        return &m_settings;
      default:
        return KVR_Device::getInterface(type);
    }
  }
  KVR_DeviceTypeId getDeviceTypeId() const override { return 7; }
  KVR_BusType getOwnerBusType() const override { return KVR_BusType_ZelUsb; }
  // The name holds a character outside ASCII, one unit in UTF-16 but two bytes in UTF-8, so a
  // wrong text conversion shows.
  KVR_WString getDeviceName() override { return KVR_WString(u"D\u00e9sk5"); }
  bool pIsCommunicationOpen() const override { return false; }
  std::string getConnectionName() const override { return "USB"; }
  std::string pGetUID() const override { return m_uid; }

  // A new file manager, as a full open makes one; the old one is deleted
  // after the new one exists, so the two never share an address.
  void replaceFileManager() { m_files.reset(new FakeFiles(script)); }

  // Declared before the facets because their constructors take a reference to it. Members are
  // destroyed in reverse order, so it also outlives them.
  Script script;

 private:
  std::string m_uid;
  FakeEthernet m_ethernet;
  std::unique_ptr<FakeFiles> m_files;
  FakeFirmware m_firmware;
  FakeBootloader m_bootloader;
  FakeSettings m_settings;
};

// Frees a device as its bus does.
class BusFreeing : public KVR_Bus {
 public:
  // Deriving from the bus class gives access to its freeDevice; no bus object is made.
  static void free(KVR_Device* device) { freeDevice(device); }
};

// The fake devices by handle until they are freed.
std::mutex g_devicesMutex;
// Holds the real type, so the functions below reach the script without a cast. The pointers are
// plain ones: freeDevice takes the entry out and then frees the device.
std::map<jlong, RecordingDevice*> g_devices;

// Gives null for a handle that is unknown or already freed. The lock covers the lookup alone, so
// the caller must see to it that the device is not freed while it uses the pointer.
RecordingDevice* deviceOf(jlong handle) {
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  auto it = g_devices.find(handle);
  return it == g_devices.end() ? nullptr : it->second;
}

// Bounded waits: a broken binding fails the test instead of hanging it.
constexpr auto kGateWait = std::chrono::seconds(60);

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_newDevice(JNIEnv* env, jclass, jstring uid) {
  std::string text;
  KVR_JniGetString(env, uid, text);
  auto* device = new RecordingDevice(text);
  // The handle is asked for before the map is locked, so the map's mutex is never held during a
  // call into the handle table.
  jlong handle = KVR_JniHandles::deviceHandle(device);
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  g_devices[handle] = device;
  return handle;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_freeDevice(JNIEnv*, jclass, jlong handle) {
  RecordingDevice* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    auto it = g_devices.find(handle);
    if (it == g_devices.end()) return;
    device = it->second;
    // Taken out before the device is freed, so from here on the other functions no longer find it
    // and a second freeDevice with this handle returns early.
    g_devices.erase(it);
  }
  // Outside the lock, because freeing may take as long as a call held at the gate; the map stays
  // usable for the other threads meanwhile.
  BusFreeing::free(device);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_replaceFileManager(JNIEnv*, jclass,
                                                                                           jlong handle) {
  // Like the setters below, does nothing for a handle without a device.
  if (RecordingDevice* device = deviceOf(handle)) device->replaceFileManager();
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_muteStateChanges(JNIEnv*, jclass,
                                                                                         jlong handle) {
  if (RecordingDevice* device = deviceOf(handle)) device->setStateChangeNotification(false);
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_liveDevices(JNIEnv*, jclass) {
  return g_liveDevices.load();
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_takeCalls(JNIEnv* env, jclass,
                                                                                     jlong handle) {
  RecordingDevice* device = deviceOf(handle);
  // A text of its own rather than an empty one, which would look like a device that received no
  // calls.
  if (!device) return KVR_JniNewString(env, std::string("no such device"));
  std::lock_guard<std::mutex> lock(device->script.mutex);
  std::string text;
  // Each call ends with a line break, the last one too; no calls give an empty text.
  for (const std::string& call : device->script.calls) text += call + "\n";
  // Cleared under the same lock as the reading, so a call recorded by another thread in between
  // cannot be lost. The next takeCalls starts with newer calls.
  device->script.calls.clear();
  return KVR_JniNewString(env, text);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_setFailure(JNIEnv*, jclass, jlong handle,
                                                                                   jint failure) {
  if (RecordingDevice* device = deviceOf(handle)) {
    std::lock_guard<std::mutex> lock(device->script.mutex);
    device->script.failure = failure;
  }
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_setHardwareUid(JNIEnv*, jclass, jlong handle,
                                                                                       jint a, jint b, jint c, jint d) {
  if (RecordingDevice* device = deviceOf(handle)) {
    std::lock_guard<std::mutex> lock(device->script.mutex);
    const jint words[4] = {a, b, c, d};
    // Java has no unsigned int; the cast keeps the bits, so -1 from Java is stored as 0xFFFFFFFF.
    for (int i = 0; i < 4; ++i) device->script.uid[i] = static_cast<unsigned int>(words[i]);
  }
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_setMemorySize(JNIEnv*, jclass, jlong handle,
                                                                                      jlong size) {
  if (RecordingDevice* device = deviceOf(handle)) {
    std::lock_guard<std::mutex> lock(device->script.mutex);
    // Keeps the bits as well: -1 becomes 18446744073709551615, which lets a test ask for sizes
    // beyond Java's long.
    device->script.memorySize = static_cast<uint64_t>(size);
  }
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_setFirmwareCompatible(JNIEnv*, jclass,
                                                                                              jlong handle,
                                                                                              jboolean compatible) {
  if (RecordingDevice* device = deviceOf(handle)) {
    std::lock_guard<std::mutex> lock(device->script.mutex);
    device->script.compatible = compatible != JNI_FALSE;
  }
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_holdNextCall(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_gate.mutex);
  g_gate.armed = true;
  // Both flags may still be set from an earlier use. Left so, awaitCallHeld would return before
  // any call came, and the call would pass the gate without stopping.
  g_gate.entered = false;
  g_gate.open = false;
}

JNIEXPORT jboolean JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_awaitCallHeld(JNIEnv*, jclass) {
  std::unique_lock<std::mutex> lock(g_gate.mutex);
  // Returns at once if the call has already arrived, and false when none came within kGateWait.
  return g_gate.changed.wait_for(lock, kGateWait, [] { return g_gate.entered; }) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_releaseCall(JNIEnv*, jclass) {
  std::lock_guard<std::mutex> lock(g_gate.mutex);
  // Turned off together with the opening, so later calls pass without touching the gate. If no
  // call had arrived, nobody is woken and the gate is simply off.
  g_gate.armed = false;
  g_gate.open = true;
  g_gate.changed.notify_all();
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_newByteArray(JNIEnv* env, jclass,
                                                                                      jbyteArray content) {
  // The array must not be null, since its length is asked for straight away.
  auto* bytes = new std::vector<unsigned char>(static_cast<size_t>(env->GetArrayLength(content)));
  // The data pointer of an empty vector may be null, so there is no copy for length 0.
  if (!bytes->empty()) {
    env->GetByteArrayRegion(content, 0, static_cast<jsize>(bytes->size()), reinterpret_cast<jbyte*>(bytes->data()));
  }
  // The vector belongs to the handle until deleteByteArray takes it back.
  return KVR_JniHandles::enterOwned(bytes);
}

JNIEXPORT jbyteArray JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_byteArrayContent(JNIEnv* env, jclass,
                                                                                               jlong handle) {
  auto* bytes = KVR_JniHandles::get<std::vector<unsigned char>>(handle);
  // Null for a handle without a vector; an empty vector gives an array of length 0 instead.
  if (!bytes) return nullptr;
  jbyteArray result = env->NewByteArray(static_cast<jsize>(bytes->size()));
  if (result && !bytes->empty()) {
    env->SetByteArrayRegion(result, 0, static_cast<jsize>(bytes->size()), reinterpret_cast<jbyte*>(bytes->data()));
  }
  return result;
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_deleteByteArray(JNIEnv*, jclass, jlong handle) {
  // Taking the object out of the table returns its ownership to this function, which then deletes
  // it; deleting null does nothing. The stream and host address functions below pair up the same
  // way.
  delete KVR_JniHandles::takeOwned<std::vector<unsigned char>>(handle);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_newStream(JNIEnv* env, jclass,
                                                                                   jstring content) {
  std::string text;
  KVR_JniGetString(env, content, text);
  // Held as the base type so that it is entered under the type deleteStream asks for. Deleting
  // through that type is right because std::istream has a virtual destructor.
  std::istream* stream = new std::istringstream(text);
  return KVR_JniHandles::enterOwned(stream);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_deleteStream(JNIEnv*, jclass, jlong handle) {
  delete KVR_JniHandles::takeOwned<std::istream>(handle);
}

JNIEXPORT jlong JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_newHostAddress(JNIEnv*, jclass, jint a, jint b,
                                                                                        jint c, jint d) {
  // Each part is cut to its low byte, so 192 and the Java byte value -64 both give 192.
  return KVR_JniHandles::enterOwned(new KVR_HostAddress(static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                                        static_cast<unsigned char>(c), static_cast<unsigned char>(d)));
}

JNIEXPORT jstring JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_hostAddressText(JNIEnv* env, jclass,
                                                                                           jlong handle) {
  const KVR_HostAddress* address = KVR_JniHandles::get<KVR_HostAddress>(handle);
  // An empty text stands for a handle without an address.
  return KVR_JniNewString(env, address ? address->toString() : std::string());
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_deleteHostAddress(JNIEnv*, jclass,
                                                                                          jlong handle) {
  delete KVR_JniHandles::takeOwned<KVR_HostAddress>(handle);
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_removeVirtualNode(JNIEnv*, jclass,
                                                                                          jlong library, jlong node) {
  KVR_Kavrone* kavrone = KVR_JniHandles::get<KVR_Kavrone>(library);
  KVR_Device* device = KVR_JniHandles::get<KVR_Device>(node);
  if (!kavrone || !device) return;
  // The configuration may be missing, and then nothing is removed.
  if (auto* configuration = kavrone->getBusConfiguration<KVR_BusType_ArtNet>()) {
    configuration->removeVirtualDevice(device);
  }
}

JNIEXPORT jint JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_lastError(JNIEnv*, jclass) {
  return KVR_Object::getLastError();
}

JNIEXPORT void JNICALL Java_com_tellumardine_kvr_test_DeviceTestSupport_clearLastError(JNIEnv*, jclass) {
  // Sets the "no error" code over the old one, so that a test's next lastError does not report an
  // error from before this call.
  KVR_Object::setErrorD(KVR_Error_NoError, "", false, __FILE__, __LINE__);
}

}  // extern "C"
