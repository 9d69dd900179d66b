/*
 * Lists the maker's devices through the backend, leaves out those a type-0 bus drives and wraps
 * the others in KVR_LibUsbSyncTransfert pipes. A static initializer registers the creating
 * function with KVR_BusFactory. fillUsbTransfert and findUsbTransfert both go through
 * listOwnDevices and newTransfert, and must give back or pass on the reference that comes with
 * each new pipe.
 */
#include "KVR_LibUsbSyncBus.h"

#include <algorithm>
#include <new>

#include "KVR_LibUsbBackend.h"
#include "KVR_LibUsbSyncTransfert.h"
#include "core/KVR_BusFactory.h"
#include "runtime/KVR_Fail.h"

namespace {

KVR_Bus* createLibUsbSyncBus() {
  KVR_Bus* bus = new (std::nothrow) KVR_LibUsbSyncBus();
  if (!bus) KVR_SET_ERROR(KVR_Error_OutOfMemory, "[createLibUsbSyncBus] no memory for the USB bus");
  return bus;
}

// enableBus(1) builds this bus.
const bool g_registered = [] {
  // The lambda runs once while statics are initialized; the bool only gives this call a place to
  // run.
  KVR_BusFactory::registerBusType(KVR_BusType_ZelUsbSecondary, &createLibUsbSyncBus);
  return true;
}();

}  // namespace

KVR_LibUsbSyncBus::KVR_LibUsbSyncBus() : KVR_LibUsbSyncBus(KVR_LibUsbBackend::create()) {}

KVR_LibUsbSyncBus::KVR_LibUsbSyncBus(std::shared_ptr<KVR_UsbBackend> backend)
    : KVR_Object("KVR_LibUsbSyncBus"), KVR_LibUsbBusPlatform(std::move(backend), false) {
  // Tests the member, because the parameter was moved from and is empty by now.
  if (!m_backend) logErrorLine("[KVR_LibUsbSyncBus] libusb is not available: no USB device can be listed");
}

KVR_LibUsbSyncBus::~KVR_LibUsbSyncBus() {
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
  pStopJobs();
  // The devices close while the backend they call is still there.
  closeAndCleanDeviceList();
}

bool KVR_LibUsbSyncBus::listOwnDevices(std::vector<KVR_UsbDeviceInfo>& devices) {
  if (!listMakerDevices(devices, "KVR_LibUsbSyncBus")) return false;
  const KVR_BusContext& context = getContext();
  // The filter runs at each listing, so a device taken by a type-0 bus since the last one drops
  // out.
  devices.erase(std::remove_if(devices.begin(), devices.end(),
                               [&context](const KVR_UsbDeviceInfo& info) {
                                 return KVR_LibUsbBus::isPathDriven(context, KVR_UsbDevicePath(info));
                               }),
                devices.end());
  return true;
}

KVR_LibUsbSyncTransfert* KVR_LibUsbSyncBus::newTransfert(const KVR_UsbDeviceInfo& info) {
  auto* transfer = new (std::nothrow) KVR_LibUsbSyncTransfert(*m_backend, info);
  if (!transfer) KVR_SET_ERROR(KVR_Error_OutOfMemory, "[KVR_LibUsbSyncBus] no memory for a USB pipe");
  return transfer;
}

KVR_UsbTransfert* KVR_LibUsbSyncBus::findUsbTransfert(uint32_t vendorId, uint32_t productId,
                                                      const std::string& serial) {
  std::vector<KVR_UsbDeviceInfo> devices;
  if (!listOwnDevices(devices)) return nullptr;
  for (const KVR_UsbDeviceInfo& info : devices) {
    // Opening resets the device, so the ids from the listing are compared first and other devices
    // stay undisturbed.
    if (info.vendorId() != vendorId || info.productId() != productId) continue;
    KVR_LibUsbSyncTransfert* transfer = newTransfert(info);
    if (!transfer) return nullptr;
    // The serial number is read from the device itself.
    const bool same = transfer->open() && transfer->isSameDevice(vendorId, productId, serial);
    transfer->close();
    // The creation reference passes to the caller; a pipe that does not match gives it back below.
    if (same) return transfer;
    transfer->releaseReference();
  }
  return nullptr;
}

bool KVR_LibUsbSyncBus::fillUsbTransfert() {
  std::vector<KVR_UsbDeviceInfo> devices;
  if (!listOwnDevices(devices)) return false;
  for (const KVR_UsbDeviceInfo& info : devices) {
    KVR_LibUsbSyncTransfert* transfer = newTransfert(info);
    if (!transfer) {
      logErrorLine("[KVR_LibUsbBus::fillUsbTransfert()]unable to allocate memory, skip device");
      continue;
    }
    addUsbTransfertWithThreadPool(transfer);
    // Gives back the creation reference, so from here the pipe lives by the references others
    // hold.
    transfer->releaseReference();
  }
  return true;
}
