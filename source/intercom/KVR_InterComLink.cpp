#include "core/KVR_InterComSeam.h"
#include "kavrone/intercom/KVR_InterCom.h"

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

// Every library singleton gets its link from setSoftware.
const bool g_installed = [] {
  KVR_InterComSeam::installFactory(&createLink);
  return true;
}();

}  // namespace
