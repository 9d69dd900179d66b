#include "core/KVR_InterComSeam.h"
#include "kavrone/intercom/KVR_InterCom.h"
#include "runtime/KVR_Fail.h"
#include "zeldevice/KVR_ZelDeviceInterCom.h"

namespace {

// The library core's view of the InterCom link.
class InterComLink final : public KVR_InterComSeam {
 public:
  explicit InterComLink(KVR_Kavrone& library) : m_link(new KVR_InterCom(library)) {}
  ~InterComLink() override { delete m_link; }

  KVR_InterCom* interCom() override { return m_link; }
  bool open() override { return m_link->open(); }
  bool enumerate() override { return m_link->enumerate(); }
  bool close() override { return m_link->close(); }
  bool notifyDeviceState(const std::string& deviceKey, unsigned short state) override {
    return m_link->notifyDeviceState(deviceKey, state);
  }
  bool requestCloseDevice(const std::string& deviceKey) override { return m_link->requestCloseDevice(deviceKey); }
  std::string getSoftwareNameOf(unsigned long long instanceId) override {
    return m_link->getKvrInstanceById(instanceId).softwareName;
  }

 private:
  KVR_InterCom* m_link;
};

KVR_InterComSeam* createLink(KVR_Kavrone& library) {
  return new InterComLink(library);
}

// The device bases' view: the configuration of a device another instance
// holds, asked over the library singleton's link.
class ZelDeviceInterCom final : public KVR_ZelDeviceInterCom {
 public:
  bool getDeviceConfiguration(const std::string& deviceUid, unsigned long long& answeringInstance,
                              std::vector<unsigned char>& block, unsigned long long timeoutMs,
                              unsigned long long expectedInstance) override {
    KVR_InterComSeam* link = KVR_InterComSeam::ofLibrary();
    KVR_InterCom* interCom = link ? link->interCom() : nullptr;
    if (!interCom) return KVR_FAIL(KVR_Error_NotSupported, "No link to the other library instances");
    return interCom->getDeviceConfiguration(deviceUid, answeringInstance, block, timeoutMs, expectedInstance);
  }
};

ZelDeviceInterCom g_zelDeviceInterCom;

// Every library singleton gets its link from setSoftware, and the devices
// reach it through it.
const bool g_installed = [] {
  KVR_InterComSeam::installFactory(&createLink);
  KVR_ZelDeviceInterComSeam::install(&g_zelDeviceInterCom);
  return true;
}();

}  // namespace
