#include "KVR_LibUsbBus.h"

#include <algorithm>
#include <new>
#include <vector>

#include "KVR_LibUsbBackend.h"
#include "KVR_LibUsbTransfert.h"
#include "core/KVR_BusFactory.h"
#include "kavrone/zel/usb/KVR_ZelUsbConstantes.h"
#include "runtime/KVR_Fail.h"

namespace {

KVR_Bus* createLibUsbBus() {
  KVR_Bus* bus = new (std::nothrow) KVR_LibUsbBus();
  if (!bus) KVR_SET_ERROR(KVR_Error_OutOfMemory, "[createLibUsbBus] no memory for the USB bus");
  return bus;
}

// enableBus(0) builds this bus.
const bool g_registered = [] {
  KVR_BusFactory::registerBusType(KVR_BusType_ZelUsb, &createLibUsbBus);
  return true;
}();

std::shared_ptr<KVR_UsbBackend> createLibUsbBackend() {
  return KVR_LibUsbBackend::create();
}

// The libusb buses alive, for isPathDriven; each is taken out first thing
// in its destructor, under the mutex, so a query never meets a bus that is
// going away.
std::mutex g_busesMutex;
std::vector<KVR_LibUsbBus*> g_buses;

}  // namespace

KVR_LibUsbBusPlatform::KVR_LibUsbBusPlatform(std::shared_ptr<KVR_UsbBackend> backend, bool withEventThread)
    : m_backend(std::move(backend)) {
  if (!m_backend) {
    m_startError = KVR_Object::getLastError();
    if (m_startError == KVR_Error_NoError) m_startError = KVR_Error_NotSupported;
    return;
  }
  if (withEventThread) m_events = std::make_unique<KVR_LibUsbEvents>(*m_backend);
}

bool KVR_LibUsbBusPlatform::listMakerDevices(std::vector<KVR_UsbDeviceInfo>& devices, const char* busName) const {
  devices.clear();
  if (!m_backend) return KVR_FAIL(m_startError, std::string("[") + busName + "] libusb is not available");
  std::vector<KVR_UsbDeviceInfo> all;
  const int result = m_backend->listDevices(all);
  if (result < 0) {
    return KVR_FAIL(KVR_UsbResultError(result), std::string("[") + busName + "] the USB devices cannot be listed");
  }
  for (KVR_UsbDeviceInfo& info : all) {
    if (KVR_LibUsbBus::isListedVendor(info.vendorId())) devices.push_back(std::move(info));
  }
  return true;
}

KVR_LibUsbBusPlatform::~KVR_LibUsbBusPlatform() {
  // The event thread goes before the backend it calls.
  m_events.reset();
  m_backend.reset();
}

KVR_LibUsbBus::KVR_LibUsbBus() : KVR_LibUsbBus(createLibUsbBackend()) {}

KVR_LibUsbBus::KVR_LibUsbBus(std::shared_ptr<KVR_UsbBackend> backend)
    : KVR_Object("KVR_LibUsbBus"), KVR_LibUsbBusPlatform(std::move(backend), true) {
  start();
  std::lock_guard<std::mutex> locker(g_busesMutex);
  g_buses.push_back(this);
}

void KVR_LibUsbBus::start() {
  if (!m_events) {
    logErrorLine("[KVR_LibUsbBus] libusb is not available: no USB device can be listed");
    return;
  }
  if (!m_events->start()) {
    // Without it no asynchronous transfer could end: the pipes do without.
    logErrorLine("[KVR_LibUsbBus] the USB event thread did not start");
    m_events.reset();
    return;
  }
  if (!m_events->registerHotplug(KVR_ZelUsbConstantes::VendorId, this)) {
    // The devices then look for one another after a restart.
    logErrorLine("[KVR_LibUsbBus] no hot-plug notices: removals are not reported");
  }
}

KVR_LibUsbBus::~KVR_LibUsbBus() {
  {
    std::lock_guard<std::mutex> locker(g_busesMutex);
    g_buses.erase(std::remove(g_buses.begin(), g_buses.end(), this), g_buses.end());
  }
  {
    std::lock_guard<std::mutex> locker(m_noticeMutex);
    m_detached = true;
  }
  if (m_events) m_events->deregisterHotplug();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
  pStopJobs();
  // The event thread still runs here: the devices' transfers in flight end
  // while they close.
  closeAndCleanDeviceList();
  if (m_events) m_events->stop();
}

bool KVR_LibUsbBus::isListedVendor(uint16_t vendorId) {
  return vendorId == KVR_ZelUsbConstantes::VendorId || vendorId == OtherVendorId;
}

bool KVR_LibUsbBus::isPathDriven(const KVR_BusContext& context, const std::string& path) {
  std::lock_guard<std::mutex> locker(g_busesMutex);
  return std::any_of(g_buses.begin(), g_buses.end(), [&](KVR_LibUsbBus* bus) {
    return &bus->getContext() == &context && bus->getDeviceByPath(path) != nullptr;
  });
}

bool KVR_LibUsbBus::isRemovalReported() const {
  return m_events && m_events->isHotplugRegistered();
}

bool KVR_LibUsbBus::checkCallingThread(KVR_Device*, bool allowPlatformThread) {
  if (allowPlatformThread || !m_events) return true;
  return m_events->checkCallingThread();
}

KVR_LibUsbTransfert* KVR_LibUsbBus::newTransfert(const KVR_UsbDeviceInfo& info) {
  auto* transfer = new (std::nothrow) KVR_LibUsbTransfert(*m_backend, m_events.get(), info);
  if (!transfer) KVR_SET_ERROR(KVR_Error_OutOfMemory, "[KVR_LibUsbBus] no memory for a USB pipe");
  return transfer;
}

KVR_UsbTransfert* KVR_LibUsbBus::findUsbTransfert(uint32_t vendorId, uint32_t productId, const std::string& serial) {
  std::vector<KVR_UsbDeviceInfo> devices;
  if (!listMakerDevices(devices, "KVR_LibUsbBus")) return nullptr;
  for (const KVR_UsbDeviceInfo& info : devices) {
    if (info.vendorId() != vendorId || info.productId() != productId) continue;
    KVR_LibUsbTransfert* transfer = newTransfert(info);
    if (!transfer) return nullptr;
    // The serial number is read from the device itself, so the pipe is
    // opened for the comparison and handed back closed.
    const bool same = serial.empty() || (transfer->open() && transfer->isSameDevice(vendorId, productId, serial));
    transfer->close();
    if (same) return transfer;
    transfer->releaseReference();
  }
  return nullptr;
}

bool KVR_LibUsbBus::fillUsbTransfert() {
  std::vector<KVR_UsbDeviceInfo> devices;
  if (!listMakerDevices(devices, "KVR_LibUsbBus")) return false;
  for (const KVR_UsbDeviceInfo& info : devices) {
    KVR_LibUsbTransfert* transfer = newTransfert(info);
    if (!transfer) return false;
    addUsbTransfertWithThreadPool(transfer);
    transfer->releaseReference();
  }
  return true;
}

void KVR_LibUsbBus::onUsbDeviceHotplug(const KVR_UsbDeviceInfo& info, bool arrived) {
  // On the event thread: only bookkeeping and queuing, the jobs do the rest.
  std::lock_guard<std::mutex> locker(m_noticeMutex);
  if (m_detached || !isListedVendor(info.vendorId())) return;
  if (arrived) {
    KVR_LibUsbTransfert* transfer = newTransfert(info);
    if (!transfer) return;
    newUsbTransfertArrived(transfer);
    transfer->releaseReference();
    return;
  }
  KVR_UsbTransfert* transfer = pTakeListedUsbTransfert(KVR_UsbDevicePath(info));
  // Not listed: nothing was built on it.
  if (!transfer) return;
  usbTransfertLeft(transfer);
  transfer->releaseReference();
}
