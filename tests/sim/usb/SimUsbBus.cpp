#include "sim/usb/SimUsbBus.h"

#include "sim/usb/SimUsbTransfert.h"

SimUsbBus::SimUsbBus(SimUsbHost& host, bool removalReported)
    : KVR_Object("SimUsbBus"), m_host(host), m_removalReported(removalReported) {
  m_host.setListener(this);
}

SimUsbBus::~SimUsbBus() {
  {
    std::lock_guard<std::mutex> locker(m_noticeMutex);
    m_detached = true;
    m_host.setListener(nullptr);
  }
  // An announcement already inside the bus finishes before the bus goes
  // (it finds the bus detached).
  m_host.waitForListenerCalls();
  if (!isAboutToBeDestroyed()) pAboutToBeDestroyed();
  pStopJobs();
  closeAndCleanDeviceList();
}

void SimUsbBus::setFillHook(std::function<void()> hook, bool first) {
  m_fillHook = std::move(hook);
  m_fillHookFirst = first;
}

bool SimUsbBus::checkCallingThread(KVR_Device*, bool allowPlatformThread) {
  if (!allowPlatformThread && m_host.isCompletionThread()) {
    setErrorD(KVR_Error_WrongThread, "called on the USB notification thread", true, __FILE__, __LINE__);
    return false;
  }
  return true;
}

KVR_UsbTransfert* SimUsbBus::findUsbTransfert(uint32_t vendorId, uint32_t productId, const std::string& serial) {
  for (const std::string& path : m_host.presentPaths()) {
    SimUsbTransfert* transfer = m_host.createTransfert(path);
    if (!transfer) continue;
    if (transfer->isSameDevice(vendorId, productId, serial)) return transfer;
    transfer->releaseReference();
  }
  return nullptr;
}

bool SimUsbBus::fillUsbTransfert() {
  const KVR_ErrorCode error = m_fillError.load();
  if (m_fillHook && m_fillHookFirst) m_fillHook();
  for (const std::string& path : m_host.presentPaths()) {
    SimUsbTransfert* transfer = m_host.createTransfert(path);
    if (!transfer) continue;
    addUsbTransfertWithThreadPool(transfer);
    transfer->releaseReference();
    if (error != KVR_Error_NoError) break;
  }
  if (m_fillHook && !m_fillHookFirst) m_fillHook();
  if (error != KVR_Error_NoError) {
    setErrorD(error, "simulated enumeration failure", true, __FILE__, __LINE__);
    return false;
  }
  return true;
}

void SimUsbBus::onSimDeviceArrived(const std::string& path) {
  std::lock_guard<std::mutex> locker(m_noticeMutex);
  if (m_detached || !m_arrivalReported.load()) return;
  SimUsbTransfert* transfer = m_host.createTransfert(path);
  // Gone again before the notice came: nothing to build.
  if (!transfer) return;
  newUsbTransfertArrived(transfer);
  transfer->releaseReference();
}

void SimUsbBus::onSimDeviceLeft(const std::string& path) {
  std::lock_guard<std::mutex> locker(m_noticeMutex);
  if (m_detached || !m_removalReported.load()) return;
  KVR_UsbTransfert* transfer = pTakeListedUsbTransfert(path);
  if (!transfer) return;
  usbTransfertLeft(transfer);
  transfer->releaseReference();
}
