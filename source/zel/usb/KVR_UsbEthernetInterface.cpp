#include "kavrone/zel/usb/KVR_UsbEthernetInterface.h"

#include "kavrone/runtime/KVR_MutexLocker.h"
#include "kavrone/runtime/values/KVR_Endian.h"
#include "kavrone/zel/usb/KVR_ZelUsbDevice.h"
#include "runtime/KVR_Fail.h"
#include "zel/base/KVR_ZelNetworkFinder.h"
#include "zel/usb/KVR_UsbFacetRequest.h"

namespace {

constexpr uint32_t MacLength = 6;
constexpr uint32_t StatusLength = 4;
// The device answers the lease release once its network side let go of it.
constexpr uint32_t DhcpReleaseTimeoutMs = 5000;

}  // namespace

KVR_UsbEthernetInterface::KVR_UsbEthernetInterface(KVR_ZelUsbDevice* device)
    : KVR_Object("KVR_UsbEthernetInterface"), KVR_ZelEthernetInterface(device), m_device(device) {}

KVR_UsbEthernetInterface::~KVR_UsbEthernetInterface() = default;

const KVR_HostAddress& KVR_UsbEthernetInterface::getLocalNetworkAddress() {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return KVR_HostAddress::NoAddress();
}

const KVR_HostAddress& KVR_UsbEthernetInterface::getNetworkMask() {
  KVR_SET_ERROR(KVR_Error_NotSupported, "");
  return KVR_HostAddress::NoAddress();
}

bool KVR_UsbEthernetInterface::getMac(std::vector<uint8_t>& mac) {
  uint8_t answer[MacLength] = {};
  if (!kvrReadFacetRequest(m_device, KVR_ZelUsbConstantes::RequestMacAddress, answer, MacLength,
                           KVR_StallMeaning::NotSupported)) {
    return false;
  }
  mac.assign(answer, answer + MacLength);
  return true;
}

bool KVR_UsbEthernetInterface::checkNetworkConnection(uint32_t value) {
  return checkNetworkConnection(value, nullptr);
}

bool KVR_UsbEthernetInterface::checkNetworkConnection(uint32_t, uint64_t* responseTimeUs) {
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  const KVR_ZelNetworkFinder* finder = KVR_Seam<const KVR_ZelNetworkFinder>::installed();
  if (!finder) return KVR_FAIL(KVR_Error_NotSupported, "[KVR_UsbEthernetInterface] no network bus in this build");
  return finder->findDevice(m_device->getSerialNumber(), responseTimeUs);
}

bool KVR_UsbEthernetInterface::releaseDhcp() {
  if (!isDhcpReleaseSupported()) return KVR_FAIL(KVR_Error_NotSupported, "");
  if (!m_device) return KVR_FAIL(KVR_Error_DeviceNotOpened, "");
  KVR_MutexLocker locker(static_cast<KVR_Mutex*>(m_device));
  if (!m_device->pAskBusForDevice(false)) return false;
  KVR_UsbTransfert* transfer = m_device->getUsbTransfert();
  if (!transfer) return KVR_FAIL(KVR_Error_NoUsbTransferMethod, "");
  uint8_t zero[1] = {0};
  return transfer->writeControlTransfert(KVR_ZelUsbConstantes::RequestDhcpRenew, 0, 0, zero, sizeof zero, nullptr,
                                         DhcpReleaseTimeoutMs);
}

bool KVR_UsbEthernetInterface::getNetworkStatus(NetworkStatus& status) {
  uint8_t answer[StatusLength] = {};
  if (!kvrReadFacetRequest(m_device, KVR_ZelUsbConstantes::RequestNetworkStatus, answer, StatusLength,
                           KVR_StallMeaning::NotSupported)) {
    return false;
  }
  status =
      static_cast<NetworkStatus>(KVR_Endian_Uint32FromBytes(answer[0], answer[1], answer[2], answer[3], LittleEndian));
  return true;
}
